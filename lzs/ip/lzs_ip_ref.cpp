// References, expression and tag stacks, data restore, array element selection and bit references.
//
// An instruction whose operands cannot be read (code or data outside its segment) leaves the
// reference register and the accumulators as they were; the run stops after it with the error.
#include "lzs/ip/lzs_ip_handlers.h"
#include "lzs/ip/lzs_ip_opnd.h"

static tPlchInst CurrInst() { return pIpTaskData_g->m_CurrInst; }

static u8 SetRef(u16 h, u16 o) {
  if (!Error_g) RegRef_g = {h, o};
  return 0xFF;
}

// ---- building and moving references ----

u8 IpIP_OP_CREATE_REFERENCE() {
  u16 o = LzsMemCodeGetWord();
  return SetRef(CurrInst(), o);
}

u8 IpIP_OP_CREATE_REFERENCE_FAR() {
  u16 h = LzsMemNearGetWord(LzsMemCodeGetWord());
  u16 o = LzsMemCodeGetWord();
  return SetRef(h, o);
}

u8 IpIP_OP_LD_REFERENCE() {
  u16 n = LzsMemCodeGetWord();
  u16 h = LzsMemNearGetWord(n);
  u16 o = LzsMemNearGetWord(u16(n + 2));
  return SetRef(h, o);
}

// The pair {hInst, wOffs} goes into the data of instance h at o. Both words are written or
// neither: half a pair would name a wrong variable.
u8 IpIP_OP_ST_REFERENCE() {
  u16 h = LzsMemNearGetWord(LzsMemCodeGetWord());
  u16 o = LzsMemCodeGetWord();
  if (Error_g) return 0xFF;
  if (u8* p = LzsSpanWr(LzsMemFarSpan(h), o, 4)) {
    LeSet16(p, RegRef_g.hInst);
    LeSet16(p + 2, RegRef_g.wOffs);
  }
  return 0xFF;
}

u8 IpIP_OP_ADD_OFFSET() {
  u16 k = LzsMemCodeGetWord();
  if (!Error_g) RegRef_g.wOffs = u16(RegRef_g.wOffs + k);
  return 0xFF;
}

// ---- expression and tag stacks ----
// A push that does not fit or a pop from an empty stack stops the run (250); nothing after the
// failing stack operation is done.

u8 IpIP_OP_PUSH_AE() {
  LzsMemCrPushAE(RegAE_g.d());
  if (Error_g) return 0xFF;
  LzsMemCrPushAEType(TypeAE_g);
  if (!Error_g) TypeAE_g = kIpUndef;
  return 0xFF;
}

// The accumulator becomes the second operand and the pushed value comes back as the first.
u8 IpIP_OP_POP_AE() {
  u32 v = LzsMemCrPopAE();
  if (Error_g) return 0xFF;
  u8 tag = LzsMemCrPopAEType();
  if (Error_g) return 0xFF;
  TypeAEs_g = TypeAE_g;
  TypeAE_g = tag;
  RegAEs_g.SetD(RegAE_g.d());
  RegAE_g.SetD(v);
  return 0xFF;
}

u8 IpIP_EX_PUSH_AE_8() {
  LzsMemCrPushAE(RegAE_g.dw1());
  if (Error_g) return 0xFF;
  LzsMemCrPushAE(RegAE_g.dw2());
  if (Error_g) return 0xFF;
  LzsMemCrPushAEType(TypeAE_g);
  if (!Error_g) TypeAE_g = kIpUndef;
  return 0xFF;
}

u8 IpIP_EX_POP_AE_8() {
  u32 hi = LzsMemCrPopAE();
  if (Error_g) return 0xFF;
  u32 lo = LzsMemCrPopAE();
  if (Error_g) return 0xFF;
  u8 tag = LzsMemCrPopAEType();
  if (Error_g) return 0xFF;
  TypeAEs_g = TypeAE_g;
  TypeAE_g = tag;
  RegAEs_g.SetL(RegAE_g.l());
  RegAE_g.SetL(u64(hi) << 32 | lo);
  return 0xFF;
}

// The reference travels as one 32-bit value, bit number included, without a tag.
u8 IpIP_OP_PUSH_REF() {
  LzsMemCrPushAE(u32(RegRef_g.hInst) << 16 | RegRef_g.wOffs);
  return 0xFF;
}

u8 IpIP_OP_POP_REF() {
  u32 v = LzsMemCrPopAE();
  return SetRef(u16(v >> 16), u16(v));
}

// ANY values move without a tag.
u8 IpIP_OP_PUSH_AE_ANY() {
  LzsMemCrPushExtAE();
  if (!Error_g) TypeAE_g = kIpUndef;
  return 0xFF;
}

