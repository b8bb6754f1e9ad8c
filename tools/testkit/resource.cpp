/*
 * Writes a whole set of tasks straight into the kernel's arena, tables and globals. ResKernelReset
 * puts those globals and the clocks back to a known start. The Resource constructor then installs
 * the task definition table, gives each task a segment table, lets FillProgram put segments into
 * it, and finally has the kernel initialise the tasks. The kernel reads time through TestClock and
 * TestMonotonic, so for it time moves only through ResClockAdvance or a reset. All of this state
 * is global: building a second Resource replaces the first one's tables.
 */
#include "tools/testkit/resource.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>

#include "lzs/ip/lzs_ip.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/sched/lzs_event.h"
#include "lzs/sched/lzs_plc.h"
#include "lzs/sched/lzs_sys.h"
#include "lzs/v24/lzs_net.h"
#include "oem/lzs_env_mem.h"
#include "oem/lzs_env_state.h"
#include "oem/lzs_env_tick.h"
#include "oem/v24/vexa_ring.h"
#include "tools/testkit/il_asm.h"

namespace {

tLzsEnvWallClock clock_l{0, 0};
u32 monotonic_l = 0;

bool TestClock(tLzsEnvWallClock& now) {
  now = clock_l;
  return true;
}
u32 TestMonotonic() { return monotonic_l; }

[[noreturn]] void Fail(const char* what) { throw std::runtime_error(std::string("resource: ") + what); }

// `size` includes the header, so the largest payload behind an 8-byte header is 65527 bytes. The
// segment is zeroed first because callers fill in only some fields and count on the rest being
// zero.
tPlcMemPtr NewSegment(u32 size, u8 type, u8 headerSize = 8, u16 secondary = 0) {
  if (size > 0xFFFF || size < headerSize) Fail("segment size");
  tPlcMemPtr s = LzsEnvMemAlloc(size);
  if (!s) Fail("arena full");
  std::memset(LzsPtr(s), 0, size);
  LzsMemSetSegHeader(s, {u16(size), type, headerSize, secondary});
  return s;
}

// `kind` 0 sets the slot's primary segment, 1 its secondary one.
void Put(u16 task, u16 slot, tPlcMemPtr seg, u8 kind = 0) {
  if (LzsSegWriteSegAddrPrg(slot, kind, seg, task) != 0) Fail("slot refused");
}

// The code of `il`, assembled once per text: a fuzz target builds the same resource for every
// input, and assembling costs more than the rest of the build.
const std::vector<u8>& Assembled(const std::string& il) {
  // The lock covers only the lookup and the insertion. The returned reference stays good after it
  // is released, because map nodes do not move and nothing is ever erased.
  static std::mutex lock;
  static std::map<std::string, std::vector<u8>, std::less<>> done;
  std::lock_guard<std::mutex> lk(lock);
  auto it = done.find(il);
  // The 8 is the header size that CodeSegment puts before the code; the two must stay equal. If
  // assembling throws, nothing is stored.
  if (it == done.end()) it = done.emplace(il, IlAssemble(il, 8).bytes).first;
  return it->second;
}

tPlcMemPtr CodeSegment(const std::string& il) {
  const std::vector<u8>& code = Assembled(il);
  tPlcMemPtr cs = NewSegment(8 + u32(code.size()), kPlcSegCode, 8, 2);
  std::memcpy(LzsPtr(cs) + 8, code.data(), code.size());
  return cs;
}

void FillProgram(u16 task, const ResTask& t) {
  tPlcMemPtr cs = CodeSegment(t.il);
  Put(task, 1, cs);

  // Init segment: sections in/out, retained in/out, special, other, retained other.
  u32 inOut = u32(t.initInOut.size()), retain = u32(t.initRetain.size());
  // With 4 in/out and 2 retained bytes the segment has 22 bytes: in/out at 16 to 19, retained at
  // 20 and 21. The sizes of the other three sections stay zero.
  tPlcMemPtr init = NewSegment(16 + inOut + retain, kPlcSegInit, 16);
  u8* p = LzsPtr(init);
  LeSet16(p + 6, u16(inOut));
  LeSet16(p + 8, u16(retain));
  if (inOut) std::memcpy(p + 16, t.initInOut.data(), inOut);
  if (retain) std::memcpy(p + 16 + inOut, t.initRetain.data(), retain);
  Put(task, 2, init);

  Put(task, kResMainInst, NewSegment(8u + t.dataSize, kPlcSegData, 8, 1));
  // The instance's secondary is the very segment in slot 1, not a copy, and the data header names
  // that slot as well.
  Put(task, kResMainInst, cs, 1);
  if (!t.childIl.empty()) {
    tPlcMemPtr child = CodeSegment(t.childIl);
    Put(task, 5, child);
    Put(task, kResChildInst, NewSegment(8u + t.dataSize, kPlcSegData, 8, 5));
    Put(task, kResChildInst, child, 1);
  }

  // The stacks lie above kResMaxSeg, in slots that Resource::Data refuses.
  Put(task, kResMaxSeg + 1, NewSegment(8 + 12 * 8, kPlcSegInstStack));
  Put(task, kResMaxSeg + 2, NewSegment(8 + 64, kPlcSegAEStack));
  Put(task, kResMaxSeg + 2, NewSegment(10 + 16, kPlcSegAETypeStck), 1);
  Put(task, kResMaxSeg + 3, NewSegment(8 + 64, kPlcSegExtAE));
  Put(task, kResMaxSeg + 4, NewSegment(8 + 64, kPlcSegExtAEs));
}

}  // namespace

