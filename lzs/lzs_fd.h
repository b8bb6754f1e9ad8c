// A file descriptor owned by one scope: closed when the scope ends or on Close().
#pragma once
#include <unistd.h>

struct UniqueFd {
  int fd = -1;

  explicit UniqueFd(int f = -1) : fd(f) {}
  ~UniqueFd() { Close(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  operator int() const { return fd; }
  // Closes the descriptor (if any); false when close reports an error.
  bool Close() {
    int rc = fd >= 0 ? close(fd) : 0;
    fd = -1;
    return rc == 0;
  }
};
