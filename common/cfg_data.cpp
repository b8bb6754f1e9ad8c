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

namespace {

std::mutex lock_l;  // one request at a time, whatever channel it came from

constexpr std::size_t kHeader = 8;
constexpr u8 kErrorArea = 0x80;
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

const Area kAreas[] = {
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

void Store(u8* dst, const u8* src, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) SharedSet8(dst + i, src[i]);
}

struct Request {
  std::span<const u8> cmd;
  u8 area, op, len;
  u16 offset;
  std::span<const u8> data() const { return cmd.subspan(kHeader, len); }
};

std::size_t Header(const Request& r, std::span<u8> ack) {
  std::memcpy(ack.data(), r.cmd.data(), kHeader);
  return kHeader;
}

std::size_t Error(const Request& r, std::span<u8> ack, int code) {
  static const char* const kText[] = {"", "data type err!\r\n", "operation type err!\r\n", "data overflow err!\r\n"};
  const char* text = kText[code];
  const std::size_t n = std::strlen(text);
  std::memcpy(ack.data(), r.cmd.data(), kHeader - 1);
  ack[3] = kErrorArea;
  ack[7] = u8(n);
  std::memcpy(&ack[kHeader], text, n + 1);
  return kHeader + n;
}

void Log(const Request& r, const char* what = nullptr) {
  syslog(LOG_USER | LOG_NOTICE, "Configuration area %u, operation %u, offset %u, length %u%s%s, by %s.\r\n",
         unsigned(r.area), unsigned(r.op), unsigned(r.offset), unsigned(r.len), what ? ": " : "", what ? what : "",
         cfg_origin_text().c_str());
}

bool Save(const char* path, std::size_t at, const u8* bytes, std::size_t n, const char* error) {
  if (n == 0) return true;
  if (file_save_at(path, at, std::span<const u8>(bytes, n))) return true;
  syslog(LOG_USER | LOG_ERR, "%s", error);
  return false;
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

// --- Area 1: the system parameter block ---------------------------------------------------------

u32 Ip(const u8* p) { return BeGet32(p); }

// An interface's address, mask and gateway fit together: a unicast address that is neither the
// subnet's own address nor its broadcast address, and a gateway of the same subnet other than the
// address.
bool NetFits(const u8* ip, const u8* mask, const u8* gw) {
  const u32 a = Ip(ip), m = Ip(mask), g = Ip(gw);
  if (ip[0] == 0 || ip[0] == 127 || ip[0] >= 224) return false;
  const bool hosts = (~m) > 1;  // a subnet with a network and a broadcast address
  auto host_ok = [&](u32 x) { return !hosts || ((x & ~m) != 0 && (x & ~m) != ~m); };
  return host_ok(a) && host_ok(g) && (g & m) == (a & m) && g != a;
}

// The checks of the new block `b` against the old one: the MAC addresses stay; a mask that is not
// contiguous keeps its old value; an address, mask and gateway that do not fit together keep their
// old three; a base port of 0 keeps the old one.
void CheckNet(SysParaConfig& b, const SysParaConfig& old, const Request& r) {
  IPConfig* masks[2] = {&b.net0_mask, &b.net1_mask};
  IPConfig* gws[2] = {&b.net0_gw, &b.net1_gw};
  const IPConfig* old_masks[2] = {&old.net0_mask, &old.net1_mask};
  const IPConfig* old_gws[2] = {&old.net0_gw, &old.net1_gw};
  for (int n = 0; n < 2; ++n) {
    std::memcpy(b.net[n].net_id, old.net[n].net_id, sizeof b.net[n].net_id);
    if (!mask_check(masks[n]->net_ip)) *masks[n] = *old_masks[n];
    if (!NetFits(b.net[n].net_ip, masks[n]->net_ip, gws[n]->net_ip) &&
        (std::memcmp(b.net[n].net_ip, old.net[n].net_ip, 4) != 0 || std::memcmp(masks[n], old_masks[n], 4) != 0 ||
         std::memcmp(gws[n], old_gws[n], 4) != 0)) {
      std::memcpy(b.net[n].net_ip, old.net[n].net_ip, 4);
      *masks[n] = *old_masks[n];
      *gws[n] = *old_gws[n];
      char what[64];
      std::snprintf(what, sizeof what, "eth%d address, mask and gateway do not fit together, kept", n);
      Log(r, what);
    }
    if (BeGet16(b.net[n].net_port) == 0) std::memcpy(b.net[n].net_port, old.net[n].net_port, 2);
  }
}

std::size_t SysSave(const Request& r, std::span<u8> ack) {
  std::unique_lock<std::mutex> lk(mutex_syspara, std::try_to_lock);
  if (!lk.owns_lock()) return 0;  // the supervision is applying the block: no reply
  u8* block = reinterpret_cast<u8*>(SYS_PARA_ADDR);
  SysParaConfig old, b;
  SharedCopy(reinterpret_cast<u8*>(&old), block, sizeof old);
  b = old;
  std::memcpy(reinterpret_cast<u8*>(&b) + r.offset, r.data().data(), r.len);
  Log(r);
  CheckNet(b, old, r);
  Store(block, reinterpret_cast<const u8*>(&b), sizeof b);
  Save(SYS_PARA_FILE, r.offset, reinterpret_cast<const u8*>(&b) + r.offset, r.len, "Cfg_data open SYS_PARA_FILE error.\r\n");
  {
    std::lock_guard<std::mutex> dnp(sdnp_cfg_lock);
    cfg_dnp_from_sys();
  }
  std::atomic_ref<u8>(*sys_para_net0_lab).fetch_or(u8(IsNetCfgChange(0)));
  std::atomic_ref<u8>(*sys_para_net1_lab).fetch_or(u8(IsNetCfgChange(1)));
  for (u8* lab : {sys_para_us0_lab, sys_para_us1_lab, sys_para_us2_lab, sys_para_us3_lab}) std::atomic_ref<u8>(*lab).store(1);
  return Header(r, ack);
}

// --- Area 3: clock events -----------------------------------------------------------------------

std::size_t EventSave(const Request& r, std::span<u8> ack) {
  u8* block = reinterpret_cast<u8*>(EVENT_PARA_ADDR);
  u8 ev[sizeof(EventConfig)];
  SharedCopy(ev, block, sizeof ev);
  std::memcpy(ev + r.offset, r.data().data(), r.len);
  const EventConfig& e = *reinterpret_cast<const EventConfig*>(ev);
  if (e.rtc_alarm_lab & 0x80) {  // the alarm is on: its date and time must exist this year
    TIMER t;
    get_clock(&t);
    t = TIMER{e.rtc_alarm_hour, e.rtc_alarm_minute, e.rtc_alarm_second, t.year, e.rtc_alarm_month, e.rtc_alarm_day, 0};
    if (!filt_date(&t)) return 0;
  }
  Log(r);
  Store(block, ev, sizeof ev);
  Save(SYS_PARA_FILE, kMapEventPara - kMapSysPara + r.offset, ev + r.offset, r.len, "Cfg_data open EVENT_PARA_FILE error.\r\n");
  return Header(r, ack);
}

// --- Area 6: the status block -------------------------------------------------------------------

std::size_t StatusRead(const Request& r, std::span<u8> ack) {
  SysInfo s{};
  TIMER c;
  get_clock(&c);
  static_assert(sizeof c == 7);
  std::memcpy(&s.hour, &c, sizeof c);  // hour, minute, second, year, month, day, weekday
  const SysAdBuffer& b = sys_ad_buf;
  const u16 raw[4] = {b.ad0_p, b.ad1_p, b.ad2_p, b.ad3_p};
  const float value[4] = {b.ad0_f, b.ad1_f, b.ad2_f, b.ad3_f};
  for (int i = 0; i < 4; ++i) {
    LeSet16(s.ad_p[i], raw[i]);
    LeSet32(s.ad_f[i], std::bit_cast<u32>(value[i]));
  }
  LeSet16(s.sys_err, u16(Sys_Err.load()));
  LeSet16(s.sys_err_save, Sys_Err_Save.load());
  s.vexa_state = u8(Vexa_State.load());
  s.sys_state = 1;
  s.init_state = init_state_code(Init_State);
  Header(r, ack);
  ack[7] = sizeof s;
  std::memcpy(&ack[kHeader], &s, sizeof s);
  return kHeader + sizeof s;
}

std::size_t StatusWrite(const Request& r, std::span<u8> ack) {
  SysInfo s;
  std::memcpy(&s, &r.cmd[kHeader], sizeof s);
  if (s.t_state == 1) {
    TIMER c{s.hour, s.minute, s.second, s.year, s.month, s.day, 0};
    if (!filt_date(&c)) return 0;
    const int week = (diff_day(s.year, s.month, s.day) + 6) % 7;  // Monday 1 ... Sunday 7
    c.week = u8(week == 0 ? 7 : week);
    Log(r, "clock set");
    set_clock(&c);
  } else if (s.t_state == 2) {
    const u32 err = Sys_Err.load();
    if (err & kSysErrNet0)
      std::atomic_ref<u8>(*sys_para_net0_lab).store(1);
    else if (err & kSysErrNet1)
      std::atomic_ref<u8>(*sys_para_net1_lab).store(1);
    Log(r, "error word set");
    Sys_Err_Save.store(LeGet16(s.sys_err_save));
    Sys_Err.store(LeGet16(s.sys_err));
  }
  return Header(r, ack);
}

// --- Area 128: the identity text ----------------------------------------------------------------

std::size_t IdentityRead(const Request& r, std::span<u8> ack) {
  char buf[53] = {};
  if (identity_read(buf, 52, true) < 0) {
    syslog(LOG_USER | LOG_ERR, "cfg disp open file /etc/init.d/.def_Sn_Rn_Hn.cfg error.\r\n");
    return 0;
  }
  char sn[9] = {}, rn[9] = {}, hn[37] = {};
  std::sscanf(buf, "%8s%8s%36s", sn, rn, hn);
  std::string t = std::string("Sn:\r\n") + sn + "\r\nRn:\r\n" + rn + "\r\nHn:\r\n" + hn + "\r\nConfiguration:\r\n" +
                  cfg_name_text() + "\r\nCore Program:\r\n" + core_prog_text() + "\r\nFunBlock Ver : " + FB_VERSION + "\r\n";
  t.resize(std::min<std::size_t>(t.size(), std::min<std::size_t>(255, ack.size() - kHeader)));
  Header(r, ack);
  ack[7] = u8(t.size());
  std::memcpy(&ack[kHeader], t.data(), t.size());
  return kHeader + t.size();
}

// --- Target 255: the analogue calibration -------------------------------------------------------

constexpr std::size_t kAiSize = sizeof Ai_Para;  // 256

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
        syslog(LOG_USER | LOG_ERR, "Cfg_data open AI_PARA_FILE error.\r\n");
      } else {
        if (pread(fd, &ack[kHeader], kAiSize, 0) != ssize_t(kAiSize))
          syslog(LOG_USER | LOG_ERR, "Cfg_data read AI_PARA_FILE error.\r\n");
        close(fd);
      }
      return kHeader + kAiSize;
    }
    case kCfgSave: {
      if (r.cmd.size() < kHeader + kAiSize) return 0;  // all 256 bytes, whatever the length byte says
      const u8* data = &r.cmd[kHeader];
      Log(r, "analogue calibration");
      if (!file_save(AI_PARA_FILE, std::span<const u8>(data, kAiSize)))
        syslog(LOG_USER | LOG_ERR, "Cfg_data write AI_PARA_FILE error.\r\n");
      Store(ai, data, kAiSize);
      return Header(r, ack);
    }
    case kCfgDefaults: {
      Log(r, "analogue calibration defaults");
      set_Ai_Adjust_value();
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
  if (u32(r.offset) + r.len > a.size) return Error(r, ack, 3);
  if (r.op > 7 || !(a.ops & (1u << r.op))) return Error(r, ack, 2);
  std::unique_lock<std::mutex> dnp(sdnp_cfg_lock, std::defer_lock);
  if (a.dnp) dnp.lock();
  switch (a.id) {
    case kAreaSys:
      return r.op == kCfgRead ? BlockRead(a, r, block, ack) : SysSave(r, ack);
    case kAreaEvent:
      return r.op == kCfgRead ? BlockRead(a, r, block, ack) : EventSave(r, ack);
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
        PassWordReplaceFlag.store(1);
        break;
      }
      case kAreaIomExtra: {
        const u8 n = u8(cfg_info.cfg_num);
        std::atomic_ref<u8>(IOM_EXTRA_NUM).store(n);
        fc_pass_set_salve_num(n);
        clear_all_extra_module_err();
        clear_quen_buffer(kModRingFc);
        Save(a.file, 0, r.cmd.data(), kHeader, a.open_error);
        SavePending(a, block);
        break;
      }
      default:
        if (a.id == kAreaIom) clear_all_module_err();
        SavePending(a, block);
        if (a.id == kAreaPidValue) pid_fill_data();
        if (a.id == kAreaSdnpChnl) {
          DNPCfg_Replace_flag.store(1);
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
      return 0;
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

int IsNetCfgChange(int net) {
  if (net < 0 || net > 1 || !SYS_PARA_ADDR) return 0;
  SysParaConfig b;
  SharedCopy(reinterpret_cast<u8*>(&b), reinterpret_cast<const u8*>(SYS_PARA_ADDR), sizeof b);
  std::lock_guard<std::mutex> lk(net_cfg_lock);
  const NetConfig& old = net ? net1_cfg_old : net0_cfg_old;
  const IPConfig& mask = net ? net1_mask_old : net0_mask_old;
  const IPConfig& gw = net ? net1_gw_old : net0_gw_old;
  const IPConfig& new_mask = net ? b.net1_mask : b.net0_mask;
  const IPConfig& new_gw = net ? b.net1_gw : b.net0_gw;
  int change = 0;
  if (std::memcmp(b.net[net].net_ip, old.net_ip, 4) != 0) change |= 1;
  if (std::memcmp(new_mask.net_ip, mask.net_ip, 4) != 0) change |= 2;
  if (std::memcmp(new_gw.net_ip, gw.net_ip, 4) != 0) change |= 4;
  if (std::memcmp(b.net[net].net_port, old.net_port, 2) != 0) change |= 8;
  return change;
}
