// Loads and stores of width BIT, 1, 2, 4 and ANY in the four operand modes and as constants.
#include "lzs/ip/lzs_ip_handlers.h"
#include "lzs/ip/lzs_ip_opnd.h"

// LD and LDS of a mode: BIT, 1, 2, 4, ANY. LDN and LDNS: BIT, 1, 2, 4.
#define IP_LOADS(PRE, MODE, M, SECOND, NOT)                                          \
  u8 IpIP_OP_##PRE##_##MODE##_BIT() { return IpLoad<M, kWBit, SECOND, NOT>(); } \
  u8 IpIP_OP_##PRE##_##MODE##_1() { return IpLoad<M, 1, SECOND, NOT>(); }       \
  u8 IpIP_OP_##PRE##_##MODE##_2() { return IpLoad<M, 2, SECOND, NOT>(); }       \
  u8 IpIP_OP_##PRE##_##MODE##_4() { return IpLoad<M, 4, SECOND, NOT>(); }
// ANY loads have a macro of their own because LDN and LDNS have no ANY form: NOT is fixed to false
// here, so only LD and LDS use it.
#define IP_LOAD_ANY(PRE, MODE, M, SECOND) \
  u8 IpIP_OP_##PRE##_##MODE##_ANY() { return IpLoad<M, kWAny, SECOND, false>(); }
// Expands to 16 handlers, four modes by four widths. PRE only forms the name, while SECOND and NOT
// choose the behaviour, so the three must agree in each use below.
#define IP_LOAD_FAMILY(PRE, SECOND, NOT)                 \
  IP_LOADS(PRE, NEAR, kModeNear, SECOND, NOT)            \
  IP_LOADS(PRE, FAR, kModeFar, SECOND, NOT)              \
  IP_LOADS(PRE, BYREF, kModeByref, SECOND, NOT)          \
  IP_LOADS(PRE, IND, kModeInd, SECOND, NOT)

// The flags are (second accumulator, inverted): LDN inverts into the first accumulator, LDS loads
// the second one unchanged, LDNS does both.
IP_LOAD_FAMILY(LD, false, false)
IP_LOAD_FAMILY(LDN, false, true)
IP_LOAD_FAMILY(LDS, true, false)
IP_LOAD_FAMILY(LDNS, true, true)
IP_LOAD_ANY(LD, NEAR, kModeNear, false)
IP_LOAD_ANY(LD, FAR, kModeFar, false)
IP_LOAD_ANY(LD, BYREF, kModeByref, false)
IP_LOAD_ANY(LD, IND, kModeInd, false)
IP_LOAD_ANY(LDS, NEAR, kModeNear, true)
IP_LOAD_ANY(LDS, FAR, kModeFar, true)
IP_LOAD_ANY(LDS, BYREF, kModeByref, true)
IP_LOAD_ANY(LDS, IND, kModeInd, true)

// Constants: TRUE, FALSE and immediates of 1, 2, 4 bytes or ANY size.
template <bool Second, int W>
static u8 LoadConst() {
  // An ANY value carries its own size and does not fit the u64 used below, so the code accessor
  // copies it straight to the accumulator that Second selects.
  if constexpr (W == kWAny) {
    LzsMemCodeGetAny(Second);
  } else {
    // Reads exactly W code bytes, so the instruction pointer ends at the next opcode. Only the low
    // W bytes of the accumulator change: loading the word 0x1234 over 0xAABBCCDD leaves
    // 0xAABB1234.
    u64 v = W == 1 ? LzsMemCodeGetByte() : W == 2 ? LzsMemCodeGetWord() : LzsMemCodeGetDword();
    IpAccSet<W>(IpAcc<Second>(), v);
  }
  // The tag follows the width alone, so a signed, unsigned or REAL constant of 4 bytes gets the
  // same kIpDword.
  IpTag<Second>() = IpTagOfWidth(W);
  return 0xFF;
}
template <bool Second>
static u8 LoadBool(bool v) {
  // TRUE is 0xFF rather than 1 because conditions test the whole byte: inverting 0xFF gives 0,
  // whereas inverting 1 would give 0xFE, which still counts as true.
  IpAcc<Second>().SetB(v ? 0xFF : 0);
  IpTag<Second>() = kIpBit;
  return 0xFF;
}

