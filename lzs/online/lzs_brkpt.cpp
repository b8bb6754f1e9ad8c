/*
 * Plants breakpoints by patching opcode bytes in loaded code, keeping each replaced byte in a
 * table entry. Add checks a request, fills a slot and patches; when the interpreter meets the
 * patch, LzsBreakPointOnBreakEvent picks the entry by code address, program and data segment, then
 * either returns the replaced opcode or halts the task and queues a report for
 * LzsBreakPointCallback. The halt is remembered, and the go and step commands resume from it: a
 * step clears the temporary entry, plants a new one or raises the single-step request, and ends in
 * LzsBreakPointCtrlGo.
 */
#include "lzs/online/lzs_brkpt.h"

#include "lzs/mem/lzs_mem.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dsv.h"
#include "lzs/online/lzs_varacc.h"
#include "lzs/sched/lzs_plc.h"
#include "lzs/sched/lzs_sched.h"
#include "oem/lzs_env_nop.h"
#include "oem/lzs_env_tick.h"

tIpBreakPoint pBreakPoints_g[kLzsBreakPoints];
u16 wBreakPointNum_g = 0;
u8 fBreakEnable_g = 0;
tIpBreakPoint* pCurrentBreakPoint_g = nullptr;
u8 fSingleStep_g = 0;
u16 wSingleStepPrg_g = 0;
tIpTempBreakPoint LzsTempBreakPoint_g{};

