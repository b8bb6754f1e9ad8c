// Firmware table 0: the IEC standard function blocks on the kernel's millisecond tick and the
// kernel's extra functions and blocks. Every block keeps its state (edges, count, latched PT,
// start tick) in its instance data only; a BOOL output is written as a whole byte, 0xFF or 0.
#include <mutex>

#include "lzs/gen_profile.h"
#include "lzs/fb/lzs_fb.h"
#include "lzs/fb/lzs_fb_frame.h"
#include "lzs/ip/lzs_pflow.h"
#include "lzs/lib/lzs_lib.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_var.h"
#include "lzs/sched/lzs_event.h"
#include "lzs/sched/lzs_sched.h"
#include "oem/lzs_env_tick.h"

using namespace fb;

namespace {

u8 In(const u8* f, u16 off) { return GetBit(f, off); }
void SetQ(u8* f, u16 off, bool v) { f[off] = v ? 0xFF : 0; }
i16 GetInt(const u8* f, u16 off) { return i16(LeGet16(f + off)); }

// ---- bistables and edges ----

u8 IecFB_SR() {  // Q1 8; S1 12, R 13: set dominant
  u8* f = Frame();
  if (In(f, 12))
    SetQ(f, 8, true);
  else if (In(f, 13))
    SetQ(f, 8, false);
  return kIecOK;
}

u8 IecFB_RS() {  // Q1 8; S 12, R1 13: reset dominant
  u8* f = Frame();
  if (In(f, 13))
    SetQ(f, 8, false);
  else if (In(f, 12))
    SetQ(f, 8, true);
  return kIecOK;
}

u8 IecFB_R_TRIG() {  // Q 8; CLK 12; edge 16
  SetQ(Frame(), 8, IecRisingEdgeDetect(In(Frame(), 12), 16));
  return kIecOK;
}

u8 IecFB_F_TRIG() {
  SetQ(Frame(), 8, IecFallingEdgeDetect(In(Frame(), 12), 16));
  return kIecOK;
}

// ---- counters: CV saturates at 32767 and -32768 ----

constexpr i16 kCvMax = 32767, kCvMin = -32768;

u8 IecFB_CTU() {  // Q 8, CV 10; CU 12, CU edge 13, R 15, PV 16
  u8* f = Frame();
  i16 cv = GetInt(f, 10);
  if (In(f, 15))
    cv = 0;
  else if (IecRisingEdgeDetect(In(f, 12), 13) && cv != kCvMax)
    ++cv;
  LeSet16(f + 10, u16(cv));
  SetQ(f, 8, cv >= GetInt(f, 16));
  return kIecOK;
}

u8 IecFB_CTD() {  // Q 8, CV 10; CD 12, CD edge 13, LD 15, PV 16
  u8* f = Frame();
  i16 cv = GetInt(f, 10);
  if (In(f, 15))
    cv = GetInt(f, 16);
  else if (IecRisingEdgeDetect(In(f, 12), 13) && cv != kCvMin)
    --cv;
  LeSet16(f + 10, u16(cv));
  SetQ(f, 8, cv <= 0);
  return kIecOK;
}

// QU 8, QD 9, CV 10; CU 12, CU edge 13, CD 15, CD edge 16, R 18, LD 19, PV 20. While CU rises the
// edge of CD is not examined, so a simultaneous rise of CD counts in the next call.
u8 IecFB_CTUD() {
  u8* f = Frame();
  i16 cv = GetInt(f, 10);
  if (In(f, 18))
    cv = 0;
  else if (In(f, 19))
    cv = GetInt(f, 20);
  else if (IecRisingEdgeDetect(In(f, 12), 13)) {
    if (cv != kCvMax) ++cv;
  } else if (IecRisingEdgeDetect(In(f, 15), 16) && cv != kCvMin)
    --cv;
  LeSet16(f + 10, u16(cv));
  i16 pv = GetInt(f, 20);
  SetQ(f, 8, cv >= pv);
  SetQ(f, 9, cv <= 0);
  return kIecOK;
}

// ---- timers: Q 8, ET 12; IN 16, PT 20; IN edge 24, latched PT 28, start tick 32 ----
//
// Elapsed time is the tick difference modulo 2^32. A timer with a latched PT of 0 or below ends in
// the call that starts it.

struct Timer {
  u8* f;
  void Start() {
    LeSet32(f + 28, LeGet32(f + 20));
    LeSet32(f + 32, LzsEnvGetTickCount());
  }
  // ET from the elapsed time; true once the latched PT has run out (ET then holds PT).
  bool Expired() {
    u32 elapsed = LzsEnvGetTickCount() - LeGet32(f + 32);
    i32 pt = i32(LeGet32(f + 28));
    if (pt > 0 && elapsed < u32(pt)) {
      LeSet32(f + 12, elapsed);
      return false;
    }
    LeSet32(f + 12, u32(pt));
    return true;
  }
};

// The edge of IN is examined only while Q is FALSE; a started pulse runs its full PT.
u8 IecFB_TP() {
  Timer t{Frame()};
  u8* f = t.f;
  if (!In(f, 8)) {
    if (IecRisingEdgeDetect(In(f, 16), 24)) {
      t.Start();
      SetQ(f, 8, true);
    } else if (!In(f, 16)) {
      LeSet32(f + 12, 0);
    }
  }
  if (In(f, 8) && t.Expired()) SetQ(f, 8, false);
  return kIecOK;
}

u8 IecFB_TON() {
  Timer t{Frame()};
  u8* f = t.f;
  u8 edge = IecRisingEdgeDetect(In(f, 16), 24);
  if (!In(f, 16)) {
    LeSet32(f + 12, 0);
    SetQ(f, 8, false);
  } else if (!In(f, 8)) {
    if (edge) t.Start();
    if (t.Expired()) SetQ(f, 8, true);
  }
  return kIecOK;
}

u8 IecFB_TOF() {
  Timer t{Frame()};
  u8* f = t.f;
  u8 edge = IecFallingEdgeDetect(In(f, 16), 24);
  if (In(f, 16)) {
    LeSet32(f + 12, 0);
    SetQ(f, 8, true);
  } else if (In(f, 8)) {
    if (edge) t.Start();
    if (t.Expired()) SetQ(f, 8, false);
  }
  return kIecOK;
}

// ---- functions on the function frame: result 8, input 12 ----

u8 IT_Fun_Time_To_Dint() {  // also DINT_TO_TIME: the 32 bits as they are
  u8* f = Frame();
  LeSet32(f + 8, LeGet32(f + 12));
  return kIecOK;
}

u8 IT_Fun_Time_To_Real() {
  u8* f = Frame();
  Put<Ty::Real>(f, 8, float(i32(LeGet32(f + 12))));
  return kIecOK;
}

// Milliseconds since a tick taken earlier.
u8 IT_Fun_GetTime() {
  u8* f = Frame();
  LeSet32(f + 8, LzsEnvGetTickCount() - LeGet32(f + 12));
  return kIecOK;
}

// Milliseconds from a tick taken earlier to the start of the current task's cycle.
u8 IT_Fun_GetTimeCS() {
  u8* f = Frame();
  LeSet32(f + 8, dLastCSTime_g - LeGet32(f + 12));
  return kIecOK;
}

// ---- blocks ----

// INT result 6; STRING at 8 (characters from 10), read as at most 32 characters.
u8 IT_FB_String2Int() {
  u8* f = Frame();
  LeSet16(f + 6, u16(lzs_atoi(GetText(f, 8).c)));
  return kIecOK;
}

// The characters of the STRING variable named by {instance handle, offset} at `at`: null unless
// the whole variable (its size word counts it) lies in its segment and ends in a NUL.
char* PathAt(const u8* f, u16 at) {
  tLzsSpan s = LzsMemFarSpan(LeGet16(f + at));
  u32 off = LeGet16(f + at + 2);
  if (u64(off) + 2 > s.size) return nullptr;
  u32 size = LeGet16(s.p + off);
  if (size < 3 || u64(off) + size > s.size) return nullptr;
  char* text = reinterpret_cast<char*>(s.p + off + 2);
  for (u32 i = 0; i < size - 2; ++i)
    if (!text[i]) return text;
  return nullptr;
}

// found 8; descriptor 16..29 (seven u16); path: instance handle 32, offset 34. The earlier kernel:
// descriptor 14..27, path 28 and 30 (lzs/gen_profile.h).
u8 IT_FB_GetVarData() {
  u8* f = Frame();
  tVarDes d;
  char* path = PathAt(f, kGetVarDataPathAt);
  bool found = path && LzsVarGetVarInfo(path, &d);
  if (found) {
    const u16 w[] = {d.wTyp, d.wSize, d.wProg, d.wSeg, d.wOff, d.wBit, d.wScope};
    for (u16 i = 0; i < 7; ++i) LeSet16(f + kGetVarDataDescAt + 2 * i, w[i]);
  }
  SetQ(f, 8, found);
  return kIecOK;
}

// found 8, address 12; path: instance handle 16, offset 18. The address is the variable's kernel
// address, given only when the variable lies wholly inside its segment.
u8 IT_FB_GetVarAddress() {
  u8* f = Frame();
  char* path = PathAt(f, 16);
  tPlcMemPtr a = path ? LzsVarGetVarAddress(path) : 0;
  if (a) LeSet32(f + 12, a);
  SetQ(f, 8, a != 0);
  return kIecOK;
}

// dwCount 8, dwLastCT 12, dwAverageCT 16, dwMinCT 20, dwMaxCT 24, dwState 28 of the task that
// began the current cycle.
u8 IT_FB_GetTaskInfo() {
  u8* f = Frame();
  if (!sTaskInfos_g || wCurrTask_g >= LzsTdtProgCount()) return kIecOK;
  const tTaskInfo& t = sTaskInfos_g[wCurrTask_g];
  const u32 v[] = {t.dwCount, t.dwLastCT, t.dwAverageCT, t.dwMinCT, t.dwMaxCT, t.dwState};
  for (u16 i = 0; i < 6; ++i) LeSet32(f + 8 + 4 * i, v[i]);
  return kIecOK;
}

// INT 8: the cause of the signalled event task.
u8 IT_FB_GetError() {
  i16 cause = 0;
  switch (SignaledEventTaskType_g) {
    case kEventTaskProgExecError: cause = 4; break;
    case kEventTaskDivByZeroError: cause = 1; break;
    case kEventTaskArrayIndexError: cause = 2; break;
    case kEventTaskFwFbExecError: cause = 3; break;
    case kEventTaskBlueScreen: cause = 6; break;
    case kEventTaskIecCycleError: cause = 5; break;
    case kEventTaskRtxBaseTimerError: cause = 7; break;
    default: break;
  }
  LeSet16(Frame() + 8, u16(cause));
  return kIecOK;
}

// run state 8, event code 9, elapsed 12, cycles 16, error code 20; run request 24.
u8 ExtFB_ETRC() {
  u8* f = Frame();
  u8 rs, ev, err;
  u32 el, cy;
  u8 r = LzsIpEventTaskRunCtrl(In(f, 24) ? 1 : 0, &rs, &ev, &el, &cy, &err);
  SetQ(f, 8, rs != 0);
  f[9] = ev;
  LeSet32(f + 12, el);
  LeSet32(f + 16, cy);
  f[20] = err;
  return r ? 0xFF : kIecOK;
}

// done 8. An ERROR or STOP event task puts the controller back into RUN: user tasks are scheduled
// again, the error flag is cleared and the mode word follows; the event's end then reports a run
// state instead of the stop (lzs_event.cpp). While the run/stop switch stands at STOP nothing
// resumes.
u8 IT_FB_Resume_RTS() {
  u8* f = Frame();
  SetQ(f, 8, false);
  if (LzsSysGetStatus(kLzsSysHwStop)) return kIecOK;
  {
    std::lock_guard<std::mutex> lk(LzsIpSchedLock());
    LzsSysSetStatus(kLzsSysRun, 1);
  }
  LzsSysSetStatus(kLzsSysError, 0);
  LzsSysUpdateMode();
  SetQ(f, 8, true);
  return kIecOK;
}

// EN 8, ENO 9, BOOL input 12: whether instances with native code are interpreted while power flow
// traces them.
u8 IT_FB_SET_PFLOW() {
  u8* f = Frame();
  u8 en = In(f, 8);
  if (en) fPflowAllowUCode_g = In(f, 12);
  PutBit(f, 9, en);
  return kIecOK;
}

}  // namespace

