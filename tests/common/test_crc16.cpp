/*
 * Pins the Modbus CRC to known frames, a catalogue value and the test helper's reference. CRC16
 * returns the check in sending order, first byte in the high half, so a run over a frame with its
 * check gives 0.
 */
#include <gtest/gtest.h>

#include "common/crc16.h"
#include "modbus_test_util.h"

namespace {

// Frames with their check bytes, as a Modbus peer sends them.
const char* const kFrames[] = {
    "01 03 00 00 00 01 84 0A", "01 07 41 E2",
    "01 03 02 12 34 B5 33",    "01 87 01 82 30",
    "11 03 00 6B 00 03 76 87", "01 10 00 00 00 02 04 00 0A 01 02 53 FC",
    "AA BB CC 23 45",
};

TEST(Crc16, KnownFramesCheckAndCloseToZero) {
  for (const char* text : kFrames) {
    const Bytes f = Hex(text);
    const std::size_t n = f.size() - 2;
    EXPECT_EQ(CRC16(f.data(), n), u16(f[n] << 8 | f[n + 1])) << text;
    EXPECT_EQ(CRC16(f), 0) << text;
  }
}

TEST(Crc16, CheckValueAndEmptyInput) {
  // The catalogue check value of CRC-16/MODBUS over "123456789" is 0x4B37; its low byte goes first.
  EXPECT_EQ(CRC16(Text("123456789")), 0x374B);
  EXPECT_EQ(CRC16(nullptr, 0), 0xFFFF);
}

TEST(Crc16, AgreesWithBitwiseDefinitionOverManyLengths) {
  Bytes data;
  u32 seed = 12345;
  // One byte is added per pass, so len equals data.size() and ref[len] is the first check byte.
  for (int len = 0; len < 300; ++len) {
    const Bytes ref = WithRefCrc(data);
    EXPECT_EQ(CRC16(data), u16(ref[len] << 8 | ref[len + 1])) << "length " << len;
    EXPECT_EQ(CRC16(ref), 0) << "length " << len;
    seed = seed * 1103515245 + 12345;
    data.push_back(u8(seed >> 16));
  }
}

TEST(Crc16, AppendPlacesCheckBehindFrameOnlyWhenItFits) {
  Bytes buf = Hex("01 03 00 00 00 01 EE EE EE");
  EXPECT_EQ(crc16_append(buf, 6), 8u);
  EXPECT_EQ(ToHex(buf), "01 03 00 00 00 01 84 0A EE");
  // Six bytes and their check need 8, one more than this span, so the returned length is 0.
  EXPECT_EQ(crc16_append(std::span(buf).first(7), 6), 0u);
  EXPECT_EQ(crc16_append(buf, 10), 0u);
}

}  // namespace