namespace {

constexpr u16 kAddLen = 10;
// The call opcodes CAL, CALC and CALCN: a step over one of them halts behind its 3 bytes.
constexpr u8 kCallOpcodes[] = {4, 5, 6};
constexpr u16 kCallLen = 3;

u16 haltTask_l = kLzsNoTask;  // the task that stands at a breakpoint
bool haltedKernel_l = false;  // a breakpoint of type 2 has stopped the kernel

bool Used(const tIpBreakPoint& bp) { return bp.BreakPoint.wPgmNr != kLzsBreakPointFree; }
bool AnyInstance(const tIpBreakPoint& bp) { return (bp.BreakPoint.Type & 0x0F00) == kLzsBreakAnyInstance; }
bool PgmMatches(const tIpBreakPoint& bp, u16 pgm) { return bp.BreakPoint.wPgmNr == pgm || bp.BreakPoint.wPgmNr == 0; }
bool At(const tIpBreakPoint& bp, tPlcMemPtr cs, u16 off) { return bp.RegCS == cs && bp.BreakPoint.wIPOffset == off; }

// Another used entry patching the same code address, or null.
tIpBreakPoint* Sharing(const tIpBreakPoint& bp) {
  for (u16 i = 0; i < wBreakPointNum_g; ++i) {
    tIpBreakPoint& o = pBreakPoints_g[i];
    if (&o != &bp && Used(o) && At(o, bp.RegCS, bp.BreakPoint.wIPOffset)) return &o;
  }
  return nullptr;
}

// Patches a code byte; the interpreter translates the code again.
void SetCode(u8* code, u8 v) {
  *code = v;
  LzsSpaceChanged(LzsAddr(code), 1);
}

// The code byte at the entry's address, when it still lies in its code segment.
u8* CodeByte(const tIpBreakPoint& bp) {
  tLzsSpan s = LzsMemSpan(bp.RegCS);
  u16 off = bp.BreakPoint.wIPOffset;
  return s.size && off >= LzsGetSegHeaderSize(bp.RegCS) && off < s.size ? s.p + off : nullptr;
}

// With a second entry at one address the code already holds 0xFE, so the saved byte is copied from
// the other entry; reading it from the code would save BREAK as the original.
void Patch(tIpBreakPoint& bp) {
  u8* code = CodeByte(bp);
  if (!code) return;
  if (const tIpBreakPoint* o = Sharing(bp)) {
    bp.bOriginalCode = o->bOriginalCode;
  } else {
    bp.bOriginalCode = *code;
    SetCode(code, kLzsBreakOpcode);
  }
}

// While another entry still stands at the address the patch stays; that entry has its own copy of
// the saved byte.
void Unpatch(const tIpBreakPoint& bp) {
  if (Sharing(bp)) return;
  if (u8* code = CodeByte(bp)) SetCode(code, bp.bOriginalCode);
}

// Un-patches before clearing, because the address and the saved byte are in the entry. The slot
// count is left alone, so loops over the table can call this; callers adjust the count afterwards.
void Free(tIpBreakPoint& bp) {
  Unpatch(bp);
  bp = {};
  bp.BreakPoint.wPgmNr = kLzsBreakPointFree;
}

// Drops free slots at the end only. Entries never move, so pointers to them stay valid: with slots
// used, free, used, freeing the last takes the count from 3 to 1.
void Shrink() {
  while (wBreakPointNum_g && !Used(pBreakPoints_g[wBreakPointNum_g - 1])) --wBreakPointNum_g;
  if (!wBreakPointNum_g) fBreakEnable_g = 0;
}

tIpBreakPoint* FindId(u16 id) {
  for (u16 i = 0; i < wBreakPointNum_g; ++i)
    if (Used(pBreakPoints_g[i]) && pBreakPoints_g[i].BreakPoint.wID == id) return &pBreakPoints_g[i];
  return nullptr;
}

// The entry that decides at code address (cs, off) for program `pgm` running with data segment
// `ds`: one bound to that instance or to any, else one bound to another instance. `patched` tells
// whether any entry, of whatever program, patches the address.
tIpBreakPoint* FindAt(u16 pgm, tPlcMemPtr cs, u16 off, tPlcMemPtr ds, bool* patched = nullptr) {
  tIpBreakPoint* other = nullptr;
  if (patched) *patched = false;
  for (u16 i = 0; i < wBreakPointNum_g; ++i) {
    tIpBreakPoint& bp = pBreakPoints_g[i];
    if (!Used(bp) || !At(bp, cs, off)) continue;
    if (patched) *patched = true;
    if (!PgmMatches(bp, pgm)) continue;
    if (AnyInstance(bp) || bp.RegDS == ds) return &bp;
    // Keeps looking: a later entry may be bound to this very instance or to any.
    other = &bp;
  }
  return other;
}

void Store(tIpBreakPoint& bp) {
  ++bp.dwCount;
  bp.dwTime = LzsEnvGetTickCount();
}

void ClearTemp() {
  if (tIpBreakPoint* bp = FindId(kLzsBreakTempId)) {
    Free(*bp);
    Shrink();
  }
}

u8 Add(const tIpBreakPointEntry& req) {
  tLzsSegTable t = LzsVarTable(req.wPgmNr);
  if (!t.tab) return kLzsInvalidPgmNr;
  tPlcMemPtr ds = req.wInst < t.count ? t.tab[req.wInst].m_pPrimarySeg : 0;
  tPlcMemPtr cs = req.wInst < t.count ? t.tab[req.wInst].m_pSecundarySeg : 0;
  tLzsSpan code = LzsMemSpan(cs);
  if (!LzsMemSpan(ds).size || !code.size || req.wIPOffset < code.p[3] || req.wIPOffset >= code.size)
    return kLzsParamValueError;
  u16 codeNr = LeGet16(LzsPtr(ds) + 4);
  // An id already in use answers success and changes nothing, which is why a step clears the
  // temporary entry before planting it anew.
  if (FindId(req.wID)) return kLzsSuccess;
  // An entry for the same program, or for program 0, with the same code number and offset counts
  // as a duplicate whichever instance it names, and the request succeeds without taking a slot.
  for (u16 i = 0; i < wBreakPointNum_g; ++i) {
    tIpBreakPoint& bp = pBreakPoints_g[i];
    if (!Used(bp) || !PgmMatches(bp, req.wPgmNr) || bp.BreakPoint.wCode != codeNr ||
        bp.BreakPoint.wIPOffset != req.wIPOffset)
      continue;
    // A breakpoint of the programming system takes the temporary one's place.
    if (req.wID == kLzsBreakTempId || bp.BreakPoint.wID != kLzsBreakTempId) return kLzsSuccess;
    ClearTemp();
    break;
  }
  // Searched after the duplicate check, since clearing the temporary entry can free a slot and
  // lower the count.
  u16 slot = 0;
  while (slot < wBreakPointNum_g && Used(pBreakPoints_g[slot])) ++slot;
  if (slot == kLzsBreakPoints) return kLzsMaxBreakpointsError;
  if (slot == wBreakPointNum_g) ++wBreakPointNum_g;
  tIpBreakPoint& bp = pBreakPoints_g[slot];
  bp = {};
  bp.BreakPoint = req;
  bp.BreakPoint.wCode = codeNr;
  bp.RegCS = cs;
  bp.RegDS = ds;
  // Also ends a sleep: one added breakpoint makes all the entries active again.
  fBreakEnable_g = 255;
  // Comes last because patching reads the code segment and offset from the entry.
  Patch(bp);
  return kLzsSuccess;
}

// The halted task made current: its registers name where it stands. False when none stands.
bool MakeHaltedTaskCurrent() {
  if (haltTask_l == kLzsNoTask || !LzsSegRecord(haltTask_l)) return false;
  LzsSetCurrentTaskSegments(haltTask_l);
  return true;
}

// Gives 0 when the halted position has no record.
u16 HaltedProgram() {
  const tLzsResourceSegmentTables* r = LzsSegRecord(haltTask_l);
  return r ? r->nPgmNum : 0;
}

void GoHook() { LzsBreakPointCtrlGo(true); }
void RemoveAllHook() { LzsBreakPointRemoveAll(); }

u8 RemoveAllCmd(u8, tLzsPSCmd&) { return LzsBreakPointRemoveAll(); }
u8 SleepCmd(u8, tLzsPSCmd&) {
  // The patches stay in the code; BREAK is still executed, but the break event then answers with
  // the saved opcode.
  fBreakEnable_g = 0;
  return kLzsSuccess;
}
u8 AwakeCmd(u8, tLzsPSCmd&) {
  fBreakEnable_g = wBreakPointNum_g ? 255 : 0;
  return kLzsSuccess;
}
u8 GoCmd(u8, tLzsPSCmd&) { return LzsBreakPointCtrlGo(true); }
u8 StepInCmd(u8, tLzsPSCmd&) { return LzsBreakPointCtrlStepIn(); }
u8 StepOutCmd(u8, tLzsPSCmd&) { return LzsBreakPointCtrlStepOut(); }
u8 StepOverCmd(u8, tLzsPSCmd&) { return LzsBreakPointCtrlStepOver(); }

}  // namespace

