// The earlier board's extension bus: the 16-byte frames of its character device, and the two-thread
// master exchange by exchange, with the test playing the module at the other end of a seqpacket
// pair that stands in for the device. Every frame below is written by hand from the bus protocol
// (check bytes from the bit-by-bit CRC, high byte of the routine's result first).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "common/module.h"
#include "common/regspace.h"
#include "common/sys_err.h"
#include "init/param_defaults.h"
#include "legacy/drivers/fc_dev.h"
#include "legacy/task/fc_task_bus.h"
#include "lzs/sched/lzs_sched.h"
#include "task/fc_pass.h"
#include "task/fc_task.h"
#include "init/param_map.h"
#include "init/sys_para.h"
#include "lzs/mem/lzs_byteorder.h"
#include "tests/common/modbus_test_util.h"
#include "tests/oem/temp_dir.h"
#include "tools/testkit/wait_for.h"

namespace {

struct Frame {
  u32 id = 0;
  bool rtr = false;
  Bytes data;
};

std::string Show(const Frame& f) {
  char head[32];
  std::snprintf(head, sizeof head, "%03X%s:", f.id, f.rtr ? " rtr" : "");
  return head + ToHex(f.data);
}

Frame F(u32 id, const char* hex) { return Frame{id, false, Hex(hex)}; }
Frame Remote(u32 id) { return Frame{id, true, {}}; }
const Frame kNone{0xFFFF, false, {}};

// The module's end of the device: raw 16-byte records.
struct ModuleEnd {
  int fd = -1;
  void Raw(const Bytes& record) const { ASSERT_EQ(write(fd, record.data(), record.size()), ssize_t(record.size())); }
  void Send(u32 id, const Bytes& data, int dlc = -1) const {
    Bytes r(16, 0);
    r[0] = u8(id), r[1] = u8(id >> 8);
    r[4] = u8((dlc < 0 ? int(data.size()) : dlc) << 2);
    std::copy(data.begin(), data.end(), r.begin() + 8);
    Raw(r);
  }
  // The next record from the master as raw bytes; empty when none comes within `ms`.
  Bytes NextRaw(int ms = 60000) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return {};
    u8 r[64];
    const ssize_t n = read(fd, r, sizeof r);
    return n > 0 ? Bytes(r, r + n) : Bytes{};
  }
  Frame Next(int ms = 60000) const {
    const Bytes r = NextRaw(ms);
    if (r.size() != 16) return kNone;
    const u32 word = u32(r[0]) | u32(r[1]) << 8 | u32(r[2]) << 16 | u32(r[3]) << 24;
    const std::size_t dlc = (r[4] >> 2) & 0xF;
    return Frame{word & 0x7FF, (word >> 31) != 0, Bytes(r.begin() + 8, r.begin() + 8 + std::min<std::size_t>(dlc, 8))};
  }
};

IOMConfig BusJob(u8 address, u8 fn, u16 local, u16 remote, u16 n) {
  IOMConfig j{};
  j.module_type = kModFc;
  j.module_address = address;
  j.signal_type = fn;
  j.scan_time = 0x41;
  LeSet16(j.d_address, local);
  LeSet16(j.s_address, remote);
  LeSet16(j.reg_num, n);
  return j;
}

// A working directory with "board" and "data_flash", the shared parameter map with this
// program's default settings, and a register space of the test's own.
struct Board : ::testing::Test {
  TempDir dir{true};
  RegBlock regs;
  Board() {
    std::filesystem::create_directory("board");
    std::filesystem::create_directory("data_flash");
    Init_State = 0;
    EXPECT_EQ(para_map_create("board/map"), kParaMapOk);
    sys_para_init();
  }
  ~Board() override { para_map_release("board/map"); }
};

struct LegacyBus : Board {
  FcBus b;
  ModuleEnd mod;
  int dev = -1;
  std::atomic<bool> stop{false};
  std::thread rx;

