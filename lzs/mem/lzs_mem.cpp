#include "lzs/mem/lzs_mem.h"

#include <algorithm>
#include <cstring>

const u8 BitTab[8] = {1, 2, 4, 8, 16, 32, 64, 128};
tIpFarCache IpFar_g;

// ---- ANY values: the same rules on any segment ----

// A STRING's capacity from its size word; a size word below 3 holds no character.
static u32 StringCapacity(u16 sizeWord) { return sizeWord < 3 ? 0 : sizeWord - 3u; }

// Copies the whole value at `off` (size word included) into ExtAE or ExtAEs.
void LzsSpanGetAny(tLzsSpan s, u32 off, u8 select) {
  u16 size = u16(LzsSpanGet<2>(s, off));
  const u8* src = LzsSpanRd(s, off, size);
  u8* dst = LzsMemExtAE(select);
  if (!src) return;
  if (!dst || size > LzsMemExtAELimit(select)) return LzsMemFault(kIpArryIndexInvalid);
  std::memmove(dst, src, size);
}

// Equal-size stores: the ExtAE value must have exactly the variable's size word. Returns that
// size, or -1 after an error.
static int EqualSize(tLzsSpan s, u32 off) {
  u8* ae = LzsMemExtAE(0);
  if (!ae) {
    LzsMemFault(kIpArryIndexInvalid);
    return -1;
  }
  u16 a = LeGet16(ae);
  u16 b = u16(LzsSpanGet<2>(s, off));
  if (Error_g) return -1;
  if (a != b) {
    LzsMemFault(kIpInvalidStructSize);
    return -1;
  }
  return a;
}

// Structure store: the bytes behind the size word are copied.
void LzsSpanSetAny(tLzsSpan s, u32 off) {
  int a = EqualSize(s, off);
  if (a <= 2) return;  // an error, or nothing behind the size word
  if (u32(a) > LzsMemExtAELimit(0)) return LzsMemFault(kIpArryIndexInvalid);
  if (u8* dst = LzsSpanWr(s, off + 2, a - 2u)) std::memmove(dst, LzsMemExtAE(0) + 2, a - 2u);
}

// Array store: only the elements are copied, the variable's descriptor stays.
void LzsSpanSetArray(tLzsSpan s, u32 off) {
  int a = EqualSize(s, off);
  if (a < 0) return;
  if (u32(a) > LzsMemExtAELimit(0) || a < 6) return LzsMemFault(kIpArryIndexInvalid);
  u8* ae = LzsMemExtAE(0);
  u32 e = (6u * ae[5] + 9u) & ~3u;  // first element: 6 + 6d rounded up to a multiple of four
  if (e > u32(a)) return LzsMemFault(kIpInvalidStructSize);
  if (u8* dst = LzsSpanWr(s, off + e, a - e)) std::memmove(dst, ae + e, a - e);
}

// STRING store: the accumulator's text cut to the variable's capacity, then a NUL.
void LzsSpanSetString(tLzsSpan s, u32 off) {
  u8* ae = LzsMemExtAE(0);
  if (!ae) return LzsMemFault(kIpArryIndexInvalid);
  u32 n = std::min(StringCapacity(u16(LzsSpanGet<2>(s, off))), StringCapacity(LeGet16(ae)));
  if (Error_g) return;
  if (n + 2 > LzsMemExtAELimit(0)) return LzsMemFault(kIpArryIndexInvalid);
  if (u8* dst = LzsSpanWr(s, off + 2, n + 1)) {
    std::memmove(dst, ae + 2, n);
    dst[n] = 0;
  }
}

void LzsMemNearGetAny(u16 off, u8 select) { LzsSpanGetAny(LzsMemNearSpan(), off, select); }
void LzsMemNearSetAny(u16 off) { LzsSpanSetAny(LzsMemNearSpan(), off); }
void LzsMemNearSetArray(u16 off) { LzsSpanSetArray(LzsMemNearSpan(), off); }
void LzsMemNearSetString(u16 off) { LzsSpanSetString(LzsMemNearSpan(), off); }
void LzsMemFarGetAny(u16 h, u16 off, u8 select) { LzsSpanGetAny(LzsMemFarSpan(h), off, select); }
void LzsMemFarSetAny(u16 h, u16 off) { LzsSpanSetAny(LzsMemFarSpan(h), off); }
void LzsMemFarSetArray(u16 h, u16 off) { LzsSpanSetArray(LzsMemFarSpan(h), off); }
void LzsMemFarSetString(u16 h, u16 off) { LzsSpanSetString(LzsMemFarSpan(h), off); }

