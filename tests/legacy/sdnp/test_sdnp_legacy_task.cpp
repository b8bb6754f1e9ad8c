// The earlier board's DNP3 task, target layer and stack on a serial line: the start-up opens the
// channel and sessions of the channel record once and the task only polls (changes wait for the
// next start); frames come from the 512-byte receive ring and go out on the serial port the port
// byte names; session settings the earlier record does not hold keep the stack's defaults; device
// attributes and file transfer are unknown objects. Expectations written from the earlier
// integration's rules.
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "dnp3/sdnp_clock.h"
#include "dnp3/stack/tmwtarg.h"
#include "drivers/host_board.h"
#include "drivers/us_driver.h"
#include "tests/dnp3/sdnp_test_util.h"
#include "tests/dnp3stack/master_frame.h"
#include "tests/oem/temp_dir.h"

namespace {

using master_frame::Bytes;

const Bytes kLinkStatus = Hex("05 64 05 C9 0A 00 03 00 1B C1");   // master 3 to outstation 10
const Bytes kStatusReply = Hex("05 64 05 0B 03 00 0A 00 C4 25");  // its answer

// The channel on serial port 1 (port byte 3), whose descriptor is one end of a socket pair: the
// test is the line's far end.
struct SerialTask : ::testing::Test {
  DnpRecords rec;
  int line[2] = {-1, -1};
  int saved_fd = usart_fd[0].load();

  SerialTask() {
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, line);
    usart_fd[0] = line[0];
    rec.C().port = 3;
    LeSet16(rec.C().slaver_station, 10);
    rec.C().maxRetries = 3;
    LeSet32(rec.C().confirmTimeout, 2000);
  }
  ~SerialTask() override {
    SdnpTaskClose();
    usart_fd[0] = saved_fd;
    close(line[0]);
    close(line[1]);
  }
  Bytes Exchange(const Bytes& frame) { return SdnpExchange(line[1], frame); }
  // One application request from master 3 in one frame (transport FIR FIN, sequence 0); the IIN
  // of its response.
  u16 ResponseIin(const std::string& request) {
    const Bytes user = Hex("C0 C0 " + request);
    const Unframed u = Unframe(Exchange(LinkFrame(0xC4, 10, 3, user)));
    EXPECT_TRUE(u.ok);
    if (u.user.size() < 5) return 0xFFFF;
    EXPECT_EQ(u.user[2], 0x81);  // a response
    return u16(u.user[3] << 8 | u.user[4]);
  }
};

TEST_F(SerialTask, StartUpOpensTheChannelOnceAndChangesWaitForTheNextStart) {
  rec.SetSession(0, 3, {}, {});
  rec.SetSession(2, 4, {}, {});
  sdnp_init();
  ASSERT_EQ(IsOpenChannel, 1);
  ASSERT_NE(pSession[0], nullptr);
  ASSERT_NE(pSession[2], nullptr);
  EXPECT_EQ(Exchange(kLinkStatus), kStatusReply);

  // The configuration service's change flag and a new record change nothing while running.
  rec.SetSession(0, kSdnpUnused, {}, {});
  rec.C().maxRetries = 1;
  DNPCfg_Replace_flag = 1;
  sdnp_poll();
  EXPECT_EQ(DNPCfg_Replace_flag.load(), 1);
  EXPECT_EQ(Exchange(kLinkStatus), kStatusReply);
  DnpChnlConfig c;
  DnpTprtConfig t;
  DnpLinkConfig l;
  DnpPhysConfig p;
  ASSERT_TRUE(dnpchnl_getChannelConfig(pSclChannel0, &c, &t, &l, &p));
  EXPECT_EQ(l.maxRetries, 3);
  // The reserved bytes where the current board keeps the response time-out are not read.
  EXPECT_EQ(c.responseTimeout, DnpChnlConfig{}.responseTimeout);
}

TEST_F(SerialTask, NoPortNoChannel) {
  rec.C().port = 0;
  rec.SetSession(0, 3, {}, {});
  sdnp_init();
  EXPECT_EQ(IsOpenChannel, 0);
  write_to_sdnp(kLinkStatus.data(), int(kLinkStatus.size()));
  sdnp_poll();
  u8 b;
  EXPECT_EQ(recv(line[1], &b, 1, 0), -1);
}

