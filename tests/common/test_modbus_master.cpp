/*
 * Tests the master side of Modbus: building requests from a job, framing them for RTU and ASCII,
 * and checking replies before storing them. A job carries the local index, the station's address
 * and the item count. Write requests take their data from the local register block, and accepted
 * read replies put theirs into it. The fixture therefore fills that block before a test body runs.
 * The extension bus tests repeat this with a shorter frame form, and the last test covers the
 * lengths a receiver expects from a frame's first bytes.
 */
#include <gtest/gtest.h>

#include "common/modbus.h"
#include "common/modbus_profile.h"
#include "lzs/mem/lzs_byteorder.h"
#include "modbus_test_util.h"

namespace {

// d is the index in the local register block, s the address sent to the station and n the item
// count. The 16-bit fields are stored low byte first whatever the host's order, and fields not set
// here stay zero.
IOMConfig Job(u8 type, u16 d, u16 s, u16 n, u8 addr = 0x11) {
  IOMConfig j{};
  j.module_type = 0xA0;
  j.module_address = addr;
  j.signal_type = type;
  LeSet16(j.d_address, d);
  LeSet16(j.s_address, s);
  LeSet16(j.reg_num, n);
  return j;
}

struct ModbusMaster : ::testing::Test {
  RegBlock reg;
  ModbusMaster() {
    // Bit i of 0x1CD goes to coil 20 + i, so packing ten coils from 20, lowest bit first, must
    // give CD 01 again.
    for (u16 i = 0; i < 10; ++i) write_coil(u16(20 + i), (0x1CD >> i) & 1, 0);  // coils 20-29 = CD 01
    write_coil(5, 1, 0);
    write_hold(0, 0x0003, 0);
    write_hold(1, 0x000A, 0);
    write_hold(2, 0x0102, 0);
  }
};

// An empty frame stands for a job that yields no request: the builder returns length 0, which
// prints as an empty string.
struct Request {
  IOMConfig job;
  const char* frame;
};

// For writes the frame shows both addresses at work: Job(15, 20, 0x13, 10) sends address 0x13 but
// reads local coils 20 to 29. Single writes take their value from the local item too: coil 5 is
// set and gives FF 00, coil 6 is clear and gives 00 00.
TEST_F(ModbusMaster, RequestOfEverySignalType) {
  const Request cases[] = {
      {Job(1, 0, 0x13, 0x25), "11 01 00 13 00 25"},
      {Job(2, 0, 0xC4, 0x16), "11 02 00 C4 00 16"},
      {Job(3, 0, 0x6B, 3), "11 03 00 6B 00 03"},
      {Job(4, 0, 0x08, 1), "11 04 00 08 00 01"},
      {Job(0x83, 0, 0x6B, 3), "11 83 00 6B 00 03"},
      {Job(0x8F, 0, 0x01, 1), "11 8F 00 01 00 01"},
      // Single writes: none on the earlier board.
      {Job(5, 5, 0xAC, 1), kMasterSingleWrites ? "11 05 00 AC FF 00" : ""},
      {Job(5, 6, 0xAC, 1), kMasterSingleWrites ? "11 05 00 AC 00 00" : ""},
      {Job(6, 0, 0x01, 1), kMasterSingleWrites ? "11 06 00 01 00 03" : ""},
      {Job(15, 20, 0x13, 10), "11 0F 00 13 00 0A 02 CD 01"},
      {Job(16, 1, 0x01, 2), "11 10 00 01 00 02 04 00 0A 01 02"},
      {Job(0x95, 1, 0x01, 2), "11 95 00 01 00 02 04 00 0A 01 02"},
      {Job(16, 9998, 0x01, 2), "11 10 00 01 00 02 04 00 00 00 00"},  // past the area: 0
      {Job(0, 0, 0, 1), ""},
      {Job(7, 0, 0, 1), ""},
      {Job(0x40, 0, 0, 1), ""},
      {Job(0xA0, 0, 0, 1), ""},
  };
  for (const auto& c : cases) {
    std::array<u8, 300> out{};
    EXPECT_EQ(ToHex(std::span(out).first(modbus_command(c.job, out))), c.frame) << c.frame;
  }
}

TEST_F(ModbusMaster, RequestMustFitItsByteCountAndTheBuffer) {
  std::array<u8, 300> out{};
  // Standard functions: from one item up to the count the function allows.
  const struct {
    u8 type;
    u16 most;
  } limits[] = {{1, 2000}, {2, 2000}, {3, 125}, {4, 125}, {15, 1968}, {16, 123}};
  // Three points per function: zero items refused, the largest count accepted, one more refused.
  for (const auto& l : limits) {
    EXPECT_EQ(modbus_command(Job(l.type, 0, 0, 0), out), 0u) << int(l.type);
    EXPECT_GT(modbus_command(Job(l.type, 0, 0, l.most), out), 0u) << int(l.type);
    EXPECT_EQ(modbus_command(Job(l.type, 0, 0, u16(l.most + 1)), out), 0u) << int(l.type);
  }
  // Seven header bytes plus 123 * 2 data bytes make 253. The next check reads byte 6, the byte
  // count, from this same frame, so no other call may come between them.
  EXPECT_EQ(modbus_command(Job(16, 0, 0, 123), out), 253u);
  EXPECT_EQ(out[6], 246);
  EXPECT_EQ(modbus_command(Job(5, 5, 0, 0), out), kMasterSingleWrites ? 6u : 0u);  // a value, not a count
  // The private groups: only the byte count and the buffer bound them.
  EXPECT_EQ(modbus_command(Job(0x90, 0, 0, 127), out), 261u);
  // 127 registers need 254 data bytes, 128 need 256, which no longer fits the one-byte count.
  EXPECT_EQ(modbus_command(Job(0x90, 0, 0, 128), out), 0u);
  EXPECT_EQ(modbus_command(Job(0x80, 0, 0, 0xFFFF), out), 6u);  // a read request stays six bytes
  EXPECT_EQ(modbus_command(Job(3, 0, 0, 1), std::span(out).first(5)), 0u);
  // Two registers need 7 + 4 = 11 bytes: one byte less gives 0, the exact size is enough.
  EXPECT_EQ(modbus_command(Job(16, 1, 1, 2), std::span(out).first(10)), 0u);
  EXPECT_EQ(modbus_command(Job(16, 1, 1, 2), std::span(out).first(11)), 11u);
}

TEST_F(ModbusMaster, FramedRequestsRtuAndAscii) {
  std::array<u8, 600> out{};
  EXPECT_EQ(ToHex(std::span(out).first(rtu_master_tx(out, Job(3, 0, 0x6B, 3)))), "11 03 00 6B 00 03 76 87");
  // Seven bytes would hold the six-byte request but not its two CRC bytes.
  EXPECT_EQ(rtu_master_tx(std::span(out).first(7), Job(3, 0, 0x6B, 3)), 0u);
  EXPECT_EQ(rtu_master_tx(out, Job(7, 0, 0, 1)), 0u);

  // The ASCII form is a colon, two hex digits per byte, then CR LF. Six request bytes and the LRC
  // make 1 + 14 + 2 = 17 characters, so 16 are too few. The bytes sum to 0x82, whose two's
  // complement is the LRC 7E.
  const std::size_t n = us_asc_master_tx(out, Job(3, 0, 0x6B, 3));
  EXPECT_EQ(std::string(out.begin(), out.begin() + n), ":1103006B00037E\r\n");
  EXPECT_EQ(us_asc_master_tx(std::span(out).first(16), Job(3, 0, 0x6B, 3)), 0u);
  EXPECT_EQ(us_asc_master_tx(out, Job(0x90, 0, 0, 127)), 2u * 262 + 3);  // the longest request
  EXPECT_EQ(us_asc_master_tx(out, Job(7, 0, 0, 1)), 0u);
}

// A result of 0 means the reply was accepted, 1 that it was refused.
struct Reply {
  IOMConfig job;
  const char* reply;
  int result;
};

// Replies come without a checksum. Register replies are matched by count, so a byte count of 5
// passes for two registers because 5 / 2 is 2. For the acknowledgement of a multiple write the
// address may differ from the job's: 0x13 is accepted for a job with address 0.
TEST_F(ModbusMaster, RepliesAreCheckedAgainstTheirJob) {
  const Reply cases[] = {
      {Job(3, 10, 0, 2), "11 03 04 00 0A 01 02", 0},
      {Job(3, 10, 0, 2), "11 03 05 00 0A 01 02 FF", 0},  // byte count / 2 is compared
      {Job(3, 10, 0, 2), "11 03 02 00 0A", 1},
      {Job(3, 10, 0, 2), "11 03 04 00 0A", 1},  // fewer data bytes than announced
      {Job(3, 10, 0, 2), "11 83 02", 1},
      {Job(1, 40, 0, 10), "11 01 02 CD 01", 0},
      {Job(1, 40, 0, 10), "11 01 01 CD", 1},
      {Job(1, 40, 0, 10), "11 01 02 CD", 1},
      {Job(2, 0, 0, 3), "11 02 01 05", 0},
      {Job(4, 7, 0, 1), "11 04 02 CA FE", 0},
      {Job(0x85, 3, 0, 1), "11 85 02 12 34", 0},
      {Job(15, 0, 0, 10), "11 0F 00 13 00 0A", 0},
      {Job(16, 0, 0, 2), "11 10 00 01 00 02", 0},
      {Job(0x95, 0, 0, 2), "11 95 00 01 00 02", 0},
      {Job(5, 0, 0, 1), "11 05 00 AC FF 00", 1},
      {Job(6, 0, 0, 1), "11 06 00 01 00 03", 1},
      {Job(3, 10, 0, 2), "11 03", 1},
      {Job(3, 10, 0, 2), "11", 1},
      {Job(3, 10, 0, 2), "", 1},
  };
  for (const auto& c : cases) {
    // A new block per case starts at zero, so a nonzero word afterwards came from this reply. An
    // accepted read added to the table must carry some nonzero data, or it would look as if
    // nothing was stored.
    RegBlock fresh;
    EXPECT_EQ(modbus_save(c.job, Hex(c.reply)), c.result) << c.reply;
    // Acknowledged writes succeed without storing anything, as their reply holds no register data.
    const bool stores =
        c.result == 0 && c.job.signal_type != 15 && c.job.signal_type != 16 && c.job.signal_type != 0x95;
    const bool changed = fresh.words != std::array<u16, MODBUS_WORDS>{};
    EXPECT_EQ(changed, stores) << c.reply;
  }
}

TEST_F(ModbusMaster, StoredRepliesLandInTheJobsArea) {
  EXPECT_EQ(modbus_save(Job(3, 10, 0, 2), Hex("11 03 04 00 0A 01 02")), 0);
  EXPECT_EQ(read_hold(10, 0), 0x000A);
  EXPECT_EQ(read_hold(11, 0), 0x0102);
  EXPECT_EQ(modbus_save(Job(1, 40, 0, 10), Hex("11 01 02 CD 01")), 0);
  for (u16 i = 0; i < 10; ++i) EXPECT_EQ(coil_bit(u16(40 + i)), (0x1CD >> i) & 1) << i;
  EXPECT_EQ(coil_bit(50), 0);
  EXPECT_EQ(modbus_save(Job(2, 0, 0, 3), Hex("11 02 01 05")), 0);
  EXPECT_EQ(read_state(0, 0) * 4 + read_state(1, 0) * 2 + read_state(2, 0), 0b101);
  EXPECT_EQ(modbus_save(Job(4, 7, 0, 1), Hex("11 04 02 CA FE")), 0);
  EXPECT_EQ(read_input(7, 0), 0xCAFE);
  // Replies to the private read type 0x85 land in the holding registers.
  EXPECT_EQ(modbus_save(Job(0x85, 3, 0, 1), Hex("11 85 02 12 34")), 0);
  EXPECT_EQ(read_hold(3, 0), 0x1234);
  // Items past the local area are dropped, never wrapped to its start.
  EXPECT_EQ(modbus_save(Job(3, 0xFFFF, 0, 2), Hex("11 03 04 AA AA BB BB")), 0);
  // In 16 bits 0xFFFF + 1 is 0, so a wrapped second item would have put 0xBBBB over the fixture's
  // 0x0003.
  EXPECT_EQ(read_hold(0, 0), 0x0003);
}

// This form has no station byte and no byte count: function, two address bytes, a one-byte item
// count, then the data of a write.
TEST_F(ModbusMaster, ExtensionBusRequests) {
  const Request cases[] = {
      {Job(3, 0, 0x10, 4), "03 00 10 04"},
      {Job(1, 0, 0x10, 4), "01 00 10 04"},
      {Job(0x8A, 0, 0x10, 4), "8A 00 10 04"},
      {Job(15, 20, 0x13, 10), "0F 00 13 0A CD 01"},
      {Job(16, 1, 0x01, 2), "10 00 01 02 00 0A 01 02"},
      {Job(0x9C, 1, 0x01, 2), "9C 00 01 02 00 0A 01 02"},
      {Job(5, 0, 0, 1), ""},
      {Job(6, 0, 0, 1), ""},
      {Job(7, 0, 0, 1), ""},
      {Job(3, 0, 0, 256), ""},  // the count has one byte
  };
  for (const auto& c : cases) {
    std::array<u8, 600> out{};
    EXPECT_EQ(ToHex(std::span(out).first(fc_modbus_command(c.job, out))), c.frame) << c.frame;
  }
  std::array<u8, 514> out{};
  // Four header bytes plus 255 * 2 data bytes.
  EXPECT_EQ(fc_modbus_command(Job(16, 0, 0, 255), out), 514u);
  EXPECT_EQ(fc_modbus_command(Job(16, 0, 0, 255), std::span(out).first(513)), 0u);
}

// These replies are bare data with no function or length in front, so only the job tells what they
// mean and how many bytes must be there.
TEST_F(ModbusMaster, ExtensionBusRepliesStoredPerJob) {
  EXPECT_EQ(fc_modbus_save(Job(1, 40, 0, 10), Hex("CD 01")), 0);
  for (u16 i = 0; i < 10; ++i) EXPECT_EQ(coil_bit(u16(40 + i)), (0x1CD >> i) & 1) << i;
  // Bits are taken lowest first: 02 clears input 8 and sets input 9.
  EXPECT_EQ(fc_extra_save(Job(2, 8, 0, 2), Hex("02")), 0);
  EXPECT_EQ(read_state(8, 0), 0);
  EXPECT_EQ(read_state(9, 0), 1);
  EXPECT_EQ(fc_modbus_save(Job(4, 7, 0, 2), Hex("CA FE 00 01")), 0);
  EXPECT_EQ(read_input(7, 0), 0xCAFE);
  EXPECT_EQ(read_input(8, 0), 0x0001);
  EXPECT_EQ(fc_extra_save(Job(0x80, 20, 0, 1), Hex("77 88 12 34")), 0);  // trailing bytes (the CRC) ignored
  EXPECT_EQ(read_hold(20, 0), 0x7788);

  // A copy of the whole block, to show that the four calls below store nothing. Three registers
  // need six bytes and nine coils need two, so the first two calls fail on short data. The write
  // job and the unknown type 7 return 0 but ignore the bytes given.
  const auto before = reg.words;
  EXPECT_EQ(fc_modbus_save(Job(3, 30, 0, 3), Hex("11 11 22 22 33")), 1);
  EXPECT_EQ(fc_extra_save(Job(1, 60, 0, 9), Hex("FF")), 1);
  EXPECT_EQ(fc_modbus_save(Job(16, 30, 0, 2), Hex("11 11 22 22")), 0);
  EXPECT_EQ(fc_modbus_save(Job(7, 30, 0, 2), Hex("11 11 22 22")), 0);
  EXPECT_TRUE(reg.words == before);
}

// Lengths include address and CRC. A read reply takes 3 + byte count + 2, so 04 gives 9; a
// multiple write request takes 7 + byte count + 2, so 04 gives 13. A result of 0 means that no
// length can be foretold.
TEST(ModbusRxLen, ExpectedLengthsFromTheFirstBytes) {
  struct Case {
    const char* head;
    // The same bytes are judged twice, as a request reaching a slave and as a reply reaching a
    // master. 16 bits are needed because a length can reach 259.
    u16 slave, master;
  };
  const Case cases[] = {
      {"01 03 00 00 00 01", 8, 5},
      {"01 03 04 00 0A 01", 8, 9},
      {"01 01 FA 00 00", 8, 255},
      {"01 06 00 01 00 03", 8, 8},
      {"01 10 00 00 00 02 04", 13, 8},
      {"01 0F 00 00 00 0A 02", 11, 8},
      {"01 10 00 00 00 7B F6", 255, 8},
      {"01 10 00 00 00 7B FA", 259, 8},  // no wrap at 256
      {"01 10 00 00 00", 9, 8},          // byte count not here yet: the shortest such frame
      {"01 04", 8, 5},
      {"01", 8, 5},
      {"01 41 00 00 00", 0, 0},
      {"01 83 02 C0 F1", 0, 0},  // exception replies have no expected length
      {"01 88 00 00 00", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(us_rtu_slave_rx_len(Hex(c.head)), c.slave) << c.head;
    EXPECT_EQ(us_rtu_master_rx_len(Hex(c.head)), c.master) << c.head;
  }
}

}  // namespace
