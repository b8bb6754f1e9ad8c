// The application layer through the whole stack: requests from master 3 to outstation 10 as
// link frames, responses taken off the wire and compared byte for byte with hand-written ones.
#include <gtest/gtest.h>

#include <functional>

#include "stack_fake.h"

namespace {

DnpAnalogValue Long(i32 v) {
  DnpAnalogValue a;
  a.type = kDnpAnlgLong;
  a.value.lval = v;
  return a;
}
DnpAnalogValue Short(i16 v) {
  DnpAnalogValue a;
  a.type = kDnpAnlgShort;
  a.value.sval = v;
  return a;
}
DnpAnalogValue Float(float v) {
  DnpAnalogValue a;
  a.type = kDnpAnlgSFloat;
  a.value.fval = v;
  return a;
}

// One response to one request.
std::string Ask(Outstation& o, const std::string& apdu) {
  o.Request(Hex(apdu));
  const std::vector<Bytes> r = o.Responses();
  return r.size() == 1 ? ToHex(r[0]) : "responses: " + std::to_string(r.size());
}

// One point of every kind; binary input 0 set.
void SeedOneOfEach(FakeDb& db) {
  db.bi.resize(2);
  db.bi[0].flags = 0x81;
  db.bo.resize(1);
  db.cntr.resize(1);
  db.cntr[0].count = 0x01020304;
  db.frz.resize(1);
  db.frz[0].count = 7;
  db.ai.resize(1);
  db.ai[0].analog = Long(-2);
  db.ao.resize(1);
  db.ao[0].analog = Short(5);
}

TEST(DnpAppl, IntegrityPollInTheConfiguredGroupOrderWithDefaultVariations) {
  {
    Outstation o;
    SeedOneOfEach(o.db);
    // The class 0 poll exactly as a master sends it (master 3, outstation 10, FC 1, g60v1 06).
    o.Feed(Hex("05 64 0B C4 0A 00 03 00 49 CA C0 C0 01 3C 01 06 FF 50"));
    const std::vector<Bytes> r = o.Responses();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(ToHex(r[0]),
              "C0 81 80 00 "                    // FIR FIN seq 0, response, IIN1.7 (restart)
              "01 01 00 00 01 01 "              // g1v1 0..1 packed: point 0 on
              "0A 02 00 00 00 01 "              // g10v2 0..0, flags
              "14 05 00 00 00 04 03 02 01 "     // g20v5 0..0, 32-bit without flag
              "15 09 00 00 00 07 00 00 00 "     // g21v9 0..0
              "1E 03 00 00 00 FE FF FF FF "     // g30v3 0..0, -2
              "28 02 00 00 00 01 05 00");       // g40v2 0..0, flags, 5
  }
  // The session's group list and default variations decide over the points'.
  SdnpSesnConfig cfg = Outstation::Config();
  cfg.staticGroups[0] = 30;
  cfg.staticGroups[1] = 1;
  cfg.staticGroups[2] = 0;
  cfg.obj01DefaultVariation = 2;
  cfg.obj30DefaultVariation = 5;
  Outstation p(cfg);
  SeedOneOfEach(p.db);
  EXPECT_EQ(Ask(p, "C3 01 3C 01 06"),
            "C3 81 80 00 1E 05 00 00 00 01 00 00 00 C0 01 02 00 00 01 81 01");
}

TEST(DnpAppl, StaticReadsByRangeIndexAndVariation) {
  struct Case {
    const char* name;
    std::function<void(FakeDb&)> seed;
    const char* request;   // objects after C0 01
    const char* response;  // IIN2 and objects after C0 81 80
  } cases[] = {
      {"range past the points", [](FakeDb& db) { db.bi.resize(2); db.bi[0].flags = 0x81; },
       "01 02 00 00 02", "04 01 02 00 00 01 81 01"},
      {"16-bit range answered with 8-bit when it fits", [](FakeDb& db) { db.bi.resize(1); },
       "01 00 01 00 00 00 00", "00 01 01 00 00 00 00"},
      {"index list, one index missing", [](FakeDb& db) { db.ai.resize(2); db.ai[1].analog = Long(300); },
       "1E 01 17 02 01 05", "04 1E 01 17 01 01 01 2C 01 00 00"},
      {"index list of packed bits goes with flags", [](FakeDb& db) { db.bi.resize(3); db.bi[2].flags = 0x81; },
       "01 01 28 01 00 02 00", "00 01 02 28 01 00 02 00 81"},
      {"16-bit analog over range", [](FakeDb& db) { db.ai.resize(1); db.ai[0].analog = Long(40000); },
       "1E 02 06", "00 1E 02 00 00 00 21 FF 7F"},
      {"float of a short", [](FakeDb& db) { db.ai.resize(1); db.ai[0].analog = Short(-3); },
       "1E 05 06", "00 1E 05 00 00 00 01 00 00 40 C0"},
      {"32-bit of a float, rounded", [](FakeDb& db) { db.ai.resize(1); db.ai[0].analog = Float(2.5f); },
       "1E 01 06", "00 1E 01 00 00 00 01 03 00 00 00"},
      {"counter in 16 bits keeps the low bits", [](FakeDb& db) { db.cntr.resize(1); db.cntr[0].count = 0x12345; },
       "14 02 06", "00 14 02 00 00 00 01 45 23"},
      {"frozen counter with its time of freeze",
       [](FakeDb& db) {
         db.frz.resize(1);
         db.frz[0].count = 9;
         db.frz[0].frozen_at.year = 2024;
         db.frz[0].frozen_at.month = 3;
         db.frz[0].frozen_at.dayOfMonth = 5;
         db.frz[0].frozen_at.hour = 10;
       },
       "15 05 06", "00 15 05 00 00 00 01 09 00 00 00 00 45 0E 0E 8E 01"},
      {"analog output status as float", [](FakeDb& db) { db.ao.resize(1); db.ao[0].analog = Float(1.5f); },
       "28 03 06", "00 28 03 00 00 00 01 00 00 C0 3F"},
      {"variation that does not exist", [](FakeDb& db) { db.ai.resize(1); }, "1E 09 06", "02"},
      {"unknown group, the next header still answered", [](FakeDb& db) { db.bo.resize(1); },
       "63 01 06 0A 02 06", "02 0A 02 00 00 00 01"},
      {"count qualifier on static data", [](FakeDb& db) { db.bi.resize(1); }, "01 02 07 01", "04"},
      {"no points: nothing", [](FakeDb&) {}, "01 00 06 1E 00 06", "00"},
      {"deadbands: none", [](FakeDb&) {}, "22 00 06", "00"},
      {"indications as points", [](FakeDb&) {}, "50 01 00 00 0F", "00 50 01 00 00 0F 80 00"},
      {"indications in a variation that does not exist", [](FakeDb&) {}, "50 02 00 00 0F", "02"},
      {"indications with a count qualifier", [](FakeDb&) {}, "50 01 07 01", "04"},
      {"deadbands in a variation that does not exist", [](FakeDb&) {}, "22 04 06", "02"},
      {"output events: none", [](FakeDb&) {}, "0B 00 06 2A 00 06", "00"},
  };
  for (const Case& c : cases) {
    Outstation o;
    c.seed(o.db);
    EXPECT_EQ(Ask(o, std::string("C0 01 ") + c.request), ToHex(Hex(std::string("C0 81 80 ") + c.response))) << c.name;
  }

  Outstation wide;
  wide.db.bi.resize(300);
  wide.db.bi[299].flags = 0x81;
  const std::string r = Ask(wide, "C0 01 01 01 06");
  EXPECT_EQ(r.substr(0, 3 * 11 - 1), "C0 81 80 00 01 01 01 00 00 2B 01");  // g1v1 0..299, 16-bit range
  EXPECT_EQ(r.substr(r.size() - 2), "08");  // point 299 is bit 3 of the last byte
}

TEST(DnpAppl, LargeReadGoesInFragmentsEachConfirmed) {
  Outstation o;
  o.db.ai.resize(450);
  for (int i = 0; i < 450; ++i) o.db.ai[i].analog = Long(i);
  o.Request(Hex("C5 01 1E 01 06"));  // 450 x 5 bytes: more than one fragment
  std::vector<Bytes> r = o.Responses();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][0], 0xA5);  // FIR, CON, seq 5; no FIN
  EXPECT_EQ(ToHex(Bytes(r[0].begin() + 4, r[0].begin() + 9)), "1E 01 01 00 00");
  const u16 stop1 = u16(r[0][9] | r[0][10] << 8);
  EXPECT_EQ(r[0].size(), 11 + 5u * (stop1 + 1));
  EXPECT_LE(r[0].size(), 2048u);

  o.Advance(4999);  // no more without the confirm
  EXPECT_TRUE(o.Responses().empty());
  o.Request(Hex("C5 00"));  // confirm of seq 5
  r = o.Responses();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0][0], 0x46);  // FIN, seq 6, no CON (no events)
  EXPECT_EQ(ToHex(Bytes(r[0].begin() + 4, r[0].begin() + 7)), "1E 01 01");
  EXPECT_EQ(u16(r[0][7] | r[0][8] << 8), stop1 + 1);
  EXPECT_EQ(u16(r[0][9] | r[0][10] << 8), 449);
  EXPECT_EQ(r[0][11 + 1], u8(stop1 + 1));  // value of the first point of this fragment

  // A confirm that does not match, or a new request, ends a response in progress.
  o.Request(Hex("C7 01 1E 01 06"));
  o.Responses();
  o.Request(Hex("C2 00"));
  EXPECT_TRUE(o.Responses().empty());
  o.Request(Hex("C8 01 3C 02 06"));
  EXPECT_EQ(o.Responses().size(), 1u);
  o.Request(Hex("C7 00"));
  EXPECT_TRUE(o.Responses().empty());
}