  LegacyBus() {
    clear_all_module();
    clear_all_extra_module();
    module_init();
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    dev = sv[0];
    mod.fd = sv[1];
    b.fd = dev;
    Settings(1, 1, 30, 0);
    Sys_Err = 0;
    Sys_Err_Save = 0;
    rx = std::thread([this] {
      while (!stop.load())
        if (fc_wait_readable(dev, 20) == 1) fc_rx_pass(b, dev);
    });
  }
  ~LegacyBus() override {
    stop = true;
    rx.join();
    close(dev);
    close(mod.fd);
    fc_pass_set_bus_wait(0);
    module_exit();
  }
  static void Settings(u8 state, u8 protocol, u16 time_out, u16 time_delay) {
    FcConfig c{};
    fc_get_config(0, &c);
    c.state = state;
    c.protocol = protocol;
    LeSet16(c.time_out, time_out);
    LeSet16(c.time_delay, time_delay);
    fc_set_config(0, &c);
  }
  // Puts a job into entry `entry` of the extension-module table and its copy into the bus ring.
  IOMConfig Queue(const IOMConfig& job, int entry = 0) {
    IOM_EXTRA_PARA_ADDR[entry] = job;
    FC_MAX_NUM = u16(std::max<int>(FC_MAX_NUM, entry + 1));
    EXPECT_EQ(send_fc_module(&job), 1);
    return job;
  }
  std::future<int> Pass() {
    return std::async(std::launch::async, [this] { return fc_tx_pass(b); });
  }
  void Expect(const Frame& want, int ms = 60000) { EXPECT_EQ(Show(mod.Next(ms)), Show(want)); }
};

TEST(FcFrameCodec, HeaderWordsAndLengths) {
  const FcFrame remote = fc_frame_make(0x405, true, {});
  const u8* r = reinterpret_cast<const u8*>(&remote);
  EXPECT_EQ(ToHex(Bytes(r, r + 16)), ToHex(Hex("05 04 00 80 00 00 00 00 00 00 00 00 00 00 00 00")));
  const u8 six[] = {3, 0, 0, 3, 0x40, 0x61, 0xEE};
  const FcFrame data = fc_frame_make(0x805, false, {six, 6});  // identifier cut to 11 bits
  const u8* d = reinterpret_cast<const u8*>(&data);
  EXPECT_EQ(ToHex(Bytes(d, d + 16)), ToHex(Hex("05 00 00 00 18 00 00 00 03 00 00 03 40 61 00 00")));
  EXPECT_EQ(fc_frame_id(remote), 0x405u);
  EXPECT_TRUE(fc_frame_rtr(remote));
  EXPECT_FALSE(fc_frame_rtr(data));
  EXPECT_EQ(fc_frame_len(data), 6u);

  // srr, ide and eid bits are not part of the identifier; a dlc of 9-15 carries 8 bytes.
  FcFrame odd{};
  const Bytes raw = Hex("FE F8 FF 7F 3F 00 00 00 01 02 03 04 05 06 07 08");
  std::copy(raw.begin(), raw.end(), reinterpret_cast<u8*>(&odd));
  EXPECT_EQ(fc_frame_id(odd), 0x0FEu);
  EXPECT_FALSE(fc_frame_rtr(odd));
  EXPECT_EQ(fc_frame_len(odd), 8u);
}

