/*
 * Replaces files by writing a temporary neighbour and renaming it over the target. The writer goes
 * through Open, any number of Write calls and Commit, or Abandon to drop the work; file_save runs
 * that sequence in one call, and file_save_at first reads the old contents and patches them in
 * memory. The free functions share one mutex, which the writer itself does not take.
 */
#include "lzs/safe_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

std::mutex save_mutex_l;

bool WriteAll(int fd, const u8* p, std::size_t n) {
  // write may take fewer bytes than asked, so the loop continues behind them; a zero result counts
  // as failure, since retrying could loop forever.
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

constexpr std::size_t kTmpSuffix = 7;  // "." and the six characters mkostemp puts in for XXXXXX

std::string BaseOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `name` is "<base>.XXXXXX" with six letters or digits, as the temporary files of `base` are.
bool IsTmpOf(const char* name, const std::string& base) {
  const std::size_t n = std::strlen(name);
  // The length test comes first, so the compare and the index below stay inside the name; for base
  // a.cfg only 12-character names pass.
  if (n != base.size() + kTmpSuffix || base.compare(0, base.size(), name, base.size()) != 0) return false;
  if (name[base.size()] != '.') return false;
  for (std::size_t i = base.size() + 1; i < n; ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
  return true;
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
  static_assert(sizeof ".XXXXXX" - 1 == kTmpSuffix);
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
  // The data must be on disk before the rename, or a power cut could leave the final name on an
  // incomplete file.
  bool ok = !failed_ && fsync(fd_.fd) == 0;
  ok = fd_.Close() && ok;
  ok = ok && rename(tmp_.c_str(), path_.c_str()) == 0;
  if (!ok) {
    // unlink may change errno, which should still tell the caller why the save failed.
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
  // Testing offset before the subtraction keeps the unsigned difference from wrapping.
  if (!S_ISREG(st.st_mode) || st.st_size > off_t(kFileSaveMax) || offset > kFileSaveMax ||
      data.size() > kFileSaveMax - offset) {
    errno = EINVAL;
    return false;
  }
  // A 10-byte file with 4 bytes written at offset 16 gives 20 bytes, of which 10 to 15 stay zero.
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
  // Replace is called instead of file_save because the mutex is already held and is not recursive.
  return Replace(path, bytes);
}

int file_save_remove_leftovers(const char* path) {
  std::lock_guard lock(save_mutex_l);
  const std::string base = BaseOf(path);
  UniqueFd dir(open(DirOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A path ending in a slash has an empty base, which would match unrelated names such as .bashrc.
  if (base.empty() || dir.fd < 0) return 0;
  // closedir closes the descriptor given to fdopendir, so a duplicate goes in and dir.fd stays
  // usable for the calls below.
  const int list_fd = dup(dir.fd);
  DIR* list = list_fd >= 0 ? fdopendir(list_fd) : nullptr;
  if (!list) {
    if (list_fd >= 0) close(list_fd);
    return 0;
  }
  int removed = 0;
  while (const dirent* e = readdir(list)) {
    if (!IsTmpOf(e->d_name, base)) continue;
    struct stat st;
    // Only a regular file of that name is the writer's; unlinkat never follows a link either.
    if (fstatat(dir.fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        unlinkat(dir.fd, e->d_name, 0) == 0)
      ++removed;
  }
  closedir(list);
  if (removed) fsync(dir.fd);
  return removed;
}
