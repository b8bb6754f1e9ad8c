#include "oem/lzs_env_pers.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include "lzs/lzs_fd.h"

namespace {

const std::string kTempName = std::string(kLzsStorageName) + ".tmp";

struct Save {
  UniqueFd file;
  std::array<u8, 4096> buf;
  size_t used = 0;
  bool failed = false;
} save_l;

struct Restore {
  UniqueFd file;
  std::array<u8, 4096> buf;
  size_t pos = 0, end = 0;
} restore_l;

bool WriteAll(int fd, const u8* p, size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

void Flush() {
  if (!save_l.failed && !WriteAll(save_l.file.fd, save_l.buf.data(), save_l.used)) {
    save_l.failed = true;
    std::fputs("write files failed\n", stdout);
    std::fflush(stdout);
  }
  save_l.used = 0;
}

void AbandonSave() {
  if (save_l.file.fd < 0) return;
  save_l.file.Close();
  unlink(kTempName.c_str());
}

bool SyncDir() {
  UniqueFd dir;
  dir.fd = open(kLzsStorageDir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  return dir.fd >= 0 && fsync(dir.fd) == 0;
}

}  // namespace

const char* LzsEnvGetStorageName() { return kLzsStorageName; }

u8 LzsEnvSaveOpen(const char*, u32) {
  AbandonSave();
  save_l.used = 0;
  save_l.failed = false;
  save_l.file.fd = open(kTempName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (save_l.file.fd < 0) return 0;
  fchmod(save_l.file.fd, 0600);  // a temporary file left by a crash may have other bits
  return 255;
}

void LzsEnvSaveByte(u8 b) {
  if (save_l.file.fd < 0) return;
  save_l.buf[save_l.used++] = b;
  if (save_l.used == save_l.buf.size()) Flush();
}

u8 LzsEnvSaveClose() {
  if (save_l.file.fd < 0) return 0;
  Flush();
  bool ok = !save_l.failed && fsync(save_l.file.fd) == 0;
  ok = save_l.file.Close() && ok;
  ok = ok && rename(kTempName.c_str(), kLzsStorageName) == 0;
  if (!ok) {
    unlink(kTempName.c_str());
    return 0;
  }
  return SyncDir() ? 255 : 0;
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