TEST(FcDevice, MissingDeviceIsNotCreatedAndReadsWriteWholeFrames) {
  TempDir dir{true};
  std::filesystem::create_directory("board");
  EXPECT_EQ(fc_open(), 0);
  EXPECT_FALSE(std::filesystem::exists(kFcDevPath));
  EXPECT_EQ(get_fc_fd(), -1);

  int far = -1, near = -1;  // the module's end, the device's
  char name[64];
  ASSERT_EQ(openpty(&far, &near, name, nullptr, nullptr), 0);
#if RTU_BOARD_at91
  // The board's bus device is no terminal and passes every byte: so must its stand-in.
  termios raw{};
  tcgetattr(near, &raw);
  cfmakeraw(&raw);
  tcsetattr(near, TCSANOW, &raw);
#endif
  std::filesystem::create_symlink(name, kFcDevPath);
  ASSERT_EQ(fc_open(), 1);
  const int fd = get_fc_fd();
  EXPECT_GT(fd, 0);
  const FcFrame f = fc_frame_make(0x205, false, Hex("01 02 03"));
  EXPECT_EQ(fc_write(fd, &f), 16);
  u8 out[16];
  ASSERT_EQ(read(far, out, sizeof out), 16);
  EXPECT_EQ(ToHex(Bytes(out, out + 16)), ToHex(Hex("05 02 00 00 0C 00 00 00 01 02 03 00 00 00 00 00")));
  // A frame that arrives in two pieces is read whole when its rest comes within the 20 ms the
  // reader waits for it. A try in which the rest reached the device 15 ms or more after the first
  // piece (the test or the machine was slow) proves nothing and is made again.
  const Bytes in = Hex("FE 00 00 00 0C 00 00 00 0A 0B 0C 00 00 00 00 00");
  FcFrame got{};
  for (int tries = 0;; ++tries) {
    ASSERT_LT(tries, 100) << "the rest never came in time";
    std::atomic<int> read_len{-100};
    std::chrono::steady_clock::duration arrived{};
    ASSERT_EQ(write(far, in.data(), 5), 5);
    const auto first = std::chrono::steady_clock::now();
    std::thread late([&] {
      usleep(1000);  // the reader takes the first piece on its own
      EXPECT_EQ(write(far, in.data() + 5, 11), 11);
      for (int queued = 0; read_len.load() != 16 && (ioctl(fd, FIONREAD, &queued) != 0 || queued == 0);) {
      }
      arrived = std::chrono::steady_clock::now() - first;
    });
    const int n = fc_read(fd, &got);
    read_len.store(n);
    late.join();
    if (n == 16) break;
    ASSERT_GE(arrived, std::chrono::milliseconds(15)) << "a frame whose rest came in time was cut after " << n;
    u8 rest[16];
    ASSERT_EQ(read(fd, rest, sizeof rest), 16 - n);  // the cut frame's rest, before the next try
  }
  EXPECT_EQ(fc_frame_id(got), 0x0FEu);
  EXPECT_EQ(fc_frame_len(got), 3u);
  EXPECT_EQ(fc_read(0, &got), 0);
  EXPECT_EQ(fc_write(0, &got), 0);
  fc_close();
  EXPECT_EQ(get_fc_fd(), -1);
  close(far);
  close(near);
}