TEST(DnpAppl, FunctionsAndRequestsTheOutstationRefuses) {
  Outstation o;
  EXPECT_EQ(Ask(o, "C1 0F"), "C1 81 80 01");             // unknown function
  EXPECT_EQ(Ask(o, "C2 0D"), "C2 81 80 01");             // cold restart: the controller does not restart
  EXPECT_EQ(Ask(o, "C3 02 0C 01 17 01 00"), "C3 81 80 02");  // write of an object it does not know
  EXPECT_EQ(Ask(o, "C4 01 3C 02 06 01"), "C4 81 80 04");  // header cut short
  o.db.bi.resize(1);
  o.db.bo.resize(1);
  EXPECT_EQ(Ask(o, "C5 16 3C 02 06 01 00 06"), "C5 81 80 04");  // class assignment the database refuses
  EXPECT_EQ(Ask(o, "C6 16 01 00 06"), "C6 81 80 04");             // no class named first
  EXPECT_EQ(Ask(o, "C7 02 0A 01 00 00 00 01"), "C7 81 80 04");    // output status is not written
  EXPECT_EQ(Ask(o, "C8 02 22 01 17 01 00 05 00"), "C8 81 80 04");  // no deadband points
  o.Request(Hex("80 01 3C 01 06"));                       // FIR without FIN: not a whole request
  o.Request(Hex("D0 01 3C 01 06"));                       // UNS on a read
  EXPECT_TRUE(o.Responses().empty());
}

