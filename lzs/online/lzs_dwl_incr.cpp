// Incremental download: the saved tables of the old resource and the copy tables that take old
// segments over.
#include <cstring>

#include "lzs/gen_profile.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_dwl.h"
#include "lzs/online/lzs_dwl_chg.h"
#include "oem/lzs_env_mem.h"

tLzsResourceSegmentTables* pSegmentTablesSAVE_l = nullptr;

namespace {

u16 cSaved_l = 0;  // records in the saved array

constexpr u32 kCopyCountOffset = 6;
constexpr u32 kCopyPairsOffset = 8;

// The resource's process or network image.
bool ResourceImage(tPlcMemPtr seg) {
  return seg && (seg == ResourceGlobalData_g.m_pProcImage || seg == ResourceGlobalData_g.m_pNetImage);
}

bool Kept(u8 type) {
  return type == kPlcSegCode || type == kPlcSegData || type == kPlcSegInit || type == kPlcSegNativeCode;
}

// The saved record of program `pgm`, found by its number among the saved records.
tLzsResourceSegmentTables* Saved(u16 pgm) {
  for (u16 i = 0; i < cSaved_l; ++i)
    if (pSegmentTablesSAVE_l[i].nPgmNum == pgm && LzsSegTabOf(pSegmentTablesSAVE_l[i])) return &pSegmentTablesSAVE_l[i];
  return nullptr;
}

tLzsSegTabEntry* Tab(tLzsResourceSegmentTables* r) { return r ? LzsSegTabOf(*r) : nullptr; }

// Deletes the saved table of record `r`. A slot that holds program 0's global of the same slot is
// cleared first: the global goes with program 0's table.
void DeleteSaved(tLzsResourceSegmentTables* r) {
  tLzsSegTabEntry* tab = Tab(r);
  if (!tab) return;
  tLzsResourceSegmentTables* r0 = Saved(0);
  const tLzsSegTabEntry* tab0 = r0 != r ? Tab(r0) : nullptr;
  for (u16 j = 0; tab0 && j < r->cSegTabEntrys && j < r0->cSegTabEntrys; ++j)
    if (tab[j].m_pPrimarySeg && tab[j].m_pPrimarySeg == tab0[j].m_pPrimarySeg) tab[j].m_pPrimarySeg = 0;
  LzsSegDeleteSpecSegTable(pSegmentTablesSAVE_l, cSaved_l, u16(r - pSegmentTablesSAVE_l));
}

}  // namespace

u8 LzsSegSaveSegTables() {
  LzsSegDeleteSavedTables();
  u16 n = LzsTdtProgCount();
  if (!n) return kLzsSuccess;
  tPlcMemPtr recs = LzsEnvMemAlloc(u32(sizeof(tLzsResourceSegmentTables)) * n);
  if (!recs) return kLzsNoMem;
  auto* saved = reinterpret_cast<tLzsResourceSegmentTables*>(LzsPtr(recs));
  std::memcpy(saved, pSegmentTables_l, sizeof(tLzsResourceSegmentTables) * n);
  // Every table first: nothing has moved when one cannot be had.
  bool ok = true;
  for (u16 i = 0; i < n; ++i) {
    tPlcMemPtr tab = 0;
    if (ok && LzsSegTabOf(pSegmentTables_l[i])) {
      u32 bytes = u32(sizeof(tLzsSegTabEntry)) * saved[i].cSegTabEntrys;
      tab = LzsEnvMemAlloc(bytes);
      if (tab)
        std::memset(LzsPtr(tab), 0, bytes);
      else
        ok = false;
    }
    saved[i].pSegTable = tab;
    if (!tab) saved[i].cSegTabEntrys = 0;
  }
  if (!ok) {
    for (u16 i = 0; i < n; ++i) LzsEnvMemFree(saved[i].pSegTable);
    LzsEnvMemFree(recs);
    return kLzsNoMem;
  }
  for (u16 i = 0; i < n; ++i) {
    tLzsSegTabEntry* live = LzsSegTabOf(pSegmentTables_l[i]);
    tLzsSegTabEntry* keep = LzsSegTabOf(saved[i]);
    u16 entries = saved[i].cSegTabEntrys;
    if (kLzsSaveWholeTables && live) {
      // Every segment goes with the saved tables (stacks, help segment and the AE type stack
      // included), so the deletion of the old resource frees only its tables. The process and
      // network image stay the resource's and are not copied.
      for (u16 j = 0; j < entries; ++j) {
        keep[j] = live[j];
        if (ResourceImage(live[j].m_pPrimarySeg)) keep[j].m_pPrimarySeg = 0;
        live[j].m_pPrimarySeg = 0;
      }
      u16 ae = saved[i].TaskData.m_SegAEStack;
      if (ae < entries) live[ae].m_pSecundarySeg = 0;
      continue;
    }
    for (u16 j = 0; live && j < entries; ++j) {
      tPlcMemPtr seg = live[j].m_pPrimarySeg;
      if (!seg || !Kept(LzsGetSegType(seg))) continue;
      keep[j].m_pPrimarySeg = seg;
      live[j].m_pPrimarySeg = 0;
    }
  }
  // The globals segment now belongs to the saved program 0: the deletion of the old resource must
  // not free it while the saved tables (and so the copy tables) still name it.
  if (kLzsSaveWholeTables) LzsSegSaveResourceGlobals();
  pSegmentTablesSAVE_l = saved;
  cSaved_l = n;
  return kLzsSuccess;
}

