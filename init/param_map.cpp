#include "init/param_map.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

u8* sys_para_us0_lab = nullptr;
u8* sys_para_us1_lab = nullptr;
u8* sys_para_us2_lab = nullptr;
u8* sys_para_us3_lab = nullptr;
u8* sys_para_net0_lab = nullptr;
u8* sys_para_net1_lab = nullptr;
SysParaConfig* SYS_PARA_ADDR = nullptr;
EventConfig* EVENT_PARA_ADDR = nullptr;
IOMConfig* IOM_PARA_ADDR = nullptr;
IOMConfig* IOM_EXTRA_PARA_ADDR = nullptr;
u8* PID_PARA_ADDR = nullptr;
u8* SDNP_DB_ADDR = nullptr;
u8* SDNP_CHNL0_ADDR = nullptr;
u8* HARD_INFO_ADDR = nullptr;
u8* NTP_PARA_ADDR = nullptr;
u8 IOM_EXTRA_NUM = 0;
u8 IOM_EXTRA_ID = 0;

namespace {

u8* map_l = nullptr;

void SetPointers(u8* m) {
  map_l = m;
  auto at = [m](u32 off) { return m && off != kMapAbsent ? m + off : nullptr; };
  sys_para_us0_lab = at(kMapUs0Lab);
  sys_para_us1_lab = at(kMapUs1Lab);
  sys_para_us2_lab = at(kMapUs2Lab);
  sys_para_us3_lab = at(kMapUs3Lab);
  sys_para_net0_lab = at(kMapNet0Lab);
  sys_para_net1_lab = at(kMapNet1Lab);
  // The records are arrays of bytes (alignment 1), so they may sit at any offset of the map.
  SYS_PARA_ADDR = reinterpret_cast<SysParaConfig*>(at(kMapSysPara));
  EVENT_PARA_ADDR = reinterpret_cast<EventConfig*>(at(kMapEventPara));
  IOM_PARA_ADDR = reinterpret_cast<IOMConfig*>(at(kMapIomPara));
  IOM_EXTRA_PARA_ADDR = reinterpret_cast<IOMConfig*>(at(kMapIomExtraPara));
  PID_PARA_ADDR = at(kMapPidPara);
  SDNP_DB_ADDR = at(kMapSdnpDb);
  SDNP_CHNL0_ADDR = at(kMapSdnpChnl0);
  HARD_INFO_ADDR = at(kMapHardInfo);
  NTP_PARA_ADDR = at(kMapNtpPara);
}

void Unmap() {
  if (map_l) munmap(map_l, kParaMapSize);
  SetPointers(nullptr);
}

}  // namespace

ParaMapResult para_map_create(const char* path) {
  Unmap();
  // Whatever holds the name now (an old map, or a link planted by someone else) goes; the new
  // file is created by this process alone and never through a link.
  if (unlink(path) != 0 && errno != ENOENT) return kParaMapOpenError;
  int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return kParaMapOpenError;
  void* p = MAP_FAILED;
  if (ftruncate(fd, kParaMapSize) == 0) p = mmap(nullptr, kParaMapSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  int saved = errno;
  close(fd);
  if (p == MAP_FAILED) {
    unlink(path);
    errno = saved;
    return kParaMapMmapError;
  }
  std::memset(p, 0, kParaMapSize);
  SetPointers(static_cast<u8*>(p));
  return kParaMapOk;
}

void para_map_release(const char* path) {
  Unmap();
  unlink(path);
}
