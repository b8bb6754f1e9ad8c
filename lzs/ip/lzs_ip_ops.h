// The opcode map: every instruction of the main set and the two extension sets, in code order
// per set. This is the only place an opcode is written; the run loop's dispatch, the single-step
// handlers, the opcode table of the assembler and disassembler (IpOpTable) and the handler
// declarations are all generated from it.
//
// OP(kind, code, mnemonic, operand form, implementation...)
//   I  runs on the loop's registers (`c`, a tIpCtx); the implementation is its statement.
//   S  the same, for instructions that work on the register set too (ANY constants, the
//      expression stack, data restore) or call the math library: the run loop writes its
//      registers back and runs the single-step handler.
//   J  a jump on the loop's registers; a jump backwards is a check point of the run loop.
//   B1, B2, B4, B8  as I: an operation on both accumulators of that width in bytes (REAL 4,
//      LREAL 8) that the run loop also carries out together with the loads of its operands and
//      the store or conditional jump that follows it (lzs_ip_xlat.h). These are the operations
//      that programs run most: logic, the four basic operations and the comparisons of BOOL,
//      INT, DINT, REAL and LREAL values. Each costs the run loop code of its own, so the rarer
//      ones (byte arithmetic, MOD, shifts, MIN and MAX) are of kind I.
//   G  works on the register set in memory (calls, returns, TYPECAST, BREAK); the
//      implementation names its handler, and the run loop writes its registers back around it.
//   P  the prefix of an extension set, dispatched by the run loop itself.
// Codes not listed are invalid: 254 in the main set, 252 in the extension sets.
//
// REAL values compare equal through the 4-byte members (bit patterns: 0.0 and -0.0 differ).
// MOD_8 and MIN_8 have two codes each. MOD_FLOAT, LIMIT_FLOAT, MID, INSERT, DELETE, REPLACE and
// the 64-bit integer operators other than the loads, stores and equality are not supported (253).
#pragma once
#include <cmath>

#include "lzs/ip/lzs_ip_arith.h"
#include "lzs/ip/lzs_ip_ext1.h"
#include "lzs/ip/lzs_ip_flow.h"
#include "lzs/ip/lzs_ip_real.h"
#include "lzs/ip/lzs_ip_ref.h"
#include "lzs/ip/lzs_ip_string.h"

