/*
 * Turns a variable request into a checked place in segment memory and copies its value out or in.
 * LzsVarRead and LzsVarWrite both rely on LzsVarLocate, which resolves references and bit numbers
 * and checks the bounds; a failed check gives zeros on a read and an error code on a write. The
 * segment table comes from the caller on every call.
 */
#include "lzs/online/lzs_varacc.h"

#include <cstring>

#include "lzs/online/lzs_pimg.h"
#include "lzs/sched/lzs_sys.h"
#include "lzs/sched/lzs_tdt.h"

tLzsVarRef LzsVarRefRead(const u8* p) {
  return {p[0], LeGet16(p + 1), LeGet16(p + 3), LeGet16(p + 5), LeGet16(p + 7)};
}

tLzsSegTable LzsVarTable(u16 pgm) {
  tLzsResourceSegmentTables* rec = LzsSegRecord(LzsGetProgramIndex(pgm));
  const tLzsSegTabEntry* tab = rec ? LzsSegTabOf(*rec) : nullptr;
  return {tab, u16(tab ? rec->cSegTabEntrys : 0)};
}

namespace {

// A number past the table's end becomes segment 0, so the table is not indexed outside its count.
tLzsSpan SegSpan(tLzsSegTable t, u16 nr) { return LzsMemDataSpan(nr < t.count ? t.tab[nr].m_pPrimarySeg : 0); }

bool Inside(const tLzsSpan& s, u32 off, u32 n, bool write) {
  return s.size && u64(off) + n <= s.size && (!write || off >= kSegHeaderLen);
}

}  // namespace

bool LzsVarLocate(tLzsSegTable t, const tLzsVarRef& v, bool write, tLzsVarLoc& loc) {
  u16 seg = v.seg, off = v.offs;
  if (v.type == kLzsAccBitRef || v.type == kLzsAccBytesRef) {
    tLzsSpan ref = SegSpan(t, v.seg);
    if (!Inside(ref, v.offs, 4, false)) return false;
    seg = LeGet16(ref.p + v.offs);
    off = LeGet16(ref.p + v.offs + 2);
  }
  bool bit = LzsVarIsBit(v.type);
  // For a bit, a segment word of 0x6005 means bit 3 of segment 5, since 0x6005 >> 13 is 3.
  loc.segNr = bit ? u16(seg & kInstMask) : seg;
  loc.mask = bit ? LzsBitMask(seg) : 0;
  loc.span = SegSpan(t, loc.segNr);
  loc.off = off;
  return LzsVarTypeValid(v.type) && Inside(loc.span, off, bit ? 1 : v.size, write);
}

void LzsVarRead(tLzsSegTable t, const tLzsVarRef& v, u8* out) {
  u16 n = LzsVarDataLen(v);
  std::memset(out, 0, n);
  tLzsVarLoc loc;
  if (!LzsVarLocate(t, v, false, loc)) return;
  if (LzsVarIsBit(v.type))
    out[0] = (loc.span.p[loc.off] & loc.mask) ? 1 : 0;
  else
    std::memcpy(out, loc.span.p + loc.off, n);
}

u8 LzsVarWrite(tLzsSegTable t, const tLzsVarRef& v, const u8* data, u8 typeError) {
  // Tested first because LzsVarLocate refuses an unknown type too, without telling it from a bad
  // address.
  if (!LzsVarTypeValid(v.type)) return typeError;
  tLzsVarLoc loc;
  if (!LzsVarLocate(t, v, true, loc)) return kLzsParamValueError;
  u8* p = loc.span.p + loc.off;
  if (LzsVarIsBit(v.type))
    *p = (data[0] & 1) ? u8(*p | loc.mask) : u8(*p & ~loc.mask);
  else
    std::memcpy(p, data, v.size);
  if (!LzsSysGetStatus(kLzsSysRun) && loc.segNr == LzsPImgGetProcImgSeg()) LzsPImgWriteProcImg();
  return kLzsSuccess;
}
