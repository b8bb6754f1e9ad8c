// The earlier board's serial driver and serial tasks on pseudo-terminals: the RS-485 direction
// pins, the driver's checks and line settings, the receive task as a slave, in free mode and as
// the receiving half of a master, and the transmit task with its exchange. Frames and replies are
// written by hand; RTU check bytes come from the bit-by-bit CRC of the test helpers.
#include <termios.h>

#include <atomic>
#include <cstdint>
#include <chrono>
#include <future>
#include <thread>

#include "common/module.h"
#include "common/regspace.h"
#include "common/sys_err.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"
#include "drivers/host_board.h"
#include "init/param_defaults.h"
#include "legacy/drivers/us_dir.h"
#include "legacy/task/us_rx_port.h"
#include "legacy/task/us_tx_task.h"
#include "lzs/sched/lzs_sys.h"
#include "task/us_online.h"
#include "task/us_tx.h"
#include "tests/task/test_us_kit.h"
#include "tools/testkit/resource.h"

namespace {

using namespace std::chrono_literals;

constexpr u8 kPin1 = 0x4B, kPin2 = 0x59;

struct LegacySerial : ustest::UsBoard {
  LegacySerial() {
    EXPECT_TRUE(board_open("board/io"));
    Io_Portfd = io_open();
    clear_all_module();
    module_init();
    Sys_Err = 0;
    Sys_Err_Save = 0;
  }
  ~LegacySerial() override {
    module_exit();
    io_close(Io_Portfd);
    Io_Portfd = -1;
    board_close();
    Sys_Err = 0;
    Sys_Err_Save = 0;
  }
  // Port `id` with the given role and protocol, station 1, the reply time-out in 10 ms units and
  // RS-485 direction switching when `rs485`, opened on its pseudo-terminal.
  void Port(int id, u8 state, u8 protocol, u16 time_out, bool rs485 = false) {
    Set(id, [&](UsartConfig& r) {
      r.station = 1;
      r.state = state;
      r.protocol = protocol;
      r.duplex = rs485 ? 1 : 0;
      r.port_type = rs485 ? 1 : 0;
    });
    SetTimes(id, time_out, 0);
    ASSERT_EQ(Open(id), 1);
  }
  static UsRxPort Rx(int id) {
    UsRxPort st;
    EXPECT_TRUE(us_rx_begin(st, id));
    return st;
  }
  // Runs passes of `rx` until `done` is ready (at most 60 s).
  template <class T>
  static T RunUntil(UsRxPort& rx, std::future<T>& done) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (done.wait_for(0ms) != std::future_status::ready && std::chrono::steady_clock::now() < end)
      us_rx_port_pass(rx);
    return done.get();
  }
  // A job for port `port` read from the table entry it was added as, and queued on the port's ring.
  static IOMConfig Queue(int port, u16 fn, u16 local, u16 remote, u16 n, u16 address = 1) {
    const int i = add_module(u16(0xA0 + port - 1), address, fn, 0x41, local, remote, n);
    EXPECT_LT(i, 128);
    IOMConfig job = mod_entry_load(&IOM_PARA_ADDR[i]);
    EXPECT_EQ(send_us_module(port, &job), 1);
    return job;
  }
  static std::pair<u8, u16> Outcome(int i) {
    return {IOM_PARA_ADDR[i].state, LeGet16(IOM_PARA_ADDR[i].err_count)};
  }
};

// --- Driver ------------------------------------------------------------------------------------

TEST_F(LegacySerial, DirectionPinsOfPorts1And2) {
  struct Case {
    int port, model;
    u8 pin1, pin2;  // levels after the call, both starting at 1
  } const cases[] = {{1, 1, 1, 1}, {1, 0, 0, 1}, {2, 1, 1, 0}, {2, 0, 1, 1}, {3, 1, 1, 1}, {3, 0, 1, 1}};
  for (const Case& c : cases) {
    board_pin_set(kPin1, 1);
    board_pin_set(kPin2, 1);
    com_set_rs485_model(c.port, c.model);
    EXPECT_EQ(board_pin_get(kPin1), c.pin1) << c.port << "," << c.model;
    EXPECT_EQ(board_pin_get(kPin2), c.pin2) << c.port << "," << c.model;
  }
}