TEST_F(LegacyBus, ReadJobInTwoReplySegments) {
  Queue(BusJob(5, 3, 100, 0, 3));
  auto pass = Pass();
  EXPECT_EQ(ToHex(mod.NextRaw()), ToHex(Hex("05 00 00 00 18 00 00 00 03 00 00 03 40 61 00 00")));
  mod.Raw(Hex("FE 00 00 00 20 00 00 00 00 01 00 02 00 03 DC 1A"));
  EXPECT_EQ(ToHex(mod.NextRaw()), ToHex(Hex("05 04 00 80 00 00 00 00 00 00 00 00 00 00 00 00")));
  mod.Raw(Hex("FE 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(pass.get(), kFcPassAnswered);
  EXPECT_EQ(read_reg_n(40101), 1);
  EXPECT_EQ(read_reg_n(40102), 2);
  EXPECT_EQ(read_reg_n(40103), 3);
  EXPECT_EQ(Sys_Err & kSysErrCan, 0u);
  EXPECT_EQ(IOM_EXTRA_PARA_ADDR[0].state, 0);
}

TEST_F(LegacyBus, LongRequestGoesOutSegmentBySegmentOnTheModulesAsking) {
  // Seven registers written: 4 command bytes, 14 data bytes, 2 check bytes.
  for (int i = 0; i < 7; ++i) write_reg_n(40001 + i, u16(0x0101 * (i + 1)));
  Queue(BusJob(5, 16, 0, 0, 7));
  auto pass = Pass();
  Expect(F(0x005, "10 00 00 07 01 01 02 02"));
  EXPECT_EQ(Show(mod.Next(100)), Show(kNone));  // nothing more until the module asks
  mod.Send(0x4FE, {});
  Expect(F(0x205, "03 03 04 04 05 05 06 06"));
  mod.Send(0x4FE, {});
  Expect(F(0x205, "07 07 0D FE"));
  mod.Send(0x0FE, Hex("FF FF"));  // an empty answer: its check bytes only
  EXPECT_EQ(pass.get(), kFcPassAnswered);
}

TEST_F(LegacyBus, DlcAboveEightCountsAsEightAndTheReplyStaysInItsBuffer) {
  Queue(BusJob(5, 3, 0, 0, 1));
  auto pass = Pass();
  mod.Next();
  mod.Send(0x0FE, Hex("01 02 03 04 05 06 07 08"), 15);
  Expect(Remote(0x405));
  for (int i = 0; i < 70; ++i) {  // 568 more bytes offered: the reply keeps at most 512
    mod.Send(0x2FE, Hex("11 12 13 14 15 16 17 18"), 15);
    Expect(Remote(0x405));
  }
  {
    std::lock_guard<std::mutex> lk(b.fc_mut);
    EXPECT_LE(b.reply.len, kFcRxSize);
  }
  mod.Send(0x2FE, {});
  EXPECT_EQ(pass.get(), kFcPassFailed);  // the cut reply fails its check
  EXPECT_NE(Sys_Err & kSysErrCan, 0u);
}

TEST_F(LegacyBus, FailuresGoToTheJobsOwnEntryAndTheErrorWord) {
  const IOMConfig other = BusJob(7, 3, 50, 0, 1);
  IOM_EXTRA_PARA_ADDR[0] = other;
  struct Case {
    const char* what;
    std::function<void(ModuleEnd&)> module;
  };
  const Case cases[] = {
      {"silent module", [](ModuleEnd&) {}},
      {"stops after the first reply segment", [](ModuleEnd& m) { m.Send(0x0FE, Hex("01 02 03 04 05 06 07 08")); }},
      {"unexpected identifier", [](ModuleEnd& m) { m.Send(0x123, Hex("01")); }},
      {"bad check", [](ModuleEnd& m) { m.Send(0x0FE, Hex("00 01 00 00")); }},
  };
  const IOMConfig job = BusJob(5, 3, 0, 0, 1);
  IOM_EXTRA_PARA_ADDR[2] = job;
  FC_MAX_NUM = 3;
  u16 errors = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(send_fc_module(&job), 1);
    const u16 saved = Sys_Err_Save;
    auto pass = Pass();
    mod.Next();
    c.module(mod);
    EXPECT_EQ(pass.get(), kFcPassFailed);
    ++errors;
    EXPECT_EQ(IOM_EXTRA_PARA_ADDR[2].state, 1);
    EXPECT_EQ(LeGet16(IOM_EXTRA_PARA_ADDR[2].err_count), errors);
    EXPECT_EQ(IOM_EXTRA_PARA_ADDR[0].state, other.state);
    EXPECT_EQ(LeGet16(IOM_EXTRA_PARA_ADDR[0].err_count), LeGet16(other.err_count));
    EXPECT_NE(Sys_Err & kSysErrCan, 0u);
    EXPECT_EQ(u16(Sys_Err_Save - saved), 1);
    while (mod.Next(50).id != kNone.id) {  // remote frames of the stalled exchange
    }
  }
  // The bus serves the next job, and its success clears the error bit.
  ASSERT_EQ(send_fc_module(&job), 1);
  auto pass = Pass();
  Expect(F(0x005, "03 00 00 01 C1 A0"));
  mod.Send(0x0FE, Hex("00 2A 80 6F"));
  EXPECT_EQ(pass.get(), kFcPassAnswered);
  EXPECT_EQ(read_reg_n(40001), 42);
  EXPECT_EQ(IOM_EXTRA_PARA_ADDR[2].state, 0);
  EXPECT_EQ(Sys_Err & kSysErrCan, 0u);
}

TEST_F(LegacyBus, FreeModeTakesNoJobAndRaisesAnEventPerFrame) {
  static std::atomic<int> raised{0};
  raised = 0;
  fc_rx_event = [](const char* name) -> u8 {
    if (std::string(name) == "FC_RX") ++raised;
    return 0;
  };
  Settings(1, 0, 30, 0);
  Queue(BusJob(5, 3, 0, 0, 1));
  EXPECT_EQ(fc_tx_pass(b), kFcPassIdle);
  for (int i = 0; i < 3; ++i) mod.Send(0x0FE, Hex("01"));
  for (int i = 0; i < 60000 && raised < 3; ++i) usleep(1000);
  EXPECT_EQ(raised.load(), 3);
  EXPECT_EQ(Show(mod.Next(100)), Show(kNone));
  fc_rx_event = LzsIpTriggerInterruptString;
  // The job still waits in the ring: back in module protocol, it is served.
  Settings(1, 1, 30, 0);
  auto pass = Pass();
  Expect(F(0x005, "03 00 00 01 C1 A0"));
  mod.Send(0x0FE, Hex("00 2A 80 6F"));
  EXPECT_EQ(pass.get(), kFcPassAnswered);
}

TEST_F(LegacyBus, BusNotInUseTakesNoJob) {
  Settings(0, 1, 30, 0);
  Queue(BusJob(5, 3, 0, 0, 1));
  EXPECT_EQ(fc_tx_pass(b), kFcPassIdle);
  EXPECT_EQ(Show(mod.Next(100)), Show(kNone));
}

// A configuration frame for module 3 from TCP, answered after the channel's own wait of 990 ms
// but within the bus time-out (10 s: far off, however late a loaded machine runs the test's
// module): the channel still gets the answer, with the request's own MBAP header.
TEST_F(LegacyBus, PassThroughOverTcpKeepsItsHeaderAndOutwaitsTheBus) {
  Settings(1, 1, 1000, 0);
  fc_pass_set_bus_wait(10000);
  EXPECT_EQ(fc_pass_wait_ms(), 10000 + kFcPassWaitMargin);
  // MBAP 12 34 00 00 00 08, then station 1, 0x89, target 3, area 2, read (1), offset 0, length 2.
  const Bytes frame = Hex("12 34 00 00 00 08 01 89 03 02 01 00 00 02");
  auto channel = std::async(std::launch::async, [&] {
    u8 out[600];
    if (!exter_tx(frame, 3, kFcSrcEth0, kFcProtoTcp)) return Bytes{};
    return Bytes(out, out + fc_pass_wait(out));
  });
  ASSERT_TRUE(WaitFor([] { return fc_pass_state() == 1; }, std::chrono::seconds(60)));
  auto pass = Pass();
  // The request as received (its first byte unchanged), with its check bytes.
  Expect(F(0x003, "01 89 03 02 01 00 00 02"));
  mod.Send(0x4FE, {});
  Expect(F(0x203, "60 C1"));
  usleep(1100 * 1000);  // past the channel's own 990 ms, within the bus's 10 s
  // Reply: 03 89 03 02 01 00 00 02 AA BB + check.
  mod.Send(0x0FE, Hex("03 89 03 02 01 00 00 02"));
  Expect(Remote(0x403));
  mod.Send(0x2FE, Hex("AA BB 76 89"));
  EXPECT_EQ(pass.get(), kFcPassAnswered);
  EXPECT_EQ(ToHex(channel.get()), ToHex(Hex("12 34 00 00 00 0A 03 89 03 02 01 00 00 02 AA BB")));
}

TEST(FcLink, UdpAndSerialRepliesCarryTheRequestersStationInByteTwo) {
  FcPassRequest req;
  const Bytes data = Hex("07 89 03 02 01 00 00 02");
  std::copy(data.begin(), data.end(), req.data);
  req.len = data.size();
  req.salve_id = 3;
  req.net_protocol = kFcProtoUdp;
  const Bytes reply = Hex("03 89 03 02 01 00 00 02 AA BB 76 89");
  u8 out[32];
  const std::size_t n = net_cfg_link(req, reply, out);
  EXPECT_EQ(ToHex(Bytes(out, out + n)), ToHex(Hex("03 89 07 02 01 00 00 02 AA BB 77 7A")));
  req.net_protocol = kFcProtoSerial;
  const std::size_t m = us_cfg_link(req, reply, out);
  EXPECT_EQ(ToHex(Bytes(out, out + m)), ToHex(Hex("03 89 07 02 01 00 00 02 AA BB 77 7A")));
}

}  // namespace