void LzsBreakPointInstallServices() {
  LzsCsvSetCmdHandler(kLzsCmdBrPtAdd, LzsBreakPointAddCmd);
  LzsCsvSetCmdHandler(kLzsCmdBrPtRemove, LzsBreakPointRemoveCmd);
  LzsCsvSetCmdHandler(kLzsCmdBrPtRemoveAll, RemoveAllCmd);
  LzsCsvSetCmdHandler(kLzsCmdBrPtSleepAll, SleepCmd);
  LzsCsvSetCmdHandler(kLzsCmdBrPtAwakeAll, AwakeCmd);
  LzsCsvSetCmdHandler(kLzsCmdBrPtCtrlGo, GoCmd);
  LzsCsvSetCmdHandler(kLzsCmdBrPtCtrlStepIn, StepInCmd);
  LzsCsvSetCmdHandler(kLzsCmdBrPtCtrlStepOut, StepOutCmd);
  LzsCsvSetCmdHandler(kLzsCmdBrPtCtrlStepOver, StepOverCmd);
  tLzsPlcHooks& h = LzsPlcHooks_g;
  h.initBreakPoints = LzsBreakPointInitialize;
  h.removeAllBreakPoints = RemoveAllHook;
  h.breakPointGo = GoHook;
}

void LzsBreakPointInitialize() {
  for (tIpBreakPoint& bp : pBreakPoints_g) {
    bp = {};
    bp.BreakPoint.wPgmNr = kLzsBreakPointFree;
  }
  wBreakPointNum_g = 0;
  fBreakEnable_g = 0;
  pCurrentBreakPoint_g = nullptr;
  haltTask_l = kLzsNoTask;
  haltedKernel_l = false;
}

// The remembered halt is kept, so a task standing on a breakpoint can still be released by go; it
// then runs the restored byte.
u8 LzsBreakPointRemoveAll() {
  for (u16 i = 0; i < wBreakPointNum_g; ++i)
    if (Used(pBreakPoints_g[i])) Free(pBreakPoints_g[i]);
  wBreakPointNum_g = 0;
  fBreakEnable_g = 0;
  return kLzsSuccess;
}

