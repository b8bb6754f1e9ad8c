#include "init/param_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "common/pid.h"
#include "common/regspace.h"
#include "drivers/ai_para.h"
#include "drivers/board_paths.h"
#include "init/dnp_port.h"
#include "init/fac_console.h"
#include "init/identity.h"
#include "init/param_defaults.h"
#include "init/param_map.h"
#include "lzs/lzs_fd.h"
#include "lzs/safe_file.h"
#include "oem/lzs_env_pers.h"
#include "oem/nvmem.h"

namespace {

static_assert(kNvModbusWords == MODBUS_WORDS);


void LogErr(const char* text) { syslog(LOG_USER | LOG_ERR, "%s", text); }

bool Missing(const char* path) {
  struct stat st;
  return stat(path, &st) != 0 && errno == ENOENT;
}

// Writes a new file; `open_msg` is the system's message for a file that cannot be created.
bool Create(const char* path, std::span<const u8> data, const char* open_msg) {
  if (file_save(path, data)) return true;
  const int err = errno;
  LogErr(open_msg);
  syslog(LOG_USER | LOG_ERR, "%s: %s.\r\n", path, std::strerror(err));
  return false;
}

bool ReadAt(int fd, u8* dst, std::size_t n, off_t at) {
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = pread(fd, dst + got, n - got, at + off_t(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += std::size_t(r);
  }
  return got == n;
}

// Opens a file to load it: it must be a regular file whose size is a whole multiple of `unit`.
// Returns the descriptor, or -1 with the reason logged.
int OpenBlock(const char* path, std::size_t unit) {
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
    f.fd = -1;
    return fd;
  }
  return -1;
}

// Loads a file whose whole size is one or more `block.size()` units: the first unit fills the
// block.
bool Load(const char* path, std::span<u8> block) {
  UniqueFd f(OpenBlock(path, block.size()));
  if (f.fd < 0) return false;
  if (ReadAt(f.fd, block.data(), block.size(), 0)) return true;
  syslog(LOG_USER | LOG_ERR, "%s: fewer than %zu bytes.\r\n", path, block.size());
  return false;
}

std::span<u8> Block(void* p, std::size_t n) { return {static_cast<u8*>(p), n}; }

// --- The steps, in start-up order ------------------------------------------------------------

bool SysPara(bool defaults) {
  std::span<u8> block = Block(SYS_PARA_ADDR, kSysParaSize);
  if (!defaults) {
    if (!Load(SYS_PARA_FILE, block)) return false;
    sys_para_keep_net();
    mac_update();
    return true;
  }
  mac_update();
  sys_para_init();
  event_para_init();
  if (!Create(SYS_PARA_FILE, block, "Open SYS_PARA_FILE error.\r\n")) return false;
  sys_para_keep_net();
  if (!Missing(SDNP_CHNL0_FILE)) cfg_dnp_from_sys();
  return true;
}

bool IomPara(bool defaults) {
  clear_all_module();
  clear_all_module_err();
  std::span<u8> table = Block(IOM_PARA_ADDR, kIomTableSize);
  return defaults ? Create(SYS_IOM_FILE, table, "Open SYS_IOM_FILE error.\r\n") : Load(SYS_IOM_FILE, table);
}

bool IomExtraPara(bool defaults) {
  std::span<u8> table = Block(IOM_EXTRA_PARA_ADDR, kIomTableSize);
  if (defaults) {
    clear_all_extra_module();
    clear_all_extra_module_err();
    u8 image[kIomExtraHeader + kIomTableSize] = {};
    std::memcpy(image + kIomExtraHeader, table.data(), kIomTableSize);
    return Create(SYS_IOM_EXTRA_FILE, image, "Open SYS_IOM_EXTRA_FILE error.\r\n");
  }
  UniqueFd f(OpenBlock(SYS_IOM_EXTRA_FILE, kIomExtraHeader + kIomTableSize));
  if (f.fd < 0) return false;
  u8 header[kIomExtraHeader];
  if (!ReadAt(f.fd, header, sizeof header, 0) || !ReadAt(f.fd, table.data(), kIomTableSize, kIomExtraHeader)) {
    syslog(LOG_USER | LOG_ERR, "%s: fewer than %u bytes.\r\n", SYS_IOM_EXTRA_FILE, kIomExtraHeader + kIomTableSize);
    return false;
  }
  IOM_EXTRA_NUM = header[7];
  IOM_EXTRA_ID = header[8];
  return true;
}

bool PidPara(bool defaults) {
  std::span<u8> block = Block(PID_PARA_ADDR, kPidAdrSize);
  if (!defaults) return Load(SYS_PID_FILE, block);
  close_all_pid();
  return Create(SYS_PID_FILE, block, "Open SYS_PID_FILE error.\r\n");
}

bool PidValue() {
  std::span<u8> block = Block(PID_PARA_ADDR + kPidValueOffset, kPidValueSize);
  if (!Missing(SYS_PID_VALUE_FILE)) {
    if (!Load(SYS_PID_VALUE_FILE, block)) return false;
    pid_fill_data();
    return true;
  }
  close_all_pid();
  return Create(SYS_PID_VALUE_FILE, block, "Open SYS_PID_VALUE_FILE error.\r\n");
}

void StartupClearing() {
  if ((Init_State & kInitRemoveImage) && !Missing(kLzsStorageName) && unlink(kLzsStorageName) != 0)
    syslog(LOG_USER | LOG_ERR, "%s: %s.\r\n", kLzsStorageName, std::strerror(errno));
  if (Init_State & kInitClearRegs) {
    for (u16 i = 0; i < kCoilNum; ++i) write_coil(i, 0, 0);
    for (u16 i = 0; i < kStateNum; ++i) write_state(i, 0, 0);
    for (u16 i = 0; i < kInputNum; ++i) write_input(i, 0, 0);
    for (u16 i = 0; i < kHoldNum; ++i) write_hold(i, 0, 0);
  }
}

bool DnpFiles() {
  const bool reset = Init_State & kInitDnpDefaults;
  std::span<u8> db = Block(SDNP_DB_ADDR, kSdnpDbSize);
  if (reset || Missing(SDNP_DB_FILE)) {
    sdnp_db_init(0);
    if (!Create(SDNP_DB_FILE, db, "Open SDNP_DB_FILE error.\r\n")) return false;
  } else if (!Load(SDNP_DB_FILE, db)) {
    return false;
  }
  std::span<u8> chnl = Block(SDNP_CHNL0_ADDR, kSdnpChnlSize);
  if (!reset && !Missing(SDNP_CHNL0_FILE)) return Load(SDNP_CHNL0_FILE, chnl);
  sdnp_chnl_init();
  if (!Create(SDNP_CHNL0_FILE, chnl, "Open SDNP_CHNL0_FILE error.\r\n")) return false;
  cfg_dnp_from_dnp();
  return true;
}

bool AiParaFile() {
  std::span<u8> block = Block(Ai_Para, sizeof Ai_Para);
  if (Missing(AI_PARA_FILE)) {
    set_Ai_Adjust_value();
    return Create(AI_PARA_FILE, block, "Open AI_PARA_FILE error.\r\n");
  }
  std::memset(Ai_Para, 0, sizeof Ai_Para);
  UniqueFd f(open(AI_PARA_FILE, O_RDWR | O_CLOEXEC));
  if (f.fd < 0) {
    syslog(LOG_USER | LOG_ERR, "%s: %s.\r\n", AI_PARA_FILE, std::strerror(errno));
    return false;
  }
  // No size check: what the file holds of the 256 bytes is taken, the rest stays zero.
  std::size_t got = 0;
  while (got < block.size()) {
    ssize_t r = read(f.fd, block.data() + got, block.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += std::size_t(r);
  }
  return true;
}

bool map_made_l = false;

bool Fail() {
  release_mem();
  LogErr("System init error.\r\n");
  return false;
}

}  // namespace

void release_mem() {
  if (map_made_l) para_map_release(kParaMapPath);
  map_made_l = false;
  NvMemClose();  // the register space then reads zeros and keeps nothing
}

bool init_mem_steps() {
  map_made_l = false;
  IOM_EXTRA_NUM = IOM_EXTRA_ID = 0;
  if (!NvMemOpen()) {
    LogErr("open /dev/mram failed\n");
    return false;
  }
  set_modbus_addr(std::span<u16, MODBUS_WORDS>(reinterpret_cast<u16*>(LzsPtr(MODBUS_NV_ADDR)), MODBUS_WORDS));

  switch (para_map_create(kParaMapPath)) {
    case kParaMapOk:
      map_made_l = true;
      break;
    case kParaMapOpenError:
      LogErr("Init open file SYS_PARA_TMP error.\r\n");
      return Fail();
    case kParaMapMmapError:
      LogErr("Init mmap file SYS_PARA_TMP error.\r\n");
      return Fail();
  }

  fac_console();  // serial port 4's window for a factory tool, before any file is read

  // Owner-only, with the search bit a directory needs to be used at all.
  if (mkdir(SYS_PARA_PATH, 0700) != 0) {
    if (errno != EEXIST) {
      LogErr("Cann't creat directory SYS_PARA_PATH.\r\n");
      return Fail();
    }
    std::printf("mkdir failed!");
    std::fflush(stdout);
  }

  if (Init_State & kInitAll) Init_State |= kInitDefaults | kInitRemoveImage | kInitClearRegs;
  const bool defaults = Init_State & kInitDefaults;

  if (!SysPara(defaults || Missing(SYS_PARA_FILE))) return Fail();
  if (!IomPara(defaults || Missing(SYS_IOM_FILE))) return Fail();
  if (!IomExtraPara(defaults || Missing(SYS_IOM_EXTRA_FILE))) return Fail();
  if (!PidPara(defaults || Missing(SYS_PID_FILE))) return Fail();
  if (!PidValue()) return Fail();
  StartupClearing();
  if (!DnpFiles()) return Fail();
  if (!AiParaFile()) return Fail();
  syslog(LOG_USER | LOG_DEBUG, "System init succeed.\r\n");
  return true;
}

void init_mem() {
  if (!init_mem_steps()) std::exit(1);
}