// The pin shows transmit while the bytes go out and during the hold of time_out / 2 x 10 ms, then
// receive: port 1 reads 1 then 0, port 2 (inverted) 0 then 1.
TEST_F(LegacySerial, TransmissionSwitchesTheDirectionAndHoldsIt) {
  const struct {
    int port;
    u8 pin, transmit, receive;
  } cases[] = {{1, kPin1, 1, 0}, {2, kPin2, 0, 1}};
  for (const auto& c : cases) {
    Port(c.port, 0, 1, 100, true);  // a hold of 500 ms
    const Bytes data = Hex("01 02 03");
    auto sent = std::async(std::launch::async, [&] { return us_tx(c.port, data.data(), 3); });
    EXPECT_EQ(ToHex(Line(c.port).Take(3)), "01 02 03");
    EXPECT_EQ(board_pin_get(c.pin), c.transmit) << c.port;
    EXPECT_EQ(sent.get(), 3);
    EXPECT_EQ(board_pin_get(c.pin), c.receive) << c.port;
  }
  // Without direction switching the pins are left alone.
  board_pin_set(kPin1, 1);
  Port(1, 0, 1, 40, false);
  const Bytes data = Hex("04");
  EXPECT_EQ(us_tx(1, data.data(), 1), 1);
  EXPECT_EQ(board_pin_get(kPin1), 1);
  EXPECT_EQ(us_tx(1, data.data(), 0), 0);
}

TEST_F(LegacySerial, SettingsChecksOfPorts1And2) {
  Line(1);
  Line(2);
  Line(3);
  struct Case {
    int port;
    u8 duplex, port_type;
    int result;
  } const cases[] = {
      {1, 0, 1, 0},  // port 1 must switch its direction
      {1, 0, 0, 0},
      {1, 1, 0, 1},
      {2, 0, 1, 0},  // port 2 as RS-485 must switch its direction
      {2, 0, 0, 1},
      {2, 1, 1, 1},
      {3, 0, 1, 1},  // port 3 takes anything
  };
  for (const Case& c : cases) {
    Set(c.port, [&](UsartConfig& r) {
      r.duplex = c.duplex;
      r.port_type = c.port_type;
    });
    ASSERT_EQ(Open(c.port), 1);
    EXPECT_EQ(us_config_valid(c.port), c.result) << c.port << "," << int(c.duplex) << "," << int(c.port_type);
  }
  // Port 2 as RS-485 is switched to receive: its inverted pin reads 1.
  board_pin_set(kPin2, 0);
  Set(2, [](UsartConfig& r) {
    r.duplex = 1;
    r.port_type = 1;
  });
  EXPECT_EQ(us_config_valid(2), 1);
  EXPECT_EQ(board_pin_get(kPin2), 1);
  us_close(3);
  EXPECT_EQ(us_config_valid(3), 0);  // not open
}

TEST_F(LegacySerial, LineSettingsKeepVtimeOneSecond) {
  ASSERT_EQ(Open(3), 1);
  termios t{};
  ASSERT_EQ(tcgetattr(get_us_fd(3), &t), 0);
  const cc_t vmin = t.c_cc[VMIN];
  EXPECT_EQ(us_setparity(get_us_fd(3), 3, 2, 2), 1);  // 8 bits, two stop bits, no parity
  ASSERT_EQ(tcgetattr(get_us_fd(3), &t), 0);
  EXPECT_EQ(t.c_cc[VTIME], 10);
  EXPECT_EQ(t.c_cc[VMIN], vmin);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8 | CSTOPB));
  EXPECT_EQ(us_setparity(get_us_fd(3), 3, 1, 0), 0);  // one stop bit is code 0, not 1
  EXPECT_EQ(us_setparity(get_us_fd(3), 4, 0, 0), 0);
  EXPECT_EQ(us_setspeed(get_us_fd(3), 9600), 0);
  ASSERT_EQ(tcgetattr(get_us_fd(3), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
}

// A data-bit code above 3 names no character size: the port is not opened (the stty word table
// has four entries).
TEST_F(LegacySerial, DataBitCodeAboveThreeLeavesThePortClosed) {
  Line(2);
  Set(2, [](UsartConfig& r) { r.data_bits = 7; });
  UsartConfig c{};
  us_get_config(2, &c);
  EXPECT_EQ(us_open(2, &c), 0);
  EXPECT_LT(get_us_fd(2), 0);
}

// The board has no port 4: its settings are accepted and read as zeros; the block is untouched.
TEST_F(LegacySerial, Port4CopiesNothing) {
  UsartConfig c;
  std::memset(&c, 0xAB, sizeof c);
  EXPECT_EQ(us_get_config(4, &c), 1);
  EXPECT_EQ(ToHex({reinterpret_cast<const u8*>(&c), sizeof c}), ToHex(Bytes(16, 0)));
  std::vector<u8> before(reinterpret_cast<const u8*>(SYS_PARA_ADDR), reinterpret_cast<const u8*>(SYS_PARA_ADDR) + 256);
  std::memset(&c, 0x5A, sizeof c);
  EXPECT_EQ(us_set_config(4, &c), 1);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), reinterpret_cast<const u8*>(SYS_PARA_ADDR)));
  EXPECT_EQ(us_get_config(5, &c), 0);
  EXPECT_EQ(us_get_config(0, &c), 0);
}

