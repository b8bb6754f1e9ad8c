// The blocks of firmware table 0 that work with the kernel around them, run in a resource by the
// scheduler and the event tasks: GetTaskInfo, GetError, ETRC, Resume_RTS, GetVarData and
// GetVarAddress, with the variable lookup behind the last two.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "oem/generation.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_var.h"
#include "lzs/sched/lzs_event.h"
#include "lzs/sched/lzs_plc.h"
#include "lzs/sched/lzs_sched.h"
#include "oem/lzs_env_mem.h"
#include "oem/lzs_env_state.h"
#include "tools/testkit/resource.h"

namespace {

std::vector<u8> kernel_states_l;
void ObserveKernel(u8, u8 s) { kernel_states_l.push_back(s); }

struct FbKernel : ::testing::Test {
  void SetUp() override {
    ResKernelReset();
    kernel_states_l.clear();
    pLzsEnvStateObserver_g = ObserveKernel;
  }
  void TearDown() override { pLzsEnvStateObserver_g = nullptr; }

  // A zeroed data segment of `size` bytes (8-byte header) in slot `slot` of task `task`'s table.
  static u8* AddInstance(u16 task, u16 slot, u16 size) {
    tPlcMemPtr seg = LzsEnvMemAlloc(size);
    std::memset(LzsPtr(seg), 0, size);
    LzsMemSetSegHeader(seg, {size, kPlcSegData, 8, 0});
    EXPECT_EQ(LzsSegWriteSegAddrPrg(slot, 0, seg, task), 0);
    return LzsPtr(seg);
  }
  // The call pair {child, firmware number} at data offset `at` of the task's main instance.
  static void Plant(const Resource& r, u16 task, u16 at, u16 child, u16 number) {
    LeSet16(r.Data(task) + at - 8, child);
    LeSet16(r.Data(task) + at - 6, number);
  }
  static void Passes(int n) {
    for (int i = 0; i < n; ++i) LzsIpMainLoop();
  }
};

// A cyclic task that divides by zero in its first cycle only (a flag at 0x30), and counts its
// cycles at 0x40 after that.
const char* kFailOnce = R"(
    LD_NEAR_1 0x30
    JMPC ok
    LD_CONST_1 1
    ST_NEAR_1 0x30
    LD_CONST_2 7
    LDS_CONST_2 0
    DIV_2
  ok:
    LD_NEAR_4 0x40
    LDS_CONST_4 1
    ADD_4
    ST_NEAR_4 0x40
    RET)";
const char* kCount = R"(
    LD_NEAR_4 0x40
    LDS_CONST_4 1
    ADD_4
    ST_NEAR_4 0x40
    RET)";
u32 Count(const Resource& r, u16 task) { return LeGet32(r.Data(task) + 0x40 - 8); }

// dwCount 8, dwLastCT 12, dwAverageCT 16, dwMinCT 20, dwMaxCT 24, dwState 28: the statistics of
// the task whose cycle is running, as they stand before that cycle ends.
TEST_F(FbKernel, GetTaskInfoCopiesTheRunningTasksStatistics) {
  Resource r({{"IDLE", 1, kTaskCyclic, 0, 0, "RET"}, {"CYC", 2, kTaskCyclic, 0, 0, "CAL 0x30\nRET"}});
  ASSERT_EQ(LzsColdStart(), 0);
  Plant(r, 1, 0x30, 4, 0x0013);  // on the main instance itself: bytes 8 to 31
  Passes(5);
  tTaskInfo& t = r.Info(1);
  t.dwLastCT = 11;
  t.dwAverageCT = 12;
  t.dwMinCT = 13;
  t.dwMaxCT = 14;
  t.dwState = 15;
  Passes(1);
  const u32 expect[] = {5, 11, 12, 13, 14, 15};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(LeGet32(r.Data(1) + 4 * i), expect[i]) << i;
}