TEST_F(SerialTask, AttributesAndFilesAreUnknownObjects) {
  rec.SetPoint(0, 40001);
  rec.SetSession(0, 3, {1, 0, 0, 0, 0, 0}, {0});
  sdnp_init();
  struct Case {
    const char* what;
    const char* request;  // function code and objects
  } cases[] = {
      {"read attribute 252", "01 00 FC 00 00 00"},
      {"read all attributes", "01 00 FE 06"},
      {"write attribute 245", "02 00 F5 00 00 00 01 01 41"},
      {"authenticate", "1D 46 02 5B 01 0C 00 0C 00 00 00 0C 00 00 00 00 00 00 00"},
      {"open", "19 46 03 5B 01 1F 00 1A 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 04 "
               "00 00 64 6E 70 2F 61"},
      {"read a file block", "01 46 05 5B 01 08 00 78 56 34 12 00 00 00 00"},
      {"class of file events", "16 3C 02 06 46 00 06"},
  };
  for (const Case& k : cases) EXPECT_EQ(ResponseIin(k.request) & 0x00FF, kIinObjUnknown) << k.what;
  EXPECT_EQ(ResponseIin("01 01 01 00 00 00") & 0x00FF, 0);  // binary input 0 is there
}

TEST(EarlierSession, RecordFieldsAndStackDefaults) {
  DnpRecords rec;
  LeSet16(rec.C().channelResponseTimeout, 4321);  // reserved on this board
  SdnpSensCfg& r = rec.S(1);
  LeSet16(r.master_station, 7);
  r.respondNeedTime = 1;
  LeSet32(r.clockValidPeriod, 600000);
  r.unsolAllowed = 1;
  r.unsolClassMask = 5;
  r.unsolClass1MaxEvents = 11;
  r.unsolClass2MaxEvents = 12;
  r.unsolClass3MaxEvents = 13;
  r.obj01DefaultVariation = 2;
  r.obj30DefaultVariation = 4;
  r.obj40DefaultVariation = 1;
  LeSet16(r.binaryInputMaxEvents, 150);
  LeSet32(r.binaryInputScanPeriod, 250);
  r.binaryInputEventMode = 1;
  LeSet16(r.analogInputMaxEvents, 160);
  LeSet32(r.analogInputScanPeriod, 500);
  r.analogInputEventMode = 1;
  // Reserved stretches of this board's record, which the current board reads as settings.
  r.unsolMaxRetries = 9;
  r.deleteold = 1;
  LeSet16(r.unsolResponseDelay, 2500);
  r.obj20DefaultVariation = 6;
  LeSet16(r.binaryCounterMaxEvents, 77);

  SdnpSesnConfig s;
  sdnpsesn_initConfig(&s);
  my_sdnpsesn_initConfig(&s, 10, &r);
  const SdnpSesnConfig d;
  EXPECT_EQ(s.source, 10);
  EXPECT_EQ(s.destination, 7);
  EXPECT_TRUE(s.validateSourceAddress);
  EXPECT_TRUE(s.respondNeedTime);
  EXPECT_EQ(s.clockValidPeriod, 600000u);
  EXPECT_TRUE(s.unsolAllowed);
  EXPECT_EQ(s.unsolClassMask, 5);
  EXPECT_EQ(s.unsolClass1MaxEvents, 11);
  EXPECT_EQ(s.unsolClass2MaxEvents, 12);
  EXPECT_EQ(s.unsolClass3MaxEvents, 13);
  EXPECT_EQ(s.unsolClass1MaxDelay, 100u);
  EXPECT_EQ(s.unsolClass2MaxDelay, 100u);
  EXPECT_EQ(s.unsolClass3MaxDelay, 100u);
  EXPECT_EQ(s.obj01DefaultVariation, 2);
  EXPECT_EQ(s.obj30DefaultVariation, 4);
  EXPECT_EQ(s.obj40DefaultVariation, 1);
  const u8 groups[kDnpMaxStaticGroups] = {1, 10, 30, 40};
  EXPECT_EQ(0, std::memcmp(s.staticGroups, groups, sizeof groups));
  EXPECT_EQ(s.binaryInputMaxEvents, 150);
  EXPECT_EQ(s.binaryInputScanPeriod, 250u);
  EXPECT_EQ(s.binaryInputEventMode, 1);
  EXPECT_EQ(s.analogInputMaxEvents, 160);
  EXPECT_EQ(s.analogInputScanPeriod, 500u);
  EXPECT_EQ(s.analogInputEventMode, 1);
  // The stack's own values.
  EXPECT_EQ(s.applConfirmTimeout, d.applConfirmTimeout);
  EXPECT_EQ(s.unsolMaxRetries, d.unsolMaxRetries);
  EXPECT_EQ(s.unsolRetryDelay, d.unsolRetryDelay);
  EXPECT_EQ(s.deleteOldestEvent, d.deleteOldestEvent);
  EXPECT_EQ(s.obj20DefaultVariation, d.obj20DefaultVariation);
  EXPECT_EQ(s.binaryCounterMaxEvents, d.binaryCounterMaxEvents);
}

