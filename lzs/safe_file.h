// Crash-safe writes of the configuration files and the program image. A file is never changed in
// place: the new contents go to a temporary file in the same directory, which is synced and
// renamed over the file, and then the directory is synced. A reader, or the next start after a
// power cut, sees either the old or the new file, never a mix; a failed write leaves the old file
// as it was. The temporary file gets a name of its own that nobody can guess, is created only when
// nothing of that name exists and never through a symbolic link; files are created with mode 0600
// (some hold the DNP3 password).
#pragma once
#include <cstddef>
#include <span>
#include <string>

#include "lzs/lzs_fd.h"
#include "lzs/lzs_types.h"

// Replaces (or creates) the file with `data`. Writes from several threads are serialised, so two
// writers of one file never lose each other's bytes.
bool file_save(const char* path, std::span<const u8> data);

// Writes `data` at `offset` of an existing regular file and keeps the rest of it; a file shorter
// than the write grows, with zeros in any gap. False when the file is missing, not a regular
// file, larger than kFileSaveMax, or cannot be rewritten. Serialised with file_save.
bool file_save_at(const char* path, std::size_t offset, std::span<const u8> data);

constexpr std::size_t kFileSaveMax = 1 << 20;

// Removes what saves of `path` cut short by a power cut left behind: the regular files of its
// directory named like the writer's temporary files of `path` (its name, a dot and six letters or
// digits). Nothing else is touched: no link is followed or removed, no other name matches. Run
// at start-up, before any save. Returns the number of files removed.
int file_save_remove_leftovers(const char* path);

// A file replaced by a stream of writes, for contents too large to hold at once. One writer
// belongs to one thread; it takes no lock.
class SafeFileWriter {
 public:
  SafeFileWriter() = default;
  ~SafeFileWriter() { Abandon(); }
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  // Starts the new contents of `path` (a save still open is abandoned). False when the temporary
  // file cannot be created.
  bool Open(const char* path);
  // Appends bytes; false when nothing is open or this or an earlier write failed.
  bool Write(std::span<const u8> data);
  // Makes the written bytes the file: true when the file was replaced and the directory synced.
  // On any failure of this or an earlier step the old file stays. Nothing is open afterwards.
  bool Commit();
  // Removes the temporary file; the file stays as it was.
  void Abandon();
  bool IsOpen() const { return fd_.fd >= 0; }

 private:
  std::string path_, tmp_;
  UniqueFd fd_;
  bool failed_ = false;
};