void ResKernelReset() {
  LzsEnvMemInitialize();
  LzsPlcHooks_g = {};
  pLzsEnvStateObserver_g = nullptr;
  Vexa_State.store(0);
  vexa_reset();
  Status_g.store(0);
  Error_g = 0;
  ResClockAt(0);
  monotonic_l = 0;
  LzsEnvSetMonotonicClock(TestMonotonic);
  IpSetCycleWatchdog(kIpCycleWatchdogMs, nullptr);
  NetInitialize(0);
  LzsPlcStart(kLzsInitColdStart);
}

// The wall clock restarts at zero, but the monotonic clock keeps its reading; only ResKernelReset
// takes that back to zero.
void ResClockAt(u32 tick) {
  clock_l = {0, 0};
  LzsEnvSetClock(TestClock);
  // The earlier kernel's tick counts the monotonic clock: it must be the test's as well.
  LzsEnvSetMonotonicClock(TestMonotonic);
  LzsEnvTickReset(tick);
}

// `step` must be above 0, or `ms` never shrinks and the loop does not end. With 120 ms and a step
// of 50 the passes are 50, 50 and 20 ms.
void ResClockAdvance(u32 ms, u32 step) {
  while (ms) {
    u32 now = ms < step ? ms : step;
    // Carries whole seconds: 980000 us plus 50 ms gives 1030000, so one second is added and 30000
    // us remain. A pass of up to 4293967 ms keeps the sum within 32 bits.
    u32 usec = clock_l.usec + now * 1000;
    clock_l.sec += usec / 1000000;
    clock_l.usec = usec % 1000000;
    monotonic_l += now;
    // Called for its effect on the kernel's tick; the value is not needed.
    LzsEnvGetTickCount();
    ms -= now;
  }
}

