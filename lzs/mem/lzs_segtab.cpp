/*
 * Creates, searches and frees the segment tables of the programs. pSegmentTables_l holds one
 * record per program with the address and entry count of its table, while pSegTab_l and
 * cSegTabEntrys_l name the current table. Lookups by program number turn it into a record index,
 * then check the slot against that record's count. Deletion has to tell a program's own segments
 * from those it shares with program 0, so program 0's table must outlive the others.
 */
#include "lzs/mem/lzs_segtab.h"

#include <cstring>

#include "lzs/sched/lzs_sys.h"
#include "lzs/sched/lzs_tdt.h"
#include "oem/lzs_env_mem.h"

tLzsResourceSegmentTables* pSegmentTables_l = nullptr;
u16 wPgm0TaskIndex_g = 0;
u16 nLastSegPgm0_g = 0;
u16 nLastSegPgm0Linked_g = 0;
tLzsResourceGlobData ResourceGlobalData_g{};

namespace {

// Raises the system error status and hands the code back, so that a failing check can report and
// return in one statement.
u8 Refuse(u8 code) {
  LzsSysSetStatus(kLzsSysError, 1);
  return code;
}

// Type from a segment's header; 255 for no segment.
u8 TypeOf(tPlcMemPtr seg) { return seg && LzsSpaceContains(seg, kSegHeaderLen) ? LzsGetSegType(seg) : u8(kPlcSegUndef); }

// Table and entry count of program `pgm` in an array of `count` records (the current TDT resolves
// the number); null when the program or its table is missing.
tLzsSegTabEntry* TableOf(const tLzsResourceSegmentTables* tabs, u16 count, tPlcPgmNr pgm, u16& entries) {
  u16 i = LzsGetProgramIndex(pgm);
  if (!tabs || i >= count) return nullptr;
  // The count may be set even when the result is null, for example for a record with a count but
  // no table address. Callers must test the pointer, not the count.
  entries = tabs[i].cSegTabEntrys;
  return LzsSegTabOf(tabs[i]);
}

tLzsSegTabEntry* TableOfPrg(tPlcPgmNr pgm, u16& entries) {
  return TableOf(pSegmentTables_l, LzsTdtProgCount(), pgm, entries);
}

u16 FindType(const tLzsSegTabEntry* tab, u16 entries, u8 type) {
  for (u16 i = 0; tab && i < entries; ++i)
    if (tab[i].m_pPrimarySeg && TypeOf(tab[i].m_pPrimarySeg) == type) return i;
  return kLzsNotFound;
}

// Program 0's record in an array: the one that holds a table under program number 0.
u16 Pgm0Index(const tLzsResourceSegmentTables* tabs, u16 count) {
  // Goes by the numbers in the records themselves, not by the TDT. The table test keeps an empty
  // record whose number reads 0 from passing for program 0.
  for (u16 i = 0; tabs && i < count; ++i)
    if (tabs[i].nPgmNum == 0 && LzsSegTabOf(tabs[i])) return i;
  return kLzsNotFound;
}

tPlcMemPtr IOMap(tPlcSegNr slot) {
  u16 entries = 0;
  tLzsSegTabEntry* tab = TableOfPrg(0, entries);
  return tab && slot < entries ? tab[slot].m_pPrimarySeg : 0;
}

}  // namespace

tLzsResourceSegmentTables* LzsSegRecord(u16 index) {
  // The bound is the TDT's program count, so the array must have at least that many records.
  return index < LzsTdtProgCount() ? &pSegmentTables_l[index] : nullptr;
}

tLzsSegTabEntry* LzsSegTabOf(const tLzsResourceSegmentTables& rec) {
  return rec.pSegTable && rec.cSegTabEntrys ? reinterpret_cast<tLzsSegTabEntry*>(LzsPtr(rec.pSegTable)) : nullptr;
}

void LzsSegInitSegTab() {
  // Only forgets the current table; its memory is not freed here.
  pSegTab_l = nullptr;
  cSegTabEntrys_l = 0;
  LzsSysSetStatus(kLzsSysSegTabs | kLzsSysValidResource, 0);
  ResourceGlobalData_g = {};
}

