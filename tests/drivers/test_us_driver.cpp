// The serial driver on pseudo-terminals: opening with stty, the line settings in termios, the
// descriptor table, and the settings in the parameter block and the file.
#include <syslog.h>
#include <termios.h>

#include <cstring>
#include <thread>

#include "drivers/us_driver.h"
#include "init/param_files.h"
#include "tests/init/init_test_util.h"
#include "tests/task/test_us_kit.h"

namespace {


// Checks the serial driver by comparing what its calls report with what the line really holds. A
// test opens a port by its id, 1 to 4, gets the descriptor from get_us_fd and reads the termios
// state back with Attr, while Line(id) plays the far end of the connection. For stored settings,
// Set edits a port's record first, and us_config_valid or com_us_set then works from that record.
// Results mean different things from call to call, so the tests pin down 1, 0 and -1 separately.
termios Attr(int fd) {
  termios t{};
  EXPECT_EQ(tcgetattr(fd, &t), 0);
  return t;
}

// Builds a record from driver codes, not from bit counts: Config(9600, 4, 3, 0) is eight data
// bits, no parity and one stop bit. Zeroing it first gives every byte a known value, which matters
// where whole records are compared or saved.
UsartConfig Config(u32 baud, u8 parity, u8 data_bits, u8 stop_bits, u8 port_type = 0, u8 duplex = 0) {
  UsartConfig c{};
  c.station = 1;
  c.protocol = 1;
  c.duplex = duplex;
  LeSet32(c.baud, baud);
  c.parity = parity;
  c.data_bits = data_bits;
  c.stop_bits = stop_bits;
  c.port_type = port_type;
  LeSet16(c.time_out, 100);
  return c;
}

// Some kernels' pseudo-terminals take only eight data bits without parity; on those the other
// character formats must be refused, never reported as set.
bool PtyTakesEveryFormat() {
  int m = -1, sl = -1;
  if (openpty(&m, &sl, nullptr, nullptr, nullptr) != 0) return false;
  termios t{};
  tcgetattr(sl, &t);
  // Seven bits with parity differs from the plain format in both respects, so one attempt answers
  // for the two.
  t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB;
  bool ok = tcsetattr(sl, TCSANOW, &t) == 0;
  tcgetattr(sl, &t);
  // tcsetattr reports success when it could make at least one of the changes, so the flags have to
  // be read back to know that both were taken.
  ok = ok && (t.c_cflag & (CSIZE | PARENB)) == (CS7 | PARENB);
  close(m);
  close(sl);
  return ok;
}

struct UsDriver : ustest::UsBoard {
  // Runs `f` and returns what it logged or printed on the error stream.
  static std::string Stderr(const std::function<void()>& f) {
    // LOG_PERROR makes syslog copy its messages to the error stream, where the capture can pick
    // them up.
    openlog("RTU", LOG_PERROR, 0);
    testing::internal::CaptureStderr();
    // Runs to its end before the text is collected, so a result that f stores through a reference
    // is ready when this returns.
    f();
    std::string s = testing::internal::GetCapturedStderr();
    closelog();
    return s;
  }
};

TEST_F(UsDriver, OpenSetsTheLineAsStored) {
  struct Case {
    u32 baud;
    u8 parity, data_bits, stop_bits;
    speed_t speed;
    tcflag_t size, on, off;  // character size, flags set, flags clear
  };
  // Data codes 0 to 3 give CS5 to CS8, and stop code 2 gives two stop bits. So {19200, 0, 2, 2}
  // must come out as CS7 with PARENB and CSTOPB set and PARODD clear: seven bits, even parity, two
  // stop bits.
  const Case cases[] = {
      {9600, 4, 3, 0, B9600, CS8, 0, PARENB | CSTOPB | CRTSCTS},
      {115200, 2, 3, 2, B115200, CS8, CSTOPB, PARENB | CRTSCTS},  // 2 and above: no parity
      {300, 9, 3, 1, B300, CS8, 0, PARENB | CSTOPB},              // stop code 1 is one stop bit here
      {19200, 0, 2, 2, B19200, CS7, PARENB | CSTOPB, PARODD | CRTSCTS},
      {57600, 1, 3, 0, B57600, CS8, PARENB | PARODD, CSTOPB | CRTSCTS},
      {4800, 4, 0, 0, B4800, CS5, 0, PARENB},
      {2400, 4, 1, 0, B2400, CS6, 0, PARENB},
  };
  const bool every = PtyTakesEveryFormat();
  // Called for its effect alone: it puts a pseudo-terminal behind port 1 before us_open looks for
  // the device.
  Line(1);
  for (const Case& c : cases) {
    const UsartConfig cfg = Config(c.baud, c.parity, c.data_bits, c.stop_bits);
    const bool takes = every || (c.size == CS8 && !(c.on & PARENB));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Port 1 is not closed between cases, so an open must set the complete format and not rely on
    // what the line had: the 115200 case sets CSTOPB, and the 300 case after it must find it
    // cleared.
    const int r = us_open(1, &cfg);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Open ttyS1\n");
    // The text is dropped, but the capture has to be ended, since gtest allows one capture per
    // stream at a time.
    testing::internal::GetCapturedStderr();
    if (!takes) {
      EXPECT_EQ(r, 0) << c.baud;  // the line refused the format: the port is not open
      EXPECT_EQ(get_us_fd(1), -1) << c.baud;
      continue;
    }
    ASSERT_EQ(r, 1) << c.baud;
    const int fd = get_us_fd(1);
    ASSERT_GT(fd, 2);
    const termios t = Attr(fd);
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.baud;
    EXPECT_EQ(cfgetispeed(&t), c.speed) << c.baud;
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.baud;
    // Compared with the full set of flags: for 57600 both PARENB and PARODD must be present, and a
    // test for non-zero would pass with just one.
    EXPECT_EQ(t.c_cflag & c.on, c.on) << c.baud;
    EXPECT_EQ(t.c_cflag & c.off, 0u) << c.baud;
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u) << c.baud;  // raw, no echo
    EXPECT_EQ(t.c_cc[VMIN], 1) << c.baud;
    EXPECT_EQ(get_us_id(fd), 1);
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);  // the tools the program runs do not inherit it
  }
}

