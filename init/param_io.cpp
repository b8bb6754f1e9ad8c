/*
 * Moves configuration blocks between memory and disk and logs failed saves and loads. A load first
 * checks the file's type and size, then fills the block with a positional read that may take
 * several calls.
 */
#include "init/param_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>

#include "lzs/lzs_fd.h"
#include "lzs/safe_file.h"

void param_log_err(const char* text) { syslog(LOG_USER | LOG_ERR, "%s", text); }

// False also covers a lookup that failed for another reason, such as a denied directory, so it
// does not prove that the file exists.
bool param_missing(const char* path) {
  struct stat st;
  return stat(path, &st) != 0 && errno == ENOENT;
}

bool param_create(const char* path, std::span<const u8> data, const char* open_msg) {
  if (file_save(path, data)) return true;
  // Kept before the first log call, which may change errno.
  const int err = errno;
  param_log_err(open_msg);
  syslog(LOG_USER | LOG_ERR, "%s: %s.\r\n", path, std::strerror(err));
  return false;
}

bool param_read_at(int fd, u8* dst, std::size_t n, off_t at) {
  std::size_t got = 0;
  while (got < n) {
    // A short read resumes where it stopped: with n = 256 and 100 bytes read, the next call asks
    // for 156 at offset at + 100.
    ssize_t r = pread(fd, dst + got, n - got, at + off_t(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += std::size_t(r);
  }
  return got == n;
}

int param_open_block(const char* path, std::size_t unit) {
  UniqueFd f(open(path, O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (f.fd < 0 || fstat(f.fd, &st) != 0) {
    syslog(LOG_USER | LOG_ERR, "%s: %s.\r\n", path, std::strerror(errno));
  } else if (!S_ISREG(st.st_mode)) {
    syslog(LOG_USER | LOG_ERR, "%s: not a regular file.\r\n", path);
  } else if (st.st_size % off_t(unit) != 0) {
    syslog(LOG_USER | LOG_ERR, "%s: size %lld is not a multiple of %zu.\r\n", path, (long long)st.st_size, unit);
  } else {
    int fd = f.fd;
    // Ownership passes to the caller, so the wrapper must no longer hold the descriptor.
    f.fd = -1;
    return fd;
  }
  return -1;
}

bool param_load(const char* path, std::span<u8> block) {
  UniqueFd f(param_open_block(path, block.size()));
  if (f.fd < 0) return false;
  // An empty file passes the size check, since 0 % unit is 0, and is refused here.
  if (param_read_at(f.fd, block.data(), block.size(), 0)) return true;
  syslog(LOG_USER | LOG_ERR, "%s: fewer than %zu bytes.\r\n", path, block.size());
  return false;
}

std::span<u8> param_block(void* p, std::size_t n) { return {static_cast<u8*>(p), n}; }
