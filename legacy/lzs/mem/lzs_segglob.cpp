// The resource's globals segment: program 0's first data segment, remembered when program 0's
// download (or restore) ends, shared with the other programs at its own number, and freed once,
// with the resource. The direct-globals segment is handled alike; nothing sets it.
#include "lzs/mem/lzs_segtab.h"

#include "oem/lzs_env_mem.h"

namespace {

// Stores `seg` at `nr` of `task`'s table only into a free slot inside the table: a number from
// another program's table never writes outside this one or over this program's own segment.
void LinkInto(u16 task, tPlcMemPtr seg, u16 nr) {
  tLzsResourceSegmentTables* rec = LzsSegRecord(task);
  tLzsSegTabEntry* tab = rec ? LzsSegTabOf(*rec) : nullptr;
  if (!seg || !tab || nr >= rec->cSegTabEntrys || tab[nr].m_pPrimarySeg) return;
  tab[nr].m_pPrimarySeg = seg;
}

}  // namespace

bool LzsSegIsResourceGlobal(tPlcMemPtr seg) {
  const tLzsResourceGlobData& g = ResourceGlobalData_g;
  return seg && (seg == g.m_pGlobalsSeg || seg == g.m_pDirectGlobalsSeg);
}

void LzsSegFreeResourceGlobals() {
  tLzsResourceGlobData& g = ResourceGlobalData_g;
  LzsEnvMemFree(g.m_pGlobalsSeg);
  if (g.m_pDirectGlobalsSeg != g.m_pGlobalsSeg) LzsEnvMemFree(g.m_pDirectGlobalsSeg);
  LzsSegSaveResourceGlobals();
}

void LzsSegSaveResourceGlobals() {
  tLzsResourceGlobData& g = ResourceGlobalData_g;
  g.m_pGlobalsSeg = g.m_pDirectGlobalsSeg = 0;
  g.m_wGlobalSegNum = g.m_wDirectGlobalSegNum = 0;
}

void LzsDwlKeepGlobalsSeg() {
  u16 nr = LzsSegGetSegNum(kPlcSegData);
  ResourceGlobalData_g.m_wGlobalSegNum = nr;
  ResourceGlobalData_g.m_pGlobalsSeg = nr != kLzsNotFound ? LzsSegReadSegAddr(nr, 0) : 0;
}

void LzsDwlLinkResourceGlobals(u16 task) {
  const tLzsResourceGlobData& g = ResourceGlobalData_g;
  LinkInto(task, g.m_pGlobalsSeg, g.m_wGlobalSegNum);
  LinkInto(task, g.m_pDirectGlobalsSeg, g.m_wDirectGlobalSegNum);
}