// --- Receive task: slave, free mode --------------------------------------------------------------

TEST_F(LegacySerial, SlaveAnswersWholeFramesForItsStation) {
  Port(3, 0, 1, 100);
  write_reg_n(40001, 0x1234);
  UsRxPort rx = Rx(3);
  // A request in three pieces is answered once, after the last.
  const Bytes req = WithRefCrc(Hex("01 10 00 01 00 02 04 00 0A 01 02"));
  Line(3).Put({req.begin(), req.begin() + 4});
  EXPECT_EQ(us_rx_port_pass(rx), kUsPassMore);
  Line(3).Put({req.begin() + 4, req.begin() + 9});
  EXPECT_EQ(us_rx_port_pass(rx), kUsPassMore);
  Line(3).Put({req.begin() + 9, req.end()});
  EXPECT_EQ(us_rx_port_pass(rx), kUsPassFrame);
  EXPECT_EQ(ToHex(Line(3).Take(8)), ToHex(WithRefCrc(Hex("01 10 00 01 00 02"))));
  EXPECT_EQ(read_reg_n(40003), 0x0102);

  const struct {
    const char* request;  // without CRC
    const char* reply;    // without CRC; empty: nothing on the line
    int pass;
  } cases[] = {
      {"01 03 00 00 00 01", "01 03 02 12 34", kUsPassFrame},
      {"02 03 00 00 00 01", "", kUsPassDropped},  // another station: the whole frame is skipped
      {"01 05 00 00 12 34", "", kUsPassFrame},    // not served by the lenient handler: no reply, not even FF FF
      {"01 41 00 00 00 01", "", kUsPassDropped},  // unknown function
      {"01 06 00 05 00 07", "01 06 00 05 00 07", kUsPassFrame},
  };
  for (const auto& c : cases) {
    Line(3).Put(WithRefCrc(Hex(c.request)));
    EXPECT_EQ(us_rx_port_pass(rx), c.pass) << c.request;
    EXPECT_EQ(ToHex(Line(3).Drain(100)), *c.reply ? ToHex(WithRefCrc(Hex(c.reply))) : "") << c.request;
    EXPECT_EQ(rx.rx.num, 0) << c.request;
  }
}

// A configuration frame for extension module 5 on port 3 is handed to the extension bus with the
// port's source (5) and the serial protocol (0), and answered later by the bus; when it cannot be
// queued, "fc timeout" is printed and nothing is answered.
struct PassThrough {
  static inline u8 target = 0, src = 0, proto = 0;
  static inline std::size_t len = 0;
  static inline bool accept = true;
  static bool Tx(std::span<const u8> frame, u8 t, u8 s, u8 p) {
    len = frame.size();
    target = t;
    src = s;
    proto = p;
    return accept;
  }
};

TEST_F(LegacySerial, PassThroughGoesToTheBusWithThePortsSource) {
  modbus_services.exter_tx = PassThrough::Tx;
  Port(3, 0, 1, 100);
  UsartConfig cfg{};
  ASSERT_EQ(us_get_config(3, &cfg), 1);
  const Bytes frame = WithRefCrc(Hex("01 89 05 03 00 00 00 08"));
  PassThrough::accept = true;
  EXPECT_EQ(rtu_slave_rx(frame, 3, cfg), 1);
  EXPECT_EQ(PassThrough::target, 5);
  EXPECT_EQ(PassThrough::src, 5);
  EXPECT_EQ(PassThrough::proto, 0);
  EXPECT_EQ(PassThrough::len, frame.size());
  PassThrough::accept = false;
  testing::internal::CaptureStdout();
  EXPECT_EQ(rtu_slave_rx(frame, 3, cfg), 0);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("fc timeout"), std::string::npos);
  EXPECT_EQ(ToHex(Line(3).Drain(50)), "");
}

