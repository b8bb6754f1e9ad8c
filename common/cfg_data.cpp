#include "common/cfg_data.h"

#include <errno.h>
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/cfg_core.h"
#include "common/cfg_ntp.h"
#include "common/cfg_origin.h"
#include "common/module.h"
#include "common/pid.h"
#include "common/rtc_event.h"
#include "common/shared_bytes.h"
#include "common/sys_err.h"
#include "dnp3/sdnp_cfg.h"
#include "drivers/ai_para.h"
#include "drivers/board_io.h"
#include "drivers/net_driver.h"
#include "init/dnp_port.h"
#include "init/id_texts.h"
#include "init/identity.h"
#include "init/param_defaults.h"
#include "init/param_files.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/safe_file.h"
#include "oem/lzs_env_state.h"
#include "task/fc_pass.h"
#include "task/net_iface.h"

CfgInfo cfg_info{};

namespace cfgcore {

void Store(u8* dst, const u8* src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) SharedSet8(dst + i, src[i]);
}

std::size_t Header(const Request& r, std::span<u8> ack) {
  std::memcpy(ack.data(), r.cmd.data(), kHeader);
  return kHeader;
}

std::size_t Error(const Request& r, std::span<u8> ack, int code) {
  const char* text = kErrorText[code];
  const std::size_t n = std::strlen(text);
  std::memcpy(ack.data(), r.cmd.data(), kHeader - 1);
  ack[3] = kErrorArea;
  ack[7] = u8(n);
  std::memcpy(&ack[kHeader], text, n + 1);
  return kHeader + n;
}

void Log(const Request& r, const char* what) {
  syslog(LOG_USER | LOG_NOTICE, "Configuration area %u, operation %u, offset %u, length %u%s%s, by %s.\r\n",
         unsigned(r.area), unsigned(r.op), unsigned(r.offset), unsigned(r.len), what ? ": " : "", what ? what : "",
         cfg_origin_text().c_str());
}

void Fail(const char* text, bool system_error) {
  if (!kLegacyGeneration) {
    syslog(LOG_USER | LOG_ERR, "%s", text);
    return;
  }
  if (!system_error) {
    std::fputs(text, stderr);
    return;
  }
  // "<text>: <system error>", the text without its line end.
  const int err = errno;
  std::fprintf(stderr, "%.*s: %s\n", int(std::strcspn(text, "\r\n")), text, std::strerror(err));
}

bool Save(const char* path, std::size_t at, const u8* bytes, std::size_t n, const char* error) {
  if (n == 0) return true;
  if (file_save_at(path, at, std::span<const u8>(bytes, n))) return true;
  Fail(error, true);
  return false;
}

}  // namespace cfgcore