TEST_F(UsDriver, FailedOpenLeavesThePortClosed) {
  Line(2);
  UsartConfig good = Config(9600, 4, 3, 0, 1, 1);
  // Port 2 first gets a working descriptor, so the failing opens below have something they could
  // wrongly leave in place.
  ASSERT_EQ(us_open(2, &good), 1);
  const int before = get_us_fd(2);
  struct Case {
    int id;
    UsartConfig cfg;
  };
  const Case cases[] = {
      {2, Config(14400, 4, 3, 0)},  // no such line speed: stty refuses
      {2, Config(9600, 4, 4, 0)},   // no data-bit word
      {3, Config(9600, 4, 3, 0)},   // no device behind ./board/ttyS3
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(us_open(c.id, &c.cfg), 0) << c.id;
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(get_us_fd(c.id), -1) << c.id;  // never 0, never the old descriptor
  }
  // F_GETFD fails on a closed descriptor. New descriptors take the lowest free number, so one left
  // behind by a failed open could reuse this one and be noticed here too.
  EXPECT_EQ(fcntl(before, F_GETFD), -1);  // the old descriptor was closed, not leaked
  EXPECT_EQ(us_open(0, &good), 0);
  EXPECT_EQ(us_open(5, &good), 0);
  EXPECT_EQ(us_open(1, nullptr), 0);
}

TEST_F(UsDriver, DescriptorTable) {
  for (int id : {1, 3}) ASSERT_EQ(Open(id), 1);
  EXPECT_EQ(get_us_id(get_us_fd(3)), 3);
  EXPECT_EQ(get_us_id(get_us_fd(1)), 1);
  EXPECT_NE(get_us_fd(1), get_us_fd(3));
  for (int id : {0, 2, 5, -1}) EXPECT_EQ(get_us_fd(id), -1) << id;  // bad ids and closed ports
  // A closed port also has -1 as its descriptor, so a plain table search could match it; the
  // answer must still be 0, for no port.
  EXPECT_EQ(get_us_id(-1), 0);
  EXPECT_EQ(get_us_id(0), 0);
  // Kept before closing, because get_us_fd gives -1 afterwards and the old number could no longer
  // be looked up.
  const int fd = get_us_fd(3);
  EXPECT_EQ(us_close(3), 0);
  EXPECT_EQ(get_us_fd(3), -1);
  EXPECT_EQ(get_us_id(fd), 0);
  EXPECT_EQ(us_close(3), -1);  // nothing left to close
  EXPECT_EQ(us_close(7), -1);
}

