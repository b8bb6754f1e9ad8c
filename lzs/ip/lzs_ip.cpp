// The interpreter cycle: task commands, fetch and dispatch, extension prefixes, the cycle
// watchdog and the run-time error dump.
#include "lzs/ip/lzs_ip.h"

#include <cstring>

#include "lzs/online/lzs_brkpt.h"
#include "lzs/online/lzs_dsv.h"
#include "lzs/ip/lzs_ip_handlers.h"
#include "lzs/mem/lzs_mem.h"
#include "lzs/ip/lzs_pflow.h"
#include "oem/lzs_env_tick.h"

u8 DumpBuffer_g[kLzsDumpSize];
u8 bLzsDumpEventHandle_g = kLzsDsvNoHandle;

namespace {
u32 watchdogMs_l = kIpCycleWatchdogMs;
tIpClock watchdogClock_l = LzsEnvSystemMonotonicMs;
}  // namespace

void IpSetCycleWatchdog(u32 limitMs, tIpClock clock) {
  watchdogMs_l = limitMs;
  watchdogClock_l = clock ? clock : LzsEnvSystemMonotonicMs;
}

bool IpRunsNative(tPlchInst) { return false; }

u8 IpIP_OP_Invalid() {
  LzsMemFault(kIpOpcodeInvalid);
  return 0xFF;
}
u8 IpIP_EX_Invalid() {
  LzsMemFault(kIpExtensionInvalid);
  return 0xFF;
}
u8 IpIP_EX_NotSupported() {
  LzsMemFault(kIpOpcodeNotSupported);
  return 0xFF;
}

u8 IpIP_OP_EXT1() {
  const u8* p = LzsMemCodeRd(1);
  if (!p) return 0xFF;
  RegIP += 1;
  return IpExt1Tab[*p]();
}
u8 IpIP_OP_EXT2() {
  const u8* p = LzsMemCodeRd(1);
  if (!p) return 0xFF;
  RegIP += 1;
  return IpExt2Tab[*p]();
}
u8 IpIP_EX2_NOP() { return 0xFF; }

// ---- run-time error dump ----

static void DumpWord(u32 at, u16 v) { LeSet16(DumpBuffer_g + at, v); }

// The dump: error, program, instance, position, then the callers from the innermost outward.
static void IpBuildDump() {
  std::memset(DumpBuffer_g, 0, sizeof DumpBuffer_g);
  DumpWord(2, Error_g);
  DumpWord(4, nPgmNum_g);
  DumpWord(6, pIpTaskData_g ? pIpTaskData_g->m_CurrInst : 0);
  DumpWord(8, LzsMemCodeGetPos());
  bool sane = RegInstSP >= IpView_g.isLo && RegInstSP <= IpView_g.isHi;
  u32 depth = sane ? (RegInstSP - IpView_g.isLo) / 12 : 0;
  u32 len = 12, n = 0;
  for (; n < depth && len + 4 <= kLzsDumpSize; ++n, len += 4) {
    const u8* e = LzsPtr(RegInstSP - 12 * (n + 1));
    u16 h = u16(LeGet32(e));
    DumpWord(len, h);
    DumpWord(len + 2, u16(LeGet32(e + 4) - LzsSegGetAddr(h, kPlcSegCode)));
  }
  DumpWord(10, u16(n));
  DumpWord(0, u16(len));
}

u16 LzsDumpCallback(u8, u8* buf, u16 room, u8) {
  u16 len = LeGet16(DumpBuffer_g);
  if (room < len + 1u) return kLzsDsvNoRoom;
  buf[0] = kLzsDump;
  std::memcpy(buf + 1, DumpBuffer_g, len);
  std::memset(DumpBuffer_g, 0, sizeof DumpBuffer_g);
  return u16(len + 1);
}

static void IpReportError() {
  IpBuildDump();
  LzsDsvSignalEvent(0, LzsDumpCallback, bLzsDumpEventHandle_g);
}

// ---- one instruction ----

// After an instruction: the single-step request and the error report.
static u8 AfterStep(u8 result) {
  if (fSingleStep_g && wSingleStepPrg_g == nPgmNum_g) {
    LzsBreakPointSetTemp(nPgmNum_g, pIpTaskData_g->m_CurrInst, LzsMemCodeGetPos());
    fSingleStep_g = 0;
  }
  if (!Error_g) return result;
  IpReportError();
  return 0;
}

static inline u8 ExecOne() {
  u8 result = 0xFF;
  u32 ip = RegIP;
  if (__builtin_expect(ip < IpView_g.csSize, 1)) {
    RegIP = ip + 1;
    result = IpMainTab[IpView_g.cs[ip]]();
  } else {
    LzsMemFault(kIpOpcodeInvalid);
  }
  if (__builtin_expect(fSingleStep_g | Error_g, 0)) return AfterStep(result);
  return result;
}

u8 IpExecCommand() { return ExecOne(); }

