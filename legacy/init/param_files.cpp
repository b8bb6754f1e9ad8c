// The earlier board's persistent state: a zeroed process image in place of the non-volatile
// memory, the smaller parameter map, and its configuration files. A missing file is created with
// defaults; a present one is checked and loaded. Any failure ends the process with status 0 after
// the image is freed and the map removed.
#include "init/param_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "common/pid.h"
#include "common/regspace.h"
#include "drivers/ai_para.h"
#include "drivers/board_paths.h"
#include "init/param_defaults.h"
#include "init/param_io.h"
#include "init/param_leftovers.h"
#include "init/param_map.h"
#include "lzs/lzs_fd.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/mem/lzs_space.h"
#include "lzs/safe_file.h"
#include "oem/nvmem.h"

namespace {

static_assert(kNvModbusOffset + 2 * MODBUS_WORDS <= kEarlierImageSize);

bool map_made_l = false;

// The process image: a zeroed block of process memory mapped at the kernel's non-volatile window
// (the mapping outlives the descriptor).
bool ImageOpen() {
  UniqueFd fd(memfd_create("process image", MFD_CLOEXEC));
  if (fd.fd < 0 || ftruncate(fd.fd, kEarlierImageSize) != 0 || !LzsSpaceMapNv(fd.fd, 0, kEarlierImageSize))
    return false;
  set_modbus_addr(std::span<u16, MODBUS_WORDS>(reinterpret_cast<u16*>(LzsPtr(MODBUS_NV_ADDR)), MODBUS_WORDS));
  return true;
}

void Perror(const char* what) { std::perror(what); }

bool Create(const char* path, std::span<const u8> data, const char* what) {
  if (file_save(path, data)) return true;
  Perror(what);
  return false;
}

bool SysPara() {
  std::span<u8> block = param_block(SYS_PARA_ADDR, kSysParaSize);
  if (param_missing(SYS_PARA_FILE)) {
    sys_para_init();
    event_para_init();
    if (!Create(SYS_PARA_FILE, block, "sys_para")) return false;
  } else if (!param_load(SYS_PARA_FILE, block)) {
    return false;
  }
  const SysParaConfig& b = *SYS_PARA_ADDR;
  std::printf("%u %u %u %u %u %u ", unsigned(LeGet32(b.us[2].baud)), unsigned(b.fc.station),
              unsigned(b.fc.protocol), unsigned(b.fc.state), unsigned(LeGet32(b.fc.baud)),
              unsigned(LeGet16(b.fc.time_out)));
  std::fflush(stdout);
  return true;
}

bool IomPara() {
  std::span<u8> table = param_block(IOM_PARA_ADDR, kIomTableSize);
  if (!param_missing(SYS_IOM_FILE)) return param_load(SYS_IOM_FILE, table);
  clear_all_module();
  return Create(SYS_IOM_FILE, table, "iom_para");
}

// A new extension-module file empties only the extension-module table: the serial-line jobs
// loaded just before stay as they are.
bool IomExtraPara() {
  std::span<u8> table = param_block(IOM_EXTRA_PARA_ADDR, kIomTableSize);
  if (param_missing(SYS_IOM_EXTRA_FILE)) {
    clear_all_extra_module();
    u8 image[kIomExtraHeader + kIomTableSize] = {};
    std::memcpy(image + kIomExtraHeader, table.data(), kIomTableSize);
    return Create(SYS_IOM_EXTRA_FILE, image, "iom_extra_para");
  }
  UniqueFd f(param_open_block(SYS_IOM_EXTRA_FILE, kIomExtraHeader + kIomTableSize));
  if (f.fd < 0) return false;
  u8 header[kIomExtraHeader];
  if (!param_read_at(f.fd, header, sizeof header, 0) ||
      !param_read_at(f.fd, table.data(), kIomTableSize, kIomExtraHeader))
    return false;
  IOM_EXTRA_NUM = header[7];
  IOM_EXTRA_ID = header[8];
  return true;
}

// All 32 loops closed: every reference cleared.
bool PidPara() {
  std::span<u8> block = param_block(PID_PARA_ADDR, kPidAdrSize);
  if (!param_missing(SYS_PID_FILE)) return param_load(SYS_PID_FILE, block);
  close_all_pid();
  return Create(SYS_PID_FILE, block, "pid_para");
}

bool SdnpDb() {
  std::span<u8> db = param_block(SDNP_DB_ADDR, kSdnpDbSize);
  if (param_missing(SDNP_DB_FILE)) {
    sdnp_db_init(0);
    return Create(SDNP_DB_FILE, db, "sdnp db");
  }
  UniqueFd f(open(SDNP_DB_FILE, O_RDONLY | O_CLOEXEC));
  struct stat st;
  if (f.fd < 0 || fstat(f.fd, &st) != 0) {
    Perror("sdnp db");
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "sdnp db config is not file.\n");
    return false;
  }
  if (st.st_size % kSdnpDbSize != 0) {
    std::fprintf(stderr, "sdnp db size err.\n");
    return false;
  }
  std::size_t got = 0;
  while (got < db.size()) {
    ssize_t r = read(f.fd, db.data() + got, db.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += std::size_t(r);
  }
  if (got == db.size()) return true;
  std::fprintf(stderr, "sdnp db size(%d,%d) err.\n", int(got), int(kSdnpDbSize));
  return false;
}

// A new channel record is all zero: DNP3 port 0, no DNP3.
bool SdnpChnl() {
  std::span<u8> chnl = param_block(SDNP_CHNL0_ADDR, kSdnpChnlBlock);
  if (!param_missing(SDNP_CHNL0_FILE)) return param_load(SDNP_CHNL0_FILE, chnl);
  return Create(SDNP_CHNL0_FILE, chnl, "sdnp chnl");
}

bool AiParaFile() {
  std::span<u8> block = param_block(Ai_Para, sizeof Ai_Para);
  if (param_missing(AI_PARA_FILE)) {
    set_Ai_Adjust_value();
    return Create(AI_PARA_FILE, block, "ai_para");
  }
  std::memset(Ai_Para, 0, sizeof Ai_Para);
  UniqueFd f(open(AI_PARA_FILE, O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) {
    Perror("ad para file");
    return false;
  }
  // What the file holds of the 256 bytes is taken, the rest stays zero.
  std::size_t got = 0;
  while (got < block.size()) {
    ssize_t r = read(f.fd, block.data() + got, block.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      Perror("ad para read err");
      return false;
    }
    if (r == 0) break;
    got += std::size_t(r);
  }
  return true;
}

bool Fail() {
  release_mem();
  return false;
}

}  // namespace

void release_mem() {
  if (map_made_l) para_map_release(kParaMapPath);
  map_made_l = false;
  // The window keeps its place, backed by private zero pages again.
  mmap(LzsPtr(FM_ADDR), kEarlierImageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
}

bool init_mem_steps() {
  map_made_l = false;
  IOM_EXTRA_NUM = IOM_EXTRA_ID = 0;
  if (!ImageOpen()) {
    Perror("process image");
    return false;
  }
  switch (para_map_create(kParaMapPath)) {
    case kParaMapOk:
      map_made_l = true;
      break;
    case kParaMapOpenError:
      Perror("open sys map file");
      return Fail();
    case kParaMapMmapError:
      Perror("mmap sys map file");
      return Fail();
  }
  // Owner-only, with the search bit a directory needs to be used at all.
  if (mkdir(SYS_PARA_PATH, 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "cann't creat directory:%s\n", SYS_PARA_PATH);
    return Fail();
  }
  param_remove_leftovers();  // saves a power cut interrupted
  if (!SysPara() || !IomPara() || !IomExtraPara() || !PidPara() || !SdnpDb() || !SdnpChnl() || !AiParaFile())
    return Fail();
  return true;
}

void init_mem() {
  if (!init_mem_steps()) std::exit(0);
}
