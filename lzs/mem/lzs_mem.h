// Data, code and stack accessors: every read and write of PLC memory by the interpreter, the
// firmware functions and the online services goes through these.
//
// Downloaded code and data are never trusted. Every access is checked against the segment it
// addresses; a violation sets Error_g (the first error of an instruction is kept), the access
// reads 0 or writes nothing, and the interpreter stops the run after the instruction and writes
// the run-time dump, as for any other run-time error:
//
//   violation                                                      Error_g
//   code position or operand outside the code segment              254 kIpOpcodeInvalid
//   data handle with no segment, offset or size outside a segment  250 kIpArryIndexInvalid
//   ANY value larger than the ANY accumulator                      250 kIpArryIndexInvalid
//   AE stack or type stack pushed past its segment or popped empty 250 kIpArryIndexInvalid
//   instance stack full / empty                                    163 kLzsIStackError / 162 kLzsIStackError2
//   task cycle longer than the cycle watchdog allows (lzs_ip.h)    219 kLzsCycleLengthExceeded
//
// The six header bytes of a segment are never written through these accessors, so the sizes the
// checks rely on cannot be changed by the code they check.
#pragma once
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/mem/lzs_regs.h"

inline void LzsMemFault(u8 code) {
  if (!Error_g) Error_g = code;
}

// A segment as bytes: host pointer and size (0 when there is no segment).
struct tLzsSpan {
  u8* p;
  u32 size;
};

inline tLzsSpan LzsMemSpan(tPlcMemPtr seg) {
  if (seg) {
    u8* p = LzsPtr(seg);
    u16 size = LeGet16(p);
    if (p[3] >= kSegHeaderLen && p[3] <= size) return {p, size};
  }
  return {pLzsSpace_g, 0};
}
// A segment as data: none for a code segment. Code is never data: nothing reads or writes it
// through the data accessors, so that the interpreter's translations of it stay true.
inline tLzsSpan LzsMemDataSpan(tPlcMemPtr seg) {
  tLzsSpan s = LzsMemSpan(seg);
  if (s.size && s.p[2] == kPlcSegCode) s.size = 0;
  return s;
}
inline tLzsSpan LzsMemNearSpan() { return {IpView_g.ds, IpView_g.dsSize}; }
// Data segment of instance h (bits 0-12 of a handle word that carries a bit number).
inline tLzsSpan LzsMemFarSpan(tPlchInst h) {
  return LzsMemDataSpan(h < cSegTabEntrys_l ? pSegTab_l[h].m_pPrimarySeg : 0);
}
// The data segment of the instance that an instruction last addressed by handle (FAR, BYREF and
// IND operands), so that a run of accesses to one instance looks its segment up once. The
// interpreter forgets it whenever the segment tables may have changed (lzs/ip/lzs_ip_ctx.h).
struct tIpFarCache {
  static constexpr u32 kNone = 0x10000;  // beyond every handle
  u32 h = kNone;
  tLzsSpan span{nullptr, 0};
};
extern tIpFarCache IpFar_g;
inline tLzsSpan IpFarSpan(tPlchInst h) {
  if (h != IpFar_g.h) {
    IpFar_g.span = LzsMemFarSpan(h);
    IpFar_g.h = h;
  }
  return IpFar_g.span;
}

// Whether [off, off + n) lies in the segment; for writing, behind its header too.
inline bool LzsSpanReadable(tLzsSpan s, u32 off, u32 n) { return u64(off) + n <= s.size; }
inline bool LzsSpanWritable(tLzsSpan s, u32 off, u32 n) { return off >= kSegHeaderLen && u64(off) + n <= s.size; }

// Checked byte ranges; null after a violation.
inline u8* LzsSpanRd(tLzsSpan s, u32 off, u32 n) {
  if (LzsSpanReadable(s, off, n)) return s.p + off;
  LzsMemFault(kIpArryIndexInvalid);
  return nullptr;
}
inline u8* LzsSpanWr(tLzsSpan s, u32 off, u32 n) {
  if (LzsSpanWritable(s, off, n)) return s.p + off;
  LzsMemFault(kIpArryIndexInvalid);
  return nullptr;
}