void LzsMemNearSetStringFromParam(const u8* text, u16 off, u16 count) {
  tLzsSpan s = LzsMemNearSpan();
  u32 n = std::min<u32>(StringCapacity(u16(LzsSpanGet<2>(s, off))), count);
  if (Error_g) return;
  if (u8* dst = LzsSpanWr(s, off + 2u, n + 1)) {
    std::memmove(dst, text, n);
    dst[n] = 0;
  }
}

u8* LzsMemNearGetString(u16 off) {
  tLzsSpan s = LzsMemNearSpan();
  u16 size = u16(LzsSpanGet<2>(s, off));
  return LzsSpanRd(s, off, std::max<u32>(size, 3)) ? s.p + off + 2 : nullptr;
}
u8* LzsMemNearGetStringPtr(u16 off) { return LzsMemNearGetString(off); }

u8* LzsMemNearGetParamAddr(u16 off, u16 len) { return LzsSpanWr(LzsMemNearSpan(), off, len); }

// ---- explicit segment tables: used by the online services, which report no interpreter error ----

static bool SpanHas(tLzsSpan s, u32 off, u32 n) { return u64(off) + n <= s.size; }
static tLzsSpan SegFarSpan(u16 h, tLzsSegTable t, u8 kind) {
  tPlcMemPtr seg = LzsSegGetAddrSeg(h, t.tab, t.count, kind);
  return kind == kPlcSegCode ? LzsMemSpan(seg) : LzsMemDataSpan(seg);
}

u8 LzsMemSegFarGetBit(u16 h, tLzsSegTable t, u16 off) {
  tLzsSpan s = SegFarSpan(h & kInstMask, t, kPlcSegData);
  return SpanHas(s, off, 1) && (s.p[off] & LzsBitMask(h)) ? 0xFF : 0;
}
void LzsMemSegFarSetBit(u16 h, tLzsSegTable t, u16 off, u8 v) {
  tLzsSpan s = SegFarSpan(h & kInstMask, t, kPlcSegData);
  if (off < kSegHeaderLen || !SpanHas(s, off, 1)) return;
  s.p[off] = (v & 1) ? u8(s.p[off] | LzsBitMask(h)) : u8(s.p[off] & ~LzsBitMask(h));
}
u8 LzsMemSegFarGetByte(u16 h, tLzsSegTable t, u16 off) {
  tLzsSpan s = SegFarSpan(h, t, kPlcSegData);
  return SpanHas(s, off, 1) ? s.p[off] : 0;
}
void LzsMemSegFarSetByte(u16 h, tLzsSegTable t, u16 off, u8 v) {
  tLzsSpan s = SegFarSpan(h, t, kPlcSegData);
  if (off >= kSegHeaderLen && SpanHas(s, off, 1)) s.p[off] = v;
}
u16 LzsMemSegFarGetWord(u16 h, tLzsSegTable t, u16 off) {
  tLzsSpan s = SegFarSpan(h, t, kPlcSegData);
  return SpanHas(s, off, 2) ? LeGet16(s.p + off) : 0;
}

u8 LzsMemCodeDump(u16 off) { return off < IpView_g.csSize ? IpView_g.cs[off] : 0; }

u8 LzsMemCodeSegFarGetByte(u16 h, tLzsSegTable t, u16 off) {
  tLzsSpan s = SegFarSpan(h, t, kPlcSegCode);
  return SpanHas(s, off, 1) ? s.p[off] : 0;
}
void LzsMemCodeSegFarSetByte(u16 h, tLzsSegTable t, u16 off, u8 v) {
  tLzsSpan s = SegFarSpan(h, t, kPlcSegCode);
  if (off >= kSegHeaderLen && SpanHas(s, off, 1)) {
    s.p[off] = v;
    LzsSpaceChanged(LzsAddr(s.p + off), 1);
  }
}

// ---- code ----

