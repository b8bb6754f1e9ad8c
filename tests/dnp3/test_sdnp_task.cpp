// The DNP3 task on the real stack and target layer: the channel and sessions opened from the
// channel record, reconfiguration on the change flag, and frames through the receive ring and the
// link table to a socket standing in for the master's TCP connection.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/dnp3stack/master_frame.h"
#include "sdnp_test_util.h"

namespace {

const Bytes kLinkStatus = Hex("05 64 05 C9 0A 00 03 00 1B C1");   // master 3 to outstation 10
const Bytes kStatusReply = Hex("05 64 05 0B 03 00 0A 00 C4 25");  // its answer

struct Task : ::testing::Test {
  DnpRecords rec;
  int sock[2] = {-1, -1};

  Task() {
    socketpair(AF_UNIX, SOCK_STREAM, 0, sock);
    fcntl(sock[1], F_SETFL, O_NONBLOCK);
    rec.C().port = 1;
    LeSet16(rec.C().slaver_station, 10);
    LeSet16(rec.C().channelResponseTimeout, 10000);
    rec.C().maxRetries = 3;
    LeSet32(rec.C().confirmTimeout, 2000);
  }
  ~Task() override {
    SdnpTaskClose();
    close(sock[0]);
    close(sock[1]);
  }
  // The master of `sock` is `master` on interface `iface`, as the TCP listener notes it.
  void Connect(u16 master, int iface = 0) { sdnp_link_note(iface, master, 10, sock[0]); }
  Bytes Exchange(const Bytes& frame) { return SdnpExchange(sock[1], frame); }
};

TEST_F(Task, ChannelOpensWhenAPortIsSetAndOnlyUsedSlotsGetSessions) {
  rec.C().port = 0;
  rec.SetSession(2, 3, {}, {});
  sdnp_init();
  EXPECT_EQ(IsOpenChannel, 0);
  EXPECT_EQ(pSclChannel0, nullptr);

  rec.C().port = 1;
  DNPCfg_Replace_flag = 1;
  sdnp_poll();
  EXPECT_EQ(DNPCfg_Replace_flag.load(), 0);
  ASSERT_EQ(IsOpenChannel, 1);
  for (int i : {0, 1, 3}) EXPECT_EQ(pSession[i], nullptr) << i;
  ASSERT_NE(pSession[2], nullptr);
  EXPECT_EQ(pSession[2]->sens_num, 2);
  EXPECT_EQ(pSession[2]->chnl_num, 0);

  Connect(3);
  EXPECT_EQ(Exchange(kLinkStatus), kStatusReply);
  sdnp_link_release_all(0);
  Connect(4);
  EXPECT_TRUE(Exchange(LinkFrame(0xC9, 10, 4, {})).empty());  // master 4 has no session
}

TEST_F(Task, AMasterThatConnectedBeforeTheChannelOpenedIsAnswered) {
  rec.SetSession(0, 3, {}, {});
  Connect(3);  // the listener ran first and noted the master's first frame
  write_to_sdnp(kLinkStatus.data(), int(kLinkStatus.size()));
  sdnp_init();
  EXPECT_EQ(Exchange({}), kStatusReply);
  sdnp_link_release_all(0);
}

TEST_F(Task, IntegrityPollAnswersFromTheRegisterSpace) {
  rec.SetPoint(0, 40001);
  rec.SetPoint(1, 40002, 3);
  rec.SetSession(0, 3, {1, 0, 1, 0, 0, 0}, {0, 1});
  write_reg_n(40001, 1);
  write_reg_n(40002, 0x1234);
  sdnp_init();
  Connect(3);
  // Class 0 read from master 3, exactly as a master sends it.
  const Bytes reply = Exchange(Hex("05 64 0B C4 0A 00 03 00 49 CA C0 C0 01 3C 01 06 FF 50"));
  const Unframed u = Unframe(reply);
  ASSERT_TRUE(u.ok) << ToHex(reply);
  EXPECT_EQ(u.ctrl, 0x44);
  EXPECT_EQ(u.dest, 3);
  EXPECT_EQ(u.src, 10);
  // Transport FIR FIN, response with IIN1.7; g1v1 point 0 on; g30v3 point 0 = 0x1234.
  EXPECT_EQ(ToHex(u.user), "C0 C0 81 80 00 01 01 00 00 00 01 1E 03 00 00 00 34 12 00 00");
}

TEST_F(Task, InvalidSessionIsNotOpenedAndItsMasterGetsNoAnswer) {
  rec.SetSession(0, 3, {150, 0, 100, 0, 0, 0}, {});
  rec.SetSession(1, 4, {}, {});
  sdnp_init();
  EXPECT_EQ(pSession[0], nullptr);
  ASSERT_NE(pSession[1], nullptr);
  Connect(3);
  EXPECT_TRUE(Exchange(kLinkStatus).empty());
  sdnp_link_release_all(0);
  Connect(4);
  EXPECT_EQ(Unframe(Exchange(LinkFrame(0xC9, 10, 4, {}))).ctrl, 0x0B);
}

TEST_F(Task, ReconfigurationReopensSessionsAndChangesOnlyTheLinkSettingsOfTheRecord) {
  rec.SetSession(0, 3, {}, {});
  sdnp_init();
  ASSERT_EQ(IsOpenChannel, 1);
  DnpLinkConfig l;
  l.txFrameSize = 100;
  dnpchnl_modifyLink(pSclChannel0, &l, kDnpLinkModTxFrameSize);  // a stack setting of its own

  rec.C().confirmMode = 2;
  rec.C().maxRetries = 1;
  LeSet32(rec.C().confirmTimeout, 500);
  LeSet16(rec.C().channelResponseTimeout, 7000);
  rec.SetSession(0, kSdnpUnused, {}, {});
  rec.SetSession(3, 5, {}, {});
  DNPCfg_Replace_flag = 1;
  sdnp_poll();
  DnpChnlConfig c;
  DnpTprtConfig t;
  DnpPhysConfig p;
  ASSERT_TRUE(dnpchnl_getChannelConfig(pSclChannel0, &c, &t, &l, &p));
  EXPECT_EQ(l.confirmMode, 2);
  EXPECT_EQ(l.maxRetries, 1);
  EXPECT_EQ(l.confirmTimeout, 500u);
  EXPECT_EQ(l.txFrameSize, 100);
  EXPECT_EQ(c.responseTimeout, 7000u);
  EXPECT_EQ(pSession[0], nullptr);
  ASSERT_NE(pSession[3], nullptr);
  EXPECT_EQ(pSession[3]->cfg.destination, 5);
  EXPECT_EQ(pSession[3]->cfg.applConfirmTimeout, 7000u);
}

TEST_F(Task, ReconfigurationReleasesOnlyTheLinkRowsOfTheChannelsInterface) {
  rec.C().port = 2;
  rec.SetSession(0, 3, {}, {});
  sdnp_init();
  ASSERT_EQ(IsOpenChannel, 1);
  sdnp_link_note(0, 3, 10, 100);
  sdnp_link_note(1, 3, 10, 101);
  sdnp_link_note(1, 4, 10, 102);
  DNPCfg_Replace_flag = 1;
  sdnp_poll();
  int in_use[2] = {0, 0};
  for (int iface : {0, 1})
    for (int r = 0; r < kSdnpLinks; ++r) in_use[iface] += sdnp_link_row(iface, r).lab;
  EXPECT_EQ(in_use[0], 1);
  EXPECT_EQ(in_use[1], 0);
  sdnp_link_release_all(-1);  // the numbers above are no sockets of this test
}

// The task's pause ends when a frame arrives or a stack timer is due, however long it may last.
TEST_F(Task, PauseEndsWhenBytesArriveOrATimerIsDue) {
  rec.SetSession(0, 3, {}, {});
  sdnp_init();
  sdnp_poll();
  std::thread master([] {
    const Bytes f = kLinkStatus;
    write_to_sdnp(f.data(), int(f.size()));
  });
  sdnp_wait(3600000);
  master.join();
  sdnp_wait(3600000);  // the bytes are still unread: no pause
  sdnp_poll();
  EXPECT_EQ(sdnp_rx_unread(), 0);

  TmwTimer t;
  bool fired = false;
  tmwtimer_start(&t, 0, [](void* p) { *static_cast<bool*>(p) = true; }, &fired);
  sdnp_wait(3600000);
  sdnp_poll();
  EXPECT_TRUE(fired);

  // A change flag that the configuration service raises ends it too, also when the pass's clear
  // of the event took the flag's wake-up.
  std::thread service([] { sdnp_raise(PassWordReplaceFlag); });
  sdnp_wait(3600000);
  service.join();
  sdnp_rx_event_clear();
  sdnp_wait(3600000);
  sdnp_poll();
  EXPECT_EQ(PassWordReplaceFlag.load(), 0);
}

TEST(SdnpSessionConfig, SessionRecordFieldsGoToTheStacksSettings) {
  DnpRecords rec;
  LeSet16(rec.C().channelResponseTimeout, 4321);
  SdnpSensCfg& r = rec.S(1);
  LeSet16(r.master_station, 7);
  r.respondNeedTime = 1;
  r.unsolAllowed = 1;
  r.unsolMaxRetries = 4;
  r.deleteold = 9;
  LeSet32(r.clockValidPeriod, 600000);
  r.unsolClassMask = 5;
  r.unsolClass1MaxEvents = 11;
  r.unsolClass2MaxEvents = 12;
  r.unsolClass3MaxEvents = 13;
  LeSet16(r.unsolResponseDelay, 2500);
  r.obj20DefaultVariation = 6;
  r.obj01DefaultVariation = 2;
  r.obj32DefaultVariation = 7;
  LeSet16(r.binaryInputMaxEvents, 1500);
  LeSet32(r.binaryInputScanPeriod, 250);
  r.binaryInputEventMode = 3;
  LeSet16(r.analogInputMaxEvents, 900);
  LeSet32(r.analogInputScanPeriod, 1000);
  r.frozenCounterEventMode = 2;
  SdnpSesnConfig s;
  sdnpsesn_initConfig(&s);
  my_sdnpsesn_initConfig(&s, 10, &r);
  EXPECT_EQ(s.source, 10);
  EXPECT_EQ(s.destination, 7);
  EXPECT_TRUE(s.validateSourceAddress);
  EXPECT_EQ(s.applConfirmTimeout, 4321u);
  EXPECT_TRUE(s.respondNeedTime);
  EXPECT_EQ(s.clockValidPeriod, 600000u);
  EXPECT_TRUE(s.unsolAllowed);
  EXPECT_EQ(s.unsolClassMask, 5);
  EXPECT_EQ((std::array<int, 3>{s.unsolClass1MaxEvents, s.unsolClass2MaxEvents, s.unsolClass3MaxEvents}),
            (std::array<int, 3>{11, 12, 13}));
  EXPECT_EQ((std::array<u32, 3>{s.unsolClass1MaxDelay, s.unsolClass2MaxDelay, s.unsolClass3MaxDelay}),
            (std::array<u32, 3>{100, 100, 100}));
  EXPECT_EQ(s.unsolMaxRetries, 4);
  EXPECT_EQ(s.unsolRetryDelay, 2500u);
  EXPECT_EQ(s.obj20DefaultVariation, 6);
  EXPECT_EQ(s.obj01DefaultVariation, 2);
  EXPECT_EQ(s.obj32DefaultVariation, 7);
  EXPECT_EQ(s.obj30DefaultVariation, 0);
  EXPECT_EQ(s.binaryInputMaxEvents, 1500);
  EXPECT_EQ(s.binaryInputScanPeriod, 250u);
  EXPECT_EQ(s.binaryInputEventMode, 3);
  EXPECT_EQ(s.analogInputMaxEvents, 900);
  EXPECT_EQ(s.analogInputScanPeriod, 1000u);
  EXPECT_EQ(s.frozenCounterEventMode, 2);
  EXPECT_TRUE(s.deleteOldestEvent);
  const u8 groups[kDnpMaxStaticGroups] = {1, 10, 20, 21, 30, 40, 110};
  EXPECT_TRUE(std::equal(std::begin(groups), std::end(groups), s.staticGroups));

  DnpLinkConfig l;
  l.txFrameSize = 77;
  rec.C().confirmMode = 1;
  rec.C().maxRetries = 6;
  LeSet32(rec.C().confirmTimeout, 1234);
  my_dnplink_initConfig(&l, &rec.C());
  EXPECT_EQ(l.confirmMode, 1);
  EXPECT_EQ(l.maxRetries, 6);
  EXPECT_EQ(l.confirmTimeout, 1234u);
  EXPECT_EQ(l.txFrameSize, 77);
}

}  // namespace
