#include <gtest/gtest.h>

#include "common/modbus.h"
#include "common/regspace_profile.h"
#include "modbus_test_util.h"

namespace {

struct ModbusSlave : ::testing::Test {
  RegBlock reg;
  ModbusSlave() {
    write_hold(0, 0x1234, 0);
    write_hold(9998, 0xBEEF, 0);
    write_input(0, 0x0102, 0);
    write_input(4095, 0xCAFE, 0);
    write_coil(0, 1, 0);
    write_coil(2, 1, 0);
    write_coil(4095, 1, 0);
    write_state(1, 1, 0);
  }
  std::string Answer(const Bytes& req) {
    std::array<u8, kModbusAckMax> ack{};
    return ToHex(std::span(ack).first(modbus_data(req, ack)));
  }
};

// The current board's strict slave handler; the earlier board's lenient one is tested in
// tests/legacy/common.
#if !RTU_LEGACY
struct Exchange {
  const char* request;
  const char* reply;
};

TEST_F(ModbusSlave, AnswersAndExceptionsOfEveryFunction) {
  const Exchange cases[] = {
      // 1 read coils: bits least significant first; bounds start <= 4095, count <= 1999, end <= 4096
      {"01 01 00 00 00 03", "01 01 01 05"},
      {"01 01 0F FF 00 01", "01 01 01 01"},
      {"01 01 0F FF 00 02", "01 81 02"},
      {"01 01 00 00 07 D0", "01 81 02"},
      {"01 01 00 00 00 00", "01 01 00"},
      {"01 01 10 00 00 00", "01 81 02"},
      // 2 read discrete inputs
      {"01 02 00 00 00 02", "01 02 01 02"},
      {"01 02 0F FF 00 02", "01 82 02"},
      // 3 read holding registers: start <= 9998, count <= 124, end <= 9999
      {"01 03 00 00 00 01", "01 03 02 12 34"},
      {"F7 03 00 00 00 01", "F7 03 02 12 34"},
      {"01 03 27 0E 00 01", "01 03 02 BE EF"},
      {"01 03 27 0E 00 02", "01 83 02"},
      {"01 03 00 00 00 7D", "01 83 02"},
      {"01 03 27 0F 00 00", "01 83 02"},
      // 4 read input registers: start <= 4095, count <= 124, end <= 4096
      {"01 04 00 00 00 02", "01 04 04 01 02 00 00"},
      {"01 04 0F FF 00 01", "01 04 02 CA FE"},
      {"01 04 0F A0 00 64", "01 84 02"},
      {"01 04 00 00 00 7D", "01 84 02"},
      // 5 write single coil: 0xFF00 or 0x0000 only
      {"01 05 0F FF FF 00", "01 05 0F FF FF 00"},
      {"01 05 00 01 00 00", "01 05 00 01 00 00"},
      {"01 05 00 01 12 34", "01 85 02"},
      {"01 05 10 00 FF 00", "01 85 02"},
      // 6 write single register
      {"01 06 27 0E 12 34", "01 06 27 0E 12 34"},
      {"01 06 27 0F 12 34", "01 86 02"},
      // 15 write multiple coils: start <= 4095, count <= 1968, end <= 4095
      {"01 0F 0F FE 00 01 01 01", "01 0F 0F FE 00 01"},
      {"01 0F 0F FF 00 01 01 01", "01 8F 02"},
      {"01 0F 00 00 07 B1 F7", "01 8F 02"},
      {"01 0F 00 00 00 00 00", "01 0F 00 00 00 00"},
      // 16 write multiple registers: start <= 9998, count <= 123, end <= 9999
      {"01 10 00 00 00 02 04 00 0A 01 02", "01 10 00 00 00 02"},
      {"01 10 00 00 00 7C F8", "01 90 02"},
      {"01 10 27 0E 00 02 04 00 01 00 02", "01 90 02"},
      {"01 10 00 05 00 01 00 AB CD", "01 10 00 05 00 01"},  // byte count not compared: data taken by count
      // data shorter than its count, or fields missing: exception 3
      {"01 10 00 00 00 7B 02 00 01", "01 90 03"},
      {"01 0F 00 00 00 10 02 FF", "01 8F 03"},
      {"01 0F 00 00 00 08", "01 8F 03"},
      {"01 03 00 00", "01 83 03"},
      {"01 05", "01 85 03"},
      // other functions: exception 1 (0x88 and 0x89 too: the channels divert them before)
      {"01 07", "01 87 01"},
      {"01 2B 0E 01 00", "01 AB 01"},
      {"01 00", "01 80 01"},
      {"01 41", "01 C1 01"},
      {"01 88 0A", "01 88 01"},
      {"01 89 FE", "01 89 01"},
      // no function byte: nothing to answer
      {"01", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Answer(Hex(c.request)), c.reply) << c.request;
}

TEST_F(ModbusSlave, LargestReadsFillTheirByteCount) {
  std::array<u8, kModbusAckMax> ack{};
  ASSERT_EQ(modbus_data(Hex("01 01 00 00 07 CF"), ack), 253u);  // 1999 coils
  EXPECT_EQ(ack[2], 250);
  EXPECT_EQ(ack[3], 0x05);
  EXPECT_EQ(ack[252], 0x00);                                   // coils 1992-1998, the top bit unused
  ASSERT_EQ(modbus_data(Hex("01 01 0F 80 00 80"), ack), 19u);  // coils 3968-4095: only the last set
  EXPECT_EQ(ack[18], 0x80);
  ASSERT_EQ(modbus_data(Hex("01 03 00 00 00 7C"), ack), 251u);  // 124 registers
  EXPECT_EQ(ack[2], 248);
  ASSERT_EQ(modbus_data(Hex("01 03 00 00 00 01"), std::span(ack).first(kModbusAckMax - 1)), 0u);
}

TEST_F(ModbusSlave, WritesReachTheRegisterSpace) {
  std::array<u8, kModbusAckMax> ack{};
  modbus_data(Hex("01 05 00 11 FF 00"), ack);
  EXPECT_EQ(reg.words[4353], 0x0002);  // coil index 17: bit 1 of the second coil word
  modbus_data(Hex("01 05 00 00 00 00"), ack);
  EXPECT_EQ(read_coil(0, 0), 0);
  modbus_data(Hex("01 06 00 00 AB CD"), ack);
  EXPECT_EQ(read_hold(0, 0), 0xABCD);
  modbus_data(Hex("01 0F 00 14 00 0A 02 CD 01"), ack);  // coils 20-29 = 1011001110
  for (u16 i = 20; i < 30; ++i) EXPECT_EQ(read_coil(i, 0), (0x1CD >> (i - 20)) & 1) << i;
  EXPECT_EQ(read_coil(30, 0), 0);
  modbus_data(Hex("01 10 00 01 00 02 04 00 0A 01 02"), ack);
  EXPECT_EQ(read_hold(1, 0), 0x000A);
  EXPECT_EQ(read_hold(2, 0), 0x0102);

  Bytes many = Hex("01 10 26 94 00 7B F6");  // 123 registers from 9876
  for (int k = 0; k < 123; ++k) many.insert(many.end(), {u8(k), u8(k + 1)});
  EXPECT_EQ(ToHex(std::span(ack).first(modbus_data(many, ack))), "01 10 26 94 00 7B");
  EXPECT_EQ(read_hold(9876, 0), 0x0001);
  EXPECT_EQ(read_hold(9998, 0), 0x7A7B);

  modbus_data(Hex("01 05 00 03 12 34"), ack);
  EXPECT_EQ(read_coil(3, 0), 0);  // a refused value leaves the coil
}

// Every proper prefix of a served request (at least station and function) is refused with
// exception 3 and changes nothing.
TEST_F(ModbusSlave, TruncatedRequestsAreRefusedWithoutEffect) {
  const char* const requests[] = {
      "01 01 00 00 00 08", "01 03 00 00 00 02",          "01 05 00 09 FF 00",
      "01 06 00 09 12 34", "01 0F 00 09 00 0A 02 FF 03", "01 10 00 09 00 02 04 11 11 22 22",
  };
  for (const char* text : requests) {
    const Bytes req = Hex(text);
    for (std::size_t n = 2; n < req.size(); ++n) {
      const auto before = reg.words;
      const Bytes part(req.begin(), req.begin() + n);
      EXPECT_EQ(Answer(part), ToHex(Hex("01")) + " " + ToHex(std::array<u8, 2>{u8(req[1] | 0x80), 3}))
          << text << " cut to " << n;
      EXPECT_TRUE(reg.words == before) << text << " cut to " << n;
    }
  }
}

TEST_F(ModbusSlave, TcpBlockAnswersEveryWholeFrame) {
  std::array<u8, 1024> out{};
  std::size_t used = 0;
  // Two frames, each answered behind its own transaction id.
  Bytes block = Hex("00 01 00 00 00 06 01 03 00 00 00 01  AB CD 00 00 00 02 01 07");
  std::size_t n = make_modbus_ack(block, out, &used);
  EXPECT_EQ(ToHex(std::span(out).first(n)), "00 01 00 00 00 05 01 03 02 12 34 AB CD 00 00 00 03 01 87 01");
  EXPECT_EQ(used, block.size());

  // A frame that claims more than was received is left for the next read.
  block = Hex("00 01 00 00 00 06 01 03 00 00 00 01  00 02 00 00 00 06 01 03 00");
  n = make_modbus_ack(block, out, &used);
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(used, 12u);
  EXPECT_EQ(make_modbus_ack(Hex("00 01 00 00 FF F0 01 03"), out, &used), 0u);
  EXPECT_EQ(used, 0u);
  EXPECT_EQ(make_modbus_ack(Hex("00 01 00"), out, &used), 0u);
  EXPECT_EQ(used, 0u);

  // Frames without unit id or function are passed over without a reply.
  block = Hex("00 01 00 00 00 00  00 02 00 00 00 01 01  00 03 00 00 00 02 01 07");
  n = make_modbus_ack(block, out, &used);
  EXPECT_EQ(ToHex(std::span(out).first(n)), "00 03 00 00 00 03 01 87 01");
  EXPECT_EQ(used, block.size());

  // Replies are made only while they fit; the unanswered frame is not used up.
  block = Hex("00 01 00 00 00 06 01 03 00 00 00 01  00 02 00 00 00 06 01 03 00 00 00 01");
  n = make_modbus_ack(block, std::span(out).first(21), &used);
  EXPECT_EQ(n, 11u);
  EXPECT_EQ(used, 12u);
}

#endif

TEST_F(ModbusSlave, ExtensionBusShortForm) {
  std::array<u8, 600> ack{};
  const auto answer = [&](const char* req) { return ToHex(std::span(ack).first(fc_modbus_data(Hex(req), ack))); };
  EXPECT_EQ(answer("01 00 00 03"), kCoilReadInverted ? "02" : "05");  // coils as read_coil gives them
  EXPECT_EQ(answer("01 00 00 00"), "00");  // one byte for a count of 0
  EXPECT_EQ(answer("02 00 00 09"), "02 00");
  EXPECT_EQ(answer("03 00 00 02"), "12 34 00 00");
  // Past the area: 0 (the earlier board's input registers end at index 1023).
  EXPECT_EQ(answer("04 0F FF 02"), kInputInUse == 4096 ? "CA FE 00 00" : "00 00 00 00");
  EXPECT_EQ(answer("07 00 00 01"), "");
  EXPECT_EQ(answer("03 00 00"), "");
  EXPECT_EQ(fc_modbus_data(Hex("03 00 00 FF"), ack), 510u);
  EXPECT_EQ(fc_modbus_data(Hex("03 00 00 FF"), std::span(ack).first(509)), 0u);

  EXPECT_EQ(answer("10 00 05 02 AA BB CC DD"), "");
  EXPECT_EQ(read_hold(5, 0), 0xAABB);
  EXPECT_EQ(read_hold(6, 0), 0xCCDD);
  EXPECT_EQ(answer("0F 00 08 03 05"), "");
  EXPECT_EQ(coil_bit(8) * 4 + coil_bit(9) * 2 + coil_bit(10), 0b101);

  // A write whose data did not all arrive changes nothing; indexes do not wrap to the start.
  const auto before = reg.words;
  fc_modbus_data(Hex("10 00 20 03 11 11 22 22"), ack);
  fc_modbus_data(Hex("0F 00 20 09 FF"), ack);
  fc_modbus_data(Hex("10 FF FF 02 99 99 88 88"), ack);
  fc_modbus_data(Hex("0F FF FF 08 FF"), ack);
  EXPECT_TRUE(reg.words == before);
}

}  // namespace