void LzsMemCodeGetAny(u8 select) {
  const u8* p = LzsMemCodeRd(2);
  if (!p) return;
  u16 size = LeGet16(p);
  // A constant counts its own size word: a smaller size is malformed code, which would otherwise
  // run its size word as instructions.
  if (size < 2) return LzsMemFault(kIpOpcodeInvalid);
  p = LzsMemCodeRd(size);
  if (!p) return;
  u8* dst = LzsMemExtAE(select);
  if (!dst || size > LzsMemExtAELimit(select)) return LzsMemFault(kIpArryIndexInvalid);
  std::memmove(dst, p, size);
  RegIP += size;
}

// ---- direct references ----

// The segment of the current table (primary or secondary) that holds [addr, addr + 2).
static tLzsSpan DirSegment(tPlcMemPtr addr, u32& off) {
  for (u16 i = 0; i < cSegTabEntrys_l; ++i) {
    for (tPlcMemPtr seg : {pSegTab_l[i].m_pPrimarySeg, pSegTab_l[i].m_pSecundarySeg}) {
      tLzsSpan s = LzsMemDataSpan(seg);
      if (s.size && addr >= seg && u64(addr) + 2 <= u64(seg) + s.size) {
        off = addr - seg;
        return s;
      }
    }
  }
  off = 0;
  return {pLzsSpace_g, 0};
}

void LzsMemDirByrefGetAny(tPlcMemPtr addr, u8 select) {
  u32 off;
  tLzsSpan s = DirSegment(addr, off);
  LzsSpanGetAny(s, off, select);
}
// Unlike the board, the direct store checks the size as the near and far stores do: an unchecked
// copy would overwrite the variable's size word and whatever follows it.
void LzsMemDirByrefSetAny(tPlcMemPtr addr) {
  u32 off;
  tLzsSpan s = DirSegment(addr, off);
  LzsSpanSetAny(s, off);
}
void LzsMemDirByrefSetString(tPlcMemPtr addr) {
  u32 off;
  tLzsSpan s = DirSegment(addr, off);
  LzsSpanSetString(s, off);
}

// ---- instance stack: entries of {u32 handle, u32 return address, u32 native offset} ----

constexpr u32 kIStackEntry = 12;

static u8* IStackEntry(tPlcMemPtr at) {
  if (at >= IpView_g.isLo && u64(at) + kIStackEntry <= IpView_g.isHi) return LzsPtr(at);
  return nullptr;
}

void LzsMemRetPushInst(tPlchInst h, u32 nsOffset) {
  u8* e = UsedIStackEntrys < MaxIStackEntrys ? IStackEntry(RegInstSP) : nullptr;
  if (!e) return LzsMemFault(kLzsIStackError);
  LeSet32(e, h);
  LeSet32(e + 4, RegCS + RegIP);
  LeSet32(e + 8, nsOffset);
  RegInstSP += kIStackEntry;
  ++UsedIStackEntrys;
}

tPlchInst LzsMemRetPopInst(u32* nsOffset) {
  u8* e = UsedIStackEntrys ? IStackEntry(RegInstSP - kIStackEntry) : nullptr;
  if (!e) {
    LzsMemFault(kLzsIStackError2);
    return 0;
  }
  RegInstSP -= kIStackEntry;
  --UsedIStackEntrys;
  tPlchInst h = tPlchInst(LeGet32(e));
  LzsMemSetInstSeg(h);
  RegIP = LeGet32(e + 4) - RegCS;
  if (!LzsMemCodePosValid(RegIP)) LzsMemFault(kIpOpcodeInvalid);  // not a return into that code
  if (nsOffset) *nsOffset = LeGet32(e + 8);
  return h;
}

void LzsMemGetParentInst(tPlchInst* h, u16* codeOffset, u32* nsOffset) {
  u8* e = UsedIStackEntrys ? IStackEntry(RegInstSP - kIStackEntry) : nullptr;
  *h = e ? tPlchInst(LeGet32(e)) : 0;
  *codeOffset = e ? u16(LeGet32(e + 4) - LzsSegGetAddr(*h, kPlcSegCode)) : 0;
  *nsOffset = e ? LeGet32(e + 8) : 0;
}

// ---- AE stack: 4-byte values and byte-reversed ANY values, growing upwards ----

static u8* AeStack(tPlcMemPtr at, u32 n) {
  if (at >= IpView_g.aeLo && u64(at) + n <= IpView_g.aeHi) return LzsPtr(at);
  LzsMemFault(kIpArryIndexInvalid);
  return nullptr;
}

