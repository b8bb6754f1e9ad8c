// The factory console: the wake-up, each command with hand-written frames (check bytes from the
// bit-by-bit CRC of the test helpers), the identity it writes, and the window on a pseudo-terminal
// standing in for serial port 4.
#include <chrono>
#include <future>

#include "init/fac_console.h"
#include "init/param_map.h"
#include "tests/init/init_test_util.h"
#include "tests/task/test_us_kit.h"
#include "tools/testkit/wait_for.h"

namespace {

// Feeds hand-built frames to the factory console and compares the reply text, the valid and end
// marks, and what reaches Init_State, the identity file and the parameter map. Frame and Command9
// append the reference check bytes for direct calls of fac_console_frame. The ConsoleLine tests
// run fac_console on a second thread instead and talk to it through a pseudo-terminal. The map has
// to exist first, because writing an identity also changes the MAC addresses in the system
// parameter block.
Bytes Frame(const char* hex) { return WithRefCrc(Hex(hex)); }

// Takes the 43 data characters of command 9: 16 for the two numbers, a dash with 12 hexadecimal
// digits twice, and one closing character (16 + 13 + 13 + 1). The length is not checked here.
Bytes Command9(const std::string& data43) {
  Bytes f(1, 9);
  for (char c : data43) f.push_back(u8(c));
  return WithRefCrc(f);
}

TEST(ConsoleWake, EightWakeBytesAtTheEnd) {
  const Bytes w(8, kConsoleWake);
  EXPECT_TRUE(fac_console_wake(w));
  // The last eight bytes decide: noise at index 0 leaves indexes 1 to 8 intact, while the broken
  // byte 7 below spoils the end.
  Bytes noise_first(9, kConsoleWake);
  noise_first[0] = 0x00;
  EXPECT_TRUE(fac_console_wake(noise_first));
  EXPECT_FALSE(fac_console_wake(Bytes(7, kConsoleWake)));
  Bytes broken = w;
  broken[7] = 0x00;
  EXPECT_FALSE(fac_console_wake(broken));
  EXPECT_FALSE(fac_console_wake({}));
}

struct Console : InBoardDir {
  Console() { EXPECT_EQ(para_map_create("board/map"), kParaMapOk); }
  ~Console() override { para_map_release("board/map"); }
};

TEST_F(Console, CommandsAndTheirReplies) {
  WriteText("board/.def_Sn_Rn_Hn.cfg", kIdentity);
  const struct {
    Bytes frame;
    // Empty for a well-formed command that gets no answer; the banner answers a frame whose length
    // or check bytes are wrong.
    const char* reply;
    bool valid, end;
  } cases[] = {
      {Frame("05"), "\r\nRun Program!\n", true, true},
      {Frame("0A 00 01"), "\r\nSystem Init Code: 0x10.\r\n", true, false},
      {Frame("0A 05 01"), "\r\nSystem Init Code: 0x15.\r\n", true, false},
      {Frame("0A 01 00"), "\r\nSystem Init Code: 0x 1.\r\n", true, false},
      {Frame("07"), "", false, false},  // other commands: no reply
      {Frame("08 01 02"), "", false, false},
      {Frame("05 00"), kConsoleBanner, false, false},  // lengths that do not fit the command
      {Frame("06 00"), kConsoleBanner, false, false},
      {Frame("0A 01"), kConsoleBanner, false, false},
      {Frame("0A 01 02 03"), kConsoleBanner, false, false},
      {Frame("09 41 42"), kConsoleBanner, false, false},
      {Hex("05 00 00"), kConsoleBanner, false, false},  // bad check
      {Hex("05"), kConsoleBanner, false, false},
      {Bytes(8, kConsoleWake), kConsoleBanner, false, false},
  };
  for (const auto& c : cases) {
    const ConsoleStep s = fac_console_frame(c.frame);
    EXPECT_EQ(s.reply, c.reply) << ToHex(c.frame);
    EXPECT_EQ(s.valid, c.valid) << ToHex(c.frame);
    EXPECT_EQ(s.end, c.end) << ToHex(c.frame);
  }
  // The two bytes after 0A are taken low byte first and replace the old code: 01 00 gives 0x0001,
  // where or-ing the three codes would leave 0x0105.
  EXPECT_EQ(Init_State, 0x0001);

  // The identity is split by position: 8 characters, 8 more, then the 36 from the first dash to
  // the end of the second address. The closing ":X" is not shown.
  const ConsoleStep show = fac_console_frame(Frame("06"));
  EXPECT_EQ(show.reply,
            "Sn: SN000001\r\nRn: RN000001\r\nHn: -00:11:22:33:44:55-66:77:88:99:AA:BB"
            "\r\nNuvixHardware: HB27 v2.3(ARM9/NANDFLASH_256M/DDRAM_128M)"
            "\r\nP_Downloading: KorvaneX K430 HB27_DLoad_v1.40"
            "\r\nH_Inforamtion: NET0/NET1/CAN/RS485-0/RS485-1/COM2/COM3/AI6/DI8/DO4"
            "\r\nP_Inforamtion: KorvaneX K430 v1.40 Linux2.6.39 VEXA-V6.20 SDNP3"
            "\r\nNet_Driver   : KSZ8851\r\n");
}

TEST_F(Console, ShowWithoutIdentityFileHasEmptyFields) {
  const std::string r = fac_console_frame(Frame("06")).reply;
  EXPECT_EQ(r.substr(0, 22), "Sn: \r\nRn: \r\nHn: \r\nNuvi");
}

TEST_F(Console, IdentityIsWrittenOnlyWhenValid) {
  // The data carries no colons; the file gets five in each address and one before the closing
  // character, 54 characters in total.
  const ConsoleStep s = fac_console_frame(Command9("SN000001RN000001-001122334455-66778899AABBX"));
  EXPECT_EQ(s.reply, "\r\nset ok.\r\n");
  EXPECT_TRUE(s.valid);
  const Bytes file = ReadFile("board/.def_Sn_Rn_Hn.cfg");
  EXPECT_EQ(std::string(file.begin(), file.end()), kIdentity);
  EXPECT_EQ(Slice(SYS_PARA_ADDR->net[0].net_id, 6), kMac0);
  EXPECT_EQ(Slice(SYS_PARA_ADDR->net[1].net_id, 6), kMac1);

  // A longer old content keeps its tail.
  WriteText("board/.def_Sn_Rn_Hn.cfg", kIdentity + "TAIL");
  // The new text overwrites the first 54 bytes without truncating the file, so TAIL stays behind
  // the closing Z.
  fac_console_frame(Command9("SN999999RN000002-AABBCCDDEEFF-001122334455Z"));
  const Bytes again = ReadFile("board/.def_Sn_Rn_Hn.cfg");
  EXPECT_EQ(std::string(again.begin(), again.end()), "SN999999RN000002-AA:BB:CC:DD:EE:FF-00:11:22:33:44:55:ZTAIL");

  const char* invalid[] = {
      "SN 00001RN000001-001122334455-66778899AABBX",  // white space
      "SN000001RN000001-00112233445G-66778899AABBX",  // not a hexadecimal digit
      "SN000001RN000001-001122334455-66778899AAB-X",
      "SN000001RN000001 001122334455-66778899AABBX",  // a blank leading character
      "SN000001RN000001-001122334455-66778899AABB\t",
  };
  for (const char* d : invalid) {
    // A refused identity must leave the file as the last good command wrote it, so checking has to
    // come before writing.
    EXPECT_EQ(fac_console_frame(Command9(d)).reply, "\r\nset failed.\r\n") << d;
    const Bytes now = ReadFile("board/.def_Sn_Rn_Hn.cfg");
    EXPECT_EQ(std::string(now.begin(), now.end()), "SN999999RN000002-AA:BB:CC:DD:EE:FF-00:11:22:33:44:55:ZTAIL") << d;
  }
  std::string with_nul = "SN000001RN000001-001122334455-66778899AABBX";
  with_nul[3] = '\0';
  EXPECT_EQ(fac_console_frame(Command9(with_nul)).reply, "\r\nset failed.\r\n");

  // A file that cannot be written is reported.
  std::filesystem::remove("board/.def_Sn_Rn_Hn.cfg");
  // A directory at this path makes opening for writing fail even for root, which file permissions
  // would not.
  std::filesystem::create_directory("board/.def_Sn_Rn_Hn.cfg");
  EXPECT_EQ(fac_console_frame(Command9("SN000001RN000001-001122334455-66778899AABBX")).reply, "\r\nset failed.\r\n");
}

// --- The window on port 4 -----------------------------------------------------------------------

struct ConsoleLine : Console {
  std::unique_ptr<ustest::Pty> pty = std::make_unique<ustest::Pty>(4);
  // Starts the window; with `open`, returns once port 4 is open with the console's raw settings
  // (so that the line discipline does not echo what the test sends).
  std::future<void> Run(int idle_ms = kConsoleIdleMs, bool open = true) {
    // A future from std::async waits in its destructor until fac_console returns, so dropping it
    // early blocks the test until the window closes.
    auto f = std::async(std::launch::async, [idle_ms] { fac_console(idle_ms); });
    if (open) {
      EXPECT_TRUE(WaitFor([] { return get_us_fd(4) >= 0; }, std::chrono::seconds(60)));
    }
    return f;
  }
  // `n` is the length of the whole reply, such as 14 bytes for the banner; bytes left unread would
  // come out ahead of the next answer.
  Bytes Ask(const Bytes& frame, std::size_t n) {
    pty->Send(frame);
    return pty->Take(n);
  }
};

TEST_F(ConsoleLine, NoWakeUpEndsTheWindow) {
  using namespace std::chrono;
  const auto t0 = steady_clock::now();
  Run(kConsoleIdleMs, false).get();  // nothing within a second
  EXPECT_GE(steady_clock::now() - t0, milliseconds(900));
  EXPECT_EQ(get_us_fd(4), -1);

  auto done = Run();
  pty->Send(Bytes(7, kConsoleWake));  // seven: the console ends without a word
  done.get();
  EXPECT_EQ(ToHex(pty->Drain(50)), "");
  EXPECT_EQ(SYS_PARA_ADDR->us3.station, 1);  // the console's line settings are in the block
  EXPECT_EQ(LeGet32(SYS_PARA_ADDR->us3.baud), 57600u);
}

TEST_F(ConsoleLine, AwakeConsoleServesUntilRun) {
  auto done = Run();
  EXPECT_EQ(Ask(Bytes(8, kConsoleWake), 14), Text(kConsoleBanner));
  EXPECT_EQ(Ask(Frame("0A 00 01"), 27), Text("\r\nSystem Init Code: 0x10.\r\n"));
  EXPECT_EQ(Ask(Frame("06 01"), 14), Text(kConsoleBanner));
  EXPECT_EQ(Ask(Frame("05"), 15), Text("\r\nRun Program!\n"));
  done.get();
  EXPECT_EQ(Init_State, 0x100);
  EXPECT_EQ(get_us_fd(4), -1);
}

TEST_F(ConsoleLine, AnAbandonedConsoleLetsStartUpGoOn) {
  auto done = Run(300);
  EXPECT_EQ(Ask(Bytes(8, kConsoleWake), 14), Text(kConsoleBanner));
  EXPECT_EQ(Ask(Hex("01 02 03"), 14), Text(kConsoleBanner));  // no valid command
  // No run command is sent, so the 300 ms idle limit has to end the window.
  EXPECT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

}  // namespace