// 30 ms without input drop a partial frame; a wake-up of the task meanwhile does not.
TEST_F(LegacySerial, SilenceOf30MsEmptiesTheAssembly) {
  Port(3, 0, 1, 100);
  UsRxPort rx = Rx(3);
  const Bytes req = WithRefCrc(Hex("01 03 00 00 00 01"));
  Line(3).Put({req.begin(), req.begin() + 3});
  EXPECT_EQ(us_rx_port_pass(rx), kUsPassMore);
  EXPECT_EQ(us_rx_port_pass(rx), kUsPassTimeout);
  EXPECT_EQ(rx.rx.num, 0);

  Line(3).Put({req.begin(), req.begin() + 3});
  EXPECT_EQ(us_rx_port_pass(rx), kUsPassMore);
  rx.gap_end_ns = INT64_MAX;  // however slow this test runs, the gap has not ended yet
  us_rx_wake(3);
  EXPECT_EQ(us_rx_port_pass(rx), kUsPassWoken);
  EXPECT_EQ(rx.rx.num, 3);
  Line(3).Put({req.begin() + 3, req.end()});
  EXPECT_EQ(us_rx_port_pass(rx), kUsPassFrame);
  EXPECT_EQ(Line(3).Take(7).size(), 7u);
}

TEST_F(LegacySerial, FreeModeRaisesUs2RxOnPort3AndKeepsNothing) {
  ResKernelReset();
  Resource res({{"US1_RX", 1, kTaskInterrupt, 5, 0, "RET"}, {"US2_RX", 2, kTaskInterrupt, 5, 0, "RET"}});
  ASSERT_EQ(LzsIpInitTask(), 0);
  LzsSysSetStatus(kLzsSysRun, 1);
  Port(3, 0, 0, 100);
  UsRxPort rx = Rx(3);
  Line(3).Put(Bytes(20, 0x55));
  EXPECT_EQ(us_rx_port_pass(rx), kUsPassData);
  EXPECT_EQ(res.Rec(1).wTaskState, kTaskStateWait);
  EXPECT_EQ(res.Rec(0).wTaskState, kTaskStateSleep);
  EXPECT_EQ(Line(3).Queued(), 0);
  LzsSysSetStatus(kLzsSysRun, 0);
  ResKernelReset();
}

// The kernel's online replies on an RS-485 port go out with the port switched to transmit, and it
// is switched back to receive after the hold: port 2's pin reads 0 while they go out, then 1.
TEST_F(LegacySerial, OnlineRepliesOnAnRs485PortSwitchTheDirection) {
  modbus_services.online_rx = us_online_rx;
  Port(2, 0, 1, 100, true);  // a hold of 500 ms
  UsRxPort rx = Rx(2);
  Line(2).Put(WithRefCrc(Hex("01 88 00 00 00 00 01")));
  EXPECT_EQ(us_rx_port_pass(rx), kUsPassFrame);
  EXPECT_EQ(vexa_com_port.load(), 4);
  vexa_sync();  // the kernel takes the frame's bytes
  Bytes got(64);
  got.resize(std::size_t(vexa_read(got.data(), int(got.size()))));
  EXPECT_EQ(ToHex(got), "00 00 00 00 01");
  const Bytes receipt = Hex("04 00 00 00 03 00 01 00");
  EXPECT_EQ(vexa_send(receipt.data(), int(receipt.size())), int(receipt.size()));
  board_pin_set(kPin2, 1);
  auto pass = std::async(std::launch::async, [&rx] { return us_rx_port_pass(rx); });
  EXPECT_EQ(ToHex(Line(2).Take(receipt.size())), ToHex(receipt));
  EXPECT_EQ(board_pin_get(kPin2), 0);
  pass.get();
  EXPECT_EQ(board_pin_get(kPin2), 1);
}

// --- Master: exchange, transmit task, replies --------------------------------------------------

// The reply's flag is set under the port's mutex: a reply that comes before the wait starts still
// ends the exchange as answered, and a wait without a reply ends as a time-out.
TEST_F(LegacySerial, ExchangeKeepsAnEarlyReplyAndIgnoresNoReply) {
  const int i = add_module(0xA1, 1, 3, 0x41, 40001, 40001, 1);
  const IOMConfig job = mod_entry_load(&IOM_PARA_ADDR[i]);
  us_exchange_open(2, job);
  EXPECT_TRUE(us_exchange_reply(2, WithRefCrc(Hex("01 03 02 43 21"))));
  EXPECT_FALSE(us_exchange_reply(2, WithRefCrc(Hex("01 03 02 43 21"))));  // one reply per exchange
  EXPECT_TRUE(us_exchange_wait(2, 0));
  EXPECT_EQ(read_reg_n(40001), 0x4321);

  us_exchange_open(2, job);
  EXPECT_FALSE(us_exchange_reply(2, WithRefCrc(Hex("02 03 02 11 11"))));  // another slave
  EXPECT_FALSE(us_exchange_wait(2, 20));
  EXPECT_FALSE(us_exchange_reply(2, WithRefCrc(Hex("01 03 02 22 22"))));  // closed: too late
  EXPECT_EQ(read_reg_n(40001), 0x4321);
}

