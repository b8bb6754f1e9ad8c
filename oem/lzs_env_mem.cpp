#include "oem/lzs_env_mem.h"

#include <algorithm>
#include <bitset>
#include <cstring>

#include "lzs/mem/lzs_byteorder.h"

namespace {

constexpr tPlcMemPtr kArenaEnd = kLzsArenaStart + kLzsArenaSize;

u32 dwUsedMem_l = kMemHeaderLen;
// Which 4-byte positions of the arena hold a block header, so that a free can tell a block from
// any other address without trusting the bytes in front of it.
std::bitset<kLzsArenaSize / 4> headers_l;
// End of the part of the arena that blocks have covered since it was last cleared (the whole arena
// before the first clearing): beyond it the arena still holds the clearing's zeros, so that a
// clearing only needs to reach this far.
tPlcMemPtr touched_l = kArenaEnd;

void Touch(tPlcMemPtr end) { touched_l = std::max(touched_l, end); }

tMemHeader& Hdr(tPlcMemPtr h) { return *reinterpret_cast<tMemHeader*>(LzsPtr(h)); }
u32 Size(tPlcMemPtr h) { return LeGet32(Hdr(h).dSize); }
tPlcMemPtr Prev(tPlcMemPtr h) { return LeGet32(Hdr(h).pPrev); }
tPlcMemPtr Next(tPlcMemPtr h) { return LeGet32(Hdr(h).pNext); }
bool IsFree(tPlcMemPtr h) { return Hdr(h).fFree == kMemBlockFree; }
void SetSize(tPlcMemPtr h, u32 v) { LeSet32(Hdr(h).dSize, v); }
void SetPrev(tPlcMemPtr h, tPlcMemPtr v) { LeSet32(Hdr(h).pPrev, v); }
void SetNext(tPlcMemPtr h, tPlcMemPtr v) { LeSet32(Hdr(h).pNext, v); }
size_t Slot(tPlcMemPtr h) { return (h - kLzsArenaStart) / 4; }

void MakeHeader(tPlcMemPtr h, u32 size, tPlcMemPtr prev, tPlcMemPtr next) {
  std::memset(&Hdr(h), 0, kMemHeaderLen);
  Hdr(h).fFree = kMemBlockFree;
  SetSize(h, size);
  SetPrev(h, prev);
  SetNext(h, next);
  headers_l.set(Slot(h));
  Touch(h + kMemHeaderLen);
}

// `h` absorbs its successor `n` (header included).
void Absorb(tPlcMemPtr h, tPlcMemPtr n) {
  tPlcMemPtr after = Next(n);
  SetSize(h, Size(h) + Size(n) + kMemHeaderLen);
  SetNext(h, after);
  if (after) SetPrev(after, h);
  headers_l.reset(Slot(n));
  dwUsedMem_l -= kMemHeaderLen;
}

}  // namespace

void LzsEnvMemInitialize() {
  LzsSpaceInit();
  std::memset(LzsPtr(kLzsArenaStart), 0, touched_l - kLzsArenaStart);
  touched_l = kLzsArenaStart;
  headers_l.reset();
  MakeHeader(kLzsArenaStart, kLzsArenaSize - kMemHeaderLen, 0, 0);
  dwUsedMem_l = kMemHeaderLen;
  LzsSpaceChanged(kLzsArenaStart, kLzsArenaSize);
}

tPlcMemPtr LzsEnvMemAlloc(u32 n) {
  // In 64 bits, so that a request near 4 GiB cannot wrap to a small block.
  u64 need = u64(n & ~3u) + 20;
  if (need >= kLzsArenaSize) return 0;
  for (tPlcMemPtr h = kLzsArenaStart; h;) {
    u32 size = Size(h);
    tPlcMemPtr next = Next(h);
    // A damaged list (a size or link leading out of the arena) ends the walk.
    if (size > kArenaEnd - h - kMemHeaderLen || (next && (next <= h || next >= kArenaEnd))) break;
    if (IsFree(h) && size > need) {
      Hdr(h).fFree = kMemBlockUsed;
      if (size > need + 17) {
        tPlcMemPtr split = tPlcMemPtr(h + kMemHeaderLen + need);
        MakeHeader(split, u32(size - need - kMemHeaderLen), h, next);
        if (next) SetPrev(next, split);
        SetNext(h, split);
        SetSize(h, u32(need));
        dwUsedMem_l += kMemHeaderLen;
      }
      dwUsedMem_l += Size(h);
      Touch(h + kMemHeaderLen + Size(h));
      return h + kMemHeaderLen;
    }
    h = next;
  }
  return 0;
}

bool LzsEnvMemFree(tPlcMemPtr p) {
  if (!p) return true;
  if (p < kLzsArenaStart + kMemHeaderLen || p >= kArenaEnd || (p & 3)) return false;
  tPlcMemPtr h = p - kMemHeaderLen;
  if (!headers_l.test(Slot(h)) || IsFree(h)) return false;
  Hdr(h).fFree = kMemBlockFree;
  dwUsedMem_l -= Size(h);
  LzsSpaceChanged(p, Size(h));
  tPlcMemPtr next = Next(h);
  if (next && IsFree(next)) Absorb(h, next);
  tPlcMemPtr prev = Prev(h);
  if (prev && IsFree(prev)) Absorb(prev, h);
  return true;
}

void LzsEnvMemGetInfo(u32* max, u32* used) {
  if (max) *max = kLzsArenaSize;
  if (used) *used = dwUsedMem_l;
}

u32 LzsEnvMemTrace(u32 x) { return x; }
u32 LzsEnvFreeNonIECMemory(u32 x) { return x; }