// The ERROR task of a division by zero: GetError (INT 8) gives 1; ETRC (run state 8, event code
// 9, elapsed 12, cycles 16, error code 20; run request 24) keeps it running while asked.
TEST_F(FbKernel, GetErrorAndEtrcInTheErrorTask) {
  Resource r({{"CYC", 1, kTaskCyclic, 0, 0, kFailOnce}, {"ERROR", 2, kTaskInterrupt, 1, 0, "CAL 0x20\nCAL 0x24\nRET"}});
  u8* error = AddInstance(1, 5, 16);
  u8* etrc = AddInstance(1, 6, 32);
  Plant(r, 1, 0x20, 5, 0x0015);
  Plant(r, 1, 0x24, 6, 0x0016);
  ASSERT_EQ(LzsColdStart(), 0);
  etrc[24] = 1;  // run request
  Passes(1);     // the cyclic task fails
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysEventTask));
  struct Cycle {
    u32 ms;
    u8 request;
    u8 runState;
    u32 elapsed, cycles;
  } cycles[] = {{0, 1, 0xFF, 0, 1}, {30, 1, 0xFF, 30, 2}, {10, 0, 0x00, 40, 3}};
  for (const Cycle& c : cycles) {
    ResClockAdvance(c.ms);
    etrc[24] = c.request;
    Passes(1);
    EXPECT_EQ(i16(LeGet16(error + 8)), 1);
    EXPECT_EQ(etrc[8], c.runState);
    EXPECT_EQ(etrc[9], kEventTaskDivByZeroError);
    EXPECT_EQ(LeGet32(etrc + 12), c.elapsed);
    EXPECT_EQ(LeGet32(etrc + 16), c.cycles);
    EXPECT_EQ(etrc[20], 0);
  }
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysEventTask));
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysRun));
  EXPECT_EQ(kernel_states_l.back(), kLzsStateSoftStopped);
}

// Resume_RTS (done 8) in the ERROR task puts the controller back into RUN and reports it: the run
// state to the environment, the error flag cleared in the mode word, the user tasks scheduled.
TEST_F(FbKernel, ResumeFromTheErrorTaskReportsRun) {
  Resource r({{"CYC", 1, kTaskCyclic, 0, 0, kFailOnce}, {"ERROR", 2, kTaskInterrupt, 1, 0, "CAL 0x20\nRET"}});
  u8* resume = AddInstance(1, 5, 16);
  Plant(r, 1, 0x20, 5, 0x0017);
  LzsSysSetStatus(kLzsSysLoggedIn, 1);  // the mode word carries the flags while logged in
  ASSERT_EQ(LzsColdStart(), 0);
  Passes(1);
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysError));
  EXPECT_EQ(LzsSysStatus_l & (kLzsSysRun | kLzsSysError), kLzsSysError);
  EXPECT_EQ(Vexa_State.load(), 1);  // the stop has not finished
  kernel_states_l.clear();
  Passes(1);
  EXPECT_EQ(resume[8], 0xFF);
  EXPECT_EQ(kernel_states_l, std::vector<u8>{kLzsStateHotStart});
  EXPECT_EQ(Vexa_State.load(), 1);
  EXPECT_TRUE(LzsSysGetStatus(kLzsSysRun));
  EXPECT_FALSE(LzsSysGetStatus(kLzsSysError));
  EXPECT_EQ(LzsSysStatus_l & (kLzsSysRun | kLzsSysError), kLzsSysRun);  // the mode word follows
  Passes(3);
  EXPECT_EQ(Count(r, 0), 3u);
}

// The STOP task resumes an operator's stop the same way; while the run/stop switch stands at STOP
// it does not: done stays FALSE and the stop is reported.
TEST_F(FbKernel, ResumeFromTheStopTaskUnlessTheSwitchIsAtStop) {
  for (bool hardware : {false, true}) {
    SetUp();
    Resource r({{"CYC", 1, kTaskCyclic, 0, 0, kCount}, {"STOP", 2, kTaskInterrupt, 1, 0, "CAL 0x20\nRET"}});
    u8* resume = AddInstance(1, 5, 16);
    Plant(r, 1, 0x20, 5, 0x0017);
    ASSERT_EQ(LzsColdStart(), 0);
    Passes(2);
    EXPECT_EQ(Count(r, 0), 2u);
    if (hardware)
      LzsCtlRunStopSwitch(0);
    else
      LzsCtlSetState(0);
    kernel_states_l.clear();
    Passes(1);  // the STOP task
    EXPECT_EQ(resume[8], hardware ? 0x00 : 0xFF) << hardware;
    EXPECT_EQ(kernel_states_l, std::vector<u8>{u8(hardware ? kLzsStateHardStopped : kLzsStateHotStart)}) << hardware;
    EXPECT_EQ(Vexa_State.load(), hardware ? 0 : 1) << hardware;
    Passes(2);
    EXPECT_EQ(Count(r, 0), hardware ? 2u : 4u) << hardware;
  }
}