u8 LzsSegCreateSegTab(u16 count) {
  if (count == 0 || count > kLzsMaxSegTabEntrys) return Refuse(kLzsDwnldError);
  u32 bytes = u32(sizeof(tLzsSegTabEntry)) * count;
  tPlcMemPtr tab = LzsEnvMemAlloc(bytes);
  if (!tab) return Refuse(kLzsNoMem);
  // Zeroed slots read as "no segment" in lookups and are skipped on deletion, so a partly filled
  // table can be deleted too.
  std::memset(LzsPtr(tab), 0, bytes);
  // The new table becomes current but is not entered in any program's record here, and the table
  // that was current before is not freed.
  pSegTab_l = reinterpret_cast<tLzsSegTabEntry*>(LzsPtr(tab));
  cSegTabEntrys_l = count;
  LzsSysSetStatus(kLzsSysSegTabs, 1);
  return kLzsSuccess;
}

bool LzsSegCheckSegNumInPrg(tPlcSegNr nr, tPlcPgmNr pgm) {
  u16 entries = 0;
  return TableOfPrg(pgm, entries) && nr < entries;
}

// `task` is an index into the record array, not a program number, so it is not resolved through
// the TDT.
u8 LzsSegWriteSegAddrPrg(tPlcSegNr nr, u8 kind, tPlcMemPtr seg, u16 task) {
  tLzsResourceSegmentTables* rec = LzsSegRecord(task);
  tLzsSegTabEntry* tab = rec ? LzsSegTabOf(*rec) : nullptr;
  if (!tab || nr >= rec->cSegTabEntrys || kind > 1) return kLzsWriteSegAddrError;
  (kind ? tab[nr].m_pSecundarySeg : tab[nr].m_pPrimarySeg) = seg;
  return kLzsSuccess;
}

u8 LzsSegGetSegType(tPlcSegNr nr) { return TypeOf(LzsSegReadSegAddr(nr, 0)); }

u16 LzsSegGetSegNum(u8 type) { return FindType(pSegTab_l, cSegTabEntrys_l, type); }

u16 LzsSegGetSegFromPrgAndType(tPlcPgmNr pgm, u8 type) {
  u16 entries = 0;
  tLzsSegTabEntry* tab = TableOfPrg(pgm, entries);
  return FindType(tab, entries, type);
}

tPlcMemPtr LzsSegGetSegFromPrgAndNum(tPlcPgmNr pgm, tPlcSegNr nr) {
  return LzsSegGetSegFromTable(pSegmentTables_l, LzsTdtProgCount(), pgm, nr);
}

tPlcMemPtr LzsSegGetSegFromTable(const tLzsResourceSegmentTables* tabs, u16 count, tPlcPgmNr pgm, tPlcSegNr nr) {
  u16 entries = 0;
  tLzsSegTabEntry* tab = TableOf(tabs, count, pgm, entries);
  return tab && nr < entries ? tab[nr].m_pPrimarySeg : 0;
}

u16 LzsSegDeleteSegFromTable(tLzsResourceSegmentTables* tabs, u16 count, tPlcPgmNr pgm, tPlcSegNr nr) {
  u16 entries = 0;
  tLzsSegTabEntry* tab = TableOf(tabs, count, pgm, entries);
  if (!tab || nr >= entries) return kLzsNotFound;
  // Only the primary pointer is cleared. The segment's memory is not freed and the secondary
  // pointer stays.
  tab[nr].m_pPrimarySeg = 0;
  return LzsGetProgramIndex(pgm);
}

tPlcMemPtr LzsSegGetIOMap1() { return IOMap(11); }
tPlcMemPtr LzsSegGetIOMap2() { return IOMap(12); }

