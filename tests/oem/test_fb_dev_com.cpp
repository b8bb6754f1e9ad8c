// Communication blocks through the dispatcher: serial settings checked and saved, the port's
// settings applied, the free-mode exchange on a pseudo-terminal, and interface settings checked
// as the configuration service checks them and handed to the supervision.
// The current board's table and defaults; the earlier board's device blocks are its own variant.
#if !RTU_LEGACY
#include "common/rtc_event.h"
#include "init/param_map.h"
#include "task/us_rtx_buf.h"
#include "tests/oem/fb_dev_kit.h"

namespace {

using namespace devfbt;

// The default settings of ports 1 and 2 as ".sys_para.cfg" holds them.
const char* const kRs485Default = "01 01 00 01 80 25 00 00 04 03 00 01 64 00 01 00";

// com_cfg_fb inputs: port index, station, protocol, state, duplex, port type, baud rate, parity,
// data bits code, stop bits code, time-out, transmit delay.
struct Serial {
  u16 port = 0, station = 1, protocol = 1, state = 0, duplex = 1, type = 1;
  u32 baud = 19200;
  u16 parity = 4, data = 3, stop = 0, time_out = 100, delay = 1;
  std::vector<In> Frame() const {
    return {{12, W(port)},     {14, W(station)}, {16, W(protocol)}, {18, W(state)},
            {20, W(duplex)},   {22, W(type)},    {24, D(baud)},     {28, W(parity)},
            {30, W(data)},     {32, W(stop)},    {34, W(time_out)}, {36, W(delay)}};
  }
};

TEST_F(DevFb, SerialSettingsAreCheckedThenSavedAndStored) {
  Run(1, Serial{}.Frame());  // com_cfg_fb
  EXPECT_TRUE(Ok());
  EXPECT_EQ(ToHex(FileBytes(SYS_PARA_FILE, 16, 16)), "01 01 00 01 00 4B 00 00 04 03 00 01 64 00 01 00");
  EXPECT_EQ(ToHex(Slice(reinterpret_cast<const u8*>(&SYS_PARA_ADDR->us[0]), 16)),
            "01 01 00 01 00 4B 00 00 04 03 00 01 64 00 01 00");

  struct Case {
    const char* what;
    Serial s;
  } refused[] = {
      {"station 0", {.station = 0}},
      {"station 248", {.station = 248}},
      {"port index 4", {.port = 4}},
      {"port 1 without handshake", {.duplex = 0}},
      {"port 1 as RS-232", {.type = 0}},
      {"protocol 4", {.protocol = 4}},
      {"state 2", {.state = 2}},
      {"14400 bit/s, which the driver cannot set", {.baud = 14400}},
      {"1200 bit/s", {.baud = 1200}},
      {"parity 2", {.parity = 2}},
      {"data bits code 1", {.data = 1}},
      {"stop bits code 1", {.stop = 1}},
      {"time-out 1001", {.time_out = 1001}},
      {"delay 301", {.delay = 301}},
      {"station 257, 1 in a byte", {.station = 257}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    Run(1, Serial{c.s}.Frame());
    EXPECT_FALSE(Ok());
  }
  // Port index 2 (serial port 3) is RS-232: RS-485 refused, RS-232 taken with the limits.
  Run(1, Serial{.port = 2, .duplex = 0, .type = 1}.Frame());
  EXPECT_FALSE(Ok());
  Run(1, Serial{.port = 2, .station = 247, .protocol = 0, .state = 1, .duplex = 0, .type = 0, .baud = 115200,
                .parity = 0, .data = 2, .stop = 2, .time_out = 1000, .delay = 300}
             .Frame());
  EXPECT_TRUE(Ok());
  EXPECT_EQ(ToHex(FileBytes(SYS_PARA_FILE, 48, 16)), "F7 00 01 00 00 C2 01 00 00 02 02 00 E8 03 2C 01");
  // Nothing refused reached port 1.
  EXPECT_EQ(ToHex(FileBytes(SYS_PARA_FILE, 16, 16)), "01 01 00 01 00 4B 00 00 04 03 00 01 64 00 01 00");
  EXPECT_EQ(ToHex(FileBytes(SYS_PARA_FILE, 32, 16)), kRs485Default);
}

TEST_F(DevFb, ApplyingSerialSettingsReportsWhatTheDriverDid) {
  Run(2, {{12, W(1)}});  // com_set_fb on serial port 2, which is not open
  EXPECT_FALSE(Ok());
  ASSERT_EQ(Open(2), 1);
  Run(2, {{12, W(1)}});
  EXPECT_TRUE(Ok());
  Run(2, {{12, W(4)}});
  EXPECT_FALSE(Ok());
}

TEST_F(DevFb, FreeModeExchangeOnSerialPort2) {
  ASSERT_EQ(Open(2), 1);
  SYS_PARA_ADDR->us[1].protocol = 0;  // free mode
  const std::string text = "free";
  for (u16 i = 0; i < text.size(); ++i) {
    Run(7, {{12, W(1)}, {14, B8(text[i])}, {16, W(i)}});  // com_write_fb
    EXPECT_TRUE(Ok());
  }
  Run(7, {{12, W(1)}, {14, B8('x')}, {16, W(512)}});  // outside the buffer
  EXPECT_FALSE(Ok());
  Run(7, {{12, W(0)}, {14, B8('x')}, {16, W(0)}});  // port 1 runs Modbus
  EXPECT_FALSE(Ok());
  EXPECT_EQ(us_rtx_buf[0].tx_buf[0], 0);

  for (u16 len : {0, 513, 600}) {
    Run(8, {{12, W(1)}, {14, W(len)}});  // com_send_fb: nothing to send, or more than the buffer
    EXPECT_FALSE(Ok()) << len;
  }
  Run(8, {{12, W(1)}, {14, W(4)}});
  EXPECT_TRUE(Ok());
  EXPECT_EQ(us_rtx_buf[1].tx_num, 4);
  Run(8, {{12, W(1)}, {14, W(4)}});  // the first still waits for the port's task
  EXPECT_FALSE(Ok());
  EXPECT_EQ(ToHex(Line(2).Drain(50)), "");  // the block itself sent nothing
  UsRxState st = ustest::RxState(2);
  us_rx_pass(st);  // the port's task sends it
  EXPECT_EQ(ToHex(Line(2).Take(4)), "66 72 65 65");
  Run(8, {{12, W(1)}, {14, W(4)}});
  EXPECT_TRUE(Ok());
  us_rtx_flush(2);
  EXPECT_EQ(ToHex(Line(2).Take(4)), "66 72 65 65");
  Run(8, {{12, W(0)}, {14, W(4)}});  // port 1 is not in free mode
  EXPECT_FALSE(Ok());

  us_rtx_store(2, reinterpret_cast<const u8*>("xyz"), 3);
  Run(6, {{16, W(1)}, {18, W(1)}});  // com_read_fb
  EXPECT_EQ(Out(8, 1), "79");
  EXPECT_EQ(Out(10, 2), "03 00");
  EXPECT_TRUE(Ok(12));
  for (auto [port, index] : {std::pair<u16, u16>{1, 512}, {4, 0}, {0xFFFF, 0}}) {
    Run(6, {{16, W(port)}, {18, W(index)}});
    EXPECT_EQ(Out(8, 1), "00");
    EXPECT_EQ(Out(10, 2), "00 00");
    EXPECT_FALSE(Ok(12));
  }
}

// eth1's defaults: 192.168.100.76/24 via 192.168.100.1, at 86 (address) and 144 (mask, gateway).
TEST_F(DevFb, InterfaceSettingsAreCheckedSavedAndHandedToTheSupervision) {
  auto net_cfg = [&](u16 net, u16 item, std::array<u16, 4> o) {
    Run(4, {{12, W(net)}, {14, W(item)}, {16, W(o[0])}, {18, W(o[1])}, {20, W(o[2])}, {22, W(o[3])}});
    return Ok();
  };
  EXPECT_TRUE(net_cfg(1, 0, {192, 168, 100, 86}));
  EXPECT_EQ(ToHex(FileBytes(SYS_PARA_FILE, 86, 4)), "C0 A8 64 56");
  EXPECT_EQ(ToHex(Slice(SYS_PARA_ADDR->net[1].net_ip, 4)), "C0 A8 64 56");
  EXPECT_EQ(*sys_para_net1_lab, 0);  // takes effect with net_set_fb
  EXPECT_TRUE(net_cfg(1, 1, {255, 255, 0, 0}));
  EXPECT_TRUE(net_cfg(1, 2, {192, 168, 1, 1}));
  EXPECT_EQ(ToHex(FileBytes(SYS_PARA_FILE, 144, 8)), "FF FF 00 00 C0 A8 01 01");

  struct Case {
    const char* what;
    u16 net, item;
    std::array<u16, 4> o;
  } refused[] = {
      {"interface 2", 2, 0, {192, 168, 100, 87}},
      {"item 3", 1, 3, {192, 168, 100, 87}},
      {"octet 256", 1, 0, {192, 168, 100, 256}},
      {"mask with a hole", 1, 1, {255, 255, 0, 255}},
      {"mask 0.0.0.0", 1, 1, {0, 0, 0, 0}},
      {"address outside the gateway's subnet", 1, 0, {10, 0, 0, 5}},
      {"gateway equal to the address", 1, 2, {192, 168, 100, 86}},
      {"broadcast address", 1, 0, {192, 168, 255, 255}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(net_cfg(c.net, c.item, c.o));
    EXPECT_EQ(ToHex(FileBytes(SYS_PARA_FILE, 86, 4)), "C0 A8 64 56");
    EXPECT_EQ(ToHex(FileBytes(SYS_PARA_FILE, 144, 8)), "FF FF 00 00 C0 A8 01 01");
    EXPECT_EQ(ToHex(Slice(reinterpret_cast<const u8*>(&SYS_PARA_ADDR->net1_mask), 8)), "FF FF 00 00 C0 A8 01 01");
  }
  {
    std::lock_guard<std::mutex> busy(mutex_syspara);  // the supervision holds the block
    EXPECT_FALSE(net_cfg(1, 0, {192, 168, 100, 87}));
    Run(5, {{12, W(1)}});
    EXPECT_FALSE(Ok());
  }
  EXPECT_EQ(*sys_para_net1_lab, 0);
  Run(5, {{12, W(1)}});  // net_set_fb
  EXPECT_TRUE(Ok());
  EXPECT_EQ(*sys_para_net1_lab, 7);  // address, mask and gateway for the supervision
  EXPECT_EQ(*sys_para_net0_lab, 0);
  Run(5, {{12, W(2)}});
  EXPECT_FALSE(Ok());
}

}  // namespace

#endif  // !RTU_LEGACY