void LzsBreakPointRemoveOnSegment(tPlcMemPtr cs) {
  for (u16 i = 0; i < wBreakPointNum_g; ++i)
    if (Used(pBreakPoints_g[i]) && pBreakPoints_g[i].RegCS == cs) Free(pBreakPoints_g[i]);
  Shrink();
}

// The record is 1 + 2 + 2 + 4 + 4 + 2 + 2 + 2 = 19 bytes. With less room the entry stays marked as
// notified; only a written report lets its next halt be reported.
u16 LzsBreakPointCallback(u8, u8* buf, u16 room, u8) {
  if (room < kLzsBreakRecordLen) return kLzsDsvNoRoom;
  tIpBreakPoint* bp = pCurrentBreakPoint_g;
  if (!bp || !Used(*bp)) return 0;  // removed before its report went out
  const tIpBreakPointEntry& e = bp->BreakPoint;
  buf[0] = kLzsBreakPointReached;
  LeSet16(buf + 1, e.wID);
  LeSet16(buf + 3, e.wIPOffset);
  LeSet32(buf + 5, bp->dwCount);
  LeSet32(buf + 9, bp->dwTime);
  LeSet16(buf + 13, e.wPgmNr);
  LeSet16(buf + 15, e.wInst);
  LeSet16(buf + 17, e.Type);
  bp->fTuiNotified = 0;
  return kLzsBreakRecordLen;
}

u8 LzsBreakPointAddCmd(u8, tLzsPSCmd& cmd) {
  if (cmd.m_wParamSize < kAddLen) return kLzsParamValueError;
  const u8* p = cmd.m_pParamLst;
  // Five u16 values make the 10 bytes required above; the code number is passed as 0 because Add
  // reads it from the instance's data segment.
  return Add({LeGet16(p), LeGet16(p + 2), LeGet16(p + 4), LeGet16(p + 6), LeGet16(p + 8), 0});
}

u8 LzsBreakPointRemoveCmd(u8, tLzsPSCmd& cmd) {
  if (cmd.m_wParamSize < 2) return kLzsParamValueError;
  tIpBreakPoint* bp = FindId(LeGet16(cmd.m_pParamLst));
  if (!bp) return kLzsBreakpointNotFoundError;
  Free(*bp);
  Shrink();
  return kLzsSuccess;
}

u8 LzsBreakPointCtrlGo(bool deleteTemp) {
  if (deleteTemp) ClearTemp();
  if (MakeHaltedTaskCurrent()) {
    // The task stands on the break byte itself, so without this one-time pass it would halt again
    // at the same place. If the entry was removed meanwhile, none is found and none is needed.
    if (tIpBreakPoint* bp = FindAt(nPgmNum_g, RegCS, u16(RegIP), RegDS)) bp->fGo = 255;
    haltTask_l = kLzsNoTask;
  }
  // Only what a breakpoint stopped goes on: a controller stopped since stays stopped.
  if (haltedKernel_l && LzsCheckIpState(kIpExecBrkCmd) && !LzsCheckIpState(kIpStopNow)) {
    haltedKernel_l = false;
    LzsCtlSetRun(true);
  }
  LzsSysUpdateMode();
  return kLzsSuccess;
}

u8 LzsBreakPointCtrlStepIn() {
  ClearTemp();
  fSingleStep_g = 255;
  // Read before go, which forgets the halted task.
  wSingleStepPrg_g = HaltedProgram();
  return LzsBreakPointCtrlGo(false);
}

u8 LzsBreakPointCtrlStepOver() {
  if (!pCurrentBreakPoint_g) return kLzsNoBreakpointError;
  // A copy, because the current entry may be the temporary one, and ClearTemp would wipe its saved
  // opcode before the comparison below.
  const tIpBreakPoint cur = *pCurrentBreakPoint_g;
  ClearTemp();
  for (u8 op : kCallOpcodes) {
    if (cur.bOriginalCode != op) continue;
    u16 pgm = cur.BreakPoint.wPgmNr ? cur.BreakPoint.wPgmNr : HaltedProgram();
    // A 3-byte call at offset 20 gets the temporary breakpoint at 23, where execution continues
    // after the call returns. Go must then keep temporary entries, hence false.
    LzsBreakPointSetTemp(pgm, cur.BreakPoint.wInst, u16(cur.BreakPoint.wIPOffset + kCallLen));
    fSingleStep_g = 0;
    return LzsBreakPointCtrlGo(false);
  }
  // An opcode that is not a call enters no other code, so stepping in does the same.
  return LzsBreakPointCtrlStepIn();
}

