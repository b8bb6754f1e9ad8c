// The run loop's translations of code segments.
//
// A translation holds one slot per code position (and one behind the last byte): the address of
// the run loop's code for the instruction that starts there, and the instruction's operand bytes.
// A slot is filled the first time the run reaches its position; what a slot promises was checked
// then, once, instead of at every run of the instruction:
//   - the whole instruction lies in the code, so the next slot follows at position + length;
//   - a jump's target lies in the code (and position 0 is already the first instruction);
//   - an operand that addresses the current data at a constant offset n (NEAR, and the handle
//     word or reference pair of FAR and BYREF) lies in it: 6 <= n and n + 8 <= dsFloor, the
//     smallest data segment that the translation has been run with.
// An instruction that fails one of these, or is invalid, gets the single step, which carries it
// out with every test and raises its error as a run without translations would.
//
// A translation is dropped when the code segment's bytes change other than through the data
// accessors (LzsSpaceChanged: a freed arena block, a breakpoint), which never write code; it is
// made again when its segment's size changes, and from the start with a smaller dsFloor when an
// instance with a smaller data segment runs it.
#pragma once
#include <vector>

#include "lzs/ip/lzs_ip_ctx.h"

struct tIpSlot {
  const void* run;  // the run loop's code for the instruction here
  u64 k;            // its operand bytes as in the code (a jump's target position made absolute)
};

struct tIpXlat {
  tPlcMemPtr cs = 0;
  u32 size = 0, first = 0;  // the code segment's size and header size
  u32 dsFloor = 0;
  std::vector<tIpSlot> slots;
};

// The run loop's code by instruction: for every valid code of each set (tIpOpSet), and the code
// that translates a slot and the one that hands an instruction to the single step.
struct tIpRunLabels {
  const void* op[3][256];
  const void* translate;
  const void* step;
};

// The translation of the current code segment (IpView_g) for the current data segment, made
// (with every slot untranslated) when there is none that fits.
tIpXlat* IpXlatCurrent(const tIpRunLabels& labels);
// Fills the slot of code position `pos` of the current code segment.
void IpXlatTranslate(tIpXlat& xl, u32 pos, const tIpRunLabels& labels);

// The run loop's context: the registers of tIpCtx, with the instruction pointer as the slot of
// the instruction being run. Operands come from the slot, and the near operands at constant
// offsets were checked by the translation (kNearChecked).
struct tIpXCtx {
  const tIpSlot* slot;  // the instruction being run
  const tIpSlot* next;  // the one to run after it; a jump sets it
  const tIpSlot* base;  // the slot of position 0
  u32 opOff;            // operand bytes of the slot consumed
  u8* ds;
  tIpAcc ae, aes;

  static constexpr bool kNearChecked = true;

  IP_INLINE u32 Pos(const tIpSlot* s) const { return u32(s - base); }

  template <int N>
  IP_INLINE u64 Code() {
    const u8* p = reinterpret_cast<const u8*>(&slot->k) + opOff;
    opOff += N;
    if constexpr (N == 1) return *p;
    if constexpr (N == 2) return LeGet16(p);
    if constexpr (N == 4) return LeGet32(p);
    if constexpr (N == 8) return LeGet64(p);
  }
  // The target was checked and made absolute by the translation.
  IP_INLINE void Jump(u16 pos) { next = base + pos; }

  IP_INLINE tLzsSpan Near() const { return {ds, IpView_g.dsSize}; }
  IP_INLINE bool NearHas(u32, u32) const { return true; }
  IP_INLINE u16 NearWord(u32 off) const { return LeGet16(ds + off); }
  IP_INLINE tLzsSpan Far(u16 h) { return IpFarSpan(h); }
};
