// Reading and writing the configuration files at start-up: each file is the disk image of one block.
// Failures are logged with the file's name and the reason.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <span>

#include "lzs/lzs_types.h"

// Logs `text` as an error.
void param_log_err(const char* text);
// True when nothing of that name exists.
bool param_missing(const char* path);
// Writes a new file crash-safe; `open_msg` is the message for a file that cannot be created.
bool param_create(const char* path, std::span<const u8> data, const char* open_msg);
// Reads exactly `n` bytes at offset `at`.
bool param_read_at(int fd, u8* dst, std::size_t n, off_t at);
// Opens a file to load it: it must be a regular file whose size is a whole multiple of `unit`.
// Returns the descriptor, or -1 with the reason logged.
int param_open_block(const char* path, std::size_t unit);
// Loads a file whose whole size is one or more `block.size()` units: the first unit fills the block.
bool param_load(const char* path, std::span<u8> block);
std::span<u8> param_block(void* p, std::size_t n);
