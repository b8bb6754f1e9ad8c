// Calls of instances and firmware functions, and returns. They switch the current instance, so
// they work on the register set in memory; the run loop writes its registers back around them.
#include "lzs/ip/lzs_ip_flow.h"
#include "lzs/ip/lzs_ip_handlers.h"
#include "lzs/ip/lzs_exec.h"
#include "lzs/ip/lzs_pflow.h"
#include "lzs/lzs_env.h"

// Conditions test the whole low byte of the accumulator, not bit 0.
static bool Cond() { return RegAE_g.b() != 0; }

// The power-flow instance of the running program is always interpreted, so that it can be traced.
static bool IsPflowInstance(tPlchInst h) {
  return h == hPflowInst_g && pIpTaskData_g->m_PgmNr == wPflowPgmNr_g;
}

// The firmware function works on the child's data and returns within the instruction.
u8 IpCallFirmware(tPlchInst child, u16 number) {
  LzsMemSetInstSeg(child);
  u8 result = LzsExecFrmwFnct(number);
  LzsMemSetInstSeg(pIpTaskData_g->m_CurrInst);
  return result;
}

// Call core: operand n names a {child handle, firmware number} pair in the current data.
static u8 IpIP_CAL(u16 n) {
  tPlchInst child = LzsMemNearGetWord(n);
  u16 number = LzsMemNearGetWord(u16(n + 2));
  if (Error_g) return 0xFF;
  u8 result = 0xFF;
  tIpTaskData* task = pIpTaskData_g;
  if (number) {
    result = IpCallFirmware(child, number);
  } else {
    bool native = IpRunsNative(child);
    LzsMemRetPushInst(task->m_CurrInst, 0);  // a full stack stops the run after this instruction
    if (!native || IsPflowInstance(child)) {
      LzsMemSetInstSeg(child);
      LzsMemCodeSetPos(0);
      task->m_CurrInst = child;
    } else {
      result = IpIP_CALL(child, 0);
    }
  }
  TypeAE_g = kIpUndef;
  return result;
}

u8 IpIP_OP_CAL() { return IpIP_CAL(LzsMemCodeGetWord()); }

template <bool When>
static u8 CallIf() {
  u16 n = LzsMemCodeGetWord();
  TypeAE_g = kIpUndef;
  return Cond() == When ? IpIP_CAL(n) : 0xFF;
}
u8 IpIP_OP_CALC() { return CallIf<true>(); }
u8 IpIP_OP_CALCN() { return CallIf<false>(); }

// Top of the instance stack when the innermost nested run of IpIP_CALL began (its native caller
// is the entry just below); 0 outside a nested run.
static tPlcMemPtr nestedCallerSP_l = 0;

static u8 Return() {
  tIpTaskData* task = pIpTaskData_g;
  u8 result = 0xFF;
  if (task->m_CurrInst == task->m_MainInst) {
    // End of the task's cycle: the next cycle starts again at the first instruction.
    LzsMemCodeSetPos(0);
    Status_g.fetch_or(kIpCycleEnd);
    result = 0;
  } else {
    u32 ns = 0;
    task->m_CurrInst = LzsMemRetPopInst(&ns);
    task->m_CurrNsOffset = ns;
    const bool leftNestedRun = nestedCallerSP_l && RegInstSP < nestedCallerSP_l;
    if (!Error_g && (IpRunsNative(task->m_CurrInst) || leftNestedRun)) {
      // Back to a native caller: end the nested run of IpIP_CALL.
      LzsMemCodeSetPos(0);
      Status_g.fetch_or(kIpCycleEnd);
    }
  }
  TypeAE_g = kIpUndef;
  return result;
}

u8 IpIP_OP_RET() { return Return(); }

template <bool When>
static u8 ReturnIf() {
  TypeAE_g = kIpUndef;
  return Cond() == When ? Return() : 0xFF;
}
u8 IpIP_OP_RETC() { return ReturnIf<true>(); }
u8 IpIP_OP_RETCN() { return ReturnIf<false>(); }

// Runs one instance to completion inside a single step. Only native code calls this; as native
// code never runs on this host, the child is always interpreted here. A stop other than the end
// of the child's cycle (breakpoint, stop request, preemption) ends the nested run and stays in
// Status_g, so that the outer run stops too instead of running the child again without end.
u8 IpIP_CALL(tPlchInst child, u32 nsOffset) {
  LzsEnvActivateBkgTask();
  tIpTaskData* task = pIpTaskData_g;
  task->m_CurrInst = child;
  LzsMemSetInstSeg(child);
  LzsMemCodeSetPos(0);
  const tPlcMemPtr outer = nestedCallerSP_l;
  nestedCallerSP_l = RegInstSP;
  u8 result = 0xFF;
  for (;;) {
    u8 e = IpCycle(task, kIpRunTask);
    if (e) result = 0;
    LzsEnvActivateBkgTask();
    if (e || task->m_Status != 0) break;
  }
  nestedCallerSP_l = outer;
  u8 others = u8(task->m_Status & ~kIpCycleEnd);
  Status_g.store(others);
  task->m_Status = others;
  TypeAE_g = kIpUndef;
  return result;
}