void LzsMemCrPushAE(u32 v) {
  if (u8* p = AeStack(RegAESP, 4)) {
    LeSet32(p, v);
    RegAESP += 4;
    UsedAStackEntrys += 4;
  }
}

u32 LzsMemCrPopAE() {
  u8* p = AeStack(RegAESP - 4, 4);
  if (!p) return 0;
  RegAESP -= 4;
  UsedAStackEntrys -= 4;
  return LeGet32(p);
}

// The value goes on in reverse byte order behind 0 to 3 padding bytes, so that it ends on a
// multiple of four with its size word on top (low byte uppermost).
void LzsMemCrPushExtAE() {
  u8* ae = LzsMemExtAE(0);
  if (!ae) return LzsMemFault(kIpArryIndexInvalid);
  u16 size = LeGet16(ae);
  if (size > LzsMemExtAELimit(0)) return LzsMemFault(kIpArryIndexInvalid);
  u32 pad = (4u - (size & 3u)) & 3u;
  u8* p = AeStack(RegAESP, pad + size);
  if (!p) return;
  std::memset(p, 0, pad);
  for (u32 i = 0; i < size; ++i) p[pad + i] = ae[size - 1 - i];
  RegAESP += pad + size;
}

void LzsMemCrPopExtAE() {
  u8* ae = LzsMemExtAE(0);
  u8* aes = LzsMemExtAE(1);
  if (!ae || !aes) return LzsMemFault(kIpArryIndexInvalid);
  std::memmove(aes, ae, std::min(IpView_g.aeCap, IpView_g.aesCap));
  const u8* top = AeStack(RegAESP - 2, 2);
  if (!top) return;
  u16 size = u16(top[1] | (top[0] << 8));
  if (size > LzsMemExtAELimit(0)) return LzsMemFault(kIpArryIndexInvalid);
  const u8* p = AeStack(RegAESP - size, size);
  if (!p) return;
  for (u32 i = 0; i < size; ++i) ae[i] = p[size - 1 - i];
  RegAESP -= size;
  RegAESP = IpView_g.aeLo + ((RegAESP - IpView_g.aeLo) & ~3u);  // drop the padding
}

// ---- AE type stack: u16 count at the payload start, then one byte per tag ----

static u8* TypeStack() { return IpView_g.ts ? LzsPtr(IpView_g.ts) + LzsGetSegHeaderSize(IpView_g.ts) : nullptr; }

void LzsMemCrPushAEType(u8 tag) {
  u8* ts = TypeStack();
  if (!ts) return;
  u16 n = LeGet16(ts);
  if (n >= IpView_g.tsCap) return LzsMemFault(kIpArryIndexInvalid);
  ts[2 + n] = tag;
  LeSet16(ts, n + 1);
}

u8 LzsMemCrPopAEType() {
  u8* ts = TypeStack();
  if (!ts) return 0;
  u16 n = LeGet16(ts);
  if (n == 0 || n > IpView_g.tsCap) {
    LzsMemFault(kIpArryIndexInvalid);
    return 0;
  }
  LeSet16(ts, n - 1);
  return ts[2 + n - 1];
}

// ---- data-segment initialisation ----

