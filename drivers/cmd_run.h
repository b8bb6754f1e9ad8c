// The one way the platform runs a tool (ip, arping, stty, the CAN link tool, the time-sync
// script): fork and execv of an absolute path with an argument vector. No shell ever sees the
// arguments, so a value taken from the network reaches the tool as one literal argument.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <string>

// Runs `path` with `args` (argv[1] onwards; argv[0] is `path`) and waits for it. The tool's
// standard input is /dev/null; its standard output goes to `out` when given (at most `out_max`
// bytes are kept, the rest is read and dropped so the tool never blocks on a full pipe), else to
// the program's own standard output. Returns the tool's exit status (0-255; 127 when the file
// cannot be executed, as from a shell), or -1 when `path` is not absolute, no process could be
// started or the tool ended by a signal.
int cmd_run(const char* path, std::initializer_list<const char*> args, std::string* out = nullptr,
            std::size_t out_max = 4096);