// The value in ExtAE becomes the second operand (ExtAEs), the pushed one comes back into ExtAE.
u8 IpIP_OP_POP_AE_ANY() {
  LzsMemCrPopExtAE();
  if (!Error_g) TypeAE_g = kIpAny;
  return 0xFF;
}

// ---- data restore ----

// Re-initialises an instance's data as a warm start does: retained sections and special bytes
// keep their values.
u8 IpIP_OP_RESTORE_DATA() {
  tPlchInst h = LzsMemNearGetWord(LzsMemCodeGetWord());
  if (!Error_g && !LzsMemRestoreDataSeg(h)) LzsMemFault(kIpErrorRestoreData);
  return 0xFF;
}

// ---- array element selection ----

// Offset of the element that the current indexes in the descriptor of the array at {h, o} select.
// Descriptor: u16 size, u16 element size (0: BOOL), a byte, byte d, then d records of
// {i16 lower, i16 upper, i16 index}; the elements start at 6 + 6d, plus 2 when d is even.
// Everything is computed in 16 bits; the element's size is not compared with the array's, so
// a later access through the reference is held to the instance's segment by the accessors.
// For a BOOL array element k is bit k mod 8 of byte k, and *bit receives that bit number.
// An index outside its bounds gives 250 and the offset 0 (2 when d is even).
static u16 IpSetArrayPointer(u16 h, u16 o, u8* bit) {
  tLzsSpan s = LzsMemFarSpan(h);
  u16 size = u16(LzsSpanGet<2>(s, o + 2u));
  u8 d = u8(LzsSpanGet<1>(s, o + 5u));
  u16 pad = d % 2 == 0 ? 2 : 0;
  *bit = 0;
  if (Error_g) return pad;
  u16 c = 0;
  for (u32 k = 0; k < d; ++k) {
    u32 at = o + 6u + 6u * k;
    i16 lo = i16(LzsSpanGet<2>(s, at));
    i16 hi = i16(LzsSpanGet<2>(s, at + 2));
    i16 idx = i16(LzsSpanGet<2>(s, at + 4));
    if (Error_g) return pad;
    if (idx < lo || idx > hi) {
      LzsMemFault(kIpArryIndexInvalid);
      return pad;
    }
    // Both differences are non-negative here and fit 16 bits when taken unsigned.
    c = u16(u16(idx - lo) + u32(c) * u16(hi - lo + 1));
  }
  u16 p = u16(o + 6u + 6u * d + pad);
  if (size == 0) {
    *bit = u8(c % 8);
    return u16(p + c);
  }
  return u16(p + u32(size) * c);
}

u8 IpIP_OP_SELCT_ARRAY_IND() {
  u8 bit = 0;
  RegRef_g.wOffs = IpSetArrayPointer(RegRef_g.hInst, RegRef_g.wOffs, &bit);
  RegRef_g.hInst = u16(RegRef_g.hInst + bit * 8192u);
  TypeAE_g = TypeAEs_g = kIpUndef;
  return 0xFF;
}

// ---- bit references ----

// Moves the reference to bit b of the addressed word: byte b / 8, bit number b mod 8 in bits
// 13-15 of the handle. A position above 31, or a reference that carries a bit number already,
// gives 247 and leaves the reference as it is.
static void IpSetBitRef(u8 b) {
  if (b > 31 || RegRef_g.hInst > kInstMask) return LzsMemFault(kIpInvalidBitRef);
  RegRef_g.wOffs = u16(RegRef_g.wOffs + b / 8);
  RegRef_g.hInst = u16(RegRef_g.hInst + b * 8192u);
}

static u8 BitRef(u16 h, u16 o, u8 b) {
  if (Error_g) return 0xFF;
  RegRef_g = {h, o};
  IpSetBitRef(b);
  return 0xFF;
}

u8 IpIP_OP_CREATE_BITREF_NEAR() {
  u16 o = LzsMemCodeGetWord();
  u8 b = LzsMemCodeGetByte();
  return BitRef(CurrInst(), o, b);
}

u8 IpIP_OP_CREATE_BITREF_FAR() {
  u16 n = LzsMemCodeGetWord();
  u16 o = LzsMemCodeGetWord();
  u8 b = LzsMemCodeGetByte();
  return BitRef(LzsMemNearGetWord(n), o, b);
}

u8 IpIP_OP_CREATE_BITREF_BYREF() {
  u16 n = LzsMemCodeGetWord();
  u8 b = LzsMemCodeGetByte();
  u16 h = LzsMemNearGetWord(n);
  u16 o = LzsMemNearGetWord(u16(n + 2));
  return BitRef(h, o, b);
}

u8 IpIP_OP_CREATE_BITREF_IND() {
  u8 b = LzsMemCodeGetByte();
  return BitRef(RegRef_g.hInst, RegRef_g.wOffs, b);
}
