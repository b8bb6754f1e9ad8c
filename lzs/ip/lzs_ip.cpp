// The interpreter cycle: task commands, one instruction at a time (the single step), extension
// prefixes, BREAK and the run-time error dump. The run itself is in lzs_ip_run.cpp.
#include "lzs/ip/lzs_ip.h"

#include <cstring>

#include "lzs/ip/lzs_ip_core.h"
#include "lzs/ip/lzs_ip_handlers.h"
#include "lzs/ip/lzs_pflow.h"
#include "lzs/mem/lzs_mem.h"
#include "lzs/online/lzs_brkpt.h"
#include "lzs/online/lzs_dsv.h"

u8 DumpBuffer_g[kLzsDumpSize];
u8 bLzsDumpEventHandle_g = kLzsDsvNoHandle;

bool IpRunsNative(tPlchInst) { return false; }

u8 IpIP_OP_Invalid() {
  LzsMemFault(kIpOpcodeInvalid);
  return 0xFF;
}
u8 IpIP_EX_Invalid() {
  LzsMemFault(kIpExtensionInvalid);
  return 0xFF;
}

u8 IpDispatch(u8 set, u8 code) {
  if (u64(RegIP) + IpOperandLen[set][code] > IpView_g.csSize) {
    LzsMemFault(kIpOpcodeInvalid);
    return 0xFF;
  }
  const std::array<tIpHandler, 256>& tab = set == kIpSetMain ? IpMainTab : set == kIpSetExt1 ? IpExt1Tab : IpExt2Tab;
  return tab[code]();
}

u8 IpIP_OP_EXT1() {
  u8 code = u8(LzsMemCodeGet<1>());
  return IpDispatch(kIpSetExt1, code);
}
u8 IpIP_OP_EXT2() {
  u8 code = u8(LzsMemCodeGet<1>());
  return IpDispatch(kIpSetExt2, code);
}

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

void IpReportError() {
  IpBuildDump();
  LzsDsvSignalEvent(0, LzsDumpCallback, bLzsDumpEventHandle_g);
}

// ---- one instruction ----

u8 IpStepDone(u8 result) {
  if (fSingleStep_g && wSingleStepPrg_g == nPgmNum_g) {
    LzsBreakPointSetTemp(nPgmNum_g, pIpTaskData_g->m_CurrInst, LzsMemCodeGetPos());
    fSingleStep_g = 0;
  }
  if (!Error_g) return result;
  IpReportError();
  return 0;
}

// One instruction on the register set: the single step, the path of power-flow recording.
u8 IpExecCommand() {
  u8 result = 0xFF;
  u32 ip = RegIP;
  if (__builtin_expect(ip < IpView_g.csSize, 1)) {
    RegIP = ip + 1;
    result = IpDispatch(kIpSetMain, IpView_g.cs[ip]);
  } else {
    LzsMemFault(kIpOpcodeInvalid);
  }
  if (__builtin_expect(fSingleStep_g | Error_g, 0)) return IpStepDone(result);
  return result;
}

// BREAK: the breakpoint service answers whether the task halts here or which opcode the
// breakpoint replaced; that opcode runs as the instruction at this position, its operands
// following the break byte.
u8 IpIP_OP_BREAK() {
  tIpBreakAnswer a = LzsBreakPointOnBreakEvent();
  if (a.halt || a.opcode == 0xFE) {
    Status_g.fetch_or(kIpExecBrkCmd);
    return 0xFF;
  }
  return IpDispatch(kIpSetMain, a.opcode);
}

// ---- task commands ----

static void SetMaxAeLen(const tIpTaskData* task) {
  tPlcMemPtr seg = LzsSegReadSegAddr(task->m_SegExtAE, 0);
  wMaxAeLen_g = LzsSegIsSane(seg) ? u16(LzsGetSegSegmentSize(seg) - LzsGetSegHeaderSize(seg)) : 0;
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
