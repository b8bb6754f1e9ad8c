/*
 * Checks a received task definition segment, installs it with one task record per program, and
 * answers lookups in it. LzsTdtSetTaskDefSeg sets the pointers that the lookups read, and
 * LzsTdtDelTaskDefSeg releases them. The version queries also need kLzsSysValidResource, which
 * installing a table does not set.
 */
#include "lzs/sched/lzs_tdt.h"

#include <algorithm>
#include <cstring>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_mem.h"

tPlcMemPtr pTaskDefSeg_g = 0;
// Points into pTaskDefSeg_g, just past its header, so only the segment is ever freed.
tPlcMemPtr pTaskDefTab_g = 0;
tTaskInfo* sTaskInfos_g = nullptr;
u16 wPgmCount_g = 0;

namespace {

u8 Refuse(u8 code) {
  LzsSysSetStatus(kLzsSysError, 1);
  return code;
}

tPlcTaskDefTable* TableAt(tPlcMemPtr tdt) { return reinterpret_cast<tPlcTaskDefTable*>(LzsPtr(tdt)); }

tPlcTaskDefEntry* EntryAt(tPlcMemPtr tdt, u16 i) {
  return reinterpret_cast<tPlcTaskDefEntry*>(LzsPtr(tdt + kTdtHeaderLen + kTdtEntryLen * i));
}

// Copies a name field of at most 32 bytes, zero-padded.
void CopyName(char (&dst)[32], const char (&src)[32]) {
  // A name of all 32 bytes has no terminator: n is then 32 and nothing is padded.
  size_t n = strnlen(src, sizeof src);
  std::memcpy(dst, src, n);
  std::memset(dst + n, 0, sizeof dst - n);
}

}  // namespace

void LzsTdtInitTaskDefTab() {
  pTaskDefSeg_g = pTaskDefTab_g = 0;
  pSegmentTables_l = nullptr;
  LzsSysSetStatus(kLzsSysTdt | kLzsSysValidResource, 0);
}

// All checks come before the allocation, so a refusal leaves the installed pointers untouched and
// the segment unfreed. On success the segment is kept until LzsTdtDelTaskDefSeg frees it.
u8 LzsTdtSetTaskDefSeg(tPlcMemPtr seg, u32 size) {
  if (!seg || size < kSegHeaderLen || !LzsSpaceContains(seg, size)) return Refuse(kLzsDwnldError);
  tSegHeader h;
  LzsMemGetSegHeader(seg, h);
  // The table must lie inside both the bytes received and the segment's own size.
  u32 avail = std::min<u32>(size, h.m_SegSize);
  if (h.m_HeaderSize < kSegHeaderLen || h.m_HeaderSize + kTdtHeaderLen > avail) return Refuse(kLzsDwnldError);
  tPlcMemPtr tab = seg + h.m_HeaderSize;
  u16 progs = LeGet16(TableAt(tab)->m_cProgs);
  if (h.m_HeaderSize + kTdtHeaderLen + kTdtEntryLen * progs > avail) return Refuse(kLzsDwnldError);
  for (u16 i = 0; i < progs; ++i)
    if (LeGet16(EntryAt(tab, i)->m_MaxSegNr) + 5u > kLzsMaxSegTabEntrys) return Refuse(kLzsDwnldError);

  u32 bytes = u32(sizeof(tLzsResourceSegmentTables)) * progs;
  tPlcMemPtr recs = LzsEnvMemAlloc(bytes);
  if (!recs) return Refuse(kLzsNoMem);
  // A zeroed record has nPgmNum 0, which the scheduler skips.
  std::memset(LzsPtr(recs), 0, bytes);
  pTaskDefSeg_g = seg;
  pTaskDefTab_g = tab;
  pSegmentTables_l = reinterpret_cast<tLzsResourceSegmentTables*>(LzsPtr(recs));
  LzsSysSetStatus(kLzsSysTdt, 1);
  wPgmCount_g = 0;
  return kLzsSuccess;
}

tPlcMemPtr LzsTdtGetAddr() { return pTaskDefTab_g; }
tPlcMemPtr LzsTdtSegGetAddr() { return pTaskDefSeg_g; }

void LzsTdtDelTaskDefSeg() {
  LzsSegDeleteSegTables();
  // kLzsSysTdt marks a segment as held, so it is tested before being cleared below; a repeated
  // call does not free the segment again.
  if (LzsSysGetStatus(kLzsSysTdt)) LzsEnvMemFree(pTaskDefSeg_g);
  pTaskDefSeg_g = pTaskDefTab_g = 0;
  LzsSysSetStatus(kLzsSysTdt | kLzsSysValidResource, 0);
  if (sTaskInfos_g) LzsEnvMemFree(LzsAddr(sTaskInfos_g));
  sTaskInfos_g = nullptr;
}

// Needs the records as well as the table, since callers index the records up to this count.
u16 LzsTdtProgCount() { return pTaskDefTab_g && pSegmentTables_l ? LeGet16(TableAt(pTaskDefTab_g)->m_cProgs) : 0; }

tPlcTaskDefTable* LzsTdtTable() { return pTaskDefTab_g ? TableAt(pTaskDefTab_g) : nullptr; }

tPlcTaskDefEntry* LzsTdtEntry(u16 index) {
  if (!pTaskDefTab_g || index >= LeGet16(TableAt(pTaskDefTab_g)->m_cProgs)) return nullptr;
  return EntryAt(pTaskDefTab_g, index);
}

u16 LzsGetProgramIndex(tPlcPgmNr pgm) { return LzsGetProgramIndexFromTable(pgm, pTaskDefTab_g); }

// The table need not be the installed one, so its header is checked before the count is read, and
// its entries before the search. The first of duplicate numbers wins.
u16 LzsGetProgramIndexFromTable(tPlcPgmNr pgm, tPlcMemPtr tdt) {
  if (!tdt || !LzsSpaceContains(tdt, kTdtHeaderLen)) return kLzsNotFound;
  u16 progs = LeGet16(TableAt(tdt)->m_cProgs);
  if (!LzsSpaceContains(tdt, kTdtHeaderLen + kTdtEntryLen * progs)) return kLzsNotFound;
  for (u16 i = 0; i < progs; ++i)
    if (LeGet16(EntryAt(tdt, i)->m_nPrg) == pgm) return i;
  return kLzsNotFound;
}

u8 LzsGetResVersion(tLzsResVersion& out) {
  // Cleared first, so an answer of 0 leaves no old values behind.
  out = {};
  const tPlcTaskDefTable* t = LzsTdtTable();
  if (!LzsSysGetStatus(kLzsSysValidResource) || !t) return 0;
  CopyName(out.m_szPrjName, t->m_szPrjName);
  CopyName(out.m_szResName, t->m_szResName);
  LeSet32(out.m_PlcVer, LeGet32(t->m_PlcVer));
  LeSet32(out.m_dwBuildDate, LeGet32(t->m_dwBuildDate));
  LeSet32(out.m_dwLoadDate, LeGet32(t->m_dwLoadDate));
  return 255;
}

u8 LzsCheckResVersion(const tLzsResVersion& in) {
  const tPlcTaskDefTable* t = LzsTdtTable();
  if (!LzsSysGetStatus(kLzsSysValidResource) || !t) return 0;
  // Only m_PlcVer decides; differing names or dates still match.
  return LeGet32(in.m_PlcVer) == LeGet32(t->m_PlcVer) ? 255 : 0;
}