// BREAK: the breakpoint service answers whether the task halts here or which opcode the
// breakpoint replaced; that opcode runs as the instruction at this position, its operands
// following the break byte.
u8 IpIP_OP_BREAK() {
  tIpBreakAnswer a = LzsBreakPointOnBreakEvent();
  if (a.halt || a.opcode == 0xFE) {
    Status_g.fetch_or(kIpExecBrkCmd);
    return 0xFF;
  }
  return IpMainTab[a.opcode]();
}

// ---- task commands ----

static void SetMaxAeLen(const tIpTaskData* task) {
  tPlcMemPtr seg = LzsSegReadSegAddr(task->m_SegExtAE, 0);
  wMaxAeLen_g = LzsSegIsSane(seg) ? u16(LzsGetSegSegmentSize(seg) - LzsGetSegHeaderSize(seg)) : 0;
}

// Nested runs (IpIP_CALL) belong to the cycle of the run that started them.
static u32 runDepth_l = 0;

static u8 IpRun(tIpTaskData* task) {
  Error_g = 0;
  // The previous run's own stop reasons go. A preemption request that another thread raised since
  // then stays: this run stops before its first instruction, and the request is served at once.
  Status_g.fetch_and(kIpTimerTaskNow);
  bool rec = fPflowEnable_g != 0;
  if (rec) IpPflowStartSession();
  // The watchdog measures the whole cycle: its start stays in the task's record while the cycle
  // is preempted and resumed.
  if (runDepth_l++ == 0 && !task->m_fCycleOpen) {
    task->m_CycleStart = watchdogClock_l();
    task->m_fCycleOpen = 1;
  }
  // The watchdog clock is read once per stride of instructions, keeping the fast path short.
  for (;;) {
    u32 n = kIpWatchdogStride;
    if (rec) {
      for (; n && Status_g.load(std::memory_order_relaxed) == 0; --n) {
        IpPflowWorkSession(1);
        if (!ExecOne()) break;
        IpPflowWorkSession(2);
      }
    } else {
      for (; n && Status_g.load(std::memory_order_relaxed) == 0; --n)
        if (!ExecOne()) break;
    }
    if (n) break;
    if (watchdogClock_l() - task->m_CycleStart > watchdogMs_l) {
      Error_g = kLzsCycleLengthExceeded;
      IpReportError();
      break;
    }
  }
  // A preemption request is served by the stop it caused; the other stop bits stay readable
  // (LzsCheckIpState) until the next run starts.
  u8 st = Status_g.fetch_and(u8(~kIpTimerTaskNow));
  // A cycle ends with its end, an error or a stop; time spent halted at a breakpoint is not the
  // program's, so a resumed breakpoint starts the watchdog again.
  if (--runDepth_l == 0 && (Error_g || (st & (kIpCycleEnd | kIpExecBrkCmd | kIpStopNow)))) task->m_fCycleOpen = 0;
  task->m_Status = st;
  if (rec) IpPflowStopSession();
  return Error_g;
}

u8 IpCycle(tIpTaskData* task, u32 cmd) {
  pIpTaskData_g = task;
  switch (cmd) {
    case kIpInitTask:
      RegAE_g.SetD(0);
      RegAEs_g.SetD(0);
      TypeAE_g = TypeAEs_g = kIpUndef;
      LzsMemInitTask(task);
      task->m_CurrInst = task->m_MainInst;
      task->m_Status = 0;
      task->m_fCycleOpen = 0;
      SetMaxAeLen(task);
      Error_g = 0;
      return 0;
    case kIpSaveTask:
      task->m_CurrAE = RegAE_g.dw1();
      task->m_CurrAEs = RegAEs_g.dw1();
      task->m_CurrAEHigh = RegAE_g.dw2();
      task->m_CurrAEsHigh = RegAEs_g.dw2();
      task->m_TypeAE = TypeAE_g;
      task->m_TypeAEs = TypeAEs_g;
      Error_g = 0;
      return 0;
    case kIpRestoreTask:
      RegAE_g.SetL(u64(task->m_CurrAEHigh) << 32 | task->m_CurrAE);
      RegAEs_g.SetL(u64(task->m_CurrAEsHigh) << 32 | task->m_CurrAEs);
      TypeAE_g = task->m_TypeAE;
      TypeAEs_g = task->m_TypeAEs;
      SetMaxAeLen(task);
      Error_g = 0;
      return 0;
    case kIpRunTask:
      return IpRun(task);
    default:
      Error_g = kIpTaskCmdInvalid;
      return kIpTaskCmdInvalid;
  }
}

// ---- power flow ----

u8 IpPflowStart(u16 program, u16 inst, u16 start, u16 end, u16 size) {
  fPflowEnable_g = IpPflowRegisterSection(program, inst, start, end, size);
  Error_g = fPflowEnable_g ? kIpOK : kIpPflowNotAvailable;
  return Error_g;
}

u8 IpPflowStop() {
  IpPflowRegisterSection(0, 0, 0, 0, 0);
  fPflowEnable_g = 0;
  hPflowInst_g = 0;
  Error_g = 0;
  return 0;
}