void LzsSegDeleteSavedTables() {
  if (!pSegmentTablesSAVE_l) return;
  for (u16 i = 0; i < cSaved_l; ++i)
    if (pSegmentTablesSAVE_l[i].nPgmNum != 0) DeleteSaved(&pSegmentTablesSAVE_l[i]);
  DeleteSaved(Saved(0));
  LzsSegDeleteTableOfSegmentTables(&pSegmentTablesSAVE_l);
  cSaved_l = 0;
}

u8 LzsTblCopyOldSegments(const u8* p, u32 len, u16* counter) {
  // Without saved tables the earlier kernel takes nothing over: the program then expects all its
  // segments.
  if (!pSegmentTablesSAVE_l) return kLzsCopyNeedsSavedTables ? u8(kLzsDwlNoSegTabError) : u8(kLzsSuccess);
  u32 pairs = len >= kCopyPairsOffset ? LeGet16(p + kCopyCountOffset) : 0;
  if (len < kCopyPairsOffset || kCopyPairsOffset + 4 * pairs > len) return kLzsDwnldError;
  tLzsResourceSegmentTables* old = Saved(nPgmNum_g);
  tLzsSegTabEntry* oldTab = Tab(old);
  tLzsResourceSegmentTables* old0 = Saved(0);
  const tLzsSegTabEntry* oldTab0 = nPgmNum_g != 0 ? Tab(old0) : nullptr;
  for (u32 k = 0; k < pairs; ++k) {
    u16 nr = LeGet16(p + kCopyPairsOffset + 4 * k), oldNr = LeGet16(p + kCopyPairsOffset + 4 * k + 2);
    tPlcMemPtr seg = oldTab && oldNr < old->cSegTabEntrys ? oldTab[oldNr].m_pPrimarySeg : 0;
    if (!seg || !*counter) return kLzsDwnldError;
    if (nr >= cSegTabEntrys_l) return kLzsWriteSegAddrError;
    // A global of program 0 is taken over by program 0 and linked into the others.
    if (pSegTab_l[nr].m_pPrimarySeg || (oldTab0 && oldNr < old0->cSegTabEntrys && oldTab0[oldNr].m_pPrimarySeg == seg))
      return kLzsDwnldError;
    pSegTab_l[nr].m_pPrimarySeg = seg;
    if (nPgmNum_g == 0)
      for (u16 i = 0; i < cSaved_l; ++i) {
        tLzsSegTabEntry* t = Tab(&pSegmentTablesSAVE_l[i]);
        if (t && &pSegmentTablesSAVE_l[i] != old && oldNr < pSegmentTablesSAVE_l[i].cSegTabEntrys &&
            t[oldNr].m_pPrimarySeg == seg)
          t[oldNr].m_pPrimarySeg = 0;
      }
    oldTab[oldNr].m_pPrimarySeg = 0;
    --*counter;
  }
  return kLzsSuccess;
}

u8 LzsDwlCopyTable(const u8* p, u32 len) {
  if (len < kSegHeaderLen || p[2] != kPlcSegDwlCopyTable) return kLzsDwnldError;
  if (LzsTblCopyOldSegments(p, len, &cDwlSegs_l)) return kLzsDwnldError;
  // The program's old segments that were not taken over go (program 0's globals at the end).
  if (nPgmNum_g != 0) DeleteSaved(Saved(nPgmNum_g));
  return kLzsSuccess;
}
