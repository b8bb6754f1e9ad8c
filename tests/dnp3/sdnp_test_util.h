// The DNP3 integration's test fixture: a register space and DNP3 records of the test's own in place
// of the shared map, with helpers that fill the records as the configuration service would.
#pragma once
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <array>
#include <memory>
#include <vector>

#include "dnp3/sdnp_cfg.h"
#include "dnp3/sdnp_db.h"
#include "dnp3/sdnp_ring.h"
#include "dnp3/sdnp_task.h"
#include "dnp3/stack/dnp_sesn.h"
#include "dnp3/stack/sdnpdata.h"
#include "lzs/mem/lzs_byteorder.h"
#include "tests/common/modbus_test_util.h"

struct DnpRecords {
  RegBlock regs;
  std::vector<u8> chnl = std::vector<u8>(kSdnpChnlSize, 0);
  std::vector<u8> db = std::vector<u8>(kSdnpDbSize, 0);
  u8* prev_chnl = SDNP_CHNL0_ADDR;
  u8* prev_db = SDNP_DB_ADDR;

  DnpRecords() {
    SDNP_CHNL0_ADDR = chnl.data();
    SDNP_DB_ADDR = db.data();
    for (SdnpSensCfg& s : C().sesn_para) LeSet16(s.master_station, kSdnpUnused);
    sdnp_db_reset();
    sdnp_reset();
  }
  ~DnpRecords() {
    SDNP_CHNL0_ADDR = prev_chnl;
    SDNP_DB_ADDR = prev_db;
    sdnp_db_reset();
    sdnp_reset();
  }
  DnpRecords(const DnpRecords&) = delete;
  DnpRecords& operator=(const DnpRecords&) = delete;

  SdnpChnlCfg& C() { return *sdnp_chnl_cfg(); }
  SdnpSensCfg& S(int slot) { return C().sesn_para[slot]; }
  SdnpDbCfg& Point(int rec) { return sdnp_db_cfg()[rec]; }

  // Point record `rec`: register, data type, word order, class and deadband.
  void SetPoint(int rec, u16 reg, u8 type = 0, u8 swap = 0, u8 cls = 0, u32 deadband = 0, u8 signal = 0) {
    SdnpDbCfg& p = Point(rec);
    LeSet16(p.modbus_reg, reg);
    p.data_type = type;
    p.swap_type = swap;
    p.event_class = cls;
    p.signal_type = signal;
    LeSet32(p.event_data, deadband);
  }
  // Session slot `slot` for `master` with the counts of the six kinds and its point list.
  void SetSession(int slot, u16 master, std::array<u16, 6> counts, const std::vector<u16>& points) {
    SdnpSensCfg& s = S(slot);
    LeSet16(s.master_station, master);
    u8(*fields[6])[2] = {&s.di_num, &s.do_num, &s.ai_num, &s.ao_num, &s.pi_num, &s.str_num};
    for (int k = 0; k < 6; ++k) LeSet16(*fields[k], counts[k]);
    for (std::size_t i = 0; i < points.size(); ++i) LeSet16(s.io_point[i], points[i]);
  }
};

// A stack session record standing in for an open session of slot `slot`.
inline std::unique_ptr<SdnpSession> FakeSession(u16 slot) {
  auto s = std::make_unique<SdnpSession>();
  s->sens_num = slot;
  return s;
}

// The database of one session over the test's own records: slot 0 for master 3.
struct SdnpSessionDb : ::testing::Test {
  DnpRecords rec;
  std::unique_ptr<SdnpSession> sesn = FakeSession(0);
  // A session of `counts` points on point records 0, 1, ... in list order.
  void* Open(std::array<u16, 6> counts) {
    std::vector<u16> list;
    for (u16 n : counts)
      for (u16 i = 0; i < n; ++i) list.push_back(u16(list.size()));
    rec.SetSession(0, 3, counts, list);
    return sdnpdata_init(sesn.get(), &rec.S(0));
  }
};

// Closes the channel the DNP3 task opened and forgets its sessions and its change flag.
inline void SdnpTaskClose() {
  dnpchnl_closeChannel(pSclChannel0);
  pSclChannel0 = nullptr;
  IsOpenChannel = 0;
  for (SdnpSession*& s : pSession) s = nullptr;
  DNPCfg_Replace_flag = 0;
}

// `frame` into the receive ring, four passes of the DNP3 task, and what then came out at `fd`
// (a non-blocking socket: nothing when no answer is waiting).
inline Bytes SdnpExchange(int fd, const Bytes& frame) {
  write_to_sdnp(frame.data(), int(frame.size()));
  for (int i = 0; i < 4; ++i) sdnp_poll();
  Bytes got(4096);
  const ssize_t n = recv(fd, got.data(), got.size(), 0);
  got.resize(n > 0 ? std::size_t(n) : 0);
  return got;
}
