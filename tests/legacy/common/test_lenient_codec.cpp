// The earlier board's register space and its lenient Modbus slave handler.
#include <gtest/gtest.h>

#include "../../common/modbus_test_util.h"
#include "common/modbus.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

struct LenientCodec : ::testing::Test {
  RegBlock reg;
  std::array<u8, kModbusAckMax> ack{};
  std::size_t Len(const Bytes& req) { return modbus_data(req, ack); }
  std::string Answer(const Bytes& req) { return ToHex(std::span(ack).first(Len(req))); }
};

TEST_F(LenientCodec, OnlyTheFirst1024InputRegistersAreInUse) {
  write_reg_n(31024, 0x1111);
  EXPECT_EQ(read_input(1023, 0), 0x1111);
  EXPECT_EQ(read_reg_n(31024), 0x1111);
  reg.words[256 + 1024] = 0x2222;  // the word of 31025 holds a value nothing else can write
  EXPECT_EQ(read_reg_n(31025), 0);
  EXPECT_EQ(read_input(1024, 0), 0);
  write_reg_n(31025, 5);
  write_input(1024, 5, 0);
  write_input(34096, 5, 1);
  EXPECT_EQ(reg.words[256 + 1024], 0x2222);
  EXPECT_EQ(reg.words[256 + 4095], 0);
  // 32-bit values: wholly outside, and the second half past the end.
  EXPECT_EQ(read_reg_ln(31025, 1), 0u);
  write_reg_f(31025, 1.0f, 1);
  EXPECT_EQ(reg.words[256 + 1025], 0);
  write_reg_ln(31024, 0xAAAABBBB, 1);
  EXPECT_EQ(read_input(1023, 0), 0xAAAA);
  EXPECT_EQ(reg.words[256 + 1024], 0x2222);
}

TEST_F(LenientCodec, CoilsReadInvertedWrittenAsGiven) {
  write_coil(0, 1, 0);  // stored 1
  EXPECT_EQ(reg.words[4352] & 1, 1);
  EXPECT_EQ(read_coil(0, 0), 0);
  EXPECT_EQ(read_reg_n(1), 0);
  EXPECT_EQ(read_reg_n(2), 1);  // stored 0
  EXPECT_EQ(coil_bit(0), 1);
  write_reg_n(2, 1);
  EXPECT_EQ(reg.words[4352], 3);
  // A Modbus read of the coils reports the stored bits.
  EXPECT_EQ(Answer(Hex("01 01 00 00 00 03")), "01 01 01 03");
}

TEST_F(LenientCodec, ReadsAreCutNotRefused) {
  for (u16 i = 0; i < 2048; ++i) write_coil(i, 1, 0);
  write_state(2039, 1, 0);
  write_state(2040, 1, 0);
  // 3000 coils: 2040 bits in 255 bytes.
  ASSERT_EQ(Len(Hex("01 01 00 00 0B B8")), 258u);
  EXPECT_EQ(ToHex(std::span(ack).first(3)), "01 01 FF");
  EXPECT_TRUE(std::all_of(ack.begin() + 3, ack.begin() + 258, [](u8 b) { return b == 0xFF; }));
  // Discrete inputs: bit 2040 is beyond the cut.
  ASSERT_EQ(Len(Hex("01 02 00 00 FF FF")), 258u);
  EXPECT_EQ(ack[3 + 254], 0x80);
  // 200 holding registers: 127.
  write_hold(126, 0x0126, 0);
  write_hold(127, 0x0127, 0);
  ASSERT_EQ(Len(Hex("01 03 00 00 00 C8")), 257u);
  EXPECT_EQ(ack[2], 0xFE);
  EXPECT_EQ(BeGet16(&ack[3 + 2 * 126]), 0x0126);
  EXPECT_EQ(Len(Hex("01 03 00 00 00 80")), 257u);
  EXPECT_EQ(Len(Hex("01 03 00 00 00 7F")), 257u);
  EXPECT_EQ(Len(Hex("01 03 00 00 00 7E")), 255u);
  // Beyond every area: zeros, not an exception.
  ASSERT_EQ(Len(Hex("01 04 0F FF 00 7F")), 257u);
  EXPECT_TRUE(std::all_of(ack.begin() + 3, ack.begin() + 257, [](u8 b) { return b == 0; }));
  EXPECT_EQ(Answer(Hex("01 03 FF FF 00 02")), "01 03 04 00 00 00 00");
  // Counts of 0 and 9 bits.
  EXPECT_EQ(Answer(Hex("01 01 00 00 00 00")), "01 01 00");
  EXPECT_EQ(Answer(Hex("01 01 00 00 00 09")), "01 01 02 FF 01");
}