TEST_F(UsDriver, ReadAndWriteCarryBytesBothWays) {
  ASSERT_EQ(Open(1), 1);
  // Includes zero, carriage return, line feed and the XON and XOFF characters 0x11 and 0x13, which
  // a terminal not in raw mode may translate or swallow.
  const Bytes out = {0x01, 0x00, 0x0D, 0x0A, 0xFF, 0x11, 0x13};  // no byte is processed on the way
  EXPECT_EQ(us_write(1, out.data(), int(out.size())), int(out.size()));
  EXPECT_EQ(Line(1).Take(out.size()), out);
  Line(1).Put(out);
  u8 in[16];
  EXPECT_EQ(us_read(1, in, sizeof in), int(out.size()));
  EXPECT_EQ(Bytes(in, in + out.size()), out);
  EXPECT_EQ(us_read(1, in, sizeof in), -1);  // nothing there: the read does not block
  // An id outside 1 to 4 gives 0, while a valid id whose port is closed gives -1.
  EXPECT_EQ(us_write(5, out.data(), 1), 0);
  EXPECT_EQ(us_read(0, in, 1), 0);
  EXPECT_EQ(us_write(2, out.data(), 1), -1);  // not open
}

TEST_F(UsDriver, WriteWaitsForRoomAndGivesAllBytes) {
  ASSERT_EQ(Open(1), 1);
  Bytes big(20000);
  // Since 7 is odd, the pattern repeats only after 256 bytes, so most lost or shifted pieces
  // change the comparison.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = u8(i * 7);
  Bytes got;
  // The far end must be drained while us_write runs, because the terminal buffers a limited amount
  // and the call has to hand over all 20000 bytes. The thread fills got, which may be read only
  // after the join.
  std::thread reader([&] { got = Line(1).Take(big.size(), 10000); });
  EXPECT_EQ(us_write(1, big.data(), int(big.size())), int(big.size()));
  reader.join();
  EXPECT_EQ(got, big);
}

TEST_F(UsDriver, SpeedChangesOnlyToAStandardRate) {
  ASSERT_EQ(Open(1), 1);
  const int fd = get_us_fd(1);
  EXPECT_EQ(us_setspeed(fd, 14400), 0);
  termios t = Attr(fd);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  // The result is 0 here just as for the refused 14400, so it does not tell whether the speed
  // changed; the line has to be asked. A bad descriptor gives -1.
  EXPECT_EQ(us_setspeed(fd, 19200), 0);
  t = Attr(fd);
  EXPECT_EQ(cfgetospeed(&t), B19200);
  EXPECT_EQ(cfgetispeed(&t), B19200);
  EXPECT_EQ(us_setspeed(-1, 9600), -1);
}

TEST_F(UsDriver, CharacterFormatCodes) {
  ASSERT_EQ(Open(1), 1);
  const int fd = get_us_fd(1);
  struct Case {
    u8 data, stop, parity;
    int result;
    const char* message;
    tcflag_t size, cflag_on, cflag_off;
  };
  // The columns run data, stop, parity as in the us_setparity call, unlike Config with parity
  // first. This call is stricter than us_open: stop code 1 is refused here but opens as one stop
  // bit there.
  const Case cases[] = {
      {3, 2, 4, 1, nullptr, CS8, CSTOPB, PARENB},
      {3, 0, 2, 1, nullptr, CS8, 0, PARENB | CSTOPB},
      {3, 0, 1, 1, nullptr, CS8, PARENB | PARODD, CSTOPB},
      {2, 2, 0, 1, nullptr, CS7, PARENB | CSTOPB, PARODD},
      {0, 0, 2, 1, nullptr, CS5, 0, PARENB | CSTOPB},
      {1, 2, 4, 1, nullptr, CS6, CSTOPB, PARENB},
      {3, 1, 4, 0, "Us_setparity: Unsupported stop bits.\r\n", 0, 0, 0},
      {4, 0, 4, 0, "Us_setparity: unsupported data size.\r\n", 0, 0, 0},
      {3, 0, 3, 0, "Us_setparity: Unsupported parity.\r\n", 0, 0, 0},
  };
  const bool every = PtyTakesEveryFormat();
  for (const Case& c : cases) {
    // Read afresh for each case, because an accepted format stays on the line and becomes the
    // starting point of the next.
    const termios before = Attr(fd);
    int r = 0;
    const std::string log = Stderr([&] { r = us_setparity(fd, c.data, c.stop, c.parity); });
    const termios t = Attr(fd);
    if (c.message) {
      EXPECT_EQ(r, 0);
      EXPECT_NE(log.find(c.message), std::string::npos) << log;
      EXPECT_EQ(t.c_cflag, before.c_cflag);  // a refused code changes nothing
      continue;
    }
    if (!every && (c.size != CS8 || (c.cflag_on & PARENB))) {
      // Three outcomes are kept apart: 1 for a format in force, 0 for a code the driver does not
      // support, -1 when the line or descriptor fails.
      EXPECT_EQ(r, -1);  // the line refused it: reported as a failure
      continue;
    }
    EXPECT_EQ(r, 1) << int(c.data) << int(c.stop) << int(c.parity);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & c.cflag_on, c.cflag_on);
    EXPECT_EQ(t.c_cflag & c.cflag_off, 0u);
    EXPECT_NE(t.c_iflag & INPCK, 0u);
    // With VMIN 1 and VTIME 0 a single byte satisfies a read and no timer runs.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
  }
  EXPECT_EQ(us_setparity(-1, 3, 0, 4), -1);
  EXPECT_EQ(us_setduplex(1, fd, 1), 1);
  EXPECT_EQ(Attr(fd).c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(us_setduplex(1, -1, 0), -1);
}

