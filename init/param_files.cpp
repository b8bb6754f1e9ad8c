/*
 * Fills the blocks of the shared parameter map at start-up, each from its file or, when that is
 * missing or a reset is asked for, from defaults that are then written out as a new file.
 * init_mem_steps runs the steps in order, and the first one to return false ends start-up through
 * Fail, which releases the memory. The steps write directly into the map and the register space,
 * so both must be in place before the first step. Init_State, which the factory console can
 * change, decides what is reset.
 */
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
#include "init/param_io.h"
#include "init/param_leftovers.h"
#include "init/param_map.h"
#include "lzs/lzs_fd.h"
#include "lzs/safe_file.h"
#include "oem/lzs_env_pers.h"
#include "oem/nvmem.h"

namespace {

// init_mem_steps lays the register space over the non-volatile memory, so both must count the same
// number of words.
static_assert(kNvModbusWords == MODBUS_WORDS);


// --- The steps, in start-up order ------------------------------------------------------------

bool SysPara(bool defaults) {
  std::span<u8> block = param_block(SYS_PARA_ADDR, kSysParaSize);
  if (!defaults) {
    if (!param_load(SYS_PARA_FILE, block)) return false;
    sys_para_keep_net();
    // The identity file overrides the MAC addresses just loaded. The result is ignored: a bad
    // field keeps the loaded address and start-up goes on.
    mac_update();
    return true;
  }
  mac_update();
  sys_para_init();
  event_para_init();
  if (!param_create(SYS_PARA_FILE, block, "Open SYS_PARA_FILE error.\r\n")) return false;
  sys_para_keep_net();
  // Without a channel file there is nothing to bring into line yet; DnpFiles creates it later and
  // then calls cfg_dnp_from_dnp.
  if (!param_missing(SDNP_CHNL0_FILE)) cfg_dnp_from_sys();
  return true;
}

// The table is emptied on both paths: with defaults the empty table becomes the new file,
// otherwise the load writes over it.
bool IomPara(bool defaults) {
  clear_all_module();
  clear_all_module_err();
  std::span<u8> table = param_block(IOM_PARA_ADDR, kIomTableSize);
  return defaults ? param_create(SYS_IOM_FILE, table, "Open SYS_IOM_FILE error.\r\n") : param_load(SYS_IOM_FILE, table);
}

bool IomExtraPara(bool defaults) {
  std::span<u8> table = param_block(IOM_EXTRA_PARA_ADDR, kIomTableSize);
  if (defaults) {
    clear_all_extra_module();
    clear_all_extra_module_err();
    // The header stays zero, so the next start reads 0 for both IOM_EXTRA_NUM and IOM_EXTRA_ID, as
    // after this one.
    u8 image[kIomExtraHeader + kIomTableSize] = {};
    std::memcpy(image + kIomExtraHeader, table.data(), kIomTableSize);
    return param_create(SYS_IOM_EXTRA_FILE, image, "Open SYS_IOM_EXTRA_FILE error.\r\n");
  }
  UniqueFd f(param_open_block(SYS_IOM_EXTRA_FILE, kIomExtraHeader + kIomTableSize));
  if (f.fd < 0) return false;
  u8 header[kIomExtraHeader];
  if (!param_read_at(f.fd, header, sizeof header, 0) || !param_read_at(f.fd, table.data(), kIomTableSize, kIomExtraHeader)) {
    syslog(LOG_USER | LOG_ERR, "%s: fewer than %u bytes.\r\n", SYS_IOM_EXTRA_FILE, kIomExtraHeader + kIomTableSize);
    return false;
  }
  // Taken only once header and table have both been read; a short file leaves the two values at
  // the 0 that init_mem_steps gave them.
  IOM_EXTRA_NUM = header[7];
  IOM_EXTRA_ID = header[8];
  return true;
}

bool PidPara(bool defaults) {
  std::span<u8> block = param_block(PID_PARA_ADDR, kPidAdrSize);
  if (!defaults) return param_load(SYS_PID_FILE, block);
  close_all_pid();
  return param_create(SYS_PID_FILE, block, "Open SYS_PID_FILE error.\r\n");
}

// Takes no defaults flag: a present value file is loaded even when the start-up code resets the
// other blocks, and only a missing one is created.
bool PidValue() {
  std::span<u8> block = param_block(PID_PARA_ADDR + kPidValueOffset, kPidValueSize);
  if (!param_missing(SYS_PID_VALUE_FILE)) {
    if (!param_load(SYS_PID_VALUE_FILE, block)) return false;
    pid_fill_data();
    return true;
  }
  close_all_pid();
  return param_create(SYS_PID_VALUE_FILE, block, "Open SYS_PID_VALUE_FILE error.\r\n");
}

void StartupClearing() {
  // An absent image is no error, and a failed removal is only logged, so neither stops start-up.
  if ((Init_State & kInitRemoveImage) && !param_missing(kLzsStorageName) && unlink(kLzsStorageName) != 0)
    syslog(LOG_USER | LOG_ERR, "%s: %s.\r\n", kLzsStorageName, std::strerror(errno));
  if (Init_State & kInitClearRegs) {
    // The u16 counters need areas of at most 65535 entries; with 65536 the counter would wrap to 0
    // and the loop would not end.
    for (u16 i = 0; i < kCoilNum; ++i) write_coil(i, 0, 0);
    for (u16 i = 0; i < kStateNum; ++i) write_state(i, 0, 0);
    for (u16 i = 0; i < kInputNum; ++i) write_input(i, 0, 0);
    for (u16 i = 0; i < kHoldNum; ++i) write_hold(i, 0, 0);
  }
}

bool DnpFiles() {
  const bool reset = Init_State & kInitDnpDefaults;
  std::span<u8> db = param_block(SDNP_DB_ADDR, kSdnpDbSize);
  if (reset || param_missing(SDNP_DB_FILE)) {
    // The argument is merely handed back, so 0 serves here. Fields that sdnp_db_init leaves alone
    // go into the new file as they stand in the map.
    sdnp_db_init(0);
    if (!param_create(SDNP_DB_FILE, db, "Open SDNP_DB_FILE error.\r\n")) return false;
  } else if (!param_load(SDNP_DB_FILE, db)) {
    return false;
  }
  std::span<u8> chnl = param_block(SDNP_CHNL0_ADDR, kSdnpChnlSize);
  // The reset bit covers both DNP3 files, so a present channel file is then overwritten with
  // defaults as well.
  if (!reset && !param_missing(SDNP_CHNL0_FILE)) return param_load(SDNP_CHNL0_FILE, chnl);
  sdnp_chnl_init();
  if (!param_create(SDNP_CHNL0_FILE, chnl, "Open SDNP_CHNL0_FILE error.\r\n")) return false;
  cfg_dnp_from_dnp();
  return true;
}

bool AiParaFile() {
  std::span<u8> block = param_block(Ai_Para, sizeof Ai_Para);
  if (param_missing(AI_PARA_FILE)) {
    set_Ai_Adjust_value();
    return param_create(AI_PARA_FILE, block, "Open AI_PARA_FILE error.\r\n");
  }
  // Cleared first because a file shorter than the block overwrites only its beginning.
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

// True only while this process holds the map, so release_mem can follow a failed map creation or
// run twice without releasing a map it did not make.
bool map_made_l = false;

// Returns false so that a step can leave with one statement; the specific reason has been logged
// before.
bool Fail() {
  release_mem();
  param_log_err("System init error.\r\n");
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
    param_log_err("open /dev/mram failed\n");
    return false;
  }
  // Register writes land directly in the non-volatile memory through this span, so it can be set
  // only after NvMemOpen has succeeded.
  set_modbus_addr(std::span<u16, MODBUS_WORDS>(reinterpret_cast<u16*>(LzsPtr(MODBUS_NV_ADDR)), MODBUS_WORDS));

  switch (para_map_create(kParaMapPath)) {
    case kParaMapOk:
      map_made_l = true;
      break;
    case kParaMapOpenError:
      param_log_err("Init open file SYS_PARA_TMP error.\r\n");
      return Fail();
    case kParaMapMmapError:
      param_log_err("Init mmap file SYS_PARA_TMP error.\r\n");
      return Fail();
  }

  // Command 9 writes MAC addresses into the block, so the map must exist by now; command 10 sets
  // Init_State, so its bits may be tested only afterwards.
  fac_console();  // serial port 4's window for a factory tool, before any file is read

  // Owner-only, with the search bit a directory needs to be used at all.
  if (mkdir(SYS_PARA_PATH, 0700) != 0) {
    // An existing directory is the normal case after the first start; the text printed below for
    // it is no failure.
    if (errno != EEXIST) {
      param_log_err("Cann't creat directory SYS_PARA_PATH.\r\n");
      return Fail();
    }
    std::printf("mkdir failed!");
    std::fflush(stdout);
  }

  param_remove_leftovers();  // saves a power cut interrupted
  // Widened once here, so that the test below and StartupClearing need to look only at their own
  // bits.
  if (Init_State & kInitAll) Init_State |= kInitDefaults | kInitRemoveImage | kInitClearRegs;
  const bool defaults = Init_State & kInitDefaults;

  if (!SysPara(defaults || param_missing(SYS_PARA_FILE))) return Fail();
  if (!IomPara(defaults || param_missing(SYS_IOM_FILE))) return Fail();
  if (!IomExtraPara(defaults || param_missing(SYS_IOM_EXTRA_FILE))) return Fail();
  if (!PidPara(defaults || param_missing(SYS_PID_FILE))) return Fail();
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