// A throw on the way leaves the kernel partly built, so call ResKernelReset before the next
// attempt.
Resource::Resource(const std::vector<ResTask>& t) : tasks(t) {
  u16 n = u16(tasks.size());
  u32 size = 8 + kTdtHeaderLen + kTdtEntryLen * n;
  tdt = NewSegment(size, kPlcSegTD);
  u8* tab = LzsPtr(tdt) + 8;
  LeSet16(tab + 72, n);
  for (u16 i = 0; i < n; ++i) {
    auto* e = reinterpret_cast<tPlcTaskDefEntry*>(tab + kTdtHeaderLen + kTdtEntryLen * i);
    // A longer name is cut to the field; a shorter one is followed by the zeros from NewSegment.
    std::memcpy(e->m_szPgmName, tasks[i].name.data(), std::min(tasks[i].name.size(), sizeof e->m_szPgmName));
    LeSet16(e->m_nPrg, tasks[i].pgm);
    LeSet16(e->m_TaskType, tasks[i].type);
    LeSet32(e->m_dTimeSpec, tasks[i].period);
    LeSet16(e->m_MainInst, kResMainInst);
    LeSet16(e->m_MaxSegNr, kResMaxSeg);
    LeSet16(e->m_wPriority, tasks[i].priority);
  }
  {
    std::lock_guard<std::mutex> lk(LzsIpSchedLock());
    if (LzsTdtSetTaskDefSeg(tdt, size) != 0) Fail("task definition table refused");
  }
  for (u16 i = 0; i < n; ++i) {
    const ResTask& t = tasks[i];
    // The kernel leaves the new table in pSegTab_l and cSegTabEntrys_l, which the next round
    // overwrites, so they are copied into this task's record at once. The count covers slots 0 to
    // 11.
    if (LzsSegCreateSegTab(kResMaxSeg + 5) != 0) Fail("segment table refused");
    tLzsResourceSegmentTables& r = *LzsSegRecord(i);
    r.pSegTable = LzsAddr(pSegTab_l);
    r.cSegTabEntrys = cSegTabEntrys_l;
    r.nPgmNum = t.pgm;
    r.TaskData.m_PgmNr = t.pgm;
    r.TaskData.m_MainInst = kResMainInst;
    r.TaskData.m_SegInstStack = kResMaxSeg + 1;
    r.TaskData.m_SegAEStack = kResMaxSeg + 2;
    r.TaskData.m_SegExtAE = kResMaxSeg + 3;
    r.TaskData.m_SegExtAEs = kResMaxSeg + 4;
    r.TaskType = t.type;
    r.dTimeSpec = t.period;
    r.wPriority = t.priority;
    // Program 0 may stand at any index, so the kernel is told which record holds it and which of
    // its slots is the last.
    if (t.pgm == 0) {
      wPgm0TaskIndex_g = i;
      nLastSegPgm0_g = kResMaxSeg;
    } else {
      FillProgram(i, t);
    }
  }
  tPlcMemPtr infos = LzsEnvMemAlloc(u32(sizeof(tTaskInfo)) * n);
  if (n && !infos) Fail("arena full");
  if (n) std::memset(LzsPtr(infos), 0, sizeof(tTaskInfo) * n);
  // Without tasks the pointer is null, which Info reports as an error.
  sTaskInfos_g = n ? reinterpret_cast<tTaskInfo*>(LzsPtr(infos)) : nullptr;
  LzsSysSetStatus(kLzsSysValidResource, 1);
  // The download leaves every task initialised and in its first state.
  if (LzsIpInitTask() != 0) Fail("task initialisation refused");
  LzsIpEventTaskSearch();
}

tLzsResourceSegmentTables& Resource::Rec(u16 task) const {
  tLzsResourceSegmentTables* r = LzsSegRecord(task);
  if (!r) Fail("no such task");
  return *r;
}

// Skips 8 bytes whatever the segment, so for the init segment in slot 2 the result still points
// into its 16-byte header. An empty slot, such as 6 without `childIl`, throws.
u8* Resource::Data(u16 task, u16 inst) const {
  const tLzsSegTabEntry* tab = LzsSegTabOf(Rec(task));
  if (!tab || inst > kResMaxSeg || !tab[inst].m_pPrimarySeg) Fail("no such instance");
  return LzsPtr(tab[inst].m_pPrimarySeg) + 8;
}

// The bound is this object's task count but the array is the kernel's current one, so use it only
// on the Resource built last.
tTaskInfo& Resource::Info(u16 task) const {
  if (!sTaskInfos_g || task >= tasks.size()) Fail("no statistics");
  return sTaskInfos_g[task];
}
