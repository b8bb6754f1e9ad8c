// The run loop's translations of code segments.
//
// A translation turns the code into runs of entries in the order the instructions follow each
// other: each entry names the run loop's code for its instruction and holds its operands, and the
// instruction after it is in the next entry, so that the loop goes on without computing where. A
// run is made from a code position the first time the loop gets there (the task's start, a jump's
// target, a return's, the instruction after one handed to the single step) and goes on to an
// unconditional jump or return, or to an instruction that already has an entry, which it links
// to; a jump keeps its target's entry once it has been taken. Every entry can be entered: a
// position's entry is found by the position.
//
// What an entry promises was checked when it was made, once, instead of at every run of the
// instruction:
//   - the whole instruction lies in the code;
//   - a jump's target lies in the code (and position 0 is already the first instruction);
//   - an operand that addresses the current data at a constant offset n (NEAR, and the handle
//     word or reference pair of FAR and BYREF) lies in it: 6 <= n and n + 8 <= dsFloor, the
//     smallest data segment that the translation has been run with.
// An instruction that fails one of these, or is invalid, gets the single step, which carries it
// out with every test and raises its error as a run without translations would.
//
// An operation on both accumulators (kind B of the opcode map) is run together with the
// instructions around it that load its operands and take its result, a group of the form
//   [LD_x a] [LDS_x b] op [ST_NEAR c] [JMP d]     or     [LD_x a] [LDS_x b] op JMPC d | JMPCN d
// where the loads are NEAR or CONST loads of the operation's width and the store is of that width
// or less: IL's "LD a; ADD b; ST c" as one step of the loop instead of four. The group does
// exactly what its instructions do one after another (accumulators, tags, an error of the
// operation behind the operation, a jump backwards a check point).
//
// A translation is dropped when the code segment's bytes change other than through the data
// accessors (LzsSpaceChanged: a freed arena block, a breakpoint), which never write code; it is
// made again when its segment's size changes, and from the start with a smaller dsFloor when an
// instance with a smaller data segment runs it.
#pragma once
#include <memory>
#include <vector>

#include "lzs/ip/lzs_ip_ctx.h"

struct tIpEntry {
  const void* run;  // the run loop's code for the instruction
  u64 k;            // its operand bytes as in the code (a jump's target position made absolute);
                    // a group's left operand (a NEAR operand's offset or the constant's bytes)
  u64 r;            // a group's right operand
  u64 q;            // the rest of a group (tIpGroup)
  const tIpEntry* to;  // a jump's (or link's) target entry, null until it is first taken
  u32 pos;          // the instruction's code position
  u32 back;         // a jump to its own position or before: a check point of the loop
  u64 spare[2];
};
static_assert(sizeof(tIpEntry) == 64);

// The rest of a group, packed into tIpEntry::q: the store's offset and width, what the group
// holds, the code bytes to the end of its operation, and the jump's target (absolute).
struct tIpGroup {
  enum : u8 {
    kLeft = 1,        // loads the accumulator
    kLeftNear = 2,    // from the data (else the constant)
    kRight = 4,       // loads the second accumulator
    kRightNear = 8,
    kStore = 16,      // stores the result
    kJump = 32,       // jumps on the result (JMPC, JMPCN)
    kJumpWhen = 64,   // when the accumulator's low byte is nonzero (JMPC), else when zero
    kGoto = 128,      // jumps (JMP)
  };
  static constexpr u64 Pack(u16 store, u8 flags, u8 opEnd, u16 target, u8 storeWidth) {
    return store | u64(flags) << 16 | u64(opEnd) << 24 | u64(target) << 32 | u64(storeWidth) << 48;
  }
  static constexpr u16 Store(u64 q) { return u16(q); }
  static constexpr u8 Flags(u64 q) { return u8(q >> 16); }
  static constexpr u8 OpEnd(u64 q) { return u8(q >> 24); }
  static constexpr u16 Target(u64 q) { return u16(q >> 32); }
  static constexpr u8 StoreWidth(u64 q) { return u8(q >> 48); }
};

// The run loop's code by instruction: for every valid code of each set (tIpOpSet); for the
// operations of kind B their group's code, which reads from the entry what the group holds, and
// width (0 for the others); the code that hands an instruction to the single step and the one
// that follows a link to another entry.
struct tIpRunLabels {
  const void* op[3][256];
  const void* group[3][256];
  u8 width[3][256];
  const void* step;
  const void* link;
  const void* call;  // CAL, whose pair in the data was checked: a firmware function's on its own
  const void* aref;  // CREATE_REFERENCE followed by SELCT_ARRAY_IND: an element of an array in the
                     // current data; the entry's q holds the pair's length
};

struct tIpXlat {
  tPlcMemPtr cs = 0;
  u32 size = 0, first = 0;  // the code segment's size and header size
  u32 dsFloor = 0;
  std::vector<tIpEntry*> at;                       // the entry of each position (size + 1)
  std::vector<std::unique_ptr<tIpEntry[]>> blocks;  // where the entries live; they never move
  tIpEntry* spare = nullptr;                        // the unused end of the last block
  u32 free = 0;                                    // and its entries
};

// The translation of the current code segment (IpView_g) for the current data segment, made
// (empty) when there is none that fits.
tIpXlat* IpXlatCurrent();
// The entry of code position `pos` (at most the code's size), made with the run from there when
// there is none.
tIpEntry* IpXlatEntry(tIpXlat& xl, u32 pos, const tIpRunLabels& labels);

// The run loop's context: the registers of tIpCtx, with the instruction pointer as the entry of
// the instruction being run. Operands come from the entry, and the near operands at constant
// offsets were checked by the translation (kNearChecked).
struct tIpXCtx {
  const tIpEntry* slot;  // the instruction being run
  const tIpEntry* next;  // the one to run after it; a jump sets it
  bool back;             // the jump made goes backwards
  u32 opOff;             // operand bytes of the entry consumed
  u8* ds;
  tIpAcc ae, aes;
  tIpXlat* xl;
  const tIpRunLabels* labels;

  static constexpr bool kNearChecked = true;

  template <int N>
  IP_INLINE u64 Code() {
    const u8* p = reinterpret_cast<const u8*>(&slot->k) + opOff;
    opOff += N;
    return LeGetN<N>(p);
  }
  // The target was checked and made absolute by the translation; its entry is kept in the jump's.
  IP_INLINE void Jump(u16 pos) {
    next = slot->to;
    if (__builtin_expect(!next, 0)) next = Resolve(slot, pos);
    back = slot->back;
  }
  // The entry of `pos`, kept in `from` for the next time.
  const tIpEntry* Resolve(const tIpEntry* from, u32 pos) {
    tIpEntry* e = IpXlatEntry(*xl, pos, *labels);
    const_cast<tIpEntry*>(from)->to = e;
    return e;
  }

  IP_INLINE tLzsSpan Near() const { return {ds, IpView_g.dsSize}; }
  IP_INLINE bool NearHas(u32, u32) const { return true; }
  IP_INLINE u16 NearWord(u32 off) const { return LeGet16(ds + off); }
  IP_INLINE tLzsSpan Far(u16 h) { return IpFarSpan(h); }
};
