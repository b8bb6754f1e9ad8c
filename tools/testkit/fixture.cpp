/*
 * Lays segments out in the kernel arena, enters them in a table the object owns and runs the
 * task's init step through IpCycle. Code has to be placed before the instances that use it, and
 * the stacks before Init. The arena, the current table and the interpreter's flags are kernel
 * globals, so constructing a second fixture resets them for the first one too.
 */
#include "tools/testkit/fixture.h"

#include <cstring>
#include <stdexcept>

#include "lzs/online/lzs_brkpt.h"
#include "lzs/online/lzs_dsv.h"
#include "lzs/ip/lzs_exec.h"
#include "lzs/ip/lzs_pflow.h"
#include "oem/lzs_env_mem.h"
#include "tools/testkit/il_asm.h"

// With the default maxSeg of 15 the table has 20 entries: 0 to 15 for the program, 16 to 19 for
// the stacks and accumulators.
Fixture::Fixture(u16 maxSegNr) : maxSeg(maxSegNr), table(maxSegNr + 5u) {
  LzsEnvMemInitialize();
  LzsDsvInitDataServer();
  bLzsDumpEventHandle_g = LzsDsvGetEventHandle();
  for (u8 t = 0; t < kLzsFBTables; ++t) LzsIecSetFBTable(t, nullptr, 0);
  IpPflowStop();
  fPflowAllowUCode_g = 255;
  fSingleStep_g = 0;
  wSingleStepPrg_g = 0;
  LzsTempBreakPoint_g = {};
  IpSetCycleWatchdog(kIpCycleWatchdogMs, nullptr);
  IpSetStepwise(false);
  Status_g.store(0);
  Error_g = 0;
  RegRef_g = {0, 0};
  RegAE_g.q = RegAEs_g.q = 0;
  std::memset(DumpBuffer_g, 0, sizeof DumpBuffer_g);
  pSegTab_l = table.data();
  cSegTabEntrys_l = u16(table.size());
}

tPlcMemPtr Fixture::Alloc(u32 bytes) {
  tPlcMemPtr a = LzsEnvMemAlloc(bytes);
  if (!a) throw std::runtime_error("fixture: arena full");
  std::memset(LzsPtr(a), 0, bytes);
  return a;
}

// `size` includes the header and has to fit the header's 16-bit size field; table.at throws for a
// slot beyond the table.
tPlcMemPtr Fixture::Segment(u16 slot, u8 type, u32 size, u8 headerSize, u16 secondary) {
  if (size > 0xFFFF || size < headerSize) throw std::runtime_error("fixture: bad segment size");
  tPlcMemPtr seg = Alloc(size);
  LzsMemSetSegHeader(seg, {u16(size), type, headerSize, secondary});
  table.at(slot).m_pPrimarySeg = seg;
  return seg;
}

tPlcMemPtr Fixture::Code(u16 slot, const std::vector<u8>& code, u8 headerSize, u16 initSlot) {
  tPlcMemPtr seg = Segment(slot, kPlcSegCode, headerSize + u32(code.size()), headerSize, initSlot);
  if (!code.empty()) std::memcpy(LzsPtr(seg) + headerSize, code.data(), code.size());
  return seg;
}

tPlcMemPtr Fixture::Code(u16 slot, std::string_view il, u8 headerSize, u16 initSlot) {
  return Code(slot, IlAssemble(il, headerSize).bytes, headerSize, initSlot);
}

tPlcMemPtr Fixture::Instance(u16 handle, u16 codeSlot, u32 dataSize, u8 headerSize) {
  tPlcMemPtr data = Segment(handle, kPlcSegData, dataSize, headerSize);
  // The pointer is copied now, so code placed in codeSlot later does not reach this instance.
  table.at(handle).m_pSecundarySeg = table.at(codeSlot).m_pPrimarySeg;
  return data;
}

void Fixture::TaskStacks(const Stacks& s) {
  u16 is = u16(maxSeg + 1), ae = u16(maxSeg + 2);
  Segment(is, kPlcSegInstStack, 8u + 12u * s.instEntries);
  Segment(ae, kPlcSegAEStack, 8u + s.aeBytes);
  // The type stack has no slot of its own, hence Alloc instead of Segment; 16 tags give 26 bytes.
  tPlcMemPtr ts = Alloc(10u + s.tags);
  LzsMemSetSegHeader(ts, {u16(10u + s.tags), kPlcSegAETypeStck, 8, 0});
  table[ae].m_pSecundarySeg = ts;
  Segment(u16(maxSeg + 3), kPlcSegExtAE, 8u + s.extAeBytes);
  Segment(u16(maxSeg + 4), kPlcSegExtAEs, 8u + s.extAeBytes);
  task.m_SegInstStack = is;
  task.m_SegAEStack = ae;
  task.m_SegExtAE = u16(maxSeg + 3);
  task.m_SegExtAEs = u16(maxSeg + 4);
}

u8 Fixture::Init(u16 pgm, u16 mainInst) {
  // The kernel holds a raw pointer into the vector, which a copy of the fixture or a resized table
  // would leave stale.
  pSegTab_l = table.data();
  cSegTabEntrys_l = u16(table.size());
  nPgmNum_g = pgm;
  task.m_PgmNr = pgm;
  task.m_MainInst = mainInst;
  return IpCycle(&task, kIpInitTask);
}

std::vector<u8> Fixture::Events() {
  std::vector<u8> buf(4096);
  buf.resize(LzsDsvExecEventHdlr(0, buf.data(), u16(buf.size()), 0));
  return buf;
}

u8* Fixture::Data(u16 handle) const { return LzsPtr(table.at(handle).m_pPrimarySeg); }

StdFixture::StdFixture(std::string_view mainIl, const Stacks& s, std::string_view otherIl) {
  Code(1, mainIl);
  Code(2, otherIl);
  Instance(4, 1);
  Instance(5, 2);
  Instance(7, 2);
  TaskStacks(s);
  Init(1, 4);
}
