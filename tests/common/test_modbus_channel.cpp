#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "common/modbus.h"
#include "modbus_test_util.h"

// The channel entry points of the current board, whose answers come from its strict slave
// handler; the earlier board's channels are tested in tests/legacy/.
#if !RTU_LEGACY
namespace {

// What the fake services were handed.
struct Calls {
  std::vector<Bytes> cfg;
  std::vector<std::tuple<Bytes, u8, u8, u8>> exter;
  std::vector<std::pair<Bytes, u8>> online;
  bool exter_ok = true;
  int online_result = 1;
};
Calls* calls = nullptr;

// The fake configuration service answers station, function, target and a marker byte.
std::size_t FakeCfg(std::span<const u8> cmd, std::span<u8> ack) {
  calls->cfg.emplace_back(cmd.begin(), cmd.end());
  for (std::size_t i = 0; i < 3; ++i) ack[i] = i < cmd.size() ? cmd[i] : 0;
  ack[3] = 0x42;
  return 4;
}
bool FakeExter(std::span<const u8> frame, u8 target, u8 src_port, u8 net_protocol) {
  calls->exter.emplace_back(Bytes(frame.begin(), frame.end()), target, src_port, net_protocol);
  return calls->exter_ok;
}
int FakeOnline(std::span<const u8> data, u8 port) {
  calls->online.emplace_back(Bytes(data.begin(), data.end()), port);
  return calls->online_result;
}

struct ModbusChannel : ::testing::Test {
  RegBlock reg;
  Calls seen;
  ModbusChannel() {
    calls = &seen;
    write_hold(0, 0x1234, 0);
  }
  ~ModbusChannel() override {
    modbus_services = {};
    calls = nullptr;
  }
  static void Install() { modbus_services = {FakeCfg, FakeExter, FakeOnline}; }

