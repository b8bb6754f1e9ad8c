#pragma once

// printf-style debug output: formatted into a 1024-byte buffer (longer output is cut to it) and
// written unchanged to standard output.
void trace(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