u8 IecRisingEdgeDetect(u8 signal, u16 edgeOff) {
  u8* f = Frame();
  u8 edge = signal && !GetBit(f, edgeOff) ? 0xFF : 0;
  f[edgeOff] = signal ? 0xFF : 0;
  return edge;
}

u8 IecFallingEdgeDetect(u8 signal, u16 edgeOff) {
  u8* f = Frame();
  u8 edge = !signal && GetBit(f, edgeOff) ? 0xFF : 0;
  f[edgeOff] = signal ? 0xFF : 0;
  return edge;
}

namespace {

// Rows: routine and the end of its instance frame.
constexpr std::array<tLzsFbRow, kStandardFBEntrys> kStandardRows = {{
    {nullptr, 0},
    {IecFB_SR, 14},
    {IecFB_RS, 14},
    {IecFB_R_TRIG, 17},
    {IecFB_F_TRIG, 17},
    {IecFB_CTU, 18},
    {IecFB_CTD, 18},
    {IecFB_CTUD, 22},
    {IecFB_TP, 36},
    {IecFB_TON, 36},
    {IecFB_TOF, 36},
    {nullptr, 0},
    {IT_Fun_Time_To_Dint, 16},
    {IT_Fun_Time_To_Dint, 16},  // IT_Fun_Dint_To_Time
    {IT_Fun_GetTime, 16},
    {IT_Fun_GetTimeCS, 16},
    {IT_FB_String2Int, 8 + TyInfo<Ty::String>::kSize},
    {IT_FB_GetVarData, kGetVarDataPathAt + 4},
    {IT_FB_GetVarAddress, 20},
    {IT_FB_GetTaskInfo, 32},
    {nullptr, 0},
    {IT_FB_GetError, 10},
    {ExtFB_ETRC, 25},
    {IT_FB_Resume_RTS, 9},
    {IT_Fun_Time_To_Real, 16},
    {nullptr, 0},
    {IT_FB_SET_PFLOW, 13},
}};

}  // namespace

constinit const std::array<tLzsIecFB, kStandardFBEntrys> StandardFBTab_g = Fns(kStandardRows);
constinit const std::array<u16, kStandardFBEntrys> StandardFBFrame_g = Frames(kStandardRows);