// The value is part of the opcode, so TRUE and FALSE consume no code bytes.
u8 IpIP_OP_LD_CONST_TRUE() { return LoadBool<false>(true); }
u8 IpIP_OP_LD_CONST_FALSE() { return LoadBool<false>(false); }
u8 IpIP_OP_LD_CONST_1() { return LoadConst<false, 1>(); }
u8 IpIP_OP_LD_CONST_2() { return LoadConst<false, 2>(); }
u8 IpIP_OP_LD_CONST_4() { return LoadConst<false, 4>(); }
u8 IpIP_OP_LD_CONST_ANY() { return LoadConst<false, kWAny>(); }
// The LDS forms write only the second accumulator and its tag, so a first operand already loaded
// stays in place for the operation that follows.
u8 IpIP_OP_LDS_CONST_TRUE() { return LoadBool<true>(true); }
u8 IpIP_OP_LDS_CONST_FALSE() { return LoadBool<true>(false); }
u8 IpIP_OP_LDS_CONST_1() { return LoadConst<true, 1>(); }
u8 IpIP_OP_LDS_CONST_2() { return LoadConst<true, 2>(); }
u8 IpIP_OP_LDS_CONST_4() { return LoadConst<true, 4>(); }
u8 IpIP_OP_LDS_CONST_ANY() { return LoadConst<true, kWAny>(); }

// ST of a mode: BIT, 1, 2, 4, ANY. STN: BIT, 1, 2, 4.
#define IP_STORES(PRE, MODE, M, NOT)                                         \
  u8 IpIP_OP_##PRE##_##MODE##_BIT() { return IpStore<M, kWBit, NOT>(); } \
  u8 IpIP_OP_##PRE##_##MODE##_1() { return IpStore<M, 1, NOT>(); }       \
  u8 IpIP_OP_##PRE##_##MODE##_2() { return IpStore<M, 2, NOT>(); }       \
  u8 IpIP_OP_##PRE##_##MODE##_4() { return IpStore<M, 4, NOT>(); }
// There is no SECOND parameter as in the load family: stores take their value from the first
// accumulator only.
#define IP_STORE_FAMILY(PRE, NOT)         \
  IP_STORES(PRE, NEAR, kModeNear, NOT)    \
  IP_STORES(PRE, FAR, kModeFar, NOT)      \
  IP_STORES(PRE, BYREF, kModeByref, NOT)  \
  IP_STORES(PRE, IND, kModeInd, NOT)

IP_STORE_FAMILY(ST, false)
IP_STORE_FAMILY(STN, true)
u8 IpIP_OP_ST_NEAR_ANY() { return IpStore<kModeNear, kWAny, false>(); }
// ANY stores exist only for ST; an inverted ANY value has no handler, as with the loads.
u8 IpIP_OP_ST_FAR_ANY() { return IpStore<kModeFar, kWAny, false>(); }
u8 IpIP_OP_ST_BYREF_ANY() { return IpStore<kModeByref, kWAny, false>(); }
u8 IpIP_OP_ST_IND_ANY() { return IpStore<kModeInd, kWAny, false>(); }

// S and R set or clear a BOOL when the accumulator's low byte is nonzero (the whole byte, not
// bit 0); the operand's code bytes are consumed either way.
template <tIpMode M, bool Set>
static u8 SetReset() {
  // Resolved before the test because this moves the instruction pointer past the operand; skipping
  // it for a zero accumulator would make the operand's bytes run as the next opcode.
  tIpOpnd o = IpResolve<M, true>();
  // A zero accumulator leaves the BOOL as it was, unlike ST, which writes either state. That is
  // what lets S and R latch a value across cycles.
  if (RegAE_g.b()) LzsSpanSetBit(o.s, o.off, o.mask, Set);
  return 0xFF;
}

// A NEAR operand has no handle word to carry a bit number, so it addresses bit 0 of its byte; the
// other modes can reach bits 0 to 7.
u8 IpIP_OP_S_NEAR_BIT() { return SetReset<kModeNear, true>(); }
u8 IpIP_OP_S_FAR_BIT() { return SetReset<kModeFar, true>(); }
u8 IpIP_OP_S_BYREF_BIT() { return SetReset<kModeByref, true>(); }
u8 IpIP_OP_S_IND_BIT() { return SetReset<kModeInd, true>(); }
u8 IpIP_OP_R_NEAR_BIT() { return SetReset<kModeNear, false>(); }
u8 IpIP_OP_R_FAR_BIT() { return SetReset<kModeFar, false>(); }
u8 IpIP_OP_R_BYREF_BIT() { return SetReset<kModeByref, false>(); }
u8 IpIP_OP_R_IND_BIT() { return SetReset<kModeInd, false>(); }
