#include "lzs/online/lzs_var.h"

#include <cstring>

#include "lzs/lib/lzs_lib.h"
#include "lzs/mem/lzs_mem.h"
#include "lzs/mem/lzs_segtab.h"

namespace {

constexpr tPlcSegNr kVarTableSlot = 8;
constexpr u16 kChainEnd = 0xCDCD;
constexpr u32 kDesWords = 7;

// A variable table of program 0 of the expected type; an empty span otherwise.
tLzsSpan Table(tPlcSegNr nr, u8 type) {
  tPlcMemPtr seg = LzsSegGetSegFromPrgAndNum(0, nr);
  if (!seg || LzsGetSegType(seg) != type) return {nullptr, 0};
  return LzsMemSpan(seg);
}

// A length-prefixed text at `at`: its characters and length, and `at` moved behind it.
bool Field(tLzsSpan s, u32 end, u32& at, const u8*& text, u16& len) {
  if (u64(at) + 2 > end) return false;
  len = LeGet16(s.p + at);
  at += 2;
  if (u64(at) + len > end) return false;
  text = s.p + at;
  at += len;
  return true;
}

// True when the entry at [at, end) is the variable named by `path` of `pathLen` characters.
bool Matches(tLzsSpan s, u32 at, u32 end, const char* path, u32 pathLen, tVarDes* out) {
  const u8 *name, *inst;
  u16 nameLen, instLen;
  if (!Field(s, end, at, name, nameLen) || !Field(s, end, at, inst, instLen)) return false;
  if (u64(at) + 2 * kDesWords > end) return false;
  if (u32(instLen) + 1 + nameLen != pathLen) return false;
  if (std::memcmp(inst, path, instLen) != 0 || path[instLen] != '.' ||
      std::memcmp(name, path + instLen + 1, nameLen) != 0)
    return false;
  u16* w[kDesWords] = {&out->wTyp, &out->wSize, &out->wProg, &out->wSeg, &out->wOff, &out->wBit, &out->wScope};
  for (u32 i = 0; i < kDesWords; ++i) *w[i] = LeGet16(s.p + at + 2 * i);
  return true;
}

}  // namespace

u8 LzsVarGetVarInfo(char* path, tVarDes* out) {
  if (!path || !out || !path[0]) return 0;
  for (char* c = path; *c; ++c) *c = char(lzs_toupper(u8(*c)));
  u32 pathLen = std::strlen(path);

  tLzsSpan s = Table(kVarTableSlot, kPlcSegVarTable);
  u32 seen = 0;
  // Each table of the chain is visited once; a longer chain has looped.
  for (u32 tables = 0; s.size && tables <= kLzsMaxSegTabEntrys; ++tables) {
    u32 at = s.p[3];
    if (u64(at) + 2 > s.size) return 0;
    u32 count = LeGet16(s.p + at);
    at += 2;
    u16 next = LeGet16(s.p + 4);
    // The last table counts the whole chain.
    if (next == kChainEnd) count = count > seen ? count - seen : 0;
    for (u32 i = 0; i < count; ++i) {
      if (u64(at) + 2 > s.size) return 0;
      u32 size = LeGet16(s.p + at);
      if (size < 2 || u64(at) + size > s.size) return 0;
      if (Matches(s, at + 2, at + size, path, pathLen, out)) return 255;
      at += size;
    }
    if (next == kChainEnd) return 0;
    seen += count;
    s = Table(next, kPlcSegVarTable2);
  }
  return 0;
}

tPlcMemPtr LzsVarGetVarAddress(char* path) {
  tVarDes d;
  if (!LzsVarGetVarInfo(path, &d)) return 0;
  tPlcMemPtr seg = LzsSegGetSegFromPrgAndNum(d.wProg, d.wSeg);
  if (!seg) return 0;
  tLzsSpan s = LzsMemSpan(seg);
  u32 size = d.wSize ? d.wSize : 1;
  if (u64(d.wOff) + size > s.size) return 0;
  return seg + d.wOff;
}