TEST(EarlierRing, HoldsAtMost511UnreadBytes) {
  sdnp_reset();
  const Bytes big(511, 0x55);
  EXPECT_EQ(write_to_sdnp(big.data(), 512 - 1), 511);
  EXPECT_EQ(write_to_sdnp(big.data(), 1), 0);  // never overwrites unread bytes
  u8 out[600];
  EXPECT_EQ(sdnp_rx_read(out, sizeof out), 511);
  const Bytes chunk(512, 0x66);
  EXPECT_EQ(write_to_sdnp(chunk.data(), 512), 0);  // a read of 512 bytes cannot fit whole
  sdnp_reset();
}

TEST(EarlierTarget, InputOnlyForTheChannelsOwnContextAndSettingsAllZero) {
  DnpRecords rec;
  TmwTargConfig t;
  t.numCharTimesBetweenFrames = 9;
  t.interCharTimeout = 9;
  tmwtarg_initConfig(&t);
  EXPECT_EQ(t.numCharTimesBetweenFrames, 0u);
  EXPECT_EQ(t.interCharTimeout, 0u);

  const Bytes f = Hex("01 02 03");
  write_to_sdnp(f.data(), 3);
  u8 buf[8];
  int other = 0;
  EXPECT_EQ(tmwtarg_receive(&other, buf, sizeof buf, 0), 0);
  EXPECT_EQ(tmwtarg_receive(nullptr, buf, sizeof buf, 0), 0);
  EXPECT_EQ(sdnp_rx_unread(), 3);
  EXPECT_EQ(tmwtarg_receive(&rec.C(), buf, sizeof buf, 0), 3);
}

// Sets the clock: the host board's offset; built for the board it would set the real clock.
#if !RTU_BOARD_at91
// The clock is set at once, in UTC (the earlier board keeps UTC), without a timer to run; the
// millisecond count of the stack's timers does not move with it.
TEST(EarlierTarget, SetTimeActsAtOnceInUtc) {
  TempDir dir;
  ASSERT_TRUE(board_open((dir / "image").c_str()));
  SdnpClock c{};
  ASSERT_TRUE(sdnp_clock_get(c));
  const time_t host = time(nullptr);
  tm utc;
  gmtime_r(&host, &utc);
  EXPECT_TRUE(c.hour == utc.tm_hour || c.hour == (utc.tm_hour + 1) % 24) << int(c.hour);  // no local offset

  const u32 ms = tmwtarg_getMSTime();
  DnpTime t;
  t.year = 2031;
  t.month = 7;
  t.dayOfMonth = 14;
  t.dayOfWeek = 1;
  t.hour = 3;
  t.minutes = 4;
  t.mSecsAndSecs = 5999;
  ASSERT_TRUE(tmwtarg_setDateTime(&t));
  ASSERT_TRUE(sdnp_clock_get(c));
  EXPECT_EQ((std::array<int, 6>{c.year, c.month, c.day, c.hour, c.minute, c.week}),
            (std::array<int, 6>{31, 7, 14, 3, 4, 1}));
  EXPECT_TRUE(c.second == 5 || c.second == 6) << int(c.second);
  EXPECT_GE(tmwtarg_getMSTime(), ms);  // set back by years: the count goes on
  board_close();
}
#endif

}  // namespace
