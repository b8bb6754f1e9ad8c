/*
 * Passes the program image one byte per call through two 4096-byte buffers, one for saving and one
 * for restoring. Both live in file-wide state, so one save and one restore can be open at a time.
 * A save runs open, bytes, close, and only the commit at the close replaces the image.
 */
#include "oem/lzs_env_pers.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#include "lzs/lzs_fd.h"
#include "lzs/safe_file.h"

namespace {

// The save in progress: bytes gather in `buf` and go to the writer in blocks.
struct Save {
  SafeFileWriter file;
  std::array<u8, 4096> buf;
  size_t used = 0;
  bool reported = false;  // "write files failed" printed
} save_l;

struct Restore {
  UniqueFd file;
  std::array<u8, 4096> buf;
  size_t pos = 0, end = 0;
} restore_l;

void Flush() {
  if (!save_l.file.Write({save_l.buf.data(), save_l.used}) && !save_l.reported) {
    save_l.reported = true;
    std::fputs("write files failed\n", stdout);
    std::fflush(stdout);
  }
  // Emptied even after a failed write, so that the next byte's index stays inside `buf`.
  save_l.used = 0;
}

}  // namespace

const char* LzsEnvGetStorageName() { return kLzsStorageName; }

u8 LzsEnvSaveOpen(const char*, u32) {
  save_l.used = 0;
  save_l.reported = false;
  return save_l.file.Open(kLzsStorageName) ? 255 : 0;  // a save still open is abandoned
}

void LzsEnvSaveByte(u8 b) {
  if (!save_l.file.IsOpen()) return;
  save_l.buf[save_l.used++] = b;
  if (save_l.used == save_l.buf.size()) Flush();
}

u8 LzsEnvSaveClose() {
  if (!save_l.file.IsOpen()) return 0;
  // Writes the partial last block: of 5000 bytes, 4096 went out in LzsEnvSaveByte and 904 go here.
  Flush();
  return save_l.file.Commit() ? 255 : 0;
}

u8 LzsEnvRestoreOpen(const char*) {
  restore_l.file.Close();
  restore_l.pos = restore_l.end = 0;
  restore_l.file.fd = open(kLzsStorageName, O_RDONLY | O_CLOEXEC);
  return restore_l.file.fd >= 0 ? 255 : 0;
}

u8 LzsEnvRestoreByte() {
  if (restore_l.pos == restore_l.end) {
    if (restore_l.file.fd < 0) return 0;
    ssize_t r;
    do r = read(restore_l.file.fd, restore_l.buf.data(), restore_l.buf.size());
    while (r < 0 && errno == EINTR);
    // End of file and a read error both give 0, which a caller cannot tell from a stored zero
    // byte.
    if (r <= 0) return 0;
    restore_l.pos = 0;
    restore_l.end = size_t(r);
  }
  return restore_l.buf[restore_l.pos++];
}

void LzsEnvRestoreClose() {
  restore_l.file.Close();
  restore_l.pos = restore_l.end = 0;
}
