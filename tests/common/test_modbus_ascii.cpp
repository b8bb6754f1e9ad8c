/*
 * Checks the Modbus ASCII helpers: the LRC, the hex digit conversions, and the framing between
 * colon and CR LF in both directions. The framing neither adds nor verifies an LRC, so a caller
 * has to append it before encoding and check it after decoding.
 */
#include <gtest/gtest.h>

#include "common/modbus.h"
#include "modbus_test_util.h"

namespace {

TEST(ModbusAscii, LongitudinalCheck) {
  // The LRC is the two's complement of the byte sum modulo 256: 01 + 03 + 01 is 05, which gives
  // FB.
  EXPECT_EQ(LRC(Hex("01 03 00 00 00 01")), 0xFB);
  EXPECT_EQ(LRC(Hex("11 03 00 6B 00 03")), 0x7E);
  EXPECT_EQ(LRC(Hex("80 40 40")), 0x00);  // sum 0x100
  EXPECT_EQ(LRC(Hex("01 03 00 00 00 01 FB")), 0x00);
  EXPECT_EQ(LRC(nullptr, 0), 0x00);
}

TEST(ModbusAscii, HexCharacters) {
  u8 two[2];
  itosx2(0xAF, two);
  EXPECT_EQ(std::string(two, two + 2), "AF");
  itosx2(0x05, two);
  EXPECT_EQ(std::string(two, two + 2), "05");
  EXPECT_EQ(sx2toi('7', 'e'), 0x7E);
  EXPECT_EQ(sx2toi('a', 'F'), 0xAF);
  EXPECT_EQ(sx2toi('G', '1'), 0x01);  // an invalid first character gives a high nibble of 0
  EXPECT_EQ(sx2toi('1', 'G'), 0x10);  // an invalid second adds nothing
  EXPECT_EQ(sx2toi(':', '\r'), 0x00);
}

TEST(ModbusAscii, BytesToFrame) {
  std::array<u8, 32> out{};
  EXPECT_EQ(modbus_hex_asc(Hex("01 03"), out), 7u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 7), ":0103\r\n");
  EXPECT_EQ(modbus_hex_asc(Hex("11 03 00 6B 00 03 7E"), out), 17u);
  EXPECT_EQ(std::string(out.begin(), out.begin() + 17), ":1103006B00037E\r\n");
  EXPECT_EQ(modbus_hex_asc({}, out), 3u);
  // Two bytes need 7 characters: the colon, four digits, CR and LF. With room for 6 the result is
  // 0.
  EXPECT_EQ(modbus_hex_asc(Hex("01 03"), std::span(out).first(6)), 0u);
}

TEST(ModbusAscii, FrameToBytesInPlace) {
  Bytes buf = Text(":010300000001FB\r\n");
  EXPECT_EQ(modbus_asc_hex(buf, buf.size()), 7u);
  EXPECT_EQ(ToHex(std::span(buf).first(7)), "01 03 00 00 00 01 FB");

  buf = Text(":1a2B\r\n");
  EXPECT_EQ(modbus_asc_hex(buf, buf.size()), 2u);
  EXPECT_EQ(ToHex(std::span(buf).first(2)), "1A 2B");

  buf = Text(":123\r\n");  // an odd character before CR LF is left over
  EXPECT_EQ(modbus_asc_hex(buf, buf.size()), 1u);
  EXPECT_EQ(buf[0], 0x12);

  buf = Text(":\r\n");
  EXPECT_EQ(modbus_asc_hex(buf, 3), 0u);
  // Lengths too short to hold colon, CR and LF decode to nothing.
  EXPECT_EQ(modbus_asc_hex(buf, 2), 0u);
  EXPECT_EQ(modbus_asc_hex(buf, 0), 0u);
  buf = Text(":0102\r\n");
  EXPECT_EQ(modbus_asc_hex(buf, 1000), 2u);  // never past the buffer
}

}  // namespace
