/*
 * Converts segment headers, linker-table entries and init-segment sections between little-endian
 * bytes and host structs, and finds segments through tables of address pairs. The converters check
 * nothing, so the caller must pass memory that holds the whole record. The table lookups check
 * each slot number against the entry count and answer 0 when there is no segment.
 */
#include "lzs/mem/lzs_seg.h"

#include "lzs/mem/lzs_byteorder.h"

tLzsSegTabEntry* pSegTab_l = nullptr;
u16 cSegTabEntrys_l = 0;
u16 nPgmNum_g = 0;

void LzsMemSetSegHeader(tPlcMemPtr seg, const tSegHeader& h) {
  auto* r = reinterpret_cast<tSegHeaderRaw*>(LzsPtr(seg));
  LeSet16(r->m_SegSize, h.m_SegSize);
  r->m_SegType = h.m_SegType;
  r->m_HeaderSize = h.m_HeaderSize;
  LeSet16(r->m_SecundarySeg, h.m_SecundarySeg);
}

void LzsMemGetSegHeader(tPlcMemPtr seg, tSegHeader& h) {
  const auto* r = reinterpret_cast<const tSegHeaderRaw*>(LzsPtr(seg));
  h.m_SegSize = LeGet16(r->m_SegSize);
  h.m_SegType = r->m_SegType;
  h.m_HeaderSize = r->m_HeaderSize;
  h.m_SecundarySeg = LeGet16(r->m_SecundarySeg);
}

void LzsMemGetLinkerTableEntry(const u8* e, tSegLinkerTableEntry& out) {
  out.m_wEntrySize = LeGet16(e);
  out.m_wDataSegNr = LeGet16(e + 2);
  out.m_wIniSegNr = LeGet16(e + 4);
}

void LzsMemGetInitSegSections(tPlcMemPtr init, tSegInitSegSections& out) {
  const u8* p = LzsPtr(init) + kInitSectionsOffset;
  out.m_wInOutSize = LeGet16(p);
  out.m_wRetainInOutSize = LeGet16(p + 2);
  out.m_wSpecialBytesSize = LeGet16(p + 4);
  out.m_wOtherBytesSize = LeGet16(p + 6);
  out.m_wRetainOtherBytesSize = LeGet16(p + 8);
}

bool LzsSegCheckSegNum(tPlcSegNr nr) { return nr < cSegTabEntrys_l; }

tPlcMemPtr LzsSegReadSegAddr(tPlcSegNr nr, u8 kind) {
  // An empty slot gives 0 as well, so the caller cannot tell it from a number out of range.
  if (nr >= cSegTabEntrys_l || kind > 1) return 0;
  return kind ? pSegTab_l[nr].m_pSecundarySeg : pSegTab_l[nr].m_pPrimarySeg;
}

u8 LzsSegWriteSegAddr(tPlcSegNr nr, u8 kind, tPlcMemPtr seg) {
  if (nr >= cSegTabEntrys_l || kind > 1) return kLzsWriteSegAddrError;
  (kind ? pSegTab_l[nr].m_pSecundarySeg : pSegTab_l[nr].m_pPrimarySeg) = seg;
  return kLzsSuccess;
}

// Follows the chain data slot -> code segment -> init segment -> native-code segment.
static tPlcMemPtr SegResolve(tPlchInst h, const tLzsSegTabEntry* tab, u16 count, u8 kind) {
  if (!tab || h >= count) return 0;
  switch (kind) {
    case kPlcSegCode:
    case kPlcSegAETypeStck:
      return tab[h].m_pSecundarySeg;
    case kPlcSegInit: {
      tPlcMemPtr code = tab[h].m_pSecundarySeg;
      if (!code) return 0;
      // Bytes 4 and 5 of the code header are m_SecundarySeg, here the slot of the init segment: 05
      // 00 names slot 5. The number comes from segment memory, hence the range check before it is
      // used as an index.
      u16 nr = LeGet16(LzsPtr(code) + 4);
      return nr < count ? tab[nr].m_pPrimarySeg : 0;
    }
    case kPlcSegNativeCode: {
      // The recursion ends after one level, because the init case does not recurse.
      tPlcMemPtr init = SegResolve(h, tab, count, kPlcSegInit);
      if (!init) return 0;
      u16 nr = LeGet16(LzsPtr(init) + 4);
      tPlcMemPtr nc = nr < count ? tab[nr].m_pPrimarySeg : 0;
      return nc && LzsGetSegType(nc) == kPlcSegNativeCode ? nc : 0;
    }
    default:
      return tab[h].m_pPrimarySeg;
  }
}

tPlcMemPtr LzsSegGetAddr(tPlchInst h, u8 kind) { return SegResolve(h, pSegTab_l, cSegTabEntrys_l, kind); }

tPlcMemPtr LzsSegGetAddrSeg(tPlchInst h, const tLzsSegTabEntry* tab, u16 count, u8 kind) {
  if (!tab || h >= count) return 0;
  // No chain is followed here: kPlcSegInit yields the slot's own primary segment, unlike in
  // LzsSegGetAddr.
  return kind == kPlcSegCode || kind == kPlcSegAETypeStck ? tab[h].m_pSecundarySeg : tab[h].m_pPrimarySeg;
}