// Little-endian values of 1, 2, 4 or 8 bytes in a segment.
template <int N>
inline u64 LzsSpanGet(tLzsSpan s, u32 off) {
  if (__builtin_expect(!LzsSpanReadable(s, off, N), 0)) {
    LzsMemFault(kIpArryIndexInvalid);
    return 0;
  }
  const u8* p = s.p + off;
  return LeGetN<N>(p);
}
template <int N>
inline void LzsSpanSet(tLzsSpan s, u32 off, u64 v) {
  if (__builtin_expect(!LzsSpanWritable(s, off, N), 0)) {
    LzsMemFault(kIpArryIndexInvalid);
    return;
  }
  u8* p = s.p + off;
  LeSetN<N>(p, v);
}

// BOOL in memory: one bit of a byte; 0xFF or 0 in the accumulator.
inline u8 LzsSpanGetBit(tLzsSpan s, u32 off, u8 mask) { return (LzsSpanGet<1>(s, off) & mask) ? 0xFF : 0; }
inline void LzsSpanSetBit(tLzsSpan s, u32 off, u8 mask, bool set) {
  u8* p = LzsSpanWr(s, off, 1);
  if (p) *p = set ? u8(*p | mask) : u8(*p & ~mask);
}

// ANY values in a segment: load into ExtAE (select 0) or ExtAEs, structure, array and STRING stores.
void LzsSpanGetAny(tLzsSpan s, u32 off, u8 select);
void LzsSpanSetAny(tLzsSpan s, u32 off);
void LzsSpanSetArray(tLzsSpan s, u32 off);
void LzsSpanSetString(tLzsSpan s, u32 off);

// Far BOOL handles: instance in bits 0-12, bit number in bits 13-15.
constexpr u16 kInstMask = 0x1FFF;
extern const u8 BitTab[8];
inline u8 LzsBitMask(u16 handleWord) { return BitTab[handleWord >> 13]; }

// ---- near data (relative to RegDS) ----
inline u8 LzsMemNearGetBit(u16 off) { return LzsSpanGetBit(LzsMemNearSpan(), off, 1); }
inline void LzsMemNearSetBit(u16 off, u8 v) { LzsSpanSetBit(LzsMemNearSpan(), off, 1, v & 1); }
inline u8 LzsMemNearGetByte(u16 off) { return u8(LzsSpanGet<1>(LzsMemNearSpan(), off)); }
inline void LzsMemNearSetByte(u16 off, u8 v) { LzsSpanSet<1>(LzsMemNearSpan(), off, v); }
inline u16 LzsMemNearGetWord(u16 off) { return u16(LzsSpanGet<2>(LzsMemNearSpan(), off)); }
inline void LzsMemNearSetWord(u16 off, u16 v) { LzsSpanSet<2>(LzsMemNearSpan(), off, v); }
inline u32 LzsMemNearGetDword(u16 off) { return u32(LzsSpanGet<4>(LzsMemNearSpan(), off)); }
inline void LzsMemNearSetDword(u16 off, u32 v) { LzsSpanSet<4>(LzsMemNearSpan(), off, v); }
inline u64 LzsMemNearGetQword(u16 off) { return LzsSpanGet<8>(LzsMemNearSpan(), off); }
inline void LzsMemNearSetQword(u16 off, u64 v) { LzsSpanSet<8>(LzsMemNearSpan(), off, v); }
void LzsMemNearGetAny(u16 off, u8 select);
void LzsMemNearSetAny(u16 off);
void LzsMemNearSetArray(u16 off);
void LzsMemNearSetString(u16 off);
void LzsMemNearSetStringFromParam(const u8* text, u16 off, u16 count);
// Characters of a near STRING, after checking the whole variable lies in the segment; null otherwise.
u8* LzsMemNearGetString(u16 off);
u8* LzsMemNearGetStringPtr(u16 off);
// Address of a near variable of `len` bytes; null when it does not lie in the segment.
u8* LzsMemNearGetParamAddr(u16 off, u16 len);

