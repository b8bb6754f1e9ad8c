// Crash-safe writes of the configuration files. A file is never changed in place: the new
// contents go to a temporary file in the same directory, which is synced and renamed over the
// file, and then the directory is synced. A reader, or the next start after a power cut, sees
// either the old or the new file, never a mix; a failed write leaves the old file as it was.
// Files are created with mode 0600 (some hold the DNP3 password). Writes from several threads are
// serialised, so two writers of one file never lose each other's bytes.
#pragma once
#include <cstddef>
#include <span>

#include "lzs/lzs_types.h"

// Replaces (or creates) the file with `data`.
bool file_save(const char* path, std::span<const u8> data);

// Writes `data` at `offset` of an existing regular file and keeps the rest of it; a file shorter
// than the write grows, with zeros in any gap. False when the file is missing, not a regular
// file, larger than kFileSaveMax, or cannot be rewritten.
bool file_save_at(const char* path, std::size_t offset, std::span<const u8> data);

constexpr std::size_t kFileSaveMax = 1 << 20;