void LzsSegDeleteSpecSegTable(tLzsResourceSegmentTables* tabs, u16 count, u16 index) {
  if (!tabs || index >= count) return;
  tLzsResourceSegmentTables& rec = tabs[index];
  tLzsSegTabEntry* tab = LzsSegTabOf(rec);
  u16 entries = rec.cSegTabEntrys;
  if (tab) {
    // Program 0's table, when this is another program's: its globals stand in both.
    u16 p0 = Pgm0Index(tabs, count);
    const tLzsSegTabEntry* glob = p0 != index && p0 != kLzsNotFound ? LzsSegTabOf(tabs[p0]) : nullptr;
    u16 globEntries = glob ? tabs[p0].cSegTabEntrys : 0;

    // The AE type stack hangs as secondary of the kernel's AE stack.
    tPlcMemPtr typeStack = 0;
    // Must be found before the loop, which clears the primary pointers and frees the segments
    // whose headers are tested here.
    u16 ae = rec.TaskData.m_SegAEStack;
    if (ae < entries && TypeOf(tab[ae].m_pPrimarySeg) == kPlcSegAEStack &&
        TypeOf(tab[ae].m_pSecundarySeg) == kPlcSegAETypeStck)
      typeStack = tab[ae].m_pSecundarySeg;

    for (u16 j = 0; j < entries; ++j) {
      tPlcMemPtr seg = tab[j].m_pPrimarySeg;
      // The resource's globals segment stays where it is; the resource frees it.
      if (!seg || LzsSegIsResourceGlobal(seg)) continue;
      // Cleared before the test for sharing, so the slot is empty even when the segment stays with
      // program 0.
      tab[j].m_pPrimarySeg = 0;
      // A segment is shared when the same slot of both tables holds the same address. With
      // nLastSegPgm0_g at 20, slot 15 is compared and left to program 0 on a match, while slot 21
      // is freed without comparison. For program 0 itself glob is null, so its globals are freed
      // then.
      if (glob && j <= nLastSegPgm0_g && j < globEntries && glob[j].m_pPrimarySeg == seg) continue;
      // The type is read from the segment's header, so this must come before the free.
      switch (u8 type = TypeOf(seg)) {
        case kPlcSegNcHelp:
          LzsEnvSpecialFree(seg, type);
          break;
        case kPlcSegPI:
        case kPlcSegNI:
          break;  // the resource's
        default:
          LzsEnvMemFree(seg);
      }
    }
    // The loop frees primary segments only, so the type stack needs its own free. The table goes
    // after the loop that still reads its slots.
    LzsEnvMemFree(typeStack);
    LzsEnvMemFree(rec.pSegTable);
    // A table freed while current must not stay current.
    if (pSegTab_l == tab) {
      pSegTab_l = nullptr;
      cSegTabEntrys_l = 0;
    }
  }
  // Done even without a table, so deleting the same record twice does no harm.
  rec.pSegTable = 0;
  rec.cSegTabEntrys = 0;
}

void LzsSegDeleteTableOfSegmentTables(tLzsResourceSegmentTables** tabs) {
  if (!tabs || !*tabs) return;
  // Frees the record array only. The tables it names must be deleted first, as their addresses are
  // lost with it.
  LzsEnvMemFree(LzsAddr(*tabs));
  *tabs = nullptr;
}

void LzsSegDeleteSegTables() {
  if (LzsSysGetStatus(kLzsSysSegTabs)) {
    u16 count = LzsTdtProgCount();
    u16 p0 = Pgm0Index(pSegmentTables_l, count);
    // Program 0 goes last: with its table gone, shared globals would no longer be recognised and
    // each program would free them again. With three records and program 0 at index 1, the order
    // is 0, 2, 1.
    for (u16 i = 0; i < count; ++i)
      if (i != p0 && pSegmentTables_l[i].cSegTabEntrys) LzsSegDeleteSpecSegTable(pSegmentTables_l, count, i);
    if (p0 != kLzsNotFound) LzsSegDeleteSpecSegTable(pSegmentTables_l, count, p0);
  }
  pSegTab_l = nullptr;
  cSegTabEntrys_l = 0;
  LzsSysSetStatus(kLzsSysSegTabs | kLzsSysValidResource, 0);
  LzsSegDeleteTableOfSegmentTables(&pSegmentTables_l);
  LzsSegFreeResourceGlobals();
  // The images were left alone while the tables were deleted, since several tables may name them;
  // they are freed once, from here.
  LzsEnvSpecialFree(ResourceGlobalData_g.m_pProcImage, kPlcSegPI);
  ResourceGlobalData_g.m_pProcImage = 0;
  LzsEnvSpecialFree(ResourceGlobalData_g.m_pNetImage, kPlcSegNI);
  ResourceGlobalData_g.m_pNetImage = 0;
  ResourceGlobalData_g.m_pHardwareConfigSeg = 0;
  ResourceGlobalData_g.m_wHardwareConfigSegNum = 0;
}