// ---- variable lookup ----

std::vector<u8> Entry(const std::string& name, const std::string& inst, std::vector<u16> des) {
  std::vector<u8> e(2);
  auto put16 = [&e](u16 v) {
    e.push_back(u8(v));
    e.push_back(u8(v >> 8));
  };
  put16(u16(name.size()));
  e.insert(e.end(), name.begin(), name.end());
  put16(u16(inst.size()));
  e.insert(e.end(), inst.begin(), inst.end());
  for (u16 d : des) put16(d);
  LeSet16(e.data(), u16(e.size()));
  return e;
}

// A variable table segment of `type` with `count` and the entries, its secondary `next`, put into
// slot `slot` of program 0 (task 0).
void VarTable(u16 slot, u8 type, u16 next, u16 count, const std::vector<std::vector<u8>>& entries) {
  std::vector<u8> body(2);
  LeSet16(body.data(), count);
  for (const auto& e : entries) body.insert(body.end(), e.begin(), e.end());
  u16 size = u16(8 + body.size());
  tPlcMemPtr seg = LzsEnvMemAlloc(size);
  LzsMemSetSegHeader(seg, {size, type, 8, next});
  std::memcpy(LzsPtr(seg) + 8, body.data(), body.size());
  ASSERT_EQ(LzsSegWriteSegAddrPrg(slot, 0, seg, 0), 0);
}

// A STRING variable of 35 bytes at offset `off` of `data` (a segment, header included).
void PutPath(u8* seg, u16 off, const std::string& path) {
  std::memset(seg + off, 0, 35);
  LeSet16(seg + off, 35);
  std::memcpy(seg + off + 2, path.data(), path.size());
}

// GetVarData's descriptor and path: at 16 and 32/34, with the earlier kernel at 14 and 28/30.
constexpr u16 kDes = kLegacyGeneration ? 14 : 16;
constexpr u16 kPath = kLegacyGeneration ? 28 : 32;

// Program 0 holds a chain of two variable tables: slot 8 (type 38, its own count 1) names slot 9
// (type 41, the total 3 of the chain, so two entries). The variables lie in program 1's main
// instance (slot 4, 128 data bytes: segment size 136).
struct VarLookup : FbKernel {
  void SetUp() override {
    FbKernel::SetUp();
    res = std::make_unique<Resource>(std::vector<ResTask>{{"GLOBALS", 0}, {"MAIN", 1, kTaskCyclic, 0, 0, "CAL 0x20\nCAL 0x24\nRET", {}, {}, 128}});
    VarTable(8, kPlcSegVarTable, 9, 1, {Entry("COUNTER", "MAIN", {3, 4, 1, 4, 16, 0, 1})});
    VarTable(9, kPlcSegVarTable2, 0xCDCD, 3,
             {Entry("FLAG", "MAIN", {1, 1, 1, 4, 20, 2, 1}), Entry("EDGE", "MAIN", {4, 4, 1, 4, 134, 0, 1})});
    data = AddInstance(1, 5, 40);   // GetVarData: found 8, descriptor 16..29, path 32/34
    addr = AddInstance(1, 6, 24);   // GetVarAddress: found 8, address 12, path 16/18
    ASSERT_EQ(LzsColdStart(), 0);
    Plant(*res, 1, 0x20, 5, 0x0011);
    Plant(*res, 1, 0x24, 6, 0x0012);
    LeSet16(data + kPath, 4);  // the path: a STRING at 0x30 of the main instance
    LeSet16(data + kPath + 2, 0x30);
    LeSet16(addr + 16, 4);
    LeSet16(addr + 18, 0x30);
  }
  u8* Main() { return res->Data(1) - 8; }
  std::unique_ptr<Resource> res;
  u8* data = nullptr;
  u8* addr = nullptr;
};

