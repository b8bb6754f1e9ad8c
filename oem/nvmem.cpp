#include "oem/nvmem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if RTU_BOARD_at91
const char* const kNvMemPath = "/dev/mram";
constexpr int kNvOpenFlags = O_RDWR | O_CLOEXEC;
#else
const char* const kNvMemPath = "./board/mram";
constexpr int kNvOpenFlags = O_RDWR | O_CLOEXEC | O_CREAT;
#endif

namespace {

// The open device; the mapping stays valid after a close, the descriptor is kept for its owner.
struct NvFd {
  int fd = -1;
  ~NvFd() { Reset(-1); }
  void Reset(int v) {
    if (fd >= 0) close(fd);
    fd = v;
  }
};
NvFd nvFd_l;

}  // namespace

bool NvMemOpen(const char* path) {
  int fd = open(path, kNvOpenFlags, 0600);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0;
  // A regular file shorter than the device would fault on access behind its end.
  if (ok && S_ISREG(st.st_mode) && st.st_size < off_t(kNvMemSize)) ok = ftruncate(fd, kNvMemSize) == 0;
  if (ok) ok = LzsSpaceMapNv(fd, 0, kNvMemSize);
  if (!ok) {
    close(fd);
    return false;
  }
  nvFd_l.Reset(fd);
  return true;
}

bool NvMemIsMapped() { return LzsSpaceContains(VEXA_IO_ADDR, kNvVexaIoSize); }

void NvMemClose() {
  if (nvFd_l.fd < 0) return;
  // Keeps the window reserved, now backed by private zero pages instead of the device.
  mmap(LzsPtr(FM_ADDR), kNvMemSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  nvFd_l.Reset(-1);
}