u8 LzsMemInitSegment(tPlcSegNr n, u8 mode) {
  tPlcMemPtr dst = LzsSegReadSegAddr(n, 0);
  tPlcMemPtr code = LzsSegReadSegAddr(n, 1);
  if (!LzsSegIsSane(dst) || !LzsSegIsSane(code)) return 0;
  tPlcMemPtr src = LzsSegReadSegAddr(LeGet16(LzsPtr(code) + 4), 0);
  if (!LzsSegIsSane(src) || LzsGetSegType(dst) != kPlcSegData || LzsGetSegType(src) != kPlcSegInit) return 0;
  if (LzsGetSegSegmentSize(src) < kInitSectionsOffset + sizeof(tSegInitSegSections)) return 0;
  tSegInitSegSections sec;
  LzsMemGetInitSegSections(src, sec);
  // Downloaded section sizes must fit both segments; otherwise the segment is left alone.
  u32 dataNeed = LzsGetSegHeaderSize(dst) + u32(sec.m_wInOutSize) + sec.m_wRetainInOutSize + sec.m_wSpecialBytesSize +
                 sec.m_wOtherBytesSize + sec.m_wRetainOtherBytesSize;
  u32 initNeed = LzsGetSegHeaderSize(src) + u32(sec.m_wInOutSize) + sec.m_wRetainInOutSize + sec.m_wOtherBytesSize +
                 sec.m_wRetainOtherBytesSize;
  if (dataNeed > LzsGetSegSegmentSize(dst) || initNeed > LzsGetSegSegmentSize(src)) return 0;

  u8* d = LzsPtr(dst) + LzsGetSegHeaderSize(dst);
  const u8* s = LzsPtr(src) + LzsGetSegHeaderSize(src);
  bool cold = mode == kLzsInitCold;
  std::memmove(d, s, sec.m_wInOutSize);
  d += sec.m_wInOutSize;
  s += sec.m_wInOutSize;
  if (cold && sec.m_wRetainInOutSize) std::memmove(d, s, sec.m_wRetainInOutSize);
  d += sec.m_wRetainInOutSize + sec.m_wSpecialBytesSize;
  s += sec.m_wRetainInOutSize;
  std::memmove(d, s, sec.m_wOtherBytesSize);
  d += sec.m_wOtherBytesSize;
  s += sec.m_wOtherBytesSize;
  if (cold && sec.m_wRetainOtherBytesSize) std::memmove(d, s, sec.m_wRetainOtherBytesSize);
  return 255;
}

u8 LzsMemRestoreDataSeg(tPlchInst h) { return LzsMemInitSegment(h, kLzsInitWarm); }

// ---- instances and task registers ----

tPlcMemPtr LzsMemSetInstSeg(tPlchInst h) {
  const tLzsSegTabEntry* e = pSegTab_l && h < cSegTabEntrys_l ? pSegTab_l + h : nullptr;
  RegCS = e ? e->m_pSecundarySeg : 0;  // as LzsSegGetAddr(h, kPlcSegCode) and (h, kPlcSegData)
  RegDS = e ? e->m_pPrimarySeg : 0;
  IpViewSetCode(RegCS);
  IpViewSetData(RegDS);
  return RegDS;
}

static u32 PayloadSize(tPlcMemPtr seg) {
  return LzsSegIsSane(seg) ? u32(LzsGetSegSegmentSize(seg) - LzsGetSegHeaderSize(seg)) : 0;
}
static tPlcMemPtr PayloadStart(tPlcMemPtr seg) { return LzsSegIsSane(seg) ? seg + LzsGetSegHeaderSize(seg) : 0; }

void LzsMemInitRegister(tLzsMemTask* mt) {
  LzsMemSetInstSeg(mt->m_MainInst);
  RegNS = LzsSegGetAddr(mt->m_MainInst, kPlcSegNativeCode);
  tPlcMemPtr is = LzsSegReadSegAddr(mt->m_SegInstStack, 0);
  tPlcMemPtr ae = LzsSegReadSegAddr(mt->m_SegAEStack, 0);
  RegExtAE = LzsSegReadSegAddr(mt->m_SegExtAE, 0);
  RegExtAEs = LzsSegReadSegAddr(mt->m_SegExtAEs, 0);
  SegAEStack = mt->m_SegAEStack;
  MaxIStackEntrys = u16(PayloadSize(is) / kIStackEntry);
  MaxAStackEntrys = u16(PayloadSize(ae));
  UsedIStackEntrys = UsedAStackEntrys = 0;
  LzsMemCodeSetPos(0);
  RegInstSP = PayloadStart(is);
  RegAESP = PayloadStart(ae);
  IpViewSetStacks(*mt);
  // The tag stack is emptied together with the expression stack, so tags left by a run that
  // ended in an error cannot accumulate over repeated initialisations.
  if (u8* ts = TypeStack()) LeSet16(ts, 0);
  LzsMemSaveRegister(mt);
}

void LzsMemSaveRegister(tLzsMemTask* mt) {
  mt->m_CurrCS = RegCS;
  mt->m_CurrDS = RegDS;
  mt->m_CurrIP = RegIP;
  mt->m_CurrInstSP = RegInstSP;
  mt->m_CurrAESP = RegAESP;
  mt->m_CurrExtAE = RegExtAE;
  mt->m_CurrExtAEs = RegExtAEs;
  mt->m_UsedIStackEntrys = UsedIStackEntrys;
  mt->m_MaxIStackEntrys = MaxIStackEntrys;
  mt->m_UsedAStackEntrys = UsedAStackEntrys;
  mt->m_MaxAStackEntrys = MaxAStackEntrys;
}

