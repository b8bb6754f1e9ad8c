// The end of a program's download: online linking (data segments made from linker tables and init
// segments), the hardware configuration and the secondary links of the current table.
#include <cstring>

#include "lzs/ip/lzs_ncc.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dwl.h"
#include "lzs/online/lzs_dwl_chg.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_mem.h"

namespace {

constexpr u8 kDataHeaderSize = 8;
constexpr u32 kLinkerCountOffset = 6;
constexpr u32 kInitSegMin = kInitSectionsOffset + sizeof(tSegInitSegSections);

u8 Fail(u8 code) {
  LzsSysSetStatus(kLzsSysError, 1);
  return code;
}

tPlcMemPtr Slot(u16 nr) { return LzsSegReadSegAddr(nr, 0); }

u16 SecondaryOf(tPlcMemPtr seg) { return LeGet16(LzsPtr(seg) + 4); }

// The secondary number a new data segment gets from its init segment: normally the init segment's
// own; when that names native code, the first segment behind the chain of further native-code
// segments (type 40). 199 for a chain that leaves the table, meets an empty slot or loops.
u8 DataSecondary(tPlcMemPtr init, u16& out) {
  u16 nr = SecondaryOf(init);
  tPlcMemPtr nc = Slot(nr);
  if (!nc || LzsGetSegType(nc) != kPlcSegNativeCode) {
    out = nr;
    return kLzsSuccess;
  }
  u16 cur = SecondaryOf(nc);
  for (u32 steps = 0; steps <= cSegTabEntrys_l; ++steps) {
    tPlcMemPtr seg = Slot(cur);
    if (!seg) return kLzsDwlReadSegAddrError;
    if (LzsGetSegType(seg) != kPlcSegNativeCode2) {
      out = cur;
      return kLzsSuccess;
    }
    cur = SecondaryOf(seg);
  }
  return kLzsDwlReadSegAddrError;
}

// One linker entry at `entry` (its size already checked against the linker table).
u8 Instantiate(const u8* entry, const tSegLinkerTableEntry& e) {
  tPlcMemPtr init = e.m_wIniSegNr < cSegTabEntrys_l ? Slot(e.m_wIniSegNr) : 0;
  if (!init) return kLzsDwlReadSegAddrError;
  if (LzsGetSegType(init) != kPlcSegInit) return kLzsDwlNoLinkerTableError;
  tSegHeader ih;
  LzsMemGetSegHeader(init, ih);
  if (ih.m_SegSize < kInitSegMin) return kLzsDwnldError;
  tSegInitSegSections sec;
  LzsMemGetInitSegSections(init, sec);
  u32 io = sec.m_wInOutSize, rio = sec.m_wRetainInOutSize, sp = sec.m_wSpecialBytesSize;
  u32 oth = sec.m_wOtherBytesSize, roth = sec.m_wRetainOtherBytesSize;
  // The init segment must hold the initial values it announces.
  if (ih.m_HeaderSize + io + rio + oth + roth > ih.m_SegSize) return kLzsDwnldError;
  u32 total = kDataHeaderSize + io + rio + sp + oth + roth;
  if (total > 0xFFFF) return kLzsDwlDSSizeError;
  if (e.m_wDataSegNr >= cSegTabEntrys_l) return kLzsDwnldError;
  u16 secondary = 0;
  if (u8 r = DataSecondary(init, secondary)) return r;

  const u8* values = LzsPtr(init) + ih.m_HeaderSize;
  const u8* special = entry + sizeof(tSegLinkerTableEntry);
  tPlcMemPtr ds = Slot(e.m_wDataSegNr);
  if (ds) {
    // An existing data segment keeps its values; only its special bytes are refreshed.
    if (LzsGetSegHeaderSize(ds) != kDataHeaderSize) return kLzsDwlAlignmentError;
    if (LzsGetSegSegmentSize(ds) != total) return kLzsDwlDSSizeError;
    if (e.m_wEntrySize != sp + sizeof(tSegLinkerTableEntry)) return kLzsGeneralError;
    std::memcpy(LzsPtr(ds) + kDataHeaderSize + io + rio, special, sp);
    LeSet16(LzsPtr(ds) + 4, secondary);
    return kLzsSuccess;
  }
  if (e.m_wEntrySize != sp + sizeof(tSegLinkerTableEntry)) return kLzsGeneralError;
  ds = LzsEnvMemAlloc(total);
  if (!ds) return kLzsNoMem;
  u8* d = LzsPtr(ds);
  std::memset(d, 0, kDataHeaderSize);
  LzsMemSetSegHeader(ds, {u16(total), kPlcSegData, kDataHeaderSize, secondary});
  d += kDataHeaderSize;
  std::memcpy(d, values, io + rio);
  std::memcpy(d + io + rio, special, sp);
  std::memcpy(d + io + rio + sp, values + io + rio, oth + roth);
  return LzsDwlSegmentProcess(e.m_wDataSegNr, ds, kPlcSegData, total);
}

}  // namespace