TEST_F(VarLookup, BlocksFindVariablesByPath) {
  struct Case {
    const char* path;
    std::vector<u16> des;  // empty: not found
    bool address;          // the variable lies wholly in its segment
  } cases[] = {
      {"main.counter", {3, 4, 1, 4, 16, 0, 1}, true},
      {"Main.Flag", {1, 1, 1, 4, 20, 2, 1}, true},  // in the last table of the chain
      {"MAIN.EDGE", {4, 4, 1, 4, 134, 0, 1}, false},  // bytes 134..137 cross the segment's end at 136
      {"MAIN.COUNT", {}, false},
      {"COUNTER", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::memset(data + 8, 0xEE, kPath - 8);
    std::memset(addr + 8, 0xEE, 8);
    PutPath(Main(), 0x30, c.path);
    LzsIpMainLoop();
    bool found = !c.des.empty();
    EXPECT_EQ(data[8], found ? 0xFF : 0x00);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(LeGet16(data + kDes + 2 * i), found ? c.des[i] : 0xEEEE) << i;
    EXPECT_EQ(LeGet16(data + kPath), 4);  // the path is untouched
    EXPECT_EQ(LeGet16(data + kPath + 2), 0x30);
    if constexpr (!kLegacyGeneration) {
      EXPECT_EQ(LeGet16(data + 14), 0xEEEE);
    }
    EXPECT_EQ(addr[8], c.address ? 0xFF : 0x00);
    tPlcMemPtr expect = c.address ? LzsAddr(Main()) + c.des[4] : 0xEEEEEEEE;
    EXPECT_EQ(LeGet32(addr + 12), expect);
    // The lookup changes the path's letters to upper case, in place.
    std::string upper = c.path;
    for (char& ch : upper) ch = char(toupper(ch));
    EXPECT_STREQ(reinterpret_cast<char*>(Main() + 0x32), upper.c_str());
  }
}

// A path variable without a NUL inside its declared size is not looked up.
TEST_F(VarLookup, UnterminatedPathIsNotFound) {
  PutPath(Main(), 0x30, std::string(33, 'A'));
  LeSet16(Main() + 0x30, 20);  // declared 17 characters: no NUL within them
  LzsIpMainLoop();
  EXPECT_EQ(data[8], 0x00);
  EXPECT_EQ(addr[8], 0x00);
}

// Damaged tables end the lookup without a result: an entry larger than its table, a count beyond
// the entries, a chain that loops back on itself.
TEST_F(VarLookup, DamagedTablesFindNothing) {
  char path[] = "MAIN.FLAG";
  tVarDes d;
  std::vector<u8> big = Entry("FLAG", "MAIN", {1, 1, 1, 4, 20, 2, 1});
  LeSet16(big.data(), 200);
  VarTable(9, kPlcSegVarTable2, 0xCDCD, 3, {big});
  EXPECT_EQ(LzsVarGetVarInfo(path, &d), 0);
  VarTable(9, kPlcSegVarTable2, 0xCDCD, 9, {Entry("OTHER", "MAIN", {1, 1, 1, 4, 20, 2, 1})});
  EXPECT_EQ(LzsVarGetVarInfo(path, &d), 0);
  VarTable(9, kPlcSegVarTable2, 9, 1, {Entry("OTHER", "MAIN", {1, 1, 1, 4, 20, 2, 1})});
  EXPECT_EQ(LzsVarGetVarInfo(path, &d), 0);
  VarTable(9, kPlcSegVarTable, 0xCDCD, 3, {Entry("FLAG", "MAIN", {1, 1, 1, 4, 20, 2, 1})});  // wrong type
  EXPECT_EQ(LzsVarGetVarInfo(path, &d), 0);
  EXPECT_EQ(LzsVarGetVarInfo(nullptr, &d), 0);
  char empty[] = "";
  EXPECT_EQ(LzsVarGetVarInfo(empty, &d), 0);
}

}  // namespace