namespace {

using namespace cfgcore;

std::mutex lock_l;  // one request at a time, whatever channel it came from

enum : u8 {
  kAreaSys = 1,
  kAreaIom = 2,
  kAreaEvent = 3,
  kAreaPidAdr = 4,
  kAreaPidValue = 5,
  kAreaStatus = 6,
  kAreaSdnpDb = 17,
  kAreaSdnpChnl = 18,
  kAreaSdnpOther = 20,
  kAreaIdentity = 128,
  kAreaNtp = 161,
  kAreaIomExtra = 226,
};
constexpr u8 Ops(std::initializer_list<u8> ops) {
  u8 m = 0;
  for (u8 o : ops) m |= u8(1u << o);
  return m;
}

// An area with a block in the map.
struct Area {
  u8 id;
  u32 size;
  u8 ops;            // bit n: operation n is served
  bool pending;      // writes take part in the pending range
  bool dnp;          // a DNP3 record: edited under sdnp_cfg_lock
  const char* file;  // the file the pending range (or the block) is saved to
  u32 file_base;     // where the block starts in its file
  const char* open_error;
};

const Area kCurrentAreas[] = {
    {kAreaSys, kSysParaSize, Ops({1, 4}), false, false, SYS_PARA_FILE, 0, "Cfg_data open SYS_PARA_FILE error.\r\n"},
    {kAreaIom, kIomTableSize, Ops({0, 1, 2, 4}), true, false, SYS_IOM_FILE, 0, "Cfg_data open SYS_IOM_FILE error.\r\n"},
    {kAreaEvent, sizeof(EventConfig), Ops({1, 4}), false, false, SYS_PARA_FILE, kMapEventPara - kMapSysPara,
     "Cfg_data open EVENT_PARA_FILE error.\r\n"},
    {kAreaPidAdr, kPidAdrSize, Ops({0, 1, 2, 4}), true, false, SYS_PID_FILE, 0, "Cfg_data open SYS_PID_FILE error.\r\n"},
    {kAreaPidValue, kPidValueSize, Ops({1, 2, 4}), true, false, SYS_PID_VALUE_FILE, 0,
     "Cfg_data open SYS_PID_VALUE_FILE error.\r\n"},
    {kAreaSdnpDb, kSdnpDbSize, Ops({1, 2, 4}), true, true, SDNP_DB_FILE, 0, "Cfg_data open SDNP_DB_FILE error.\r\n"},
    {kAreaSdnpChnl, kSdnpChnlSize, Ops({1, 2, 4}), true, true, SDNP_CHNL0_FILE, 0,
     "Cfg_data open SDNP_CHNL0_FILE error.\r\n"},
    {kAreaSdnpOther, kSdnpOtherSize, Ops({1, 2, 4}), false, true, SDNP_CHNL0_FILE, kSdnpOtherOffset,
     "Cfg_data open SDNP_CHNL0_OTH error.\r\n"},
    {kAreaNtp, kNtpParaSize, Ops({1, 2, 4}), false, false, NTP_PARA_FILE, 0, "Open NTP_PARA_FILE error.\r\n"},
    {kAreaIomExtra, kIomTableSize, Ops({0, 1, 2, 4}), true, false, SYS_IOM_EXTRA_FILE, kIomExtraHeader,
     "Cfg_data open SYS_IOM_EXTRA_FILE error.\r\n"},
};

// The earlier board: no PID working values, extra DNP3 settings or time server; 32 PID address
// records and the shorter channel record.
constexpr const char* kEarlierOpenError = "open SYS_PARA_FILE err.\n";
const Area kEarlierAreas[] = {
    {kAreaSys, kSysParaSize, Ops({1, 4}), false, false, SYS_PARA_FILE, 0, kEarlierOpenError},
    {kAreaIom, kIomTableSize, Ops({0, 1, 2, 4}), true, false, SYS_IOM_FILE, 0, kEarlierOpenError},
    {kAreaEvent, sizeof(EventConfig), Ops({1, 4}), false, false, SYS_PARA_FILE, kMapEventPara - kMapSysPara,
     kEarlierOpenError},
    {kAreaPidAdr, kPidAdrSize, Ops({0, 1, 2, 4}), true, false, SYS_PID_FILE, 0, kEarlierOpenError},
    {kAreaSdnpDb, kSdnpDbSize, Ops({1, 2, 4}), true, true, SDNP_DB_FILE, 0, kEarlierOpenError},
    {kAreaSdnpChnl, kSdnpChnlBlock, Ops({1, 2, 4}), true, true, SDNP_CHNL0_FILE, 0, kEarlierOpenError},
    {kAreaIomExtra, kIomTableSize, Ops({0, 1, 2, 4}), true, false, SYS_IOM_EXTRA_FILE, kIomExtraHeader,
     kEarlierOpenError},
};

constexpr std::span<const Area> kAreas = kLegacyGeneration ? std::span<const Area>(kEarlierAreas)
                                                           : std::span<const Area>(kCurrentAreas);

u8* BlockOf(u8 area) {
  switch (area) {
    case kAreaSys: return reinterpret_cast<u8*>(SYS_PARA_ADDR);
    case kAreaIom: return reinterpret_cast<u8*>(IOM_PARA_ADDR);
    case kAreaEvent: return reinterpret_cast<u8*>(EVENT_PARA_ADDR);
    case kAreaPidAdr: return PID_PARA_ADDR;
    case kAreaPidValue: return PID_PARA_ADDR ? PID_PARA_ADDR + kPidValueOffset : nullptr;
    case kAreaSdnpDb: return SDNP_DB_ADDR;
    case kAreaSdnpChnl: return SDNP_CHNL0_ADDR;
    case kAreaSdnpOther: return SDNP_CHNL0_ADDR ? SDNP_CHNL0_ADDR + kSdnpOtherOffset : nullptr;
    case kAreaNtp: return NTP_PARA_ADDR;
    case kAreaIomExtra: return reinterpret_cast<u8*>(IOM_EXTRA_PARA_ADDR);
  }
  return nullptr;
}

// The secret fields of an area (offsets in the area), which read as zeros.
struct Range {
  u32 from, to;
};
constexpr u32 kSecretsInOther = 96;  // user name (8), password (8), key (4): bytes 96-115
Range Secrets(u8 area) {
  if (area == kAreaSdnpChnl) return {kSdnpOtherOffset + kSecretsInOther, kSdnpChnlSize};
  if (area == kAreaSdnpOther) return {kSecretsInOther, kSdnpOtherSize};
  return {0, 0};
}

// A write takes part in the pending range: it starts the range when none is pending, else the
// range grows to cover it (consecutive chunks simply add their lengths).
void AddPending(const Request& r) {
  if (cfg_info.cfg_num == 0) {
    cfg_info.cfg_start = r.offset;
    cfg_info.cfg_num = r.len;
    return;
  }
  const u32 start = std::min<u32>(cfg_info.cfg_start, r.offset);
  const u32 end = std::max<u32>(cfg_info.cfg_start + cfg_info.cfg_num, u32(r.offset) + r.len);
  cfg_info.cfg_start = u16(start);
  cfg_info.cfg_num = u16(std::min<u32>(end - start, 0xFFFF));
}

// Writes the pending range of `a`'s block to its file and ends it. A range that reaches beyond
// the block is cut at its end.
void SavePending(const Area& a, const u8* block) {
  const u32 start = cfg_info.cfg_start;
  const u32 num = start >= a.size ? 0 : std::min<u32>(cfg_info.cfg_num, a.size - start);
  u8 bytes[kSdnpDbSize];
  SharedCopy(bytes, block + start, num);
  Save(a.file, a.file_base + start, bytes, num, a.open_error);
  cfg_info.cfg_num = 0;
}

// --- Area 3: clock events -----------------------------------------------------------------------

std::size_t EventSave(const Area& a, const Request& r, std::span<u8> ack) {
  u8* block = reinterpret_cast<u8*>(EVENT_PARA_ADDR);
  u8 ev[sizeof(EventConfig)];
  SharedCopy(ev, block, sizeof ev);
  std::memcpy(ev + r.offset, r.data().data(), r.len);
  const EventConfig& e = *reinterpret_cast<const EventConfig*>(ev);
  // The alarm is on: its date and time must exist this year. The earlier board raises no clock
  // events and stores the settings as sent.
  if (!kLegacyGeneration && (e.rtc_alarm_lab & 0x80)) {
    TIMER t;
    get_clock(&t);
    t = TIMER{e.rtc_alarm_hour, e.rtc_alarm_minute, e.rtc_alarm_second, t.year, e.rtc_alarm_month, e.rtc_alarm_day, 0};
    if (!filt_date(&t)) return 0;
  }
  Log(r);
  Store(block, ev, sizeof ev);
  Save(SYS_PARA_FILE, kMapEventPara - kMapSysPara + r.offset, ev + r.offset, r.len, a.open_error);
  return Header(r, ack);
}

// --- Target 255: the analogue calibration -------------------------------------------------------

constexpr std::size_t kAiSize = sizeof Ai_Para;  // 256

// What a failing calibration file reports: its open, a short read and a failed write.
struct AiTexts {
  const char* open;
  const char* read;
  const char* write;
};
constexpr AiTexts kAiTexts = kLegacyGeneration
                                 ? AiTexts{"open AI_PARA_FILE err.\n", "AI_PARA_FILE read error!\n", "AI_PARA_FILE write error!\n"}
                                 : AiTexts{"Cfg_data open AI_PARA_FILE error.\r\n", "Cfg_data read AI_PARA_FILE error.\r\n",
                                           "Cfg_data write AI_PARA_FILE error.\r\n"};

std::size_t Calibration(const Request& r, std::span<u8> ack) {
  u8* ai = reinterpret_cast<u8*>(Ai_Para);
  switch (r.op) {
    case kCfgRead: {
      u16 org[8];
      for (int i = 0; i < 8; ++i) org[i] = std::atomic_ref<u16>(ai_org[i]).load(std::memory_order_relaxed);
      Header(r, ack);
      std::memcpy(&ack[kHeader], org, sizeof org);
      return kHeader + sizeof org;
    }
    case kCfgReadFile: {
      Header(r, ack);
      std::memset(&ack[kHeader], 0, kAiSize);
      const int fd = open(AI_PARA_FILE, O_RDWR | O_CLOEXEC);
      if (fd < 0) {
        Fail(kAiTexts.open, true);
      } else {
        if (pread(fd, &ack[kHeader], kAiSize, 0) != ssize_t(kAiSize)) Fail(kAiTexts.read, false);
        close(fd);
      }
      return kHeader + kAiSize;
    }
    case kCfgSave: {
      if (r.cmd.size() < kHeader + kAiSize) return 0;  // all 256 bytes, whatever the length byte says
      const u8* data = &r.cmd[kHeader];
      Log(r, "analogue calibration");
      if (!file_save(AI_PARA_FILE, std::span<const u8>(data, kAiSize))) Fail(kAiTexts.write, false);
      Store(ai, data, kAiSize);
      return Header(r, ack);
    }
    case kCfgDefaults: {
      Log(r, "analogue calibration defaults");
      set_Ai_Adjust_value();
      if (kLegacyGeneration) {
        std::puts("CFG_INIT");
        std::fflush(stdout);
      }
      return Header(r, ack);
    }
  }
  return Error(r, ack, 2);
}

// --- The areas with a block ---------------------------------------------------------------------

std::size_t BlockRead(const Area& a, const Request& r, u8* block, std::span<u8> ack) {
  Header(r, ack);
  SharedCopy(&ack[kHeader], block + r.offset, r.len);
  const Range s = Secrets(a.id);
  for (u32 i = std::max<u32>(s.from, r.offset); i < std::min<u32>(s.to, r.offset + r.len); ++i)
    ack[kHeader + i - r.offset] = 0;
  return kHeader + r.len;
}

std::size_t BlockArea(const Area& a, const Request& r, std::span<u8> ack) {
  u8* block = BlockOf(a.id);
  if (!block) return 0;
  if (u32(r.offset) + r.len > a.size) return Error(r, ack, kErrorOverflow);
  if (r.op > 7 || !(a.ops & (1u << r.op))) return Error(r, ack, 2);
  std::unique_lock<std::mutex> dnp(sdnp_cfg_lock, std::defer_lock);
  if (a.dnp) dnp.lock();
  std::unique_lock<std::mutex> pid(pid_values_lock, std::defer_lock);
  if (a.id == kAreaPidValue) pid.lock();  // the loops' pass waits until the values are in place
  switch (a.id) {
    case kAreaSys:
      return r.op == kCfgRead ? BlockRead(a, r, block, ack) : SysSave(r, ack);
    case kAreaEvent:
      return r.op == kCfgRead ? BlockRead(a, r, block, ack) : EventSave(a, r, ack);
  }
  if (r.op == kCfgRead) return BlockRead(a, r, block, ack);
  if (r.op == kCfgClear) {
    Log(r);
    if (a.id == kAreaIom) clear_all_module_err();
    if (a.id == kAreaPidAdr) close_all_pid();
    if (a.id == kAreaIomExtra) clear_all_extra_module_err();
    return Header(r, ack);
  }
  // Operations 2 and 4.
  Log(r);
  Store(block + r.offset, r.data().data(), r.len);
  if (a.pending) AddPending(r);
  if (r.op == kCfgSave || a.id == kAreaNtp) {
    switch (a.id) {
      case kAreaNtp: {
        u8 ntp[kNtpParaSize];
        SharedCopy(ntp, block, sizeof ntp);
        if (file_save(NTP_PARA_FILE, ntp))
          ntp_sync_restart(ntp);
        else
          syslog(LOG_USER | LOG_ERR, "%s", a.open_error);
        break;
      }
      case kAreaSdnpOther: {
        u8 other[kSdnpOtherSize];
        SharedCopy(other, block, sizeof other);
        Save(a.file, a.file_base, other, sizeof other, a.open_error);
        sdnp_raise(PassWordReplaceFlag);
        break;
      }
      case kAreaIomExtra: {
        const u8 n = u8(cfg_info.cfg_num);
        std::atomic_ref<u8>(IOM_EXTRA_NUM).store(n);
        fc_pass_set_salve_num(n);
        clear_all_extra_module_err();
        if (kLegacyGeneration)  // the earlier board clears the errors of both tables, keeps the ring
          clear_all_module_err();
        else
          clear_quen_buffer(kModRingFc);
        Save(a.file, 0, r.cmd.data(), kHeader, a.open_error);
        SavePending(a, block);
        break;
      }
      default:
        if (a.id == kAreaIom) clear_all_module_err();
        SavePending(a, block);
        if (a.id == kAreaPidValue) pid_fill_data();
        // The earlier board takes a changed channel record at its next start and leaves the
        // ports' protocols as they are.
        if (a.id == kAreaSdnpChnl && !kLegacyGeneration) {
          sdnp_raise(DNPCfg_Replace_flag);
          cfg_dnp_from_dnp();
        }
    }
  }
  return Header(r, ack);
}

std::size_t Serve(const Request& r, std::span<u8> ack) {
  if (r.cmd[2] == kCfgTargetAi) return r.area == kAreaNtp ? Calibration(r, ack) : 0;
  for (const Area& a : kAreas) {
    if (a.id != r.area) continue;
    const std::size_t n = BlockArea(a, r, ack);
    if (a.id == kAreaIomExtra && n && ack[3] != kErrorArea) ack[2] = ack[3] = 1;
    return n;
  }
  switch (r.area) {
    case kAreaStatus:
      if (r.op == kCfgRead) return StatusRead(r, ack);
      if (r.op == kCfgWrite) return r.cmd.size() >= kHeader + sizeof(SysInfo) ? StatusWrite(r, ack) : 0;
      return Error(r, ack, 2);
    case kAreaIdentity:
      return r.op == kCfgRead ? IdentityRead(r, ack) : Error(r, ack, 2);
    case 7:
    case 8:
      if (!kLegacyGeneration) return 0;  // the earlier board answers them as unknown areas
      break;
  }
  return Error(r, ack, 1);
}

}  // namespace

std::size_t cfg_data(std::span<const u8> command_buf, std::span<u8> ack_buf) {
  if (command_buf.size() < kHeader || ack_buf.size() < kHeader + 256) return 0;
  Request r{command_buf, command_buf[3], command_buf[4], command_buf[7], BeGet16(&command_buf[5])};
  // A write must carry all the data its length announces.
  const bool writes = r.op == kCfgWrite || r.op == kCfgSave;
  if (writes && command_buf.size() < kHeader + r.len) return 0;
  std::lock_guard<std::mutex> lk(lock_l);
  return Serve(r, ack_buf);
}