u8 LzsDwlProgramLastSegmentReceived() {
  u8 r = LzsDwlFinishDownLoad(0);
  if (!r) LzsNccInitHelpSeg();
  // A program that failed leaves the resource unfinished. The last program ends an incremental
  // download: the old segments nobody took over go.
  if (!r && wPgmCount_g == cDwlPgms_l) {
    LzsSegDeleteSavedTables();
    r = LzsDwlFinishResource();
  }
  if (r) {
    LzsSysSetStatus(kLzsSysError, 1);
    LzsSysSetStatus(kLzsSysValidResource, 0);
  }
  LzsSysUpdateMode();
  return r;
}

u8 LzsDwlFinishDownLoad(u8 fRestoreSystem) {
  u8 r = fRestoreSystem == 255 ? u8(kLzsSuccess) : LzsDwlHandleOnlineLinking();
  if (r) return Fail(r);

  u16 hw = LzsSegGetSegNum(kPlcSegHardwareConfig);
  if (nPgmNum_g == 0 || hw != kLzsNotFound) {
    ResourceGlobalData_g.m_wHardwareConfigSegNum = hw;
    ResourceGlobalData_g.m_pHardwareConfigSeg = hw != kLzsNotFound ? Slot(hw) : 0;
  }
  if (nPgmNum_g == 0) LzsDwlKeepGlobalsSeg();

  for (u16 j = 0; j < cSegTabEntrys_l; ++j) {
    tPlcMemPtr seg = pSegTab_l[j].m_pPrimarySeg;
    if (!seg || LzsGetSegType(seg) > kPlcSegSource2) continue;
    u16 nr = SecondaryOf(seg);
    if (!nr) continue;
    if (nr >= cSegTabEntrys_l) return Fail(kLzsDwnldError);
    pSegTab_l[j].m_pSecundarySeg = pSegTab_l[nr].m_pPrimarySeg;
  }
  return kLzsSuccess;
}

u8 LzsDwlHandleOnlineLinking() {
  u16 nr = LzsSegGetSegNum(kPlcSegInstanceTable);
  if (nr == kLzsNotFound) return kLzsSuccess;
  // Each table of the chain is visited once; a chain longer than the table has looped.
  for (u32 steps = 0; steps < cSegTabEntrys_l; ++steps) {
    tPlcMemPtr lt = Slot(nr);
    if (u8 r = LzsInstantiateDataSegments(lt)) return r;
    nr = SecondaryOf(lt);
    if (!nr) return kLzsSuccess;
  }
  return kLzsDwlNoLinkerTableError;
}

u8 LzsInstantiateDataSegments(tPlcMemPtr lt) {
  if (!lt || LzsGetSegType(lt) != kPlcSegInstanceTable) return kLzsDwlNoLinkerTableError;
  tSegHeader h;
  LzsMemGetSegHeader(lt, h);
  if (h.m_SegSize < kLinkerCountOffset + 2) return kLzsDwlNoLinkerTableError;
  const u8* p = LzsPtr(lt);
  u16 count = LeGet16(p + kLinkerCountOffset);
  u32 pos = h.m_HeaderSize;
  for (u16 k = 0; k < count; ++k) {
    if (pos + sizeof(tSegLinkerTableEntry) > h.m_SegSize) return kLzsDwnldError;
    tSegLinkerTableEntry e;
    LzsMemGetLinkerTableEntry(p + pos, e);
    if (e.m_wEntrySize < sizeof(tSegLinkerTableEntry) || pos + e.m_wEntrySize > h.m_SegSize) return kLzsDwnldError;
    if (u8 r = Instantiate(p + pos, e)) return r;
    pos += e.m_wEntrySize;
  }
  return kLzsSuccess;
}
