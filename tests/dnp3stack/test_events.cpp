// Events: change scans fill the buffers, reads report them by class and group, and only the
// master's confirm deletes them. Event time is the fake clock: 2024-03-05 10:00:00.000, which is
// 00 45 0E 0E 8E 01 on the wire.
#include <gtest/gtest.h>

#include "stack_fake.h"

namespace {

constexpr const char* kT0 = "00 45 0E 0E 8E 01";

SdnpSesnConfig Scanning(u32 period = 100) {
  SdnpSesnConfig c = Outstation::Config();
  c.binaryInputScanPeriod = c.binaryCounterScanPeriod = c.frozenCounterScanPeriod = c.analogInputScanPeriod = period;
  return c;
}

std::string Ask(Outstation& o, const std::string& apdu) {
  o.Request(Hex(apdu));
  const std::vector<Bytes> r = o.Responses();
  return r.size() == 1 ? ToHex(r[0]) : "responses: " + std::to_string(r.size());
}

std::string Want(const std::string& text) { return ToHex(Hex(text)); }

// Points of class `cls` that report a change at the next scan.
void Change(std::vector<FakePoint>& points, u8 flags = 0x81) {
  for (FakePoint& p : points) {
    p.flags = flags;
    p.changed = true;
  }
}

TEST(DnpEvents, EventStaysUntilTheResponseCarryingItIsConfirmed) {
  Outstation o(Scanning());
  o.db.bi.resize(1);
  o.db.bi[0].cls = kDnpClass1;
  Change(o.db.bi);
  o.Advance(99);
  EXPECT_EQ(Ask(o, "C0 01 3C 01 06"), Want("C0 81 80 00 01 01 00 00 00 01"));  // not scanned yet
  o.Advance(1);
  EXPECT_EQ(Ask(o, "C0 01 3C 01 06"), Want("C0 81 82 00 01 01 00 00 00 01"));  // IIN1.1
  // g51v2 (time not set by the master), then g2v3 with its time relative to it.
  const std::string report = std::string("81 80 00 33 02 07 01 ") + kT0 + " 02 03 28 01 00 00 00 81 00 00";
  EXPECT_EQ(Ask(o, "C1 01 3C 02 06"), Want("E1 " + report));
  EXPECT_EQ(Ask(o, "C2 01 3C 02 06"), Want("E2 " + report));  // no confirm: reported again
  o.Advance(5000);  // the confirm time ran out
  EXPECT_EQ(Ask(o, "C3 01 3C 02 06"), Want("E3 " + report));
  o.Request(Hex("C3 00"));
  EXPECT_EQ(Ask(o, "C4 01 3C 02 06 3C 01 06"), Want("C4 81 80 00 01 01 00 00 00 01"));
}

TEST(DnpEvents, ClassPollReportsEveryKindInItsGroupAndVariation) {
  Outstation o(Scanning());
  o.db.cntr.resize(1);
  o.db.cntr[0].count = 5;
  o.db.cntr[0].cls = kDnpClass2;
  o.db.frz.resize(1);
  o.db.frz[0].count = 7;
  o.db.frz[0].cls = kDnpClass2;
  o.db.ai.resize(1);
  o.db.ai[0].analog.value.lval = -5;
  o.db.ai[0].cls = kDnpClass3;
  Change(o.db.cntr, 0x01);
  Change(o.db.frz, 0x01);
  Change(o.db.ai, 0x01);
  o.Advance(100);
  EXPECT_EQ(Ask(o, "C0 01 3C 02 06 3C 03 06 3C 04 06"),
            Want("E0 81 80 00 "
                 "16 01 28 01 00 00 00 01 05 00 00 00 "    // g22v1 counter
                 "17 01 28 01 00 00 00 01 07 00 00 00 "    // g23v1 frozen counter
                 "20 01 28 01 00 00 00 01 FB FF FF FF"));  // g32v1 analog input
}

TEST(DnpEvents, ReadByGroupInEachVariation) {
  struct Case {
    const char* request;
    const char* objects;  // empty when the variation is unknown
  } cases[] = {
      {"02 01 06", "02 01 28 01 00 00 00 81"},
      {"02 02 06", "02 02 28 01 00 00 00 81 00 45 0E 0E 8E 01"},
      {"16 02 06", "16 02 28 01 00 00 00 01 05 00"},
      {"16 05 06", "16 05 28 01 00 00 00 01 05 00 01 00 00 45 0E 0E 8E 01"},
      {"17 06 06", "17 06 28 01 00 00 00 01 07 00 00 00 00 00 00 00"},  // time of freeze: none yet
      {"20 02 06", "20 02 28 01 00 00 00 01 FB FF"},
      {"20 03 06", "20 03 28 01 00 00 00 01 FB FF FF FF 00 45 0E 0E 8E 01"},
      {"20 04 06", "20 04 28 01 00 00 00 01 FB FF 00 45 0E 0E 8E 01"},
      {"20 07 06", "20 07 28 01 00 00 00 01 00 00 A0 C0 00 45 0E 0E 8E 01"},
      {"20 06 06", ""},
  };
  for (const Case& c : cases) {
    Outstation o(Scanning());
    o.db.bi.resize(1);
    o.db.cntr.resize(1);
    o.db.cntr[0].count = 0x10005;
    o.db.frz.resize(1);
    o.db.frz[0].count = 7;
    o.db.frz[0].frozen_at.year = 1970;
    o.db.ai.resize(1);
    o.db.ai[0].analog.value.lval = -5;
    for (auto* v : {&o.db.bi, &o.db.cntr, &o.db.frz, &o.db.ai}) {
      (*v)[0].cls = kDnpClass1;
      Change(*v, v == &o.db.bi ? 0x81 : 0x01);
    }
    o.Advance(100);
    const std::string got = Ask(o, std::string("C0 01 ") + c.request);
    if (*c.objects)
      EXPECT_EQ(got, Want(std::string("E0 81 82 00 ") + c.objects)) << c.request;
    else
      EXPECT_EQ(got, Want("C0 81 82 02")) << c.request;
  }
}

TEST(DnpEvents, CountQualifierLimitsTheEventsOfAResponse) {
  Outstation o(Scanning());
  o.db.bi.resize(3);
  for (FakePoint& p : o.db.bi) p.cls = kDnpClass1;
  Change(o.db.bi);
  o.Advance(100);
  EXPECT_EQ(Ask(o, "C0 01 02 01 07 02"), Want("E0 81 82 00 02 01 28 02 00 00 00 81 01 00 81"));
  o.Request(Hex("C0 00"));
  EXPECT_EQ(Ask(o, "C1 01 3C 02 08 05 00"),
            Want(std::string("E1 81 80 00 33 02 07 01 ") + kT0 + " 02 03 28 01 00 02 00 81 00 00"));
}

TEST(DnpEvents, FullBufferSetsOverflowAndDropsTheNewOrTheOldest) {
  for (bool delete_oldest : {false, true}) {
    SdnpSesnConfig cfg = Scanning();
    cfg.binaryInputMaxEvents = 2;
    cfg.deleteOldestEvent = delete_oldest;
    Outstation o(cfg);
    o.db.bi.resize(3);
    for (FakePoint& p : o.db.bi) p.cls = kDnpClass1;
    Change(o.db.bi);
    o.Advance(100);
    EXPECT_EQ(Ask(o, "C0 01 02 01 06"),
              Want(delete_oldest ? "E0 81 80 08 02 01 28 02 00 01 00 81 02 00 81"
                                 : "E0 81 80 08 02 01 28 02 00 00 00 81 01 00 81"));
    o.Request(Hex("C0 00"));
    EXPECT_EQ(Ask(o, "C1 01 3C 02 06"), Want("C1 81 80 00"));  // reported and room again
  }
  // A kind without a buffer keeps no events and reports no overflow.
  SdnpSesnConfig cfg = Scanning();
  cfg.binaryInputMaxEvents = 0;
  Outstation o(cfg);
  o.db.bi.resize(1);
  o.db.bi[0].cls = kDnpClass1;
  Change(o.db.bi);
  o.Advance(100);
  EXPECT_EQ(Ask(o, "C0 01 3C 02 06"), Want("C0 81 80 00"));
}

TEST(DnpEvents, EventModesKeepEveryChangeTheLatestOrTheCurrentValue) {
  struct Case {
    const char* name;
    u8 mode;
    const char* objects;
  } cases[] = {
      {"every change", kEventModeSoe, "02 01 28 04 00 00 00 81 01 00 81 00 00 01 01 00 01"},
      {"most recent", kEventModeRecent, "02 01 28 02 00 00 00 01 01 00 01"},
      {"current value", kEventModeCurrent, "02 01 28 02 00 00 00 81 01 00 81"},
      // Point 0 most recent, point 1 every change: point 0's newer event goes behind point 1's.
      {"per point", kEventModePerPoint, "02 01 28 03 00 01 00 81 00 00 01 01 00 01"},
  };
  for (const Case& c : cases) {
    SdnpSesnConfig cfg = Scanning();
    cfg.binaryInputEventMode = c.mode;
    Outstation o(cfg);
    o.db.bi.resize(2);
    for (FakePoint& p : o.db.bi) p.cls = kDnpClass1;
    o.db.bi[0].mode = kEventModeRecent;
    Change(o.db.bi, 0x81);
    o.Advance(100);
    Change(o.db.bi, 0x01);
    o.Advance(100);
    for (FakePoint& p : o.db.bi) p.flags = 0x81;  // no change, but the value now
    EXPECT_EQ(Ask(o, "C0 01 02 01 06"), Want(std::string("E0 81 80 00 ") + c.objects)) << c.name;
  }
}

TEST(DnpEvents, RelativeTimesShareACommonTimeWithinOneMinute) {
  Outstation o(Scanning());
  o.db.bi.resize(1);
  o.db.bi[0].cls = kDnpClass1;
  EXPECT_EQ(Ask(o, "C0 02 32 01 07 01 00 00 00 00 00 00"), Want("C0 81 80 00"));  // time now valid
  for (u32 at : {0u, 1000u, 70000u}) {  // ms after 10:00:00
    fake::clock.minutes = u8(at / 60000);
    fake::clock.mSecsAndSecs = u16(at % 60000);
    Change(o.db.bi, at == 1000 ? 0x01 : 0x81);
    o.Advance(100);
  }
  EXPECT_EQ(Ask(o, "C1 01 02 03 06"),
            Want(std::string("E1 81 80 00 33 01 07 01 ") + kT0 +
                 " 02 03 28 02 00 00 00 81 00 00 00 00 01 E8 03"  // 0 and 1000 ms after the first
                 " 33 01 07 01 70 56 0F 0E 8E 01 02 03 28 01 00 00 00 81 00 00"));
}

// A common time and its event take 20 bytes: with one byte less left, they go in the next
// fragment instead of running past the fragment's end.
TEST(DnpEvents, CommonTimeBlockThatDoesNotFitGoesInTheNextFragment) {
  Outstation o(Scanning());
  o.chnl->tprt.txFragmentSize = 4 + 20 + 19;
  o.db.bi.resize(1);
  o.db.bi[0].cls = kDnpClass1;
  for (u32 at : {0u, 70000u}) {
    fake::clock.minutes = u8(at / 60000);
    fake::clock.mSecsAndSecs = u16(at % 60000);
    Change(o.db.bi);
    o.Advance(100);
  }
  o.Request(Hex("C1 01 02 03 06"));
  std::vector<Bytes> r = o.Responses();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(ToHex(r[0]), Want(std::string("A1 81 82 00 33 02 07 01 ") + kT0 + " 02 03 28 01 00 00 00 81 00 00"));
  o.Request(Hex("C1 00"));
  r = o.Responses();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(ToHex(r[0]), Want("62 81 80 00 33 02 07 01 70 56 0F 0E 8E 01 02 03 28 01 00 00 00 81 00 00"));
}

TEST(DnpEvents, NoEventsWithoutClassOrScan) {
  Outstation scanned(Scanning());
  scanned.db.bi.resize(1);  // class 0: changes are scanned but make no event
  Change(scanned.db.bi);
  scanned.Advance(100);
  EXPECT_FALSE(scanned.db.bi[0].changed);
  EXPECT_EQ(Ask(scanned, "C0 01 3C 02 06"), Want("C0 81 80 00"));
}

TEST(DnpEvents, UnscannedKindsNeverAskTheDatabase) {
  Outstation o(Scanning(0));
  o.db.bi.resize(1);
  o.db.bi[0].cls = kDnpClass1;
  Change(o.db.bi);
  o.Advance(100000);
  EXPECT_TRUE(o.db.bi[0].changed);
}

}  // namespace
