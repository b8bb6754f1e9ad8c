// Firmware table 0: the standard function blocks driven through the interpreter (a CAL of the
// block's number on instance 5, one task cycle per step) with the tick on a test clock, and the
// kernel's extra functions and blocks, those that need a resource run by the scheduler.
#include <vector>

#include "oem/generation.h"
#include "lzs/ip/lzs_pflow.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_var.h"
#include "lzs/sched/lzs_event.h"
#include "lzs/sched/lzs_plc.h"
#include "oem/lzs_env_mem.h"
#include "oem/lzs_env_state.h"
#include "tests/lzs/test_fb_kit.h"
#include "tools/testkit/resource.h"

namespace {

using namespace fbt;

// Main instance 4 calls firmware number `number` on instance 5 (64 bytes) once per cycle.
struct BlockRun {
  Fixture fx;
  explicit BlockRun(u16 number) {
    fx.Code(1, "CAL 0x20\nRET");
    fx.Instance(4, 1);
    fx.Instance(5, 1, 64);
    fx.TaskStacks({});
    fx.Init();
    LzsExecInitFrmwBlcks();
    LeSet16(fx.Data(4) + 0x20, 5);
    LeSet16(fx.Data(4) + 0x22, number);
  }
  u8* B() { return fx.Data(5); }
  void Cycle() {
    ASSERT_EQ(fx.Run(), 0);
    ASSERT_EQ(fx.task.m_Status, kIpCycleEnd);
  }
};

// BOOLs as the interpreter stores them: bit 0. Outputs are whole bytes, 0xFF or 0.
u8 Bool(int v) { return v ? 0x01 : 0x00; }
int Q(const u8* b, u16 off) {
  EXPECT_TRUE(b[off] == 0xFF || b[off] == 0x00) << "BOOL byte " << int(b[off]) << " at " << off;
  return b[off] ? 1 : 0;
}

TEST(FbStd, Bistables) {
  struct Step {
    int s, r, q;
  };
  // SR: Q1 8; S1 12, R 13: set dominant. RS: Q1 8; S 12, R1 13: reset dominant.
  const std::vector<std::pair<u16, std::vector<Step>>> runs = {
      {0x0001, {{1, 1, 1}, {0, 1, 0}, {0, 0, 0}, {1, 0, 1}, {0, 0, 1}}},
      {0x0002, {{1, 1, 0}, {1, 0, 1}, {0, 0, 1}, {0, 1, 0}, {0, 0, 0}}},
  };
  for (const auto& [number, steps] : runs) {
    BlockRun b(number);
    for (const Step& s : steps) {
      b.B()[12] = Bool(s.s);
      b.B()[13] = Bool(s.r);
      b.Cycle();
      EXPECT_EQ(Q(b.B(), 8), s.q) << number;
    }
  }
}

TEST(FbStd, EdgesAcrossCycles) {
  const int clk[] = {0, 1, 1, 0, 1, 0};
  const int rising[] = {0, 1, 0, 0, 1, 0}, falling[] = {0, 0, 0, 1, 0, 1};
  for (auto [number, q] : {std::pair{0x0003, rising}, std::pair{0x0004, falling}}) {
    BlockRun b{u16(number)};  // Q 8; CLK 12; edge 16
    for (int i = 0; i < 6; ++i) {
      b.B()[12] = Bool(clk[i]);
      b.Cycle();
      EXPECT_EQ(Q(b.B(), 8), q[i]) << number << " " << i;
    }
  }
}

// CTU: Q 8, CV 10; CU 12, R 15, PV 16. The edge of CU is examined only while R is FALSE, so a CU
// that rises during a reset counts when the reset ends.
TEST(FbStd, CtuCountsRisingEdgesAndSaturates) {
  struct Step {
    int cu, r, pv, q, cv;
  } steps[] = {
      {1, 0, 3, 0, 1}, {1, 0, 3, 0, 1}, {0, 0, 3, 0, 1}, {1, 0, 3, 0, 2}, {0, 0, 3, 0, 2},
      {1, 0, 3, 1, 3}, {0, 0, 3, 1, 3}, {0, 1, 3, 0, 0}, {1, 1, 3, 0, 0}, {1, 0, 3, 0, 1},
      {0, 0, -1, 1, 1},  // signed: CV 1 >= PV -1
  };
  BlockRun b(0x0005);
  for (const Step& s : steps) {
    b.B()[12] = Bool(s.cu);
    b.B()[15] = Bool(s.r);
    LeSet16(b.B() + 16, u16(s.pv));
    b.Cycle();
    EXPECT_EQ(Q(b.B(), 8), s.q);
    EXPECT_EQ(i16(LeGet16(b.B() + 10)), s.cv);
  }
  LeSet16(b.B() + 10, 32767);
  b.B()[12] = Bool(1);
  b.Cycle();
  EXPECT_EQ(i16(LeGet16(b.B() + 10)), 32767);
}

// CTD: Q 8, CV 10; CD 12, LD 15, PV 16. Q stays TRUE below zero.
TEST(FbStd, CtdCountsDownFromPv) {
  struct Step {
    int cd, ld, q, cv;
  } steps[] = {
      {0, 1, 0, 2}, {1, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 1, 0}, {0, 0, 1, 0},
      {1, 0, 1, -1}, {0, 0, 1, -1}, {1, 0, 1, -2}, {0, 0, 1, -2}, {1, 0, 1, -3},
  };
  BlockRun b(0x0006);
  LeSet16(b.B() + 16, 2);
  for (const Step& s : steps) {
    b.B()[12] = Bool(s.cd);
    b.B()[15] = Bool(s.ld);
    b.Cycle();
    EXPECT_EQ(Q(b.B(), 8), s.q);
    EXPECT_EQ(i16(LeGet16(b.B() + 10)), s.cv);
  }
  LeSet16(b.B() + 10, u16(-32768));
  b.B()[12] = Bool(0);
  b.Cycle();
  b.B()[12] = Bool(1);
  b.Cycle();
  EXPECT_EQ(i16(LeGet16(b.B() + 10)), -32768);
}

// CTUD: QU 8, QD 9, CV 10; CU 12, CD 15, R 18, LD 19, PV 20. R wins over LD; while CU rises the
// edge of CD waits for the next call.
TEST(FbStd, CtudResetLoadAndSimultaneousEdges) {
  struct Step {
    int cu, cd, r, ld, qu, qd, cv;
  } steps[] = {
      {0, 0, 0, 1, 1, 0, 2},   // LD: CV := PV 2
      {0, 0, 1, 1, 0, 1, 0},   // R and LD: CV := 0
      {1, 1, 0, 0, 0, 0, 1},   // CU and CD rise together: CU counts
      {0, 1, 0, 0, 0, 1, 0},   // CD's rise counts now
      {0, 0, 0, 0, 0, 1, 0},
      {0, 1, 0, 0, 0, 1, -1},  // QD stays TRUE below zero
      {1, 0, 0, 0, 0, 1, 0},
      {0, 0, 0, 0, 0, 1, 0},
      {1, 0, 0, 0, 0, 0, 1},
      {0, 0, 0, 0, 0, 0, 1},
      {1, 0, 0, 0, 1, 0, 2},
  };
  BlockRun b(0x0007);
  LeSet16(b.B() + 20, 2);
  for (const Step& s : steps) {
    b.B()[12] = Bool(s.cu);
    b.B()[15] = Bool(s.cd);
    b.B()[18] = Bool(s.r);
    b.B()[19] = Bool(s.ld);
    b.Cycle();
    EXPECT_EQ(Q(b.B(), 8), s.qu);
    EXPECT_EQ(Q(b.B(), 9), s.qd);
    EXPECT_EQ(i16(LeGet16(b.B() + 10)), s.cv);
  }
  // The limits hold in both directions.
  for (auto [cv, up] : {std::pair{32767, true}, std::pair{-32768, false}}) {
    LeSet16(b.B() + 10, u16(cv));
    b.B()[12] = b.B()[15] = Bool(0);
    b.Cycle();
    b.B()[up ? 12 : 15] = Bool(1);
    b.Cycle();
    EXPECT_EQ(i16(LeGet16(b.B() + 10)), cv);
  }
}

// Timers: Q 8, ET 12; IN 16, PT 20. Each step moves the tick by `ms`, sets IN and PT and runs one
// cycle. The runs start a few milliseconds before the tick wraps at 2^32.
struct TimerStep {
  u32 ms;
  int in;
  i32 pt;
  int q;
  i32 et;
};
void RunTimer(u16 number, u32 startTick, const std::vector<TimerStep>& steps) {
  BlockRun b(number);
  ResClockAt(startTick);
  for (size_t i = 0; i < steps.size(); ++i) {
    const TimerStep& s = steps[i];
    ResClockAdvance(s.ms);
    b.B()[16] = Bool(s.in);
    LeSet32(b.B() + 20, u32(s.pt));
    b.Cycle();
    EXPECT_EQ(Q(b.B(), 8), s.q) << "timer 0x" << std::hex << number << std::dec << " step " << i;
    EXPECT_EQ(i32(LeGet32(b.B() + 12)), s.et) << "timer 0x" << std::hex << number << std::dec << " step " << i;
  }
}

TEST(FbStd, TonAcrossTheTickWrap) {
  RunTimer(0x0009, 0xFFFFFFF6, {
                                   {0, 1, 100, 0, 0},
                                   {10, 1, 100, 0, 10},  // the tick wraps to 0
                                   {10, 1, 5, 0, 20},    // a new PT has no effect while timing
                                   {80, 1, 5, 1, 100},
                                   {50, 1, 5, 1, 100},  // IN and Q TRUE: nothing changes
                                   {0, 0, 5, 0, 0},
                                   {0, 1, 0, 1, 0},  // PT 0: Q in the first call
                                   {0, 0, -1, 0, 0},
                                   {0, 1, -1, 1, -1},  // a PT below 0 ends at once
                               });
}

TEST(FbStd, TofAcrossTheTickWrap) {
  RunTimer(0x000A, 0xFFFFFFF6, {
                                   {0, 1, 50, 1, 0},
                                   {0, 0, 50, 1, 0},    // falling edge: timing starts
                                   {30, 0, 50, 1, 30},  // across the wrap
                                   {0, 1, 50, 1, 0},
                                   {5, 0, 50, 1, 0},  // a new falling edge starts again
                                   {50, 0, 9, 0, 50},  // PT was latched at the edge
                                   {10, 0, 50, 0, 50},
                               });
}

// TP: a started pulse runs its full PT whatever IN does; IN's edge counts only while Q is FALSE.
TEST(FbStd, TpPulseAcrossTheTickWrap) {
  RunTimer(0x0008, 0xFFFFFF00, {
                                   {0, 1, 500, 1, 0},
                                   {0, 0, 500, 1, 0},  // IN falls at once
                                   {200, 0, 500, 1, 200},
                                   {100, 1, 500, 1, 300},  // a rising edge does not restart the pulse
                                   {199, 1, 500, 1, 499},
                                   {1, 1, 500, 0, 500},
                                   {10, 1, 500, 0, 500},  // IN still TRUE: no new pulse, ET stays
                                   {0, 0, 500, 0, 0},
                                   {0, 1, 0, 0, 0},  // PT 0: the pulse ends in the call that starts it
                               });
}

// The functions of table 0 on the function frame (result 8, input 12), and String2Int (result 6,
// STRING 8).
TEST(FbStd, ExtraFunctions) {
  ResClockAt(0x10);
  dLastCSTime_g = 1000;
  CheckAll({
      {0x000C, {{12, D(-5)}}, D(-5), kNone, false, 8},                 // TIME_TO_DINT
      {0x000D, {{12, D(0x80000000)}}, D(0x80000000), kNone, false, 8},  // DINT_TO_TIME
      {0x0018, {{12, D(-1000)}}, F(-1000.0f), kNone, false, 8},        // TIME_TO_REAL
      {0x000E, {{12, D(0xFFFFFFF0)}}, D(0x20), kNone, false, 8},        // GetTime across the wrap
      {0x000F, {{12, D(400)}}, D(600), kNone, false, 8},               // GetTimeCS
      {0x000F, {{12, D(1010)}}, D(0xFFFFFFF6), kNone, false, 8},
      {0x0010, {{8, S("70000")}}, W(4464), kNone, false, 6},  // String2Int: cut to 16 bits
      {0x0010, {{8, S(" -12x")}}, W(-12), kNone, false, 6},
  });
}

// SET_PFLOW: EN 8, ENO 9, BOOL input 12. Only an enabled call changes the setting. The earlier
// kernel has no such block: the call fails and the setting stays.
TEST(FbStd, SetPflow) {
  Frame fr;
  if constexpr (kLegacyGeneration) {
    fPflowAllowUCode_g = 255;
    fr.Fill();
    fr.Place({{8, B8(1)}, {12, B8(0)}});
    EXPECT_EQ(fr.Call(0x001A), 0);
    EXPECT_EQ(Error_g, kIpFirmwareExecError);
    EXPECT_EQ(fPflowAllowUCode_g, 255);
    return;
  }
  struct Case {
    u8 en, in, before, after, eno;
  } cases[] = {{1, 0, 255, 0, 1}, {1, 1, 0, 255, 1}, {0, 0, 255, 255, 0}, {0xFE, 1, 0, 0, 0}};
  for (const Case& c : cases) {
    fPflowAllowUCode_g = c.before;
    fr.Fill();
    fr.Place({{8, B8(c.en)}, {12, B8(c.in)}});
    ASSERT_EQ(fr.Call(0x001A), 255);
    EXPECT_EQ(fPflowAllowUCode_g, c.after);
    EXPECT_EQ(fr.Data()[9], 0xAA | c.eno);
  }
  fPflowAllowUCode_g = 255;
}

}  // namespace