// clang-format off
#define LZS_IP_MAIN(OP) \
  OP(I, 0x00, NOP, kNone, (void)0) \
  OP(J, 0x01, JMP, kCodePos, IpJump(c)) \
  OP(J, 0x02, JMPC, kCodePos, IpJumpIf<true>(c)) \
  OP(J, 0x03, JMPCN, kCodePos, IpJumpIf<false>(c)) \
  OP(G, 0x04, CAL, kCall, IpIP_OP_CAL) \
  OP(G, 0x05, CALC, kCall, IpIP_OP_CALC) \
  OP(G, 0x06, CALCN, kCall, IpIP_OP_CALCN) \
  OP(G, 0x07, RET, kNone, IpIP_OP_RET) \
  OP(G, 0x08, RETC, kNone, IpIP_OP_RETC) \
  OP(G, 0x09, RETCN, kNone, IpIP_OP_RETCN) \
  OP(I, 0x0A, LD_NEAR_BIT, kNear, IpLoad<kModeNear, kWBit, false, false>(c)) \
  OP(I, 0x0B, LD_NEAR_1, kNear, IpLoad<kModeNear, 1, false, false>(c)) \
  OP(I, 0x0C, LD_NEAR_2, kNear, IpLoad<kModeNear, 2, false, false>(c)) \
  OP(I, 0x0D, LD_NEAR_4, kNear, IpLoad<kModeNear, 4, false, false>(c)) \
  OP(I, 0x0E, LD_NEAR_ANY, kNear, IpLoad<kModeNear, kWAny, false, false>(c)) \
  OP(I, 0x0F, LD_FAR_BIT, kFar, IpLoad<kModeFar, kWBit, false, false>(c)) \
  OP(I, 0x10, LD_FAR_1, kFar, IpLoad<kModeFar, 1, false, false>(c)) \
  OP(I, 0x11, LD_FAR_2, kFar, IpLoad<kModeFar, 2, false, false>(c)) \
  OP(I, 0x12, LD_FAR_4, kFar, IpLoad<kModeFar, 4, false, false>(c)) \
  OP(I, 0x13, LD_FAR_ANY, kFar, IpLoad<kModeFar, kWAny, false, false>(c)) \
  OP(I, 0x14, LD_BYREF_BIT, kByref, IpLoad<kModeByref, kWBit, false, false>(c)) \
  OP(I, 0x15, LD_BYREF_1, kByref, IpLoad<kModeByref, 1, false, false>(c)) \
  OP(I, 0x16, LD_BYREF_2, kByref, IpLoad<kModeByref, 2, false, false>(c)) \
  OP(I, 0x17, LD_BYREF_4, kByref, IpLoad<kModeByref, 4, false, false>(c)) \
  OP(I, 0x18, LD_BYREF_ANY, kByref, IpLoad<kModeByref, kWAny, false, false>(c)) \
  OP(I, 0x19, LD_IND_BIT, kInd, IpLoad<kModeInd, kWBit, false, false>(c)) \
  OP(I, 0x1A, LD_IND_1, kInd, IpLoad<kModeInd, 1, false, false>(c)) \
  OP(I, 0x1B, LD_IND_2, kInd, IpLoad<kModeInd, 2, false, false>(c)) \
  OP(I, 0x1C, LD_IND_4, kInd, IpLoad<kModeInd, 4, false, false>(c)) \
  OP(I, 0x1D, LD_IND_ANY, kInd, IpLoad<kModeInd, kWAny, false, false>(c)) \
  OP(I, 0x1E, LD_CONST_TRUE, kNone, IpLoadBool<false>(c, true)) \
  OP(I, 0x1F, LD_CONST_FALSE, kNone, IpLoadBool<false>(c, false)) \
  OP(I, 0x20, LD_CONST_1, kConst1, IpLoadConst<false, 1>(c)) \
  OP(I, 0x21, LD_CONST_2, kConst2, IpLoadConst<false, 2>(c)) \
  OP(I, 0x22, LD_CONST_4, kConst4, IpLoadConst<false, 4>(c)) \
  OP(S, 0x23, LD_CONST_ANY, kConstAny, IpLoadConst<false, kWAny>(c)) \
  OP(I, 0x24, LDN_NEAR_BIT, kNear, IpLoad<kModeNear, kWBit, false, true>(c)) \
  OP(I, 0x25, LDN_NEAR_1, kNear, IpLoad<kModeNear, 1, false, true>(c)) \
  OP(I, 0x26, LDN_NEAR_2, kNear, IpLoad<kModeNear, 2, false, true>(c)) \
  OP(I, 0x27, LDN_NEAR_4, kNear, IpLoad<kModeNear, 4, false, true>(c)) \
  OP(I, 0x28, LDN_FAR_BIT, kFar, IpLoad<kModeFar, kWBit, false, true>(c)) \
  OP(I, 0x29, LDN_FAR_1, kFar, IpLoad<kModeFar, 1, false, true>(c)) \
  OP(I, 0x2A, LDN_FAR_2, kFar, IpLoad<kModeFar, 2, false, true>(c)) \
  OP(I, 0x2B, LDN_FAR_4, kFar, IpLoad<kModeFar, 4, false, true>(c)) \
  OP(I, 0x2C, LDN_BYREF_BIT, kByref, IpLoad<kModeByref, kWBit, false, true>(c)) \
  OP(I, 0x2D, LDN_BYREF_1, kByref, IpLoad<kModeByref, 1, false, true>(c)) \
  OP(I, 0x2E, LDN_BYREF_2, kByref, IpLoad<kModeByref, 2, false, true>(c)) \
  OP(I, 0x2F, LDN_BYREF_4, kByref, IpLoad<kModeByref, 4, false, true>(c)) \
  OP(I, 0x30, LDN_IND_BIT, kInd, IpLoad<kModeInd, kWBit, false, true>(c)) \
  OP(I, 0x31, LDN_IND_1, kInd, IpLoad<kModeInd, 1, false, true>(c)) \
  OP(I, 0x32, LDN_IND_2, kInd, IpLoad<kModeInd, 2, false, true>(c)) \
  OP(I, 0x33, LDN_IND_4, kInd, IpLoad<kModeInd, 4, false, true>(c)) \
  OP(I, 0x34, ST_NEAR_BIT, kNear, IpStore<kModeNear, kWBit, false>(c)) \
  OP(I, 0x35, ST_NEAR_1, kNear, IpStore<kModeNear, 1, false>(c)) \
  OP(I, 0x36, ST_NEAR_2, kNear, IpStore<kModeNear, 2, false>(c)) \
  OP(I, 0x37, ST_NEAR_4, kNear, IpStore<kModeNear, 4, false>(c)) \
  OP(I, 0x38, ST_NEAR_ANY, kNear, IpStore<kModeNear, kWAny, false>(c)) \
  OP(I, 0x39, ST_FAR_BIT, kFar, IpStore<kModeFar, kWBit, false>(c)) \
  OP(I, 0x3A, ST_FAR_1, kFar, IpStore<kModeFar, 1, false>(c)) \
  OP(I, 0x3B, ST_FAR_2, kFar, IpStore<kModeFar, 2, false>(c)) \
  OP(I, 0x3C, ST_FAR_4, kFar, IpStore<kModeFar, 4, false>(c)) \
  OP(I, 0x3D, ST_FAR_ANY, kFar, IpStore<kModeFar, kWAny, false>(c)) \
  OP(I, 0x3E, ST_BYREF_BIT, kByref, IpStore<kModeByref, kWBit, false>(c)) \
  OP(I, 0x3F, ST_BYREF_1, kByref, IpStore<kModeByref, 1, false>(c)) \
  OP(I, 0x40, ST_BYREF_2, kByref, IpStore<kModeByref, 2, false>(c)) \
  OP(I, 0x41, ST_BYREF_4, kByref, IpStore<kModeByref, 4, false>(c)) \
  OP(I, 0x42, ST_BYREF_ANY, kByref, IpStore<kModeByref, kWAny, false>(c)) \
  OP(I, 0x43, ST_IND_BIT, kInd, IpStore<kModeInd, kWBit, false>(c)) \
  OP(I, 0x44, ST_IND_1, kInd, IpStore<kModeInd, 1, false>(c)) \
  OP(I, 0x45, ST_IND_2, kInd, IpStore<kModeInd, 2, false>(c)) \
  OP(I, 0x46, ST_IND_4, kInd, IpStore<kModeInd, 4, false>(c)) \
  OP(I, 0x47, ST_IND_ANY, kInd, IpStore<kModeInd, kWAny, false>(c)) \
  OP(I, 0x48, STN_NEAR_BIT, kNear, IpStore<kModeNear, kWBit, true>(c)) \
  OP(I, 0x49, STN_NEAR_1, kNear, IpStore<kModeNear, 1, true>(c)) \
  OP(I, 0x4A, STN_NEAR_2, kNear, IpStore<kModeNear, 2, true>(c)) \
  OP(I, 0x4B, STN_NEAR_4, kNear, IpStore<kModeNear, 4, true>(c)) \
  OP(I, 0x4C, STN_FAR_BIT, kFar, IpStore<kModeFar, kWBit, true>(c)) \
  OP(I, 0x4D, STN_FAR_1, kFar, IpStore<kModeFar, 1, true>(c)) \
  OP(I, 0x4E, STN_FAR_2, kFar, IpStore<kModeFar, 2, true>(c)) \
  OP(I, 0x4F, STN_FAR_4, kFar, IpStore<kModeFar, 4, true>(c)) \
  OP(I, 0x50, STN_BYREF_BIT, kByref, IpStore<kModeByref, kWBit, true>(c)) \
  OP(I, 0x51, STN_BYREF_1, kByref, IpStore<kModeByref, 1, true>(c)) \
  OP(I, 0x52, STN_BYREF_2, kByref, IpStore<kModeByref, 2, true>(c)) \
  OP(I, 0x53, STN_BYREF_4, kByref, IpStore<kModeByref, 4, true>(c)) \
  OP(I, 0x54, STN_IND_BIT, kInd, IpStore<kModeInd, kWBit, true>(c)) \
  OP(I, 0x55, STN_IND_1, kInd, IpStore<kModeInd, 1, true>(c)) \
  OP(I, 0x56, STN_IND_2, kInd, IpStore<kModeInd, 2, true>(c)) \
  OP(I, 0x57, STN_IND_4, kInd, IpStore<kModeInd, 4, true>(c)) \
  OP(I, 0x58, S_NEAR_BIT, kNear, IpSetReset<kModeNear, true>(c)) \
  OP(I, 0x59, S_FAR_BIT, kFar, IpSetReset<kModeFar, true>(c)) \
  OP(I, 0x5A, S_BYREF_BIT, kByref, IpSetReset<kModeByref, true>(c)) \
  OP(I, 0x5B, S_IND_BIT, kInd, IpSetReset<kModeInd, true>(c)) \
  OP(I, 0x5C, R_NEAR_BIT, kNear, IpSetReset<kModeNear, false>(c)) \
  OP(I, 0x5D, R_FAR_BIT, kFar, IpSetReset<kModeFar, false>(c)) \
  OP(I, 0x5E, R_BYREF_BIT, kByref, IpSetReset<kModeByref, false>(c)) \
  OP(I, 0x5F, R_IND_BIT, kInd, IpSetReset<kModeInd, false>(c)) \
  OP(I, 0x60, CREATE_REFERENCE, kNear, IpCreateReference(c)) \
  OP(I, 0x61, LD_REFERENCE, kByref, IpLdReference(c)) \
  OP(I, 0x62, ST_REFERENCE, kFar, IpStReference(c)) \
  OP(I, 0x63, ADD_OFFSET, kWord, IpAddOffset(c)) \
  OP(I, 0x66, LDS_NEAR_BIT, kNear, IpLoad<kModeNear, kWBit, true, false>(c)) \
  OP(I, 0x67, LDS_NEAR_1, kNear, IpLoad<kModeNear, 1, true, false>(c)) \
  OP(I, 0x68, LDS_NEAR_2, kNear, IpLoad<kModeNear, 2, true, false>(c)) \
  OP(I, 0x69, LDS_NEAR_4, kNear, IpLoad<kModeNear, 4, true, false>(c)) \
  OP(I, 0x6A, LDS_NEAR_ANY, kNear, IpLoad<kModeNear, kWAny, true, false>(c)) \
  OP(I, 0x6B, LDS_FAR_BIT, kFar, IpLoad<kModeFar, kWBit, true, false>(c)) \
  OP(I, 0x6C, LDS_FAR_1, kFar, IpLoad<kModeFar, 1, true, false>(c)) \
  OP(I, 0x6D, LDS_FAR_2, kFar, IpLoad<kModeFar, 2, true, false>(c)) \
  OP(I, 0x6E, LDS_FAR_4, kFar, IpLoad<kModeFar, 4, true, false>(c)) \
  OP(I, 0x6F, LDS_FAR_ANY, kFar, IpLoad<kModeFar, kWAny, true, false>(c)) \
  OP(I, 0x70, LDS_BYREF_BIT, kByref, IpLoad<kModeByref, kWBit, true, false>(c)) \
  OP(I, 0x71, LDS_BYREF_1, kByref, IpLoad<kModeByref, 1, true, false>(c)) \
  OP(I, 0x72, LDS_BYREF_2, kByref, IpLoad<kModeByref, 2, true, false>(c)) \
  OP(I, 0x73, LDS_BYREF_4, kByref, IpLoad<kModeByref, 4, true, false>(c)) \
  OP(I, 0x74, LDS_BYREF_ANY, kByref, IpLoad<kModeByref, kWAny, true, false>(c)) \
  OP(I, 0x75, LDS_IND_BIT, kInd, IpLoad<kModeInd, kWBit, true, false>(c)) \
  OP(I, 0x76, LDS_IND_1, kInd, IpLoad<kModeInd, 1, true, false>(c)) \
  OP(I, 0x77, LDS_IND_2, kInd, IpLoad<kModeInd, 2, true, false>(c)) \
  OP(I, 0x78, LDS_IND_4, kInd, IpLoad<kModeInd, 4, true, false>(c)) \
  OP(I, 0x79, LDS_IND_ANY, kInd, IpLoad<kModeInd, kWAny, true, false>(c)) \
  OP(I, 0x7A, LDS_CONST_TRUE, kNone, IpLoadBool<true>(c, true)) \
  OP(I, 0x7B, LDS_CONST_FALSE, kNone, IpLoadBool<true>(c, false)) \
  OP(I, 0x7C, LDS_CONST_1, kConst1, IpLoadConst<true, 1>(c)) \
  OP(I, 0x7D, LDS_CONST_2, kConst2, IpLoadConst<true, 2>(c)) \
  OP(I, 0x7E, LDS_CONST_4, kConst4, IpLoadConst<true, 4>(c)) \
  OP(S, 0x7F, LDS_CONST_ANY, kConstAny, IpLoadConst<true, kWAny>(c)) \
  OP(I, 0x80, LDNS_NEAR_BIT, kNear, IpLoad<kModeNear, kWBit, true, true>(c)) \
  OP(I, 0x81, LDNS_NEAR_1, kNear, IpLoad<kModeNear, 1, true, true>(c)) \
  OP(I, 0x82, LDNS_NEAR_2, kNear, IpLoad<kModeNear, 2, true, true>(c)) \
  OP(I, 0x83, LDNS_NEAR_4, kNear, IpLoad<kModeNear, 4, true, true>(c)) \
  OP(I, 0x84, LDNS_FAR_BIT, kFar, IpLoad<kModeFar, kWBit, true, true>(c)) \
  OP(I, 0x85, LDNS_FAR_1, kFar, IpLoad<kModeFar, 1, true, true>(c)) \
  OP(I, 0x86, LDNS_FAR_2, kFar, IpLoad<kModeFar, 2, true, true>(c)) \
  OP(I, 0x87, LDNS_FAR_4, kFar, IpLoad<kModeFar, 4, true, true>(c)) \
  OP(I, 0x88, LDNS_BYREF_BIT, kByref, IpLoad<kModeByref, kWBit, true, true>(c)) \
  OP(I, 0x89, LDNS_BYREF_1, kByref, IpLoad<kModeByref, 1, true, true>(c)) \
  OP(I, 0x8A, LDNS_BYREF_2, kByref, IpLoad<kModeByref, 2, true, true>(c)) \
  OP(I, 0x8B, LDNS_BYREF_4, kByref, IpLoad<kModeByref, 4, true, true>(c)) \
  OP(I, 0x8C, LDNS_IND_BIT, kInd, IpLoad<kModeInd, kWBit, true, true>(c)) \
  OP(I, 0x8D, LDNS_IND_1, kInd, IpLoad<kModeInd, 1, true, true>(c)) \
  OP(I, 0x8E, LDNS_IND_2, kInd, IpLoad<kModeInd, 2, true, true>(c)) \
  OP(I, 0x8F, LDNS_IND_4, kInd, IpLoad<kModeInd, 4, true, true>(c)) \
  OP(S, 0x90, PUSH_AE, kNone, IpPushAE(c)) \
  OP(S, 0x91, POP_AE, kNone, IpPopAE(c)) \
  OP(S, 0x92, PUSH_REF, kNone, IpPushRef()) \
  OP(S, 0x93, POP_REF, kNone, IpPopRef()) \
  OP(S, 0x94, PUSH_AE_ANY, kNone, IpPushAEAny(c)) \
  OP(S, 0x95, POP_AE_ANY, kNone, IpPopAEAny(c)) \
  OP(S, 0x96, RESTORE_DATA, kNear, IpRestoreData(c)) \
  OP(I, 0x97, AND_BIT, kNone, IpIntOp<kWBit>(c, std::bit_and<u32>())) \
  OP(B1, 0x98, AND_1, kNone, IpIntOp<1>(c, std::bit_and<u32>())) \
  OP(B2, 0x99, AND_2, kNone, IpIntOp<2>(c, std::bit_and<u32>())) \
  OP(B4, 0x9A, AND_4, kNone, IpIntOp<4>(c, std::bit_and<u32>())) \
  OP(I, 0x9B, OR_BIT, kNone, IpIntOp<kWBit>(c, std::bit_or<u32>())) \
  OP(B1, 0x9C, OR_1, kNone, IpIntOp<1>(c, std::bit_or<u32>())) \
  OP(B2, 0x9D, OR_2, kNone, IpIntOp<2>(c, std::bit_or<u32>())) \
  OP(B4, 0x9E, OR_4, kNone, IpIntOp<4>(c, std::bit_or<u32>())) \
  OP(I, 0x9F, XOR_BIT, kNone, IpIntOp<kWBit>(c, std::bit_xor<u32>())) \
  OP(B1, 0xA0, XOR_1, kNone, IpIntOp<1>(c, std::bit_xor<u32>())) \
  OP(I, 0xA1, XOR_2, kNone, IpIntOp<2>(c, std::bit_xor<u32>())) \
  OP(I, 0xA2, XOR_4, kNone, IpIntOp<4>(c, std::bit_xor<u32>())) \
  OP(I, 0xA3, ADD_1, kNone, IpIntOp<1>(c, std::plus<u32>())) \
  OP(I, 0xA4, ADD_1_SGN, kNone, IpIntOp<1>(c, std::plus<u32>())) \
  OP(B2, 0xA5, ADD_2, kNone, IpIntOp<2>(c, std::plus<u32>())) \
  OP(B2, 0xA6, ADD_2_SGN, kNone, IpIntOp<2>(c, std::plus<u32>())) \
  OP(B4, 0xA7, ADD_4, kNone, IpIntOp<4>(c, std::plus<u32>())) \
  OP(B4, 0xA8, ADD_4_SGN, kNone, IpIntOp<4>(c, std::plus<u32>())) \
  OP(B4, 0xA9, ADD_FLOAT, kNone, IpRealOp(c, std::plus<float>())) \
  OP(I, 0xAA, SUB_1, kNone, IpIntOp<1>(c, std::minus<u32>())) \
  OP(I, 0xAB, SUB_1_SGN, kNone, IpIntOp<1>(c, std::minus<u32>())) \
  OP(B2, 0xAC, SUB_2, kNone, IpIntOp<2>(c, std::minus<u32>())) \
  OP(B2, 0xAD, SUB_2_SGN, kNone, IpIntOp<2>(c, std::minus<u32>())) \
  OP(B4, 0xAE, SUB_4, kNone, IpIntOp<4>(c, std::minus<u32>())) \
  OP(B4, 0xAF, SUB_4_SGN, kNone, IpIntOp<4>(c, std::minus<u32>())) \
  OP(B4, 0xB0, SUB_FLOAT, kNone, IpRealOp(c, std::minus<float>())) \
  OP(I, 0xB1, MUL_1, kNone, IpIntOp<1>(c, std::multiplies<u32>())) \
  OP(I, 0xB2, MUL_1_SGN, kNone, IpIntOp<1>(c, std::multiplies<u32>())) \
  OP(I, 0xB3, MUL_2, kNone, IpIntOp<2>(c, std::multiplies<u32>())) \
  OP(B2, 0xB4, MUL_2_SGN, kNone, IpIntOp<2>(c, std::multiplies<u32>())) \
  OP(B4, 0xB5, MUL_4, kNone, IpIntOp<4>(c, std::multiplies<u32>())) \
  OP(B4, 0xB6, MUL_4_SGN, kNone, IpIntOp<4>(c, std::multiplies<u32>())) \
  OP(B4, 0xB7, MUL_FLOAT, kNone, IpRealOp(c, std::multiplies<float>())) \
  OP(I, 0xB8, DIV_1, kNone, IpIntDiv<1, false>(c)) \
  OP(I, 0xB9, DIV_1_SGN, kNone, IpIntDiv<1, true>(c)) \
  OP(B2, 0xBA, DIV_2, kNone, IpIntDiv<2, false>(c)) \
  OP(B2, 0xBB, DIV_2_SGN, kNone, IpIntDiv<2, true>(c)) \
  OP(B4, 0xBC, DIV_4, kNone, IpIntDiv<4, false>(c)) \
  OP(B4, 0xBD, DIV_4_SGN, kNone, IpIntDiv<4, true>(c)) \
  OP(B4, 0xBE, DIV_FLOAT, kNone, IpRealDiv(c)) \
  OP(I, 0xBF, GT_BIT, kNone, IpCmpBit(c, std::greater<>())) \
  OP(I, 0xC0, GT_1, kNone, IpCmpUns<1>(c, std::greater<>())) \
  OP(I, 0xC1, GT_1_SGN, kNone, IpCmpSgn<1>(c, std::greater<>())) \
  OP(I, 0xC2, GT_2, kNone, IpCmpUns<2>(c, std::greater<>())) \
  OP(B2, 0xC3, GT_2_SGN, kNone, IpCmpSgn<2>(c, std::greater<>())) \
  OP(B4, 0xC4, GT_4, kNone, IpCmpUns<4>(c, std::greater<>())) \
  OP(B4, 0xC5, GT_4_SGN, kNone, IpCmpSgn<4>(c, std::greater<>())) \
  OP(B4, 0xC6, GT_FLOAT, kNone, IpCmpReal(c, std::greater<>())) \
  OP(I, 0xC7, GE_BIT, kNone, IpCmpBit(c, std::greater_equal<>())) \
  OP(I, 0xC8, GE_1, kNone, IpCmpUns<1>(c, std::greater_equal<>())) \
  OP(I, 0xC9, GE_1_SGN, kNone, IpCmpSgn<1>(c, std::greater_equal<>())) \
  OP(I, 0xCA, GE_2, kNone, IpCmpUns<2>(c, std::greater_equal<>())) \
  OP(B2, 0xCB, GE_2_SGN, kNone, IpCmpSgn<2>(c, std::greater_equal<>())) \
  OP(B4, 0xCC, GE_4, kNone, IpCmpUns<4>(c, std::greater_equal<>())) \
  OP(B4, 0xCD, GE_4_SGN, kNone, IpCmpSgn<4>(c, std::greater_equal<>())) \
  OP(B4, 0xCE, GE_FLOAT, kNone, IpCmpReal(c, std::greater_equal<>())) \
  OP(I, 0xCF, LE_BIT, kNone, IpCmpBit(c, std::less_equal<>())) \
  OP(I, 0xD0, LE_1, kNone, IpCmpUns<1>(c, std::less_equal<>())) \
  OP(I, 0xD1, LE_1_SGN, kNone, IpCmpSgn<1>(c, std::less_equal<>())) \
  OP(I, 0xD2, LE_2, kNone, IpCmpUns<2>(c, std::less_equal<>())) \
  OP(B2, 0xD3, LE_2_SGN, kNone, IpCmpSgn<2>(c, std::less_equal<>())) \
  OP(B4, 0xD4, LE_4, kNone, IpCmpUns<4>(c, std::less_equal<>())) \
  OP(B4, 0xD5, LE_4_SGN, kNone, IpCmpSgn<4>(c, std::less_equal<>())) \
  OP(B4, 0xD6, LE_FLOAT, kNone, IpCmpReal(c, std::less_equal<>())) \
  OP(I, 0xD7, LT_BIT, kNone, IpCmpBit(c, std::less<>())) \
  OP(I, 0xD8, LT_1, kNone, IpCmpUns<1>(c, std::less<>())) \
  OP(I, 0xD9, LT_1_SGN, kNone, IpCmpSgn<1>(c, std::less<>())) \
  OP(I, 0xDA, LT_2, kNone, IpCmpUns<2>(c, std::less<>())) \
  OP(B2, 0xDB, LT_2_SGN, kNone, IpCmpSgn<2>(c, std::less<>())) \
  OP(B4, 0xDC, LT_4, kNone, IpCmpUns<4>(c, std::less<>())) \
  OP(B4, 0xDD, LT_4_SGN, kNone, IpCmpSgn<4>(c, std::less<>())) \
  OP(B4, 0xDE, LT_FLOAT, kNone, IpCmpReal(c, std::less<>())) \
  OP(I, 0xDF, EQ_BIT, kNone, IpCmpBit(c, std::equal_to<>())) \
  OP(B1, 0xE0, EQ_1, kNone, IpCmpUns<1>(c, std::equal_to<>())) \
  OP(B2, 0xE1, EQ_2, kNone, IpCmpUns<2>(c, std::equal_to<>())) \
  OP(B4, 0xE2, EQ_4, kNone, IpCmpUns<4>(c, std::equal_to<>())) \
  OP(I, 0xE3, NE_BIT, kNone, IpCmpBit(c, std::not_equal_to<>())) \
  OP(B1, 0xE4, NE_1, kNone, IpCmpUns<1>(c, std::not_equal_to<>())) \
  OP(B2, 0xE5, NE_2, kNone, IpCmpUns<2>(c, std::not_equal_to<>())) \
  OP(B4, 0xE6, NE_4, kNone, IpCmpUns<4>(c, std::not_equal_to<>())) \
  OP(G, 0xE7, TYPECAST, kTypePair, IpIP_OP_TYPECAST) \
  OP(I, 0xE8, EQ_ANY, kNone, IpCompareAny(c, std::equal_to<int>())) \
  OP(I, 0xE9, NE_ANY, kNone, IpCompareAny(c, std::not_equal_to<int>())) \
  OP(I, 0xEA, GT_ANY, kNone, IpCompareAny(c, std::greater<int>())) \
  OP(I, 0xEB, SELCT_ARRAY_IND, kNone, IpSelectArrayInd(c)) \
  OP(I, 0xEC, GE_ANY, kNone, IpCompareAny(c, std::greater_equal<int>())) \
  OP(I, 0xED, LT_ANY, kNone, IpCompareAny(c, std::less<int>())) \
  OP(I, 0xEE, LE_ANY, kNone, IpCompareAny(c, std::less_equal<int>())) \
  OP(I, 0xEF, TRUNC, kTypePair, IpTrunc(c)) \
  OP(I, 0xF0, CREATE_BITREF_NEAR, kNearBit, IpCreateBitRefNear(c)) \
  OP(I, 0xF1, CREATE_BITREF_FAR, kFarBit, IpCreateBitRefFar(c)) \
  OP(I, 0xF2, CREATE_BITREF_BYREF, kByrefBit, IpCreateBitRefByref(c)) \
  OP(I, 0xF3, CREATE_BITREF_IND, kIndBit, IpCreateBitRefInd(c)) \
  OP(I, 0xF4, ST_NEAR_STRING, kNear, IpStoreAny<kModeNear, LzsSpanSetString>(c)) \
  OP(I, 0xF5, ST_FAR_STRING, kFar, IpStoreAny<kModeFar, LzsSpanSetString>(c)) \
  OP(I, 0xF6, ST_BYREF_STRING, kByref, IpStoreAny<kModeByref, LzsSpanSetString>(c)) \
  OP(I, 0xF7, ST_IND_STRING, kInd, IpStoreAny<kModeInd, LzsSpanSetString>(c)) \
  OP(I, 0xF8, CREATE_REFERENCE_FAR, kFar, IpCreateReferenceFar(c)) \
  OP(P, 0xFC, EXT1, kExt, IpIP_OP_EXT1) \
  OP(P, 0xFD, EXT2, kExt, IpIP_OP_EXT2) \
  OP(G, 0xFE, BREAK, kNone, IpIP_OP_BREAK)