void LzsMemRestoreRegister(const tLzsMemTask* mt) {
  RegCS = mt->m_CurrCS;
  RegDS = mt->m_CurrDS;
  RegIP = mt->m_CurrIP;
  RegInstSP = mt->m_CurrInstSP;
  RegAESP = mt->m_CurrAESP;
  RegExtAE = mt->m_CurrExtAE;
  RegExtAEs = mt->m_CurrExtAEs;
  UsedIStackEntrys = mt->m_UsedIStackEntrys;
  MaxIStackEntrys = mt->m_MaxIStackEntrys;
  UsedAStackEntrys = mt->m_UsedAStackEntrys;
  MaxAStackEntrys = mt->m_MaxAStackEntrys;
  SegAEStack = mt->m_SegAEStack;
  IpViewSetCode(RegCS);
  IpViewSetData(RegDS);
  IpViewSetStacks(*mt);
}

void LzsMemInitTask(tIpTaskData* task) {
  MemTask_l.m_MainInst = task->m_MainInst;
  MemTask_l.m_SegInstStack = task->m_SegInstStack;
  MemTask_l.m_SegAEStack = task->m_SegAEStack;
  MemTask_l.m_SegExtAE = task->m_SegExtAE;
  MemTask_l.m_SegExtAEs = task->m_SegExtAEs;
  LzsMemInitRegister(&MemTask_l);
}

// Save keeps all seven pointers; the board leaves m_CurrExtAE out and restores a stale value.
void LzsMemSaveTask(tIpTaskData* task) {
  LzsMemSaveRegister(&MemTask_l);
  task->m_CurrCS = MemTask_l.m_CurrCS;
  task->m_CurrDS = MemTask_l.m_CurrDS;
  task->m_CurrIP = MemTask_l.m_CurrIP;
  task->m_CurrInstSP = MemTask_l.m_CurrInstSP;
  task->m_CurrAESP = MemTask_l.m_CurrAESP;
  task->m_CurrExtAE = MemTask_l.m_CurrExtAE;
  task->m_CurrExtAEs = MemTask_l.m_CurrExtAEs;
  task->m_UsedIStackEntrys = MemTask_l.m_UsedIStackEntrys;
  task->m_MaxIStackEntrys = MemTask_l.m_MaxIStackEntrys;
  task->m_UsedAStackEntrys = MemTask_l.m_UsedAStackEntrys;
  task->m_MaxAStackEntrys = MemTask_l.m_MaxAStackEntrys;
}

void LzsMemRestoreTask(const tIpTaskData* task) {
  MemTask_l.m_MainInst = task->m_MainInst;
  MemTask_l.m_SegInstStack = task->m_SegInstStack;
  MemTask_l.m_SegAEStack = task->m_SegAEStack;
  MemTask_l.m_SegExtAE = task->m_SegExtAE;
  MemTask_l.m_SegExtAEs = task->m_SegExtAEs;
  MemTask_l.m_CurrCS = task->m_CurrCS;
  MemTask_l.m_CurrDS = task->m_CurrDS;
  MemTask_l.m_CurrIP = task->m_CurrIP;
  MemTask_l.m_CurrInstSP = task->m_CurrInstSP;
  MemTask_l.m_CurrAESP = task->m_CurrAESP;
  MemTask_l.m_CurrExtAE = task->m_CurrExtAE;
  MemTask_l.m_CurrExtAEs = task->m_CurrExtAEs;
  MemTask_l.m_UsedIStackEntrys = task->m_UsedIStackEntrys;
  MemTask_l.m_MaxIStackEntrys = task->m_MaxIStackEntrys;
  MemTask_l.m_UsedAStackEntrys = task->m_UsedAStackEntrys;
  MemTask_l.m_MaxAStackEntrys = task->m_MaxAStackEntrys;
  LzsMemRestoreRegister(&MemTask_l);
}

void LzsMemSwitchRegAEDW() { RegAE_g.q = (RegAE_g.q >> 32) | (RegAE_g.q << 32); }
void LzsMemSwitchRegAEsDW() { RegAEs_g.q = (RegAEs_g.q >> 32) | (RegAEs_g.q << 32); }