// A reply that arrives in two pieces within the time-out is stored and ends the wait.
TEST_F(LegacySerial, ReplyInTwoPiecesIsStored) {
  Port(2, 1, 1, 300);
  UsRxPort rx = Rx(2);
  Queue(2, 3, 40011, 40001, 2);
  auto pass = std::async(std::launch::async, [] { return us_tx_pass(2); });
  EXPECT_EQ(ToHex(Line(2).Take(8)), ToHex(WithRefCrc(Hex("01 03 00 00 00 02"))));
  const Bytes reply = WithRefCrc(Hex("01 03 04 AB CD 12 34"));
  Line(2).Put({reply.begin(), reply.begin() + 4});
  EXPECT_EQ(us_rx_port_pass(rx), kUsPassMore);
  Line(2).Put({reply.begin() + 4, reply.end()});
  EXPECT_EQ(RunUntil(rx, pass), kUsTxAnswered);
  EXPECT_EQ(read_reg_n(40011), 0xABCD);
  EXPECT_EQ(read_reg_n(40012), 0x1234);
}

// A read of 8 coils is answered with 6 bytes; it completes like any other reply.
TEST_F(LegacySerial, ShortReplyOfACoilReadCompletes) {
  Port(1, 1, 1, 300);
  UsRxPort rx = Rx(1);
  Queue(1, 1, 1, 1, 8);
  auto pass = std::async(std::launch::async, [] { return us_tx_pass(1); });
  EXPECT_EQ(ToHex(Line(1).Take(8)), "01 01 00 00 00 08 3D CC");
  Line(1).Send(Hex("01 01 01 05 91 8B"));
  EXPECT_EQ(RunUntil(rx, pass), kUsTxAnswered);
  const u8 want[8] = {1, 0, 1, 0, 0, 0, 0, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(coil_bit(u16(k)), want[k]) << k;
}

// A silent slave on port 2: the job's own entry (not the table's first) gets state 1 and one
// error, 0x200 is set in Sys_Err and counted in Sys_Err_Save; the next answered job clears the bit
// and sets its entry's state to 0.
TEST_F(LegacySerial, SilentSlaveMarksTheJobsOwnEntryAndTheErrorBit) {
  Port(2, 1, 1, 5);
  UsRxPort rx = Rx(2);
  add_module(0xA1, 1, 3, 0x41, 40101, 40001, 1);  // entry 0: another job, never sent here
  Queue(2, 3, 40201, 40001, 1, 9);                // entry 1: slave 9 stays silent
  auto pass = std::async(std::launch::async, [] { return us_tx_pass(2); });
  EXPECT_EQ(RunUntil(rx, pass), kUsTxTimeout);
  EXPECT_EQ(Outcome(1), std::make_pair(u8(1), u16(1)));
  EXPECT_EQ(Outcome(0), std::make_pair(u8(0), u16(0)));
  EXPECT_EQ(Sys_Err.load() & 0x200, 0x200u);
  EXPECT_EQ(Sys_Err_Save.load(), 1u);
  Line(2).Drain(50);

  SetTimes(2, 300, 0);
  Queue(2, 3, 40201, 40001, 1, 9);
  pass = std::async(std::launch::async, [] { return us_tx_pass(2); });
  EXPECT_EQ(ToHex(Line(2).Take(8)), ToHex(WithRefCrc(Hex("09 03 00 00 00 01"))));
  Line(2).Send(WithRefCrc(Hex("09 03 02 00 2A")));
  EXPECT_EQ(RunUntil(rx, pass), kUsTxAnswered);
  EXPECT_EQ(Outcome(1), std::make_pair(u8(0), u16(1)));
  EXPECT_EQ(Sys_Err.load() & 0x200, 0u);
  EXPECT_EQ(read_reg_n(40201), 42);
}

// ASCII requests are sent and not awaited; another protocol drops the job; no job: idle.
TEST_F(LegacySerial, AsciiJobsAreSentWithoutWaiting) {
  Port(3, 1, 2, 100);
  EXPECT_EQ(us_tx_pass(3), kUsTxIdle);
  Queue(3, 3, 40001, 40001, 1);
  EXPECT_EQ(us_tx_pass(3), kUsTxSent);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Line(3).Take(17).data()), 17), ":010300000001FB\r\n");
  Set(3, [](UsartConfig& r) { r.protocol = 0; });
  Queue(3, 3, 40001, 40001, 1);
  EXPECT_EQ(us_tx_pass(3), kUsTxDropped);
  EXPECT_EQ(ToHex(Line(3).Drain(50)), "");
}

}  // namespace