TEST_F(LenientCodec, WritesAndRequestsWithoutReply) {
  const struct {
    const char* request;
    const char* reply;
  } cases[] = {
      {"01 05 00 00 FF 00", "01 05 00 00 FF 00"},
      {"01 05 00 00 12 34", ""},  // neither on nor off
      {"01 05 10 00 FF 00", "01 05 10 00 FF 00"},  // outside the area: answered, dropped
      {"01 06 27 0E 00 07", "01 06 27 0E 00 07"},
      {"01 06 FF FF 00 07", "01 06 FF FF 00 07"},
      {"01 07", ""},
      {"01 07 00 00 00 00", ""},
      {"01 00 00 00 00 01", ""},
      {"01 11 00 00 00 01", ""},
      {"01 03 00 00", ""},  // shorter than its fields
  };
  for (const auto& c : cases) EXPECT_EQ(Answer(Hex(c.request)), c.reply) << c.request;
  EXPECT_EQ(coil_bit(0), 1);
  EXPECT_EQ(read_hold(9998, 0), 7);
  for (std::size_t w = 0; w < MODBUS_WORDS; ++w) {
    const u16 expected = w == 4352 ? 1 : w == 4608 + 9998 ? 7 : 0;
    EXPECT_EQ(reg.words[w], expected) << w;
  }
}

TEST_F(LenientCodec, MultipleWritesTakeNoMoreThanTheDataSent) {
  for (u16 i = 0; i < 10; ++i) write_hold(i, 0xEEEE, 0);
  // Count 0xFFFF with five registers of data: the five are stored, the sixth is untouched.
  EXPECT_EQ(Answer(Hex("01 10 00 00 FF FF 0A 00 01 00 02 00 03 00 04 00 05")), "01 10 00 00 FF FF");
  for (u16 i = 0; i < 5; ++i) EXPECT_EQ(read_hold(i, 0), i + 1) << i;
  EXPECT_EQ(read_hold(5, 0), 0xEEEE);
  // An odd trailing byte makes no register.
  EXPECT_EQ(Answer(Hex("01 10 00 06 00 02 04 12 34 56")), "01 10 00 06 00 02");
  EXPECT_EQ(read_hold(6, 0), 0x1234);
  EXPECT_EQ(read_hold(7, 0), 0xEEEE);
  // The byte count is not looked at; the count of bits is, up to the data sent.
  EXPECT_EQ(Answer(Hex("01 0F 00 10 00 0A 00 FF 03")), "01 0F 00 10 00 0A");
  for (u16 i = 16; i < 26; ++i) EXPECT_EQ(coil_bit(i), 1) << i;
  EXPECT_EQ(coil_bit(26), 0);
  EXPECT_EQ(Answer(Hex("01 0F 00 20 FF FF 01 05")), "01 0F 00 20 FF FF");
  EXPECT_EQ(reg.words[4352 + 2], 0x0005);
  EXPECT_EQ(reg.words[4352 + 3], 0);
  // Without data nothing is stored, and the request is still answered.
  EXPECT_EQ(Answer(Hex("01 10 00 08 00 01")), "01 10 00 08 00 01");
  EXPECT_EQ(read_hold(8, 0), 0xEEEE);
}

IOMConfig Job(u8 type, u16 d, u16 s, u16 n) {
  IOMConfig j{};
  j.module_type = 0xA0;
  j.module_address = 1;
  j.signal_type = type;
  LeSet16(j.d_address, d);
  LeSet16(j.s_address, s);
  LeSet16(j.reg_num, n);
  return j;
}

TEST_F(LenientCodec, MasterSendsStoredCoilsAndNoSingleWrites) {
  write_coil(0, 1, 0);
  write_coil(2, 1, 0);
  std::array<u8, 300> cmd{};
  EXPECT_EQ(ToHex(std::span(cmd).first(modbus_command(Job(15, 0, 0, 3), cmd))), "01 0F 00 00 00 03 01 05");
  EXPECT_EQ(ToHex(std::span(cmd).first(fc_modbus_command(Job(15, 0, 0, 3), cmd))), "0F 00 00 03 05");
  EXPECT_EQ(modbus_command(Job(5, 0, 0, 1), cmd), 0u);
  EXPECT_EQ(modbus_command(Job(6, 0, 0, 1), cmd), 0u);
  EXPECT_EQ(rtu_master_tx(cmd, Job(5, 0, 0, 1)), 0u);
  EXPECT_EQ(ToHex(std::span(cmd).first(rtu_master_tx(cmd, Job(3, 0, 0, 10)))), "01 03 00 00 00 0A C5 CD");
}

TEST_F(LenientCodec, TcpFramesWithoutReplyAreLeftOut) {
  // A frame the handler does not answer gets no header either; the next frame is answered.
  std::array<u8, 1024> out{};
  const Bytes block = Hex("00 01 00 00 00 06 09 07 00 00 00 00  00 02 00 00 00 06 09 06 00 01 00 2A");
  std::size_t used = 0;
  const std::size_t len = make_modbus_ack(block, out, &used);
  EXPECT_EQ(ToHex(std::span(out).first(len)), "00 02 00 00 00 06 09 06 00 01 00 2A");
  EXPECT_EQ(used, block.size());
}

}  // namespace