// Ports 1 and 2 are RS-485 with a handshake setting, ports 3 and 4 RS-232.
TEST_F(UsDriver, StoredSettingsAreCheckedAgainstThePortKind) {
  for (int id = 1; id <= 4; ++id) ASSERT_EQ(Open(id), 1);
  struct Case {
    int id;
    u8 duplex, port_type;
    int result;
    const char* message;
  };
  // The messages count ports from 0, so port 2 is reported as COM1. Ports 1 and 2 are refused with
  // port_type 0, ports 3 and 4 with port_type 1; duplex 0 is also refused on port 2, while port 3
  // accepts 1 and port 4 accepts 0.
  const Case cases[] = {
      {1, 1, 1, 1, nullptr},
      {2, 0, 1, 0, "COM1 : Parameter Err!\r\n"},
      {2, 1, 0, 0, "COM1 : Parameter Err!\r\n"},
      {1, 1, 0, 0, "COM0 : Parameter Err!\r\n"},
      {3, 1, 0, 1, nullptr},
      {3, 0, 1, 0, "COM2 : Parameter Err!\r\n"},
      {4, 0, 1, 0, "COM3 : Parameter Err!\r\n"},
      {4, 0, 0, 1, nullptr},
  };
  for (const Case& c : cases) {
    Set(c.id, [&](UsartConfig& r) {
      r.duplex = c.duplex;
      r.port_type = c.port_type;
    });
    int r = -1;
    const std::string err = Stderr([&] { r = us_config_valid(c.id); });
    EXPECT_EQ(r, c.result) << c.id << int(c.duplex) << int(c.port_type);
    // A valid record must log nothing at all, not merely lack the error text.
    EXPECT_EQ(c.message ? err.find(c.message) != std::string::npos : err.empty(), true) << err;
  }
  EXPECT_EQ(us_config_valid(0), 0);
  EXPECT_EQ(com_us_set(5), 0);
}

TEST_F(UsDriver, ApplyingStoredSettingsChangesTheOpenLine) {
  ASSERT_EQ(Open(3), 1);
  Set(3, [](UsartConfig& r) {
    LeSet32(r.baud, 38400);
    r.stop_bits = 2;
  });
  EXPECT_EQ(com_us_set(3), 1);
  termios t = Attr(get_us_fd(3));
  EXPECT_EQ(cfgetospeed(&t), B38400);
  EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | CSTOPB), CS8 | CSTOPB);

  // A setting the line cannot take is reported, not passed off as applied.
  struct Case {
    u32 baud;
    u8 stop_bits, parity;
  };
  // Each case spoils one setting: the speed, the stop code, then the parity code. us_setspeed
  // answers 0 to 14400 as to a good rate, yet com_us_set must tell them apart, with 1 for 38400
  // above and 0 here.
  for (Case c : {Case{14400, 0, 4}, Case{9600, 1, 4}, Case{9600, 0, 3}}) {
    Set(3, [&](UsartConfig& r) {
      LeSet32(r.baud, c.baud);
      r.stop_bits = c.stop_bits;
      r.parity = c.parity;
    });
    int r = -1;
    Stderr([&] { r = com_us_set(3); });
    EXPECT_EQ(r, 0) << c.baud << " " << int(c.stop_bits) << " " << int(c.parity);
  }
  us_close(3);
  // Usable values go back in first, so the 0 that follows can come only from the port being
  // closed.
  Set(3, [](UsartConfig& r) { LeSet32(r.baud, 9600); r.stop_bits = 0; r.parity = 4; });
  EXPECT_EQ(com_us_set(3), 0);  // a closed port applies nothing
}