u8 LzsBreakPointCtrlStepOut() {
  ClearTemp();
  // The halted task is made current first, because the other conditions look at the current task.
  // In the main instance, or with an empty instance stack, there is no caller to return to and the
  // step becomes a step in.
  if (!MakeHaltedTaskCurrent() || !pIpTaskData_g || pIpTaskData_g->m_CurrInst == pIpTaskData_g->m_MainInst ||
      !UsedIStackEntrys)
    return LzsBreakPointCtrlStepIn();
  tPlchInst parent;
  u16 offset;
  u32 ns;
  LzsMemGetParentInst(&parent, &offset, &ns);
  LzsBreakPointSetTemp(nPgmNum_g, parent, offset);
  fSingleStep_g = 0;
  return LzsBreakPointCtrlGo(false);
}

void LzsBreakPointSetTemp(u16 program, u16 inst, u16 offset) {
  LzsTempBreakPoint_g = {true, program, inst, offset};
  // Type 0x202 combines 0x200, any instance, with 2, halt the kernel. The position above is
  // recorded even if Add plants nothing.
  Add({program, inst, offset, kLzsBreakTempType, kLzsBreakTempId, 0});
}

tIpBreakAnswer LzsBreakPointOnBreakEvent() {
  // RegIP is already behind the one-byte BREAK: a patch at offset 30 is met with RegIP 31.
  u16 off = u16(RegIP - 1);
  bool patched = false;
  tIpBreakPoint* found = FindAt(nPgmNum_g, RegCS, off, RegDS, &patched);
  if (!found) {
    if (!patched) return {true, 0};  // a BREAK byte of the program itself: the task halts behind it
    // Another program's breakpoint: this program runs the code as it was.
    for (u16 i = 0; i < wBreakPointNum_g; ++i)
      if (Used(pBreakPoints_g[i]) && At(pBreakPoints_g[i], RegCS, off)) return {false, pBreakPoints_g[i].bOriginalCode};
  }
  // Not null here: when an address is patched without a matching entry, the loop above finds the
  // entry that patches it and returns.
  tIpBreakPoint& bp = *found;
  const tIpBreakAnswer pass{false, bp.bOriginalCode};
  // Sleeping breakpoints and those bound to another instance are passed without counting.
  if (!fBreakEnable_g || (!AnyInstance(bp) && bp.RegDS != RegDS)) return pass;
  u8 kind = u8(bp.BreakPoint.Type);
  if (kind == kIpBreakCount) {
    Store(bp);
    return pass;
  }
  if (kind != kIpBreakHaltTask && kind != kIpBreakHaltKernel) return pass;
  if (bp.fGo) {
    // Passed once; the kernel that this breakpoint would stop goes on running.
    bp.fGo = 0;
    bp.fTuiNotified = 0;
    return pass;
  }
  // Remembered only if the kernel was running, so that go does not start a controller that this
  // breakpoint did not stop.
  if (kind == kIpBreakHaltKernel && LzsSysGetStatus(kLzsSysRun)) {
    haltedKernel_l = true;
    LzsCtlSetRun(false);
    LzsSysUpdateMode();
  }
  // While a report is still pending, a further halt at this entry stops the task but adds neither
  // a report nor a count.
  if (!bp.fTuiNotified) {
    LzsDsvSignalEvent(0, LzsBreakPointCallback, bLzsIpEventHandle_g);
    pCurrentBreakPoint_g = &bp;
    bp.fTuiNotified = 255;
    LzsEnvBreakPointReached(bp.BreakPoint.wID);
    Store(bp);
    wLastBreakPointPrg_g = bp.BreakPoint.wPgmNr ? bp.BreakPoint.wPgmNr : nPgmNum_g;
  }
  // Holds one task: a later halt of another task replaces it, and go and the steps act on the
  // latest.
  haltTask_l = LzsGetProgramIndex(nPgmNum_g);
  RegIP = off;  // the task stands on the break byte and meets it again when it goes on
  return {true, 0};
}