// Codes here follow the EXT1 prefix, so they may repeat main set codes: 0x0A is SHR_4 here and
// LD_NEAR_BIT there. Unsupported operations stay listed so that they give 253 instead of 252 and
// keep their mnemonic in the generated opcode table. An implementation may hold several statements
// split by commas, as LOG does to clear the second tag, so a generator must accept variable
// arguments. The EXPT casts decide the sign of the exponent: a low byte of 0xFF is 255 for EXPT_1
// and -1 for EXPT_1_SGN. NOT_BIT inverts the whole byte, turning 0xFF into 0.
#define LZS_IP_EXT1(OP) \
  OP(I, 0x01, NOT_BIT, kNone, IpNot<1>(c)) \
  OP(I, 0x02, NOT_1, kNone, IpNot<1>(c)) \
  OP(I, 0x03, NOT_2, kNone, IpNot<2>(c)) \
  OP(I, 0x04, NOT_4, kNone, IpNot<4>(c)) \
  OP(I, 0x05, SHL_1, kNone, IpShift<1, true>(c)) \
  OP(I, 0x06, SHL_2, kNone, IpShift<2, true>(c)) \
  OP(I, 0x07, SHL_4, kNone, IpShift<4, true>(c)) \
  OP(I, 0x08, SHR_1, kNone, IpShift<1, false>(c)) \
  OP(I, 0x09, SHR_2, kNone, IpShift<2, false>(c)) \
  OP(I, 0x0A, SHR_4, kNone, IpShift<4, false>(c)) \
  OP(I, 0x0B, ROL_1, kNone, IpRotate<1, true>(c)) \
  OP(I, 0x0C, ROL_2, kNone, IpRotate<2, true>(c)) \
  OP(I, 0x0D, ROL_4, kNone, IpRotate<4, true>(c)) \
  OP(I, 0x0E, ROR_1, kNone, IpRotate<1, false>(c)) \
  OP(I, 0x0F, ROR_2, kNone, IpRotate<2, false>(c)) \
  OP(I, 0x10, ROR_4, kNone, IpRotate<4, false>(c)) \
  OP(I, 0x11, ABS_1_SGN, kNone, IpAbs<1>(c)) \
  OP(I, 0x12, ABS_2_SGN, kNone, IpAbs<2>(c)) \
  OP(I, 0x13, ABS_4_SGN, kNone, IpAbs<4>(c)) \
  OP(I, 0x14, ABS_FLOAT, kNone, IpAbsFloat(c)) \
  OP(S, 0x15, EXP, kNone, IpFloatFn(c, ::exp)) \
  OP(S, 0x16, SQRT, kNone, IpFloatFn(c, ::sqrt)) \
  OP(S, 0x17, LN, kNone, IpFloatFn(c, ::log)) \
  OP(S, 0x18, LOG, kNone, IpFloatFn(c, IpLog), TypeAEs_g = kIpUndef) \
  OP(S, 0x19, SIN, kNone, IpFloatFn(c, ::sin)) \
  OP(S, 0x1A, COS, kNone, IpFloatFn(c, ::cos)) \
  OP(S, 0x1B, TAN, kNone, IpFloatFn(c, ::tan)) \
  OP(S, 0x1C, ASIN, kNone, IpFloatFn(c, ::asin)) \
  OP(S, 0x1D, ACOS, kNone, IpFloatFn(c, ::acos)) \
  OP(S, 0x1E, ATAN, kNone, IpFloatFn(c, ::atan)) \
  OP(S, 0x20, EXPT_1, kNone, IpExptFloat(c, c.aes.b())) \
  OP(S, 0x21, EXPT_1_SGN, kNone, IpExptFloat(c, std::int8_t(c.aes.b()))) \
  OP(S, 0x22, EXPT_2, kNone, IpExptFloat(c, c.aes.w())) \
  OP(S, 0x23, EXPT_2_SGN, kNone, IpExptFloat(c, i16(c.aes.w()))) \
  OP(S, 0x24, EXPT_4, kNone, IpExptFloat(c, c.aes.d())) \
  OP(S, 0x25, EXPT_4_SGN, kNone, IpExptFloat(c, i32(c.aes.d()))) \
  OP(S, 0x26, EXPT_FLOAT, kNone, IpExptFloat(c, c.aes.r())) \
  OP(I, 0x27, MOD_1, kNone, IpMod<1, false>(c)) \
  OP(I, 0x28, MOD_1_SGN, kNone, IpMod<1, true>(c)) \
  OP(I, 0x29, MOD_2, kNone, IpMod<2, false>(c)) \
  OP(I, 0x2A, MOD_2_SGN, kNone, IpMod<2, true>(c)) \
  OP(I, 0x2B, MOD_4, kNone, IpMod<4, false>(c)) \
  OP(I, 0x2C, MOD_4_SGN, kNone, IpMod<4, true>(c)) \
  OP(I, 0x2D, MOD_FLOAT, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x31, MIN_1, kNone, IpMinMax<1, false, false>(c)) \
  OP(I, 0x32, MIN_1_SGN, kNone, IpMinMax<1, true, false>(c)) \
  OP(I, 0x33, MIN_2, kNone, IpMinMax<2, false, false>(c)) \
  OP(I, 0x34, MIN_2_SGN, kNone, IpMinMax<2, true, false>(c)) \
  OP(I, 0x35, MIN_4, kNone, IpMinMax<4, false, false>(c)) \
  OP(I, 0x36, MIN_4_SGN, kNone, IpMinMax<4, true, false>(c)) \
  OP(I, 0x37, MIN_FLOAT, kNone, IpMinMaxFloat<false>(c)) \
  OP(I, 0x38, MAX_1, kNone, IpMinMax<1, false, true>(c)) \
  OP(I, 0x39, MAX_1_SGN, kNone, IpMinMax<1, true, true>(c)) \
  OP(I, 0x3A, MAX_2, kNone, IpMinMax<2, false, true>(c)) \
  OP(I, 0x3B, MAX_2_SGN, kNone, IpMinMax<2, true, true>(c)) \
  OP(I, 0x3C, MAX_4, kNone, IpMinMax<4, false, true>(c)) \
  OP(I, 0x3D, MAX_4_SGN, kNone, IpMinMax<4, true, true>(c)) \
  OP(I, 0x3E, MAX_FLOAT, kNone, IpMinMaxFloat<true>(c)) \
  OP(I, 0x45, LIMIT_FLOAT, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x46, LEN, kNone, IpLen(c)) \
  OP(I, 0x47, LEFT, kNone, IpAnyCount<IpAnyLeft>(c)) \
  OP(I, 0x48, RIGHT, kNone, IpAnyCount<IpAnyRight>(c)) \
  OP(I, 0x49, MID, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x4A, CONCAT, kNone, IpConcat(c)) \
  OP(I, 0x4B, INSERT, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x4C, DELETE, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x4D, REPLACE, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x4E, FIND, kNone, IpFind(c)) \
  OP(I, 0x51, MIN_ANY, kNone, IpMinMaxAny<false>(c)) \
  OP(I, 0x52, MAX_ANY, kNone, IpMinMaxAny<true>(c)) \
  OP(I, 0x5A, LD_NEAR_8, kNear, IpLoad<kModeNear, 8, false, false>(c)) \
  OP(I, 0x5B, LD_FAR_8, kFar, IpLoad<kModeFar, 8, false, false>(c)) \
  OP(I, 0x5C, LD_BYREF_8, kByref, IpLoad<kModeByref, 8, false, false>(c)) \
  OP(I, 0x5D, LD_IND_8, kInd, IpLoad<kModeInd, 8, false, false>(c)) \
  OP(I, 0x5E, LD_CONST_8, kConst8, IpLoadConst<false, 8>(c)) \
  OP(I, 0x5F, LDN_NEAR_8, kNear, IpLoad<kModeNear, 8, false, true>(c)) \
  OP(I, 0x60, LDN_FAR_8, kFar, IpLoad<kModeFar, 8, false, true>(c)) \
  OP(I, 0x61, LDN_BYREF_8, kByref, IpLoad<kModeByref, 8, false, true>(c)) \
  OP(I, 0x62, LDN_IND_8, kInd, IpLoad<kModeInd, 8, false, true>(c)) \
  OP(I, 0x63, LDS_NEAR_8, kNear, IpLoad<kModeNear, 8, true, false>(c)) \
  OP(I, 0x64, LDS_FAR_8, kFar, IpLoad<kModeFar, 8, true, false>(c)) \
  OP(I, 0x65, LDS_BYREF_8, kByref, IpLoad<kModeByref, 8, true, false>(c)) \
  OP(I, 0x66, LDS_IND_8, kInd, IpLoad<kModeInd, 8, true, false>(c)) \
  OP(I, 0x67, LDS_CONST_8, kConst8, IpLoadConst<true, 8>(c)) \
  OP(I, 0x68, LDNS_NEAR_8, kNear, IpLoad<kModeNear, 8, true, true>(c)) \
  OP(I, 0x69, LDNS_FAR_8, kFar, IpLoad<kModeFar, 8, true, true>(c)) \
  OP(I, 0x6A, LDNS_BYREF_8, kByref, IpLoad<kModeByref, 8, true, true>(c)) \
  OP(I, 0x6B, LDNS_IND_8, kInd, IpLoad<kModeInd, 8, true, true>(c)) \
  OP(I, 0x6C, ST_NEAR_8, kNear, IpStore<kModeNear, 8, false>(c)) \
  OP(I, 0x6D, ST_FAR_8, kFar, IpStore<kModeFar, 8, false>(c)) \
  OP(I, 0x6E, ST_BYREF_8, kByref, IpStore<kModeByref, 8, false>(c)) \
  OP(I, 0x6F, ST_IND_8, kInd, IpStore<kModeInd, 8, false>(c)) \
  OP(I, 0x70, STN_NEAR_8, kNear, IpStore<kModeNear, 8, true>(c)) \
  OP(I, 0x71, STN_FAR_8, kFar, IpStore<kModeFar, 8, true>(c)) \
  OP(I, 0x72, STN_BYREF_8, kByref, IpStore<kModeByref, 8, true>(c)) \
  OP(I, 0x73, STN_IND_8, kInd, IpStore<kModeInd, 8, true>(c)) \
  OP(S, 0x74, PUSH_AE_8, kNone, IpPushAE8(c)) \
  OP(S, 0x75, POP_AE_8, kNone, IpPopAE8(c)) \
  OP(I, 0x76, AND_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x77, OR_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x78, XOR_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x79, ADD_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x7A, ADD_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(B8, 0x7B, ADD_DOUBLE, kNone, IpDoubleOp(c, std::plus<double>())) \
  OP(I, 0x7C, SUB_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x7D, SUB_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(B8, 0x7E, SUB_DOUBLE, kNone, IpDoubleOp(c, std::minus<double>())) \
  OP(I, 0x7F, MUL_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x80, MUL_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(B8, 0x81, MUL_DOUBLE, kNone, IpDoubleOp(c, std::multiplies<double>())) \
  OP(I, 0x82, DIV_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x83, DIV_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(B8, 0x84, DIV_DOUBLE, kNone, IpDoubleDiv(c)) \
  OP(I, 0x85, GT_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x86, GT_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(B8, 0x87, GT_DOUBLE, kNone, IpDoubleCmp(c, std::greater<double>())) \
  OP(I, 0x88, GE_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x89, GE_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(B8, 0x8A, GE_DOUBLE, kNone, IpDoubleCmp(c, std::greater_equal<double>())) \
  OP(I, 0x8B, LE_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x8C, LE_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(B8, 0x8D, LE_DOUBLE, kNone, IpDoubleCmp(c, std::less_equal<double>())) \
  OP(I, 0x8E, LT_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x8F, LT_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(B8, 0x90, LT_DOUBLE, kNone, IpDoubleCmp(c, std::less<double>())) \
  OP(B8, 0x91, EQ_8, kNone, IpEq8(c, true)) \
  OP(B8, 0x92, NE_8, kNone, IpEq8(c, false)) \
  OP(I, 0x93, NOT_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x94, SHL_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x95, SHR_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x96, ROL_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x97, ROR_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x98, ABS_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x99, ABS_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x9A, ABS_DOUBLE, kNone, IpAbsDouble(c)) \
  OP(I, 0x9B, MOD_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x9C, MOD_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x9D, MOD_DOUBLE, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x9E, EXPT_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0x9F, EXPT_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(S, 0xA0, EXPT_DOUBLE, kNone, IpExptDouble(c, c.aes.lr())) \
  OP(I, 0xA1, MIN_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0xA2, MIN_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0xA3, MIN_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0xA4, MIN_DOUBLE, kNone, IpMinMaxDouble<false>(c)) \
  OP(I, 0xA5, MAX_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0xA6, MAX_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0xA7, MAX_DOUBLE, kNone, IpMinMaxDouble<true>(c)) \
  OP(I, 0xA8, LIMIT_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0xA9, LIMIT_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0xAA, LIMIT_DOUBLE, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0xAB, SEL_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0xAC, SEL_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0xAD, SEL_DOUBLE, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(S, 0xAE, EXP_DOUBLE, kNone, IpDoubleFn(c, ::exp)) \
  OP(S, 0xAF, SQRT_DOUBLE, kNone, IpDoubleFn(c, ::sqrt)) \
  OP(S, 0xB0, LN_DOUBLE, kNone, IpDoubleFn(c, ::log)) \
  OP(S, 0xB1, LOG_DOUBLE, kNone, IpDoubleFn(c, IpLog), TypeAEs_g = kIpUndef) \
  OP(S, 0xB2, SIN_DOUBLE, kNone, IpDoubleFn(c, ::sin)) \
  OP(S, 0xB3, COS_DOUBLE, kNone, IpDoubleFn(c, ::cos)) \
  OP(S, 0xB4, TAN_DOUBLE, kNone, IpDoubleFn(c, ::tan)) \
  OP(S, 0xB5, ASIN_DOUBLE, kNone, IpDoubleFn(c, ::asin)) \
  OP(S, 0xB6, ACOS_DOUBLE, kNone, IpDoubleFn(c, ::acos)) \
  OP(S, 0xB7, ATAN_DOUBLE, kNone, IpDoubleFn(c, ::atan)) \
  OP(I, 0xB8, NEG_BIT, kNone, (void)0) \
  OP(I, 0xB9, NEG_1, kNone, IpNeg<1>(c)) \
  OP(I, 0xBA, NEG_2, kNone, IpNeg<2>(c)) \
  OP(I, 0xBB, NEG_4, kNone, IpNeg<4>(c)) \
  OP(I, 0xBC, NEG_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0xBD, NEG_FLOAT, kNone, IpNegFloat(c)) \
  OP(I, 0xBE, NEG_DOUBLE, kNone, IpNegDouble(c)) \
  OP(S, 0xDC, EXPT_DOUBLE_1_SGN, kNone, IpExptDouble(c, std::int8_t(c.aes.b()))) \
  OP(S, 0xDD, EXPT_DOUBLE_1, kNone, IpExptDouble(c, c.aes.b())) \
  OP(S, 0xDE, EXPT_DOUBLE_2_SGN, kNone, IpExptDouble(c, i16(c.aes.w()))) \
  OP(S, 0xDF, EXPT_DOUBLE_2, kNone, IpExptDouble(c, c.aes.w())) \
  OP(I, 0xE0, EXPT_DOUBLE_3_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0xE1, EXPT_DOUBLE_3, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(S, 0xE2, EXPT_DOUBLE_4_SGN, kNone, IpExptDouble(c, i32(c.aes.d()))) \
  OP(S, 0xE3, EXPT_DOUBLE_4, kNone, IpExptDouble(c, c.aes.d())) \
  OP(I, 0xE4, EXPT_DOUBLE_8_SGN, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(I, 0xE5, EXPT_DOUBLE_8, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(S, 0xE6, EXPT_DOUBLE_FLOAT, kNone, IpExptDouble(c, c.aes.r())) \
  OP(I, 0xE7, EXPT_DOUBLE_REAL48, kNone, LzsMemFault(kIpOpcodeNotSupported)) \
  OP(S, 0xE8, EXPT_DOUBLE_DOUBLE, kNone, IpExptDouble(c, c.aes.lr()))

// Codes here follow the EXT2 prefix. The four array stores use the same IpStoreAny as the STRING
// stores at 0xF4 to 0xF7 of the main set and differ only in the copy function passed to it, so a
// change to IpStoreAny affects both groups. Their codes run in the mode order NEAR, FAR, BYREF,
// IND. The codes from 0x01 to 0xEF and above 0xF3 are not listed and so give 252, while 0x00 is a
// valid instruction that does nothing. Each entry but the last needs its trailing backslash, or
// the list ends early.
#define LZS_IP_EXT2(OP) \
  OP(I, 0x00, EXT2_NOP, kNone, (void)0) \
  OP(I, 0xF0, ST_NEAR_ARRAY, kNear, IpStoreAny<kModeNear, LzsSpanSetArray>(c)) \
  OP(I, 0xF1, ST_FAR_ARRAY, kFar, IpStoreAny<kModeFar, LzsSpanSetArray>(c)) \
  OP(I, 0xF2, ST_BYREF_ARRAY, kByref, IpStoreAny<kModeByref, LzsSpanSetArray>(c)) \
  OP(I, 0xF3, ST_IND_ARRAY, kInd, IpStoreAny<kModeInd, LzsSpanSetArray>(c))

// clang-format on
