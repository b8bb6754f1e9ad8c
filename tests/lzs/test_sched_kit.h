// Shared by the scheduler, event-task, state-machine and command-server tests: a kernel reset per
// test, counting programs, a recorder of state changes and firmware functions that act from
// inside a running task.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/sched/lzs_event.h"
#include "lzs/ip/lzs_exec.h"
#include "lzs/sched/lzs_plc.h"
#include "lzs/sched/lzs_sched.h"
#include "oem/lzs_env_state.h"
#include "oem/vexa.h"
#include "tools/testkit/pgclient.h"
#include "tools/testkit/resource.h"

namespace kit {

// Adds 1 to the DINT at data offset `off` (8 is the first data byte) and ends the cycle.
inline std::string Count(unsigned off = 8) {
  return "LD_NEAR_4 " + std::to_string(off) + "\nLDS_CONST_4 1\nADD_4\nST_NEAR_4 " + std::to_string(off) + "\nRET";
}
// Calls the firmware function planted at data offset 0x20 (PlantCall), then counts.
inline std::string CallThenCount() { return "CAL 0x20\n" + Count(); }
inline const char* kDivByZero = "LD_CONST_2 7\nLDS_CONST_2 0\nDIV_2\nRET";

inline u32 Counter(const Resource& r, u16 task, unsigned off = 8) { return LeGet32(r.Data(task) + off - 8); }

// Points the call pair at data offset 0x20 of `task` to firmware function `fn` of table 1.
inline void PlantCall(const Resource& r, u16 task, u16 fn) {
  LeSet16(r.Data(task) + 0x18, kResMainInst);
  LeSet16(r.Data(task) + 0x1A, u16(0x4000 | fn));
}

// State changes reported to the environment.
inline std::vector<u8> states;
inline void Observe(u8, u8 s) { states.push_back(s); }

// Firmware functions of table 1 for the tests: 0 raises "EV", 1 asks ETRC for another cycle while
// etrcMore is not 0, 2 fails with 253.
inline int etrcMore = 0;
inline u8 etrcLast[4];
inline u32 etrcElapsed = 0;
inline u8 FwTrigger() {
  LzsIpTriggerInterruptString("EV");
  return 0;
}
inline u8 FwEtrc() {
  u8 rs, ev, err;
  u32 el, cy;
  LzsIpEventTaskRunCtrl(etrcMore > 0 ? 1 : 0, &rs, &ev, &el, &cy, &err);
  etrcElapsed = el;
  if (etrcMore > 0) --etrcMore;
  etrcLast[0] = rs;
  etrcLast[1] = ev;
  etrcLast[2] = u8(cy);
  etrcLast[3] = err;
  return 0;
}
inline u8 FwFail() { return 253; }
inline const tLzsIecFB kFwTable[] = {FwTrigger, FwEtrc, FwFail};

struct Kernel : ::testing::Test {
  void SetUp() override {
    ResKernelReset();
    states.clear();
    pLzsEnvStateObserver_g = Observe;
    LzsIecSetFBTable(1, kFwTable, 3);
    etrcMore = 0;
  }
  void TearDown() override {
    pLzsEnvStateObserver_g = nullptr;
    LzsIecSetFBTable(1, nullptr, 0);
  }
  // Cold start and the start-up event task, as the kernel loop runs them.
  static u8 ColdStart() {
    u8 r = LzsColdStart();
    while (LzsSysGetStatus(kLzsSysEventTask)) LzsIpMainLoop();
    return r;
  }
  static void Wake(tLzsResourceSegmentTables& r) {
    std::lock_guard<std::mutex> lk(LzsIpSchedLock());
    if (r.wTaskState == kTaskStateSleep) ++wNonSleepingTasks_g;
    r.wTaskState = kTaskStateWait;
  }
};

// A kernel with a programming system on the byte channel (port 1).
struct Online : Kernel {
  void SetUp() override {
    lb.reset();
    Kernel::SetUp();
    lb = std::make_unique<PgLoopback>(1);
    pg = std::make_unique<PgClient>(lb->Link());
  }
  void TearDown() override {
    pg.reset();
    lb.reset();
    Kernel::TearDown();
  }
  PgReceipt Call(u8 code, const Bytes& params = {}) {
    auto r = pg->Call(code, params);
    EXPECT_TRUE(r) << "no receipt for command " << int(code);
    return r.value_or(PgReceipt{0xEE, {}});
  }
  // The receipt as it went over the wire, header included.
  static Bytes Raw(const PgReceipt& r) {
    Bytes b{r.result, u8(r.records.size()), u8(r.records.size() >> 8)};
    b.insert(b.end(), r.records.begin(), r.records.end());
    return b;
  }
  static void Passes(int n) {
    for (int i = 0; i < n; ++i) vexa_pass();
  }

  std::unique_ptr<PgLoopback> lb;
  std::unique_ptr<PgClient> pg;
};

}  // namespace kit
