/*
 * Maps references and indexes to word and bit positions in one shared block, which is reached
 * through Load, Store and PutBit. The reference accessors choose the area and pass the reference
 * on to its area accessor, which turns it into an index and checks the range; the 32-bit and float
 * accessors put two registers together in the same way. The three helpers test MODBUS_ADDR
 * themselves, so calls before set_modbus_addr are harmless.
 */
#include "common/regspace.h"

#include "common/regspace_profile.h"

#include <atomic>
#include <bit>

u16* MODBUS_ADDR = nullptr;

void set_modbus_addr(std::span<u16, MODBUS_WORDS> words) { MODBUS_ADDR = words.data(); }

namespace {

// One indivisible access to word `w` of the space.
u16 Load(u32 w) {
  if (!MODBUS_ADDR) return 0;
  return std::atomic_ref<u16>(MODBUS_ADDR[w]).load(std::memory_order_relaxed);
}
void Store(u32 w, u16 v) {
  if (MODBUS_ADDR) std::atomic_ref<u16>(MODBUS_ADDR[w]).store(v, std::memory_order_relaxed);
}

// Bit 0 is the low bit of the area's first word: index 37 is bit 5 of word base + 2.
u16 GetBit(u16 base, u16 i) { return u16((Load(base + i / 16u) >> (i % 16u)) & 1u); }

// Sets or clears one bit with an atomic OR or AND, so that writers of other bits of the same word
// (another thread's coil) are never undone.
void PutBit(u16 base, u16 i, u16 on_off) {
  // Values above 1 are dropped here, so write_reg_n with data 2 on a coil leaves the bit as it
  // was.
  if (!MODBUS_ADDR || on_off > 1) return;
  std::atomic_ref<u16> word(MODBUS_ADDR[base + i / 16u]);
  const u16 mask = u16(1u << (i % 16u));
  if (on_off)
    word.fetch_or(mask, std::memory_order_relaxed);
  else
    word.fetch_and(u16(~mask), std::memory_order_relaxed);
}

// The 0-based index an area accessor works on.
u16 Index(u16 addr, u16 reg_type, u16 first_ref) { return reg_type == 1 ? u16(addr - first_ref) : addr; }

}  // namespace

u16 coil_bit(u16 index) { return index < kCoilNum ? GetBit(kCoilWord, index) : 0; }

u16 read_coil(u16 coil_addr, u16 reg_type) {
  // A reference below the area wraps to a large index: reference 0 becomes 65535, which the range
  // test rejects.
  const u16 i = Index(coil_addr, reg_type, kCoilRef);
  // The null test cannot be left to Load: its 0 would come out of the inverted read as 1.
  if (i >= kCoilNum || !MODBUS_ADDR) return 0;
  return kCoilReadInverted ? u16(GetBit(kCoilWord, i) ^ 1u) : GetBit(kCoilWord, i);
}
void write_coil(u16 coil_addr, u16 on_off, u16 reg_type) {
  const u16 i = Index(coil_addr, reg_type, kCoilRef);
  // The bit is stored as given, so where kCoilReadInverted is set a coil written 1 reads back as
  // 0.
  if (i < kCoilNum) PutBit(kCoilWord, i, on_off);
}
u16 read_state(u16 status_addr, u16 reg_type) {
  const u16 i = Index(status_addr, reg_type, kStateRef);
  return i < kStateNum ? GetBit(kStateWord, i) : 0;
}
void write_state(u16 state_addr, u16 on_off, u16 reg_type) {
  const u16 i = Index(state_addr, reg_type, kStateRef);
  if (i < kStateNum) PutBit(kStateWord, i, on_off);
}
u16 read_input(u16 input_addr, u16 reg_type) {
  const u16 i = Index(input_addr, reg_type, kInputRef);
  return i < kInputInUse ? Load(kInputWord + i) : 0;
}
void write_input(u16 input_addr, u16 data, u16 reg_type) {
  const u16 i = Index(input_addr, reg_type, kInputRef);
  if (i < kInputInUse) Store(kInputWord + i, data);
}
u16 read_hold(u16 hold_addr, u16 reg_type) {
  const u16 i = Index(hold_addr, reg_type, kHoldRef);
  return i < kHoldNum ? Load(kHoldWord + i) : 0;
}
void write_hold(u16 hold_addr, u16 data, u16 reg_type) {
  const u16 i = Index(hold_addr, reg_type, kHoldRef);
  if (i < kHoldNum) Store(kHoldWord + i, data);
}

namespace {

// The first test is needed because the subtraction is done in int: a reference below the area
// gives a negative number, which would pass the second test.
bool InArea(u16 ref, u16 first, u16 num) { return ref >= first && ref - first < num; }
bool IsRegister(u16 ref) { return InArea(ref, kInputRef, kInputInUse) || InArea(ref, kHoldRef, kHoldNum); }

// A register of either register area by reference; past the area's end it reads 0 and is dropped.
u16 ReadRegister(u16 ref) { return ref >= kHoldRef ? read_hold(ref, 1) : read_input(ref, 1); }
void WriteRegister(u16 ref, u16 v) {
  if (ref >= kHoldRef)
    write_hold(ref, v, 1);
  else
    write_input(ref, v, 1);
}

}  // namespace

u16 read_reg_n(u16 reg_addr) {
  if (InArea(reg_addr, kCoilRef, kCoilNum)) return read_coil(reg_addr, 1);
  if (InArea(reg_addr, kStateRef, kStateNum)) return read_state(reg_addr, 1);
  if (InArea(reg_addr, kInputRef, kInputInUse)) return read_input(reg_addr, 1);
  if (InArea(reg_addr, kHoldRef, kHoldNum)) return read_hold(reg_addr, 1);
  return 0;
}

void write_reg_n(u16 reg_addr, u16 data) {
  if (InArea(reg_addr, kCoilRef, kCoilNum))
    write_coil(reg_addr, data, 1);
  else if (InArea(reg_addr, kStateRef, kStateNum))
    write_state(reg_addr, data, 1);
  else if (InArea(reg_addr, kInputRef, kInputInUse))
    write_input(reg_addr, data, 1);
  else if (InArea(reg_addr, kHoldRef, kHoldNum))
    write_hold(reg_addr, data, 1);
}

// With 0x1234 in the first register and 0x5678 in the second, swap 1 gives 0x12345678 and any
// other value 0x56781234.
u32 read_reg_ln(u16 reg_addr, u16 swap) {
  if (!IsRegister(reg_addr)) return 0;
  const u32 first = ReadRegister(reg_addr), second = ReadRegister(u16(reg_addr + 1));
  return swap == 1 ? (first << 16) | second : first | (second << 16);
}

void write_reg_ln(u16 reg_addr, u32 data, u16 swap) {
  if (!IsRegister(reg_addr)) return;
  const u16 high = u16(data >> 16), low = u16(data);
  WriteRegister(reg_addr, swap == 1 ? high : low);
  WriteRegister(u16(reg_addr + 1), swap == 1 ? low : high);
}

// The 32 bits are taken over unchanged, not converted as a number: 0x3F800000 reads as 1.0.
float read_reg_f(u16 reg_addr, u16 swap) { return std::bit_cast<float>(read_reg_ln(reg_addr, swap)); }

void write_reg_f(u16 reg_addr, float data, u16 swap) { write_reg_ln(reg_addr, std::bit_cast<u32>(data), swap); }
