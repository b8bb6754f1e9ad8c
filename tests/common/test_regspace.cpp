#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <thread>

#include "common/regspace_profile.h"
#include "modbus_test_util.h"

namespace {

// A stored coil bit as read_coil gives it: the complement on the earlier board.
u16 CoilRead(u16 stored) { return kCoilReadInverted ? u16(stored ^ 1) : stored; }
// The last input register in use and its word.
constexpr u16 kLastInput = u16(30000 + kInputInUse);
constexpr std::size_t kLastInputWord = 256 + kInputInUse - 1;

struct RegSpace : ::testing::Test {
  RegBlock reg;
  // The words of the block other than `word` are all `fill`.
  bool OthersAre(std::size_t word, u16 fill) const {
    for (std::size_t w = 0; w < MODBUS_WORDS; ++w)
      if (w != word && reg.words[w] != fill) return false;
    return true;
  }
};

// Where each mapped reference lives: its word, and its bit for the bit areas (-1 for registers).
struct Placement {
  u16 ref;
  std::size_t word;
  int bit;
};
const Placement kPlaces[] = {
    {1, 4352, 0},      {2, 4352, 1},      {18, 4353, 1},      {4096, 4607, 15},  // coils
    {10001, 0, 0},     {10017, 1, 0},     {14096, 255, 15},                      // discrete inputs
    {30001, 256, -1},  {30002, 257, -1},  {kLastInput, kLastInputWord, -1},                     // input registers
    {40001, 4608, -1}, {40002, 4609, -1}, {49999, 14606, -1},                    // holding registers
};

TEST_F(RegSpace, EachReferenceWritesOnlyItsOwnWordOrBit) {
  for (const auto& p : kPlaces) {
    reg.words.fill(0);
    const u16 value = p.bit < 0 ? 0xA55A : 1;
    write_reg_n(p.ref, value);
    EXPECT_EQ(reg.words[p.word], p.bit < 0 ? 0xA55A : u16(1u << p.bit)) << p.ref;
    EXPECT_TRUE(OthersAre(p.word, 0)) << p.ref;
    EXPECT_EQ(read_reg_n(p.ref), p.ref <= 4096 ? CoilRead(value) : value) << p.ref;

    reg.words.fill(0xFFFF);
    write_reg_n(p.ref, 0);
    EXPECT_EQ(reg.words[p.word], p.bit < 0 ? 0 : u16(~(1u << p.bit))) << p.ref;
    EXPECT_TRUE(OthersAre(p.word, 0xFFFF)) << p.ref;
    EXPECT_EQ(read_reg_n(p.ref), p.ref <= 4096 ? CoilRead(0) : 0) << p.ref;
  }
}

TEST_F(RegSpace, UnmappedReferencesReadZeroAndAreNotWritten) {
  for (u16 ref : {0, 4097, 10000, 14097, 30000, int(kLastInput) + 1, 34097, 40000, 50000, 65535}) {
    reg.words.fill(0xFFFF);
    EXPECT_EQ(read_reg_n(ref), 0) << ref;
    write_reg_n(ref, 0);
    EXPECT_TRUE(OthersAre(MODBUS_WORDS, 0xFFFF)) << ref;
    reg.words.fill(0);
    write_reg_n(ref, 1);
    EXPECT_TRUE(OthersAre(MODBUS_WORDS, 0)) << ref;
  }
}

TEST_F(RegSpace, BitWritesTakeOnlyZeroOrOne) {
  for (u16 ref : {1, 10001}) {
    write_reg_n(ref, 2);
    write_reg_n(ref, 0xFFFF);
    EXPECT_EQ(read_reg_n(ref), ref == 1 ? CoilRead(0) : 0) << ref;
    write_reg_n(ref, 1);
    write_reg_n(ref, 2);
    EXPECT_EQ(read_reg_n(ref), ref == 1 ? CoilRead(1) : 1) << ref;
  }
  write_coil(5, 7, 0);
  write_state(5, 7, 0);
  EXPECT_EQ(reg.words[4352], 1);  // only the bits of references 1 and 10001
  EXPECT_EQ(reg.words[0], 1);
}

TEST_F(RegSpace, AreaAccessorsByIndexOrReference) {
  write_hold(0, 0x1111, 0);
  write_hold(40002, 0x2222, 1);
  write_hold(2, 0x3333, 7);  // any flag but 1 means an index
  EXPECT_EQ(reg.words[4608], 0x1111);
  EXPECT_EQ(reg.words[4609], 0x2222);
  EXPECT_EQ(reg.words[4610], 0x3333);
  EXPECT_EQ(read_hold(40003, 1), 0x3333);
  EXPECT_EQ(read_hold(1, 0), 0x2222);

  write_input(30001, 0x4444, 1);
  EXPECT_EQ(read_input(0, 0), 0x4444);
  write_coil(4096, 1, 1);
  EXPECT_EQ(read_coil(4095, 0), CoilRead(1));
  EXPECT_EQ(coil_bit(4095), 1);
  write_state(10001, 1, 1);
  EXPECT_EQ(read_state(0, 0), 1);

  // A reference below the area wraps to a large index; the end of each area is exclusive.
  reg.words.fill(0xFFFF);
  EXPECT_EQ(read_hold(40000, 1), 0);
  EXPECT_EQ(read_hold(9999, 0), 0);
  EXPECT_EQ(read_input(4096, 0), 0);
  EXPECT_EQ(read_coil(0, 1), 0);
  EXPECT_EQ(read_state(4096, 0), 0);
  write_hold(9999, 0, 0);
  write_input(30000, 0, 1);
  write_coil(4096, 0, 0);
  write_state(65535, 0, 0);
  EXPECT_TRUE(OthersAre(MODBUS_WORDS, 0xFFFF));
}

TEST_F(RegSpace, ThirtyTwoBitValuesByWordOrder) {
  struct Case {
    u16 ref, swap, first, second;
  };
  for (const Case c : {Case{40001, 1, 1, 2}, Case{40001, 0, 2, 1}, Case{40001, 5, 2, 1}, Case{30001, 1, 1, 2}}) {
    reg.words.fill(0);
    write_reg_ln(c.ref, 0x00010002, c.swap);
    EXPECT_EQ(read_reg_n(c.ref), c.first) << c.ref << "/" << c.swap;
    EXPECT_EQ(read_reg_n(u16(c.ref + 1)), c.second) << c.ref << "/" << c.swap;
    EXPECT_EQ(read_reg_ln(c.ref, c.swap), 0x00010002u);
  }

  write_reg_f(40010, 1.5f, 1);  // 0x3FC00000
  EXPECT_EQ(read_hold(9, 0), 0x3FC0);
  EXPECT_EQ(read_hold(10, 0), 0x0000);
  EXPECT_EQ(read_reg_f(40010, 1), 1.5f);
  EXPECT_EQ(read_reg_ln(40010, 0), 0x00003FC0u);
}

TEST_F(RegSpace, ThirtyTwoBitValuesOnlyInRegisterAreas) {
  reg.words.fill(0xFFFF);
  EXPECT_EQ(read_reg_f(5, 0), 0.0f);
  EXPECT_EQ(read_reg_ln(10001, 1), 0u);
  EXPECT_EQ(read_reg_ln(0, 1), 0u);
  for (u16 ref : {5, 10001, int(kLastInput) + 1, 50000}) {
    write_reg_ln(ref, 0, 0);
    write_reg_f(ref, 0.0f, 1);
  }
  EXPECT_TRUE(OthersAre(MODBUS_WORDS, 0xFFFF));

  // At the last register of an area only the first half is stored; the second reads as 0.
  reg.words.fill(0);
  write_reg_ln(49999, 0x12345678, 0);
  EXPECT_EQ(reg.words[14606], 0x5678);
  EXPECT_TRUE(OthersAre(14606, 0));
  EXPECT_EQ(read_reg_ln(49999, 0), 0x5678u);
  write_reg_ln(kLastInput, 0x12345678, 1);
  EXPECT_EQ(reg.words[kLastInputWord], 0x1234);
  EXPECT_EQ(reg.words[kLastInputWord + 1], 0);
  EXPECT_EQ(reg.words[4608], 0);  // the next area is not touched
}

TEST_F(RegSpace, MoveRegisters) {
  for (u16 k = 0; k < 6; ++k) write_hold(k, u16(0x100 + k), 0);  // 40001.. = 0x100, 0x101, ...

  move_reg(40010, 40001, 3, 1);  // one swapped pair; the odd third register is not copied
  EXPECT_EQ(read_reg_n(40010), 0x101);
  EXPECT_EQ(read_reg_n(40011), 0x100);
  EXPECT_EQ(read_reg_n(40012), 0);

  move_reg(40001, 40001, 4, 1);  // swapping pairs onto themselves keeps both halves
  EXPECT_EQ(read_reg_n(40001), 0x101);
  EXPECT_EQ(read_reg_n(40002), 0x100);
  EXPECT_EQ(read_reg_n(40003), 0x103);
  EXPECT_EQ(read_reg_n(40004), 0x102);

  move_reg(40005, 40004, 3, 0);  // ascending copy onto itself repeats the leading value
  EXPECT_EQ(read_reg_n(40005), 0x102);
  EXPECT_EQ(read_reg_n(40006), 0x102);
  EXPECT_EQ(read_reg_n(40007), 0x102);

  // Across areas: a register onto coils carries 0 or 1 only; coils onto registers give 0 or 1.
  write_hold(20, 1, 0);
  write_hold(21, 5, 0);
  move_reg(1, 40021, 2, 0);
  EXPECT_EQ(coil_bit(0), 1);
  EXPECT_EQ(coil_bit(1), 0);
  EXPECT_EQ(read_reg_n(1), CoilRead(1));
  EXPECT_EQ(read_reg_n(2), CoilRead(0));
  move_reg(30001, 1, 2, 0);  // coils as read_coil gives them
  EXPECT_EQ(read_input(0, 0), CoilRead(1));
  EXPECT_EQ(read_input(1, 0), CoilRead(0));
}

TEST_F(RegSpace, StringsInHoldingRegisters) {
  // len counts the terminator: "ABC" with its NUL is 4 characters, two registers.
  Bytes buf = Text("..ABC?????");
  write_reg_str(40001, buf, 4, 1);
  EXPECT_EQ(read_hold(0, 0), 0x4142);
  EXPECT_EQ(read_hold(1, 0), 0x4300);
  EXPECT_EQ(buf[5], 0);  // the character at position len + 1 became the terminator

  Bytes out(10, '#');
  read_reg_str(40001, out, 8, 1);
  EXPECT_EQ(ToHex(out), ToHex(Hex("08 FF 41 42 43 00 23 23 23 00")));

  // Low byte first without swap; an odd length fills half a register.
  buf = Text("..HELLO");
  write_reg_str(40011, buf, 5, 0);
  EXPECT_EQ(read_hold(10, 0), 0x4548);
  EXPECT_EQ(read_hold(11, 0), 0x4C4C);
  EXPECT_EQ(read_hold(12, 0), 0x0000);
  out.assign(8, '#');
  read_reg_str(40011, out, 5, 0);
  EXPECT_EQ(ToHex(out), ToHex(Hex("FF 05 48 45 4C 4C 00 23")));

  // Outside the holding registers nothing happens.
  out.assign(4, '#');
  read_reg_str(30001, out, 2, 0);
  write_reg_str(50000, out, 2, 0);
  EXPECT_EQ(ToHex(out), "23 23 23 23");
}

TEST_F(RegSpace, StringLengthIsBoundByTheCallersBuffer) {
  for (u16 k = 0; k < 200; ++k) write_hold(k, 0x4141, 0);  // no terminator for 400 characters
  Bytes small(6, '#');
  read_reg_str(40001, small, 255, 1);
  EXPECT_EQ(ToHex(small), ToHex(Hex("04 FF 41 41 41 00")));
  write_reg_str(40301, small, 255, 1);
  EXPECT_EQ(read_hold(300, 0), 0x4141);
  EXPECT_EQ(read_hold(301, 0), 0x4100);
  EXPECT_EQ(read_hold(302, 0), 0);  // nothing past the buffer's four characters

  // The string ends at the end of the holding registers.
  write_hold(9998, 0x4242, 0);
  Bytes tail(12, '#');
  read_reg_str(49999, tail, 10, 1);
  EXPECT_EQ(ToHex(tail), ToHex(Hex("0A FF 42 42 00 23 23 23 23 23 23 00")));
}

TEST(RegSpaceDetached, WithoutMemoryReadsZeroAndDropsWrites) {
  MODBUS_ADDR = nullptr;
  write_reg_n(40001, 5);
  write_coil(0, 1, 0);
  EXPECT_EQ(read_reg_n(40001), 0);
  EXPECT_EQ(read_coil(0, 0), 0);
}

// Two threads start together and set interleaved coils that share words; a bit lost to the other
// thread's read-modify-write would stay clear.
TEST_F(RegSpace, BitWritesOfDifferentThreadsDoNotUndoEachOther) {
  constexpr int kRounds = 200;
  std::barrier sync(3);
  const auto worker = [&sync](u16 parity) {
    for (int r = 0; r < kRounds; ++r) {
      sync.arrive_and_wait();
      for (u16 i = parity; i < 4096; i += 2) write_coil(i, 1, 0);
      sync.arrive_and_wait();
    }
  };
  std::thread even(worker, 0), odd(worker, 1);
  int lost = 0;
  for (int r = 0; r < kRounds; ++r) {
    sync.arrive_and_wait();
    sync.arrive_and_wait();
    for (std::size_t w = 4352; w < 4608; ++w) lost += reg.words[w] != 0xFFFF;
    std::fill(reg.words.begin() + 4352, reg.words.begin() + 4608, 0);
  }
  even.join();
  odd.join();
  EXPECT_EQ(lost, 0);
}

}  // namespace