TEST(DnpAppl, TimeSetClearsNeedTimeUntilTheValidPeriodEnds) {
  SdnpSesnConfig cfg = Outstation::Config();
  cfg.respondNeedTime = true;
  cfg.clockValidPeriod = 60000;
  Outstation o(cfg);
  EXPECT_EQ(Ask(o, "C0 01 3C 01 06"), "C0 81 90 00");  // restart and need time
  // Write g50v1 2031-05-07 10:20:30.750.
  EXPECT_EQ(Ask(o, "C1 02 32 01 07 01 9E 40 90 BD C2 01"), "C1 81 80 00");
  ASSERT_EQ(o.db.set_time.size(), 1u);
  const DnpTime& t = o.db.set_time[0];
  EXPECT_EQ(t.year, 2031);
  EXPECT_EQ(t.month, 5);
  EXPECT_EQ(t.dayOfMonth, 7);
  EXPECT_EQ(t.dayOfWeek, 3);  // Wednesday
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minutes, 20);
  EXPECT_EQ(t.mSecsAndSecs, 30750);
  o.Advance(59999);
  EXPECT_EQ(Ask(o, "C2 01 3C 01 06"), "C2 81 80 00");
  o.Advance(1);
  EXPECT_EQ(Ask(o, "C3 01 3C 01 06"), "C3 81 90 00");

  // Recorded time: the master's time at the record request plus the time passed since.
  EXPECT_EQ(Ask(o, "C4 02 32 03 07 01 00 00 00 00 00 00"), "C4 81 90 04");  // nothing recorded yet
  EXPECT_EQ(Ask(o, "C5 18"), "C5 81 90 00");
  o.Advance(250);
  EXPECT_EQ(Ask(o, "C6 02 32 03 07 01 00 00 00 00 00 00"), "C6 81 80 00");
  ASSERT_EQ(o.db.set_time.size(), 2u);
  EXPECT_EQ(o.db.set_time[1].year, 1970);
  EXPECT_EQ(o.db.set_time[1].mSecsAndSecs, 250);
  EXPECT_EQ(Ask(o, "C7 02 32 01 08 01 00 00 00 00 00 00 00"), "C7 81 80 00");  // 16-bit count of 1 is fine
  EXPECT_EQ(Ask(o, "C8 02 32 01 07 02 00 00 00 00 00 00 00 00 00 00 00 00"), "C8 81 80 04");  // two times
}