TEST_F(UsDriver, Rs485ModeRequestIsToleratedByALineWithoutIt) {
  ASSERT_EQ(Open(1), 1);
  const UsartConfig rs485 = Config(9600, 4, 3, 0, 1, 1);
  const UsartConfig rs232 = Config(9600, 4, 3, 0, 0, 0);
  // 0 covers a refused request, a record of the wrong kind and a closed port alike; -1 is kept for
  // a bad id or a null record.
  EXPECT_EQ(com_set_rs485_mode(1, &rs485), 0);  // a pseudo-terminal refuses the request
  EXPECT_EQ(com_set_rs485_mode(1, &rs232), 0);  // wrong kind for port 1: nothing sent
  EXPECT_EQ(com_set_rs485_mode(3, &rs232), 0);  // port closed
  EXPECT_EQ(com_set_rs485_mode(5, &rs232), -1);
  EXPECT_EQ(com_set_rs485_mode(0, &rs232), -1);
  EXPECT_EQ(com_set_rs485_mode(1, nullptr), -1);
  // The same pin numbers as in the board tables, written in decimal: 32 is 0x20, the rts of US2,
  // and 89 is 0x59, the cts of US3.
  EXPECT_EQ(US2_CFG_DEF.rts_def, 32u);
  EXPECT_EQ(US3_CFG_DEF.cts_def, 89u);
}

TEST_F(UsDriver, SettingsInTheBlock) {
  UsartConfig c = Config(4800, 0, 2, 2, 0, 1);
  for (int id = 1; id <= 4; ++id) {
    // Stations 11 to 14 differ by port, so a record stored in another port's place would show.
    c.station = u8(10 + id);
    EXPECT_EQ(us_set_config(id, &c), 1);
    UsartConfig back{};
    EXPECT_EQ(us_get_config(id, &back), 1);
    EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0);
  }
  // The block's own offsets: 16, 32, 48 and 160.
  const u8* block = reinterpret_cast<const u8*>(SYS_PARA_ADDR);
  // The station is the record's first byte. Checking after all four are stored also catches one
  // record overwriting another, and port 4 does not follow port 3 directly: it sits at 160, not
  // 64.
  for (auto [id, at] : {std::pair{1, 16}, {2, 32}, {3, 48}, {4, 160}}) EXPECT_EQ(block[at], 10 + id) << id;
  EXPECT_EQ(us_set_config(5, &c), 0);
  EXPECT_EQ(us_get_config(0, &c), 0);
  EXPECT_EQ(us_get_config(1, nullptr), 0);
}

TEST_F(UsDriver, SaveWritesOnlyThePortsSixteenBytes) {
  Bytes file(256);
  // Each byte holds its own offset, so a write outside the port's record is visible wherever it
  // lands.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = u8(i);
  WriteFile(SYS_PARA_FILE, file);
  UsartConfig c = Config(2400, 1, 3, 0);
  for (auto [id, at] : {std::pair{4, 160}, {1, 16}, {2, 32}, {3, 48}}) {
    c.station = u8(id);
    EXPECT_EQ(us_save_config(id, &c), 1);
    // The expected image is updated along with the file and compared whole, so earlier saves must
    // survive too; port 4 changes bytes 160 to 175 and nothing else.
    std::memcpy(file.data() + at, &c, 16);
    EXPECT_EQ(ReadFile(SYS_PARA_FILE), file) << id;
  }
  EXPECT_EQ(us_save_config(5, &c), 0);
  EXPECT_EQ(ReadFile(SYS_PARA_FILE), file);
  // Saving changes part of an existing file. With none there it must fail and not create one,
  // which would hold a single port's record without the other settings.
  std::filesystem::remove(SYS_PARA_FILE);
  int r = -1;
  const std::string log = Stderr([&] { r = us_save_config(1, &c); });
  EXPECT_EQ(r, 0);
  EXPECT_NE(log.find("Us save: Open SYS_PARA_FILE error.\r\n"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(SYS_PARA_FILE));
}

}  // namespace