  static inline tModbusRtuOutcome outcome;  // of the last Rtu call
  static std::string Rtu(const char* frame, u8 station = 1, u8 port = 2) {
    std::array<u8, kModbusAckMax + 2> out{};
    return ToHex(std::span(out).first(modbus_rtu_slave(Hex(frame), station, port, out, &outcome)));
  }
  static std::string Ascii(std::string_view frame, u8 station = 1) {
    std::array<u8, 2 * kModbusAckMax + 5> out{};
    const std::size_t n = modbus_asc_slave(Text(frame), station, out);
    return std::string(out.begin(), out.begin() + n);
  }
  std::array<u8, 1024> out{};
  tModbusNetAnswer answer;
  std::string Udp(const char* dgram, u8 station = 1, u8 iface = 1) {
    answer = modbus_udp_slave(Hex(dgram), station, iface, std::span(out).first(kModbusAckMax + 2));
    return ToHex(std::span(out).first(answer.len));
  }
  std::string Tcp(const Bytes& block, std::size_t room = 1024, u8 station = 1, u8 iface = 0) {
    answer = modbus_tcp_slave(block, station, iface, std::span(out).first(room));
    return ToHex(std::span(out).first(answer.len));
  }
};

struct Exchange {
  const char* request;
  const char* reply;
};

TEST_F(ModbusChannel, SerialRtuChecksCrcAndStation) {
  const Exchange cases[] = {
      {"01 03 00 00 00 01 84 0A", "01 03 02 12 34 B5 33"},
      {"01 07 41 E2", "01 87 01 82 30"},
      {"01 03 27 0E 00 02 AF 7C", "01 83 02 C0 F1"},
      {"01 2B 0E 01 00 70 77", "01 AB 01 9E F0"},
      {"01 03 00 00 00 01 84 0B", ""},  // bad CRC
      {"01 03 00 00 00 01 0A 84", ""},  // check bytes the wrong way round
      {"02 03 00 00 00 01 84 39", ""},  // another station
      {"00 03 00 00 00 01 85 DB", ""},  // station 0 is nobody's here
      {"01 07 41", ""},
      {"01 07", ""},
      {"", ""},
      // without the services: configuration and online frames get exception 1, a pass-through nothing
      {"01 89 FE 01 01 00 00 04 B1 2E", "01 89 01 86 50"},
      {"01 88 0A 0B 0C 15 57", "01 88 01 87 C0"},
      {"01 89 05 01 01 00 00 04 A4 A5", ""},
      {"01 89 C1 86", "01 89 03 07 91"},  // no target byte
  };
  for (const auto& c : cases) EXPECT_EQ(Rtu(c.request), c.reply) << c.request;
  EXPECT_EQ(Rtu("02 03 00 00 00 01 84 39", 2), ToHex(WithRefCrc(Hex("02 03 02 12 34"))));
}

TEST_F(ModbusChannel, SerialRtuRoutesPrivateFunctions) {
  Install();
  EXPECT_EQ(Rtu("01 89 FE 01 01 00 00 04 B1 2E"), ToHex(WithRefCrc(Hex("01 89 FE 42"))));
  ASSERT_EQ(seen.cfg.size(), 1u);
  EXPECT_EQ(ToHex(seen.cfg[0]), "01 89 FE 01 01 00 00 04");  // without the CRC

  EXPECT_EQ(Rtu(ToHex(WithRefCrc(Hex("01 89 FF 01 A1 00 00 04"))).c_str()), ToHex(WithRefCrc(Hex("01 89 FF 42"))));
  EXPECT_EQ(seen.cfg.size(), 2u);

  // Targets 0-253 are extension modules: the whole frame is handed on, nothing is answered here.
  EXPECT_EQ(Rtu("01 89 05 01 01 00 00 04 A4 A5", 1, 2), "");
  EXPECT_EQ(Rtu("01 89 00 01 01 00 00 04 A4 F0", 1, 4), "");
  ASSERT_EQ(seen.exter.size(), 2u);
  EXPECT_EQ(outcome, kModbusRtuPassed);
  EXPECT_EQ(seen.exter[0], std::make_tuple(Hex("01 89 05 01 01 00 00 04 A4 A5"), u8(5), u8(4), u8(0)));
  EXPECT_EQ(seen.exter[1], std::make_tuple(Hex("01 89 00 01 01 00 00 04 A4 F0"), u8(0), u8(6), u8(0)));

  // 0x88: the bytes between function and CRC go to the online protocol of this port.
  EXPECT_EQ(Rtu("01 88 0A 0B 0C 15 57", 1, 3), "");
  EXPECT_EQ(outcome, kModbusRtuHandled);
  seen.online_result = 2;  // session owned elsewhere: dropped, still no reply
  EXPECT_EQ(Rtu("01 88 0A 0B 0C 15 57", 1, 1), "");
  EXPECT_EQ(outcome, kModbusRtuOnlineRefused);
  seen.exter_ok = false;
  EXPECT_EQ(Rtu("01 89 05 01 01 00 00 04 A4 A5", 1, 2), "");
  EXPECT_EQ(outcome, kModbusRtuNotQueued);
  seen.exter_ok = true;
  ASSERT_EQ(seen.online.size(), 2u);
  EXPECT_EQ(seen.online[0], std::make_pair(Hex("0A 0B 0C"), u8(3)));
  EXPECT_EQ(seen.online[1].second, 1);

  // Ordinary functions never reach the services.
  EXPECT_EQ(Rtu("01 03 00 00 00 01 84 0A"), "01 03 02 12 34 B5 33");
  EXPECT_EQ(seen.cfg.size() + seen.exter.size() + seen.online.size(), 7u);
}

TEST_F(ModbusChannel, UdpIsRtuWithoutOnlineProtocol) {
  Install();
  EXPECT_EQ(Udp("01 03 00 00 00 01 84 0A"), "01 03 02 12 34 B5 33");
  EXPECT_FALSE(answer.passed);
  EXPECT_EQ(Udp("01 88 0A 0B 0C 15 57"), "01 88 01 87 C0");
  EXPECT_TRUE(seen.online.empty());
  EXPECT_EQ(Udp("01 03 00 00 00 01 84 0B"), "");
  EXPECT_EQ(Udp("02 03 00 00 00 01 84 39"), "");
  EXPECT_EQ(Udp("01 07"), "");

  EXPECT_EQ(Udp("01 89 FE 01 01 00 00 04 B1 2E"), ToHex(WithRefCrc(Hex("01 89 FE 42"))));
  EXPECT_EQ(Udp("01 89 05 01 01 00 00 04 A4 A5", 1, 1), "");
  EXPECT_TRUE(answer.passed);
  ASSERT_EQ(seen.exter.size(), 1u);
  EXPECT_EQ(seen.exter[0], std::make_tuple(Hex("01 89 05 01 01 00 00 04 A4 A5"), u8(5), u8(2), u8(2)));
  seen.exter_ok = false;
  EXPECT_EQ(Udp("01 89 05 01 01 00 00 04 A4 A5"), "");
  EXPECT_FALSE(answer.passed);

  modbus_services = {};
  EXPECT_EQ(Udp("01 89 FE 01 01 00 00 04 B1 2E"), "01 89 01 86 50");
}

TEST_F(ModbusChannel, SerialAscii) {
  Install();
  EXPECT_EQ(Ascii(":010300000001FB\r\n"), ":0103021234B4\r\n");
  EXPECT_EQ(Ascii(":010300000001fb\r\n"), ":0103021234B4\r\n");
  EXPECT_EQ(Ascii(":0107F8\r\n"), ":01870177\r\n");
  EXPECT_EQ(Ascii(":010327100002C3\r\n"), ":0183027A\r\n");
  // 0x89 (and 0x88) have no meaning in ASCII: exception 1, the services are not asked.
  EXPECT_EQ(Ascii(":0189FE010100000472\r\n"), ":01890175\r\n");
  EXPECT_TRUE(seen.cfg.empty());
  for (const char* bad : {
           ":010300000001FC\r\n",  // bad LRC
           ":020300000001FA\r\n",  // another station
           ":010300000001FB\n",    // no CR
           ":010300000001FB\r",    // no LF
           "010300000001FB\r\n",   // no colon
           ":01F8\r\n",            // 8 characters or fewer
           ":\r\n",
           "",
       })
    EXPECT_EQ(Ascii(bad), "") << bad;

  std::array<u8, 14> small{};
  EXPECT_EQ(modbus_asc_slave(Text(":010300000001FB\r\n"), 1, small), 0u);
}

TEST_F(ModbusChannel, TcpAnswersFramesForItsUnit) {
  const Exchange cases[] = {
      {"00 01 00 00 00 06 01 03 00 00 00 01", "00 01 00 00 00 05 01 03 02 12 34"},
      {"00 02 00 00 00 06 01 01 0F FF 00 02", "00 02 00 00 00 03 01 81 02"},
      {"00 03 00 00 00 02 01 07", "00 03 00 00 00 03 01 87 01"},
      {"00 04 00 00 00 05 01 2B 0E 01 00", "00 04 00 00 00 03 01 AB 01"},
      {"00 06 00 00 00 03 01 88 0A", "00 06 00 00 00 03 01 88 01"},
      {"00 01 00 00 00 06 02 03 00 00 00 01", ""},  // another unit
      // a length whose low byte is 0xFF: function 0x83, exception 3, whatever follows
      {"00 05 00 00 00 FF 07 03 00 00", "00 05 00 00 00 03 07 83 03"},
      {"00 05 12 34 01 FF 01", "00 05 12 34 00 03 01 83 03"},
      {"00 01 00 00 00 06 01 03 00 00", ""},  // not all received yet
      {"00 01 00 00 00 01 01", ""},
      {"00 01 00 00 00 00", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Tcp(Hex(c.request)), c.reply) << c.request;

  EXPECT_EQ(Tcp(Hex("00 01 00 00 00 06 01 03 00 00 00 01  00 02 00 00 00 06 01 03 00 00 00 01")),
            "00 01 00 00 00 05 01 03 02 12 34 00 02 00 00 00 05 01 03 02 12 34");
  EXPECT_EQ(answer.used, 24u);
}

// Every frame of a block is checked on its own: a frame for another unit is passed over wherever
// it stands (its write is not executed), and a refused length skips the body it announces.
TEST_F(ModbusChannel, TcpChecksEveryFrameOfABlock) {
  Install();
  const struct {
    const char* block;
    const char* reply;
    std::size_t used, skip;
  } cases[] = {
      {"00 01 00 00 00 06 01 03 00 00 00 01  00 02 00 00 00 06 07 06 00 00 BE EF",
       "00 01 00 00 00 05 01 03 02 12 34", 24, 0},
      {"00 02 00 00 00 06 07 06 00 00 BE EF  00 03 00 00 00 06 01 03 00 00 00 01",
       "00 03 00 00 00 05 01 03 02 12 34", 24, 0},
      {"00 04 00 00 00 08 09 89 FE 01 01 00 00 04  00 05 00 00 00 06 07 06 00 00 BE EF",
       "00 04 00 00 00 04 09 89 FE 42", 26, 0},
      {"00 06 00 00 00 06 07 10 00 00 00 01  00 07 00 00 00 06 07 05 00 00 FF 00", "", 24, 0},
      // the length 255 announces 254 bytes after the unit id; a write among them is never run
      {"00 08 00 00 00 FF 01 06 00 00 BE EF", "00 08 00 00 00 03 01 83 03", 12, 249},
      {"00 09 00 00 00 06 01 03 00 00 00 01  00 0A 00 00 01 FF 07",
       "00 09 00 00 00 05 01 03 02 12 34 00 0A 00 00 00 03 07 83 03", 19, 510},
      {"00 0B 00 00 00 08 09 89 FE 01 01 00 00 04  00 0C 00 00 00 FF 01 06",
       "00 0B 00 00 00 04 09 89 FE 42 00 0C 00 00 00 03 01 83 03", 22, 253},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Tcp(Hex(c.block)), c.reply) << c.block;
    EXPECT_EQ(answer.used, c.used) << c.block;
    EXPECT_EQ(answer.skip, c.skip) << c.block;
  }
  EXPECT_EQ(read_hold(0, 0), 0x1234);
  EXPECT_EQ(read_coil(0, 0), 0);

  // A body that arrived whole is skipped within the block, and the frame behind it is answered.
  Bytes block = Hex("00 0D 00 00 00 FF 01");
  for (int i = 0; i < 254; ++i) block.push_back(i % 2 ? 0x06 : 0x01);
  const Bytes next = Hex("00 0E 00 00 00 06 01 03 00 00 00 01");
  block.insert(block.end(), next.begin(), next.end());
  EXPECT_EQ(Tcp(block), "00 0D 00 00 00 03 01 83 03 00 0E 00 00 00 05 01 03 02 12 34");
  EXPECT_EQ(answer.used, block.size());
  EXPECT_EQ(answer.skip, 0u);
}

TEST_F(ModbusChannel, TcpTellsWhatItUsed) {
  const Bytes frame = Hex("00 01 00 00 00 06 01 03 00 00 00 01");
  for (std::size_t n = 0; n < frame.size(); ++n) {
    EXPECT_EQ(Tcp(Bytes(frame.begin(), frame.begin() + n)), "") << n;
    EXPECT_EQ(answer.used, 0u) << n;
  }
  Bytes block = frame;
  block.insert(block.end(), frame.begin(), frame.begin() + 5);
  EXPECT_EQ(Tcp(block), "00 01 00 00 00 05 01 03 02 12 34");
  EXPECT_EQ(answer.used, 12u);
  EXPECT_EQ(Tcp(Hex("00 01 00 00 00 06 02 03 00 00 00 01 00 01")), "");
  EXPECT_EQ(answer.used, 12u);
  EXPECT_EQ(Tcp(Hex("00 01 00 00 00 00 00 01")), "");
  EXPECT_EQ(answer.used, 6u);
  EXPECT_EQ(Tcp(Hex("00 05 00 00 00 FF 07")), "00 05 00 00 00 03 07 83 03");
  EXPECT_EQ(answer.used, 7u);
  EXPECT_EQ(Tcp(Hex("00 05 00 00 00 FF")), "");
  EXPECT_EQ(answer.used, 0u);
}

TEST_F(ModbusChannel, TcpConfigurationBlocks) {
  Install();
  // Any unit id; the reply repeats transaction and protocol id.
  EXPECT_EQ(Tcp(Hex("00 07 00 00 00 08 09 89 FE 01 01 00 00 04")), "00 07 00 00 00 04 09 89 FE 42");
  ASSERT_EQ(seen.cfg.size(), 1u);
  EXPECT_EQ(ToHex(seen.cfg[0]), "09 89 FE 01 01 00 00 04");
  EXPECT_EQ(Tcp(Hex("00 08 00 00 00 03 09 89 00")), "00 08 00 00 00 03 09 89 01");  // target 0
  EXPECT_EQ(Tcp(Hex("00 0B 00 00 00 02 01 89")), "00 0B 00 00 00 03 01 89 03");     // no target byte

  // A frame for an extension module hands that frame on; the whole block is answered later.
  const Bytes pass = Hex("00 09 00 00 00 08 01 89 07 01 01 00 00 04  00 0A 00 00 00 06 01 03 00 00 00 01");
  EXPECT_EQ(Tcp(pass), "");
  EXPECT_TRUE(answer.passed);
  EXPECT_EQ(answer.used, pass.size());
  ASSERT_EQ(seen.exter.size(), 1u);
  EXPECT_EQ(seen.exter[0], std::make_tuple(Hex("00 09 00 00 00 08 01 89 07 01 01 00 00 04"), u8(7), u8(1), u8(1)));
  seen.exter_ok = false;
  EXPECT_EQ(Tcp(pass, 1024, 1, 1), "");
  EXPECT_FALSE(answer.passed);
  EXPECT_EQ(std::get<2>(seen.exter[1]), 2);

  // Later frames are routed by their own function: a read whose address byte happens to be 0xFE
  // is a read, not a configuration frame.
  const Bytes mixed = Hex("00 07 00 00 00 08 09 89 FE 01 01 00 00 04  00 0A 00 00 00 06 01 03 FE 00 00 01");
  EXPECT_EQ(Tcp(mixed), "00 07 00 00 00 04 09 89 FE 42 00 0A 00 00 00 03 01 83 02");
  EXPECT_EQ(seen.cfg.size(), 2u);
  EXPECT_EQ(Tcp(mixed, 12), "");  // the second reply does not fit: nothing is answered
  EXPECT_EQ(answer.used, mixed.size());

  Bytes huge = Hex("00 07 00 00 00 08 09 89 FE 01 01 00 00 04");
  while (huge.size() <= 1024) huge.insert(huge.end(), huge.begin(), huge.begin() + 14);
  EXPECT_EQ(Tcp(huge), "");

  modbus_services = {};
  EXPECT_EQ(Tcp(Hex("00 07 00 00 00 08 09 89 FE 01 01 00 00 04")), "00 07 00 00 00 03 09 89 01");
}

// Frame assembly on a serial RTU slave line (station 1): the whole frame's length, 0 for more
// bytes, -1 to drop what was gathered.
TEST(ModbusRtuFrame, LengthOfTheGatheredBytes) {
  const struct {
    const char* got;
    int len;
  } cases[] = {
      {"01 03 00 00 00 01 84 0A", 8},
      {"01 03 00 00 00 01 84 0A 01 03", 8},  // the bytes behind belong to no frame
      {"01 03 00 00", 0},                    // fewer than 5: even the station waits
      {"02 03 00 00", 0},
      {"01 03 00 00 00 01 84", 0},
      {"01 03 00 00 00 01 84 0B", -1},  // bad check
      {"02 03 00 00 00 01 84 39", -1},  // another station
      {"01 41 00 00 00", -1},           // no length known
      {"01 10 00 00 00 02 04 00 0A 01 02 53 FC", 13},
      {"01 10 00 00 00 02 04 00 0A 01", 0},
      {"01 0F 00 00 00 03 01 05 4F 54", 10},
      {"01 88 0A 0B 0C 15 57", 7},  // the private functions end where the check comes out right
      {"01 88 0A 0B 0C 15", 0},
      {"01 89 FE 01 01 00 00 04 B1 2E", 10},
      {"01 89 FE 01 01 00 00 04 B1 2F", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(modbus_rtu_slave_frame_len(Hex(c.got), 1), c.len) << c.got;
  EXPECT_EQ(modbus_rtu_slave_frame_len(Hex("02 03 00 00 00 01 84 39"), 2), 8);
}

// Every proper prefix of a good RTU frame or ASCII frame is dropped without a reply.
TEST_F(ModbusChannel, TruncatedSerialFramesGetNoReply) {
  Install();
  for (const char* text : {"01 03 00 00 00 01 84 0A", "01 10 00 00 00 02 04 00 0A 01 02 53 FC",
                           "01 89 FE 01 01 00 00 04 B1 2E", "01 88 0A 0B 0C 15 57"}) {
    const Bytes f = Hex(text);
    for (std::size_t n = 0; n < f.size(); ++n) {
      std::array<u8, kModbusAckMax + 2> buf{};
      EXPECT_EQ(modbus_rtu_slave(std::span(f).first(n), 1, 1, buf), 0u) << text << " cut to " << n;
    }
  }
  EXPECT_TRUE(seen.cfg.empty() && seen.online.empty());
  const std::string_view good = ":010300000001FB\r\n";
  for (std::size_t n = 0; n < good.size(); ++n) EXPECT_EQ(Ascii(good.substr(0, n)), "") << n;
}

// Arbitrary bytes, often shaped like frames, through every decoder: nothing may read or write
// outside the spans (the sanitizer build watches), and every reply stays in its buffer and form.
TEST_F(ModbusChannel, ArbitraryBytesThroughEveryDecoder) {
  Install();
  u32 seed = 2024;
  const auto next = [&seed] {
    seed = seed * 1664525 + 1013904223;
    return u8(seed >> 24);
  };
  const u8 functions[] = {1, 2, 3, 4, 5, 6, 15, 16, 0x88, 0x89, 7, 0x83, 0x90, 0};
  for (int round = 0; round < 4000; ++round) {
    Bytes in(next() % 40 + (round % 7 == 0 ? next() : 0));
    for (auto& b : in) b = next();
    if (in.size() > 1 && round % 2) {
      in[0] = 1;
      in[1] = functions[next() % sizeof functions];
    }
    const Bytes rtu = WithRefCrc(in);

    std::array<u8, 1024> buf{};
    std::size_t n = modbus_data(in, std::span(buf).first(kModbusAckMax));
    EXPECT_LE(n, 253u);
    n = modbus_rtu_slave(rtu, 1, 1, std::span(buf).first(kModbusAckMax + 2));
    if (n) {
      EXPECT_EQ(ToHex(std::span(buf).first(n)), ToHex(WithRefCrc(Bytes(buf.begin(), buf.begin() + n - 2))));
    }
    tModbusNetAnswer a = modbus_udp_slave(rtu, 1, 0, std::span(buf).first(kModbusAckMax + 2));
    EXPECT_LE(a.len, kModbusAckMax + 2);
    Bytes tcp = Hex("00 01 00 00");
    tcp.push_back(u8(in.size() >> 8));
    tcp.push_back(u8(in.size()));
    tcp.insert(tcp.end(), in.begin(), in.end());
    for (const Bytes* block : {&in, &tcp}) {
      a = modbus_tcp_slave(*block, 1, 0, buf);
      EXPECT_LE(a.used, block->size());
      EXPECT_LE(a.len, buf.size());
    }
    std::size_t used = 0;
    EXPECT_LE(make_modbus_ack(tcp, std::span(buf).first(300), &used), 300u);
    EXPECT_LE(fc_modbus_data(in, std::span(buf).first(100)), 100u);

    std::array<u8, 2 * kModbusAckMax + 5> text{};
    Bytes asc(in.size() * 2 + 3);
    modbus_hex_asc(in, asc);
    if (asc.size() > 9) asc[1 + next() % (asc.size() - 3)] = next();  // one damaged character
    EXPECT_LE(modbus_asc_slave(asc, 1, text), text.size());
    EXPECT_LE(modbus_asc_hex(in, next()), in.size());

    IOMConfig job{};
    std::memcpy(&job,
                Bytes{next(), next(), functions[next() % sizeof functions], next(), next(), next(), next(), next(),
                      next(), u8(next() & 3), 0, 0, 0, 0, 0, 0}
                    .data(),
                sizeof job);
    EXPECT_LE(modbus_command(job, std::span(buf).first(100)), 100u);
    EXPECT_LE(rtu_master_tx(std::span(buf).first(200), job), 200u);
    EXPECT_LE(us_asc_master_tx(std::span(buf).first(300), job), 300u);
    EXPECT_LE(fc_modbus_command(job, std::span(buf).first(64)), 64u);
    modbus_save(job, in);
    fc_modbus_save(job, in);
    us_rtu_slave_rx_len(in);
    us_rtu_master_rx_len(in);
  }
}

}  // namespace
#endif
