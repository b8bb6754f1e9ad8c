#include "lzs/safe_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex save_mutex_l;

bool WriteAll(int fd, const u8* p, std::size_t n) {
  while (n) {
    ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= std::size_t(w);
  }
  return true;
}

std::string DirOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool SyncDir(const std::string& dir) {
  UniqueFd d(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return d.fd >= 0 && fsync(d.fd) == 0;
}

// The whole write; the caller holds the lock.
bool Replace(const char* path, std::span<const u8> data) {
  SafeFileWriter w;
  return w.Open(path) && w.Write(data) && w.Commit();
}

}  // namespace

bool SafeFileWriter::Open(const char* path) {
  Abandon();
  path_ = path;
  tmp_ = path_ + ".XXXXXX";
  failed_ = false;
  fd_.fd = mkostemp(tmp_.data(), O_CLOEXEC);  // O_CREAT | O_EXCL, mode 0600
  return fd_.fd >= 0;
}

bool SafeFileWriter::Write(std::span<const u8> data) {
  if (fd_.fd < 0 || failed_) return false;
  failed_ = !WriteAll(fd_.fd, data.data(), data.size());
  return !failed_;
}

bool SafeFileWriter::Commit() {
  if (fd_.fd < 0) return false;
  bool ok = !failed_ && fsync(fd_.fd) == 0;
  ok = fd_.Close() && ok;
  ok = ok && rename(tmp_.c_str(), path_.c_str()) == 0;
  if (!ok) {
    int saved = errno;
    unlink(tmp_.c_str());
    errno = saved;
    return false;
  }
  return SyncDir(DirOf(path_));
}

void SafeFileWriter::Abandon() {
  if (fd_.fd < 0) return;
  fd_.Close();
  unlink(tmp_.c_str());
}

bool file_save(const char* path, std::span<const u8> data) {
  std::lock_guard lock(save_mutex_l);
  return Replace(path, data);
}

bool file_save_at(const char* path, std::size_t offset, std::span<const u8> data) {
  std::lock_guard lock(save_mutex_l);
  UniqueFd f(open(path, O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (f.fd < 0 || fstat(f.fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) || st.st_size > off_t(kFileSaveMax) || offset > kFileSaveMax ||
      data.size() > kFileSaveMax - offset) {
    errno = EINVAL;
    return false;
  }
  std::vector<u8> bytes(std::max<std::size_t>(std::size_t(st.st_size), offset + data.size()));
  std::size_t got = 0;
  while (got < std::size_t(st.st_size)) {
    ssize_t r = read(f.fd, bytes.data() + got, std::size_t(st.st_size) - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += std::size_t(r);
  }
  if (got != std::size_t(st.st_size)) return false;
  std::copy(data.begin(), data.end(), bytes.begin() + std::ptrdiff_t(offset));
  return Replace(path, bytes);
}