TEST(DnpAppl, DelayMeasureRestartIndicationAndRepeatedRequests) {
  Outstation o;
  EXPECT_EQ(Ask(o, "C0 17"), "C0 81 80 00 34 02 07 01 00 00");
  EXPECT_EQ(Ask(o, "C1 02 50 01 00 07 07 01"), "C1 81 80 04");  // IIN1.7 cannot be set
  EXPECT_EQ(Ask(o, "C2 02 50 01 00 04 04 00"), "C2 81 80 04");  // nor IIN1.4 cleared
  EXPECT_EQ(Ask(o, "C3 02 50 01 00 07 07 00"), "C3 81 00 00");
  // The same write again with the same sequence: answered again, carried out once.
  EXPECT_EQ(Ask(o, "C4 02 32 01 07 01 00 00 00 00 00 00"), "C4 81 00 00");
  EXPECT_EQ(Ask(o, "C4 02 32 01 07 01 00 00 00 00 00 00"), "C4 81 00 00");
  EXPECT_EQ(o.db.set_time.size(), 1u);
  EXPECT_EQ(Ask(o, "C5 02 32 01 07 01 00 00 00 00 00 00"), "C5 81 00 00");  // a new sequence is new
  EXPECT_EQ(o.db.set_time.size(), 2u);
  // Every request's function goes to the database.
  EXPECT_EQ(o.db.fcs, (std::vector<u8>{0x17, 2, 2, 2, 2, 2}));
}

TEST(DnpAppl, BroadcastIsCarriedOutSilentlyAndReportedOnce) {
  Outstation o;
  o.Request(Hex("C0 02 50 01 00 07 07 00"), 0xFFFF);  // clear IIN1.7 to all stations
  EXPECT_TRUE(o.Responses().empty());
  EXPECT_EQ(Ask(o, "C1 01 3C 01 06"), "C1 81 01 00");  // IIN1.0
  EXPECT_EQ(Ask(o, "C2 01 3C 01 06"), "C2 81 00 00");
  o.Request(Hex("C3 01 3C 01 06"), 0xFFFE);  // a read to all stations: nothing to do
  EXPECT_EQ(Ask(o, "C4 01 3C 01 06"), "C4 81 00 00");
  // 0xFFFD: the response that reports it asks for a confirm and reports it until then.
  o.Request(Hex("C5 17"), 0xFFFD);
  EXPECT_EQ(Ask(o, "C6 01 3C 01 06"), "E6 81 01 00");
  EXPECT_EQ(Ask(o, "C7 01 3C 01 06"), "E7 81 01 00");  // the confirm did not come
  o.Request(Hex("C7 00"));
  EXPECT_EQ(Ask(o, "C8 01 3C 01 06"), "C8 81 00 00");
}

}  // namespace
