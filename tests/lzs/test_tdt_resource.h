// Builds task definition tables and resources in the kernel arena for the table tests. Fields are
// written at their byte offsets in the downloaded table.
#pragma once
#include <cstring>
#include <stdexcept>
#include <vector>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/mem/lzs_seg.h"
#include "lzs/sched/lzs_sys.h"
#include "lzs/sched/lzs_tdt.h"
#include "oem/lzs_env_mem.h"

struct TdtProg {
  u16 nPrg;
  u16 maxSeg = 15;
};

struct TdtImage {
  tPlcMemPtr seg = 0;
  u32 size = 0;
  u8* Table() const { return LzsPtr(seg) + LzsGetSegHeaderSize(seg); }
  u8* Entry(u16 i) const { return Table() + 128 + 106 * i; }
};

// A TDT segment (type 5) with header size `hdr`, `extra` bytes behind the table, the programs'
// numbers at entry offset 32 and highest segment numbers at 76, and m_cProgs at table offset 72.
inline TdtImage MakeTdt(const std::vector<TdtProg>& progs, u8 hdr = 8, u32 extra = 0) {
  TdtImage t;
  t.size = hdr + 128 + 106 * u32(progs.size()) + extra;
  t.seg = LzsEnvMemAlloc(t.size);
  std::memset(LzsPtr(t.seg), 0, t.size);
  LzsMemSetSegHeader(t.seg, {u16(t.size), kPlcSegTD, hdr, 0});
  LeSet16(t.Table() + 72, u16(progs.size()));
  for (u16 i = 0; i < progs.size(); ++i) {
    LeSet16(t.Entry(i) + 32, progs[i].nPrg);
    LeSet16(t.Entry(i) + 76, progs[i].maxSeg);
  }
  return t;
}

// Empty kernel state: a fresh arena, no flags, no tables, no TDT.
inline void ResetKernelTables() {
  LzsEnvMemInitialize();
  wLzsSysFlags_g = 0;
  LzsSegInitSegTab();
  LzsTdtInitTaskDefTab();
  sTaskInfos_g = nullptr;
}

inline u32 ArenaUsed() {
  u32 max, used;
  LzsEnvMemGetInfo(&max, &used);
  return used;
}

// A resource as the download leaves it: the TDT installed and, per program, a table of
// m_MaxSegNr + 5 entries attached to its record, with the AE stack at m_MaxSegNr + 2.
struct TdtResource {
  explicit TdtResource(const std::vector<TdtProg>& p) : progs(p) {
    tdt = MakeTdt(progs);
    if (LzsTdtSetTaskDefSeg(tdt.seg, tdt.size) != 0) throw std::runtime_error("TDT refused");
  }
  void Table(u16 task) {
    const TdtProg& p = progs.at(task);
    if (LzsSegCreateSegTab(u16(p.maxSeg + 5)) != 0) throw std::runtime_error("table refused");
    tLzsResourceSegmentTables& r = *LzsSegRecord(task);
    r.pSegTable = LzsAddr(pSegTab_l);
    r.cSegTabEntrys = cSegTabEntrys_l;
    r.nPgmNum = p.nPrg;
    r.TaskData.m_PgmNr = p.nPrg;
    r.TaskData.m_SegAEStack = u16(p.maxSeg + 2);
    if (p.nPrg == 0) {
      wPgm0TaskIndex_g = task;
      nLastSegPgm0_g = p.maxSeg;
    }
  }
  void AllTables() {
    for (u16 i = 0; i < progs.size(); ++i) Table(i);
  }
  // A segment of `type` from the arena (or the special allocation) as primary of `slot`.
  tPlcMemPtr Seg(u16 task, u16 slot, u8 type, u16 size = 16) {
    tPlcMemPtr s = type == kPlcSegNcHelp || type == kPlcSegNI ? LzsEnvSpecialMalloc(size, type) : LzsEnvMemAlloc(size);
    LzsMemSetSegHeader(s, {size, type, 8, 0});
    Put(task, slot, s);
    return s;
  }
  void Put(u16 task, u16 slot, tPlcMemPtr s, u8 kind = 0) {
    if (LzsSegWriteSegAddrPrg(slot, kind, s, task) != 0) throw std::runtime_error("slot refused");
  }
  tLzsSegTabEntry* Tab(u16 task) { return LzsSegTabOf(*LzsSegRecord(task)); }

  std::vector<TdtProg> progs;
  TdtImage tdt;
};