// ---- far data (by instance handle) ----
inline u8 LzsMemFarGetBit(u16 h, u16 off) { return LzsSpanGetBit(LzsMemFarSpan(h & kInstMask), off, LzsBitMask(h)); }
inline void LzsMemFarSetBit(u16 h, u16 off, u8 v) {
  LzsSpanSetBit(LzsMemFarSpan(h & kInstMask), off, LzsBitMask(h), v & 1);
}
inline void LzsMemFarSetSpecificBit(u16 h, u16 off, u8 v) {
  LzsSpanSetBit(LzsMemFarSpan(h & kInstMask), off, LzsBitMask(h), v != 0);
}
inline u8 LzsMemFarGetSpecificBit(u16 h, u16 off) { return LzsMemFarGetBit(h, off); }
inline u8 LzsMemFarGetByte(u16 h, u16 off) { return u8(LzsSpanGet<1>(LzsMemFarSpan(h), off)); }
inline void LzsMemFarSetByte(u16 h, u16 off, u8 v) { LzsSpanSet<1>(LzsMemFarSpan(h), off, v); }
inline u16 LzsMemFarGetWord(u16 h, u16 off) { return u16(LzsSpanGet<2>(LzsMemFarSpan(h), off)); }
inline void LzsMemFarSetWord(u16 h, u16 off, u16 v) { LzsSpanSet<2>(LzsMemFarSpan(h), off, v); }
inline u32 LzsMemFarGetDword(u16 h, u16 off) { return u32(LzsSpanGet<4>(LzsMemFarSpan(h), off)); }
inline void LzsMemFarSetDword(u16 h, u16 off, u32 v) { LzsSpanSet<4>(LzsMemFarSpan(h), off, v); }
inline u64 LzsMemFarGetQword(u16 h, u16 off) { return LzsSpanGet<8>(LzsMemFarSpan(h), off); }
inline void LzsMemFarSetQword(u16 h, u16 off, u64 v) { LzsSpanSet<8>(LzsMemFarSpan(h), off, v); }
void LzsMemFarGetAny(u16 h, u16 off, u8 select);
void LzsMemFarSetAny(u16 h, u16 off);
void LzsMemFarSetArray(u16 h, u16 off);
void LzsMemFarSetString(u16 h, u16 off);

// ---- far data through an explicit segment table (watch, set variable, force) ----
struct tLzsSegTable {
  const tLzsSegTabEntry* tab;
  u16 count;
};
u8 LzsMemSegFarGetBit(u16 h, tLzsSegTable t, u16 off);
void LzsMemSegFarSetBit(u16 h, tLzsSegTable t, u16 off, u8 v);
u8 LzsMemSegFarGetByte(u16 h, tLzsSegTable t, u16 off);
void LzsMemSegFarSetByte(u16 h, tLzsSegTable t, u16 off, u8 v);
u16 LzsMemSegFarGetWord(u16 h, tLzsSegTable t, u16 off);

// ---- code (relative to RegCS) ----
// Position 0 is the first instruction (the byte behind the header); any other N is RegCS + N.
// A position outside the code (in the header or behind the end) stops the run with 254 where it
// is set, so that fetches, which only move forward, need to check the end of the code only.
inline bool LzsMemCodePosValid(u32 pos) { return pos - IpView_g.csFirst < IpView_g.csLen; }
// The byte a code position names: the first instruction for 0, else the position itself; 254
// when it lies outside the code.
inline u32 LzsMemCodeTarget(u16 pos) {
  u32 ip = pos ? pos : IpView_g.csFirst;
  if (__builtin_expect(!LzsMemCodePosValid(ip), 0)) LzsMemFault(kIpOpcodeInvalid);
  return ip;
}
inline void LzsMemCodeSetPos(u16 pos) { RegIP = LzsMemCodeTarget(pos); }
inline u16 LzsMemCodeGetPos() { return u16(RegIP); }
// Code bytes [RegIP, RegIP + n) before the end of the code; null and 254 otherwise.
inline const u8* LzsMemCodeRd(u32 n) {
  if (u64(RegIP) + n <= IpView_g.csSize) return IpView_g.cs + RegIP;
  LzsMemFault(kIpOpcodeInvalid);
  return nullptr;
}
// Code value of N bytes at RegIP, consumed; 0 and 254 behind the end of the code, RegIP then
// staying where it was.
template <int N>
inline u64 LzsMemCodeGet() {
  const u8* p = LzsMemCodeRd(N);
  if (!p) return 0;
  RegIP += N;
  return LeGetN<N>(p);
}
inline u8 LzsMemCodeGetInstr() { return u8(LzsMemCodeGet<1>()); }
inline u8 LzsMemCodePrefetchInstr() {
  const u8* p = LzsMemCodeRd(1);
  return p ? *p : 0;
}
inline u8 LzsMemCodeGetByte() { return LzsMemCodeGetInstr(); }
inline u16 LzsMemCodeGetWord() { return u16(LzsMemCodeGet<2>()); }
inline u32 LzsMemCodeGetDword() { return u32(LzsMemCodeGet<4>()); }
inline u64 LzsMemCodeGetQword() { return LzsMemCodeGet<8>(); }
void LzsMemCodeGetAny(u8 select);
u8 LzsMemCodeDump(u16 off);
u8 LzsMemCodeSegFarGetByte(u16 h, tLzsSegTable t, u16 off);
void LzsMemCodeSegFarSetByte(u16 h, tLzsSegTable t, u16 off, u8 v);

// ---- absolute: packed little-endian records in host buffers ----
inline u8 LzsMemAbsGetByte(const u8* p) { return *p; }
inline void LzsMemAbsSetByte(u8* p, u8 v) { *p = v; }
inline u16 LzsMemAbsGetWord(const u8* p) { return LeGet16(p); }
inline void LzsMemAbsSetWord(u8* p, u16 v) { LeSet16(p, v); }
inline u32 LzsMemAbsGetDword(const u8* p) { return LeGet32(p); }
inline void LzsMemAbsSetDword(u8* p, u32 v) { LeSet32(p, v); }

// ---- direct references: kernel address of a variable in one of the current task's segments ----
void LzsMemDirByrefGetAny(tPlcMemPtr addr, u8 select);
void LzsMemDirByrefSetAny(tPlcMemPtr addr);
void LzsMemDirByrefSetString(tPlcMemPtr addr);

// ---- ANY accumulators ----
// Value of ExtAE (select 0) or ExtAEs; its usable bytes are min(wMaxAeLen_g, segment room).
inline u8* LzsMemExtAE(u8 select) { return select ? IpView_g.aes : IpView_g.ae; }
inline u32 LzsMemExtAELimit(u8 select) {
  u32 cap = select ? IpView_g.aesCap : IpView_g.aeCap;
  return cap < wMaxAeLen_g ? cap : wMaxAeLen_g;
}

// ---- stacks ----
void LzsMemRetPushInst(tPlchInst h, u32 nsOffset);
tPlchInst LzsMemRetPopInst(u32* nsOffset);
void LzsMemGetParentInst(tPlchInst* h, u16* codeOffset, u32* nsOffset);
void LzsMemCrPushAE(u32 v);
u32 LzsMemCrPopAE();
void LzsMemCrPushExtAE();
void LzsMemCrPopExtAE();
void LzsMemCrPushAEType(u8 tag);
u8 LzsMemCrPopAEType();

// ---- segment memory model: instances, tasks and data initialisation ----
u8 LzsMemInitSegment(tPlcSegNr n, u8 mode);
u8 LzsMemRestoreDataSeg(tPlchInst h);
tPlcMemPtr LzsMemSetInstSeg(tPlchInst h);
void LzsMemInitTask(tIpTaskData* task);
void LzsMemInitRegister(tLzsMemTask* mt);
void LzsMemSaveRegister(tLzsMemTask* mt);
void LzsMemRestoreRegister(const tLzsMemTask* mt);
void LzsMemSaveTask(tIpTaskData* task);
void LzsMemRestoreTask(const tIpTaskData* task);
void LzsMemSwitchRegAEDW();
void LzsMemSwitchRegAEsDW();
