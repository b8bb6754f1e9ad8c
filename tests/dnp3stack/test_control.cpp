// Controls, freezes and octet strings through the whole stack: select before operate with its
// matching rules, direct operate with and without acknowledgement, pattern and analog output
// blocks echoed with their status, counter freezes and their events, string reads, writes and
// events. Requests and responses are written out by hand.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "stack_fake.h"

namespace {

// Sends one request and takes what came back. A reply count other than one yields text such as
// "responses: 0", which no expected hex can equal, so the failed comparison also shows the count.
std::string Ask(Outstation& o, const std::string& apdu) {
  o.Request(Hex(apdu));
  const std::vector<Bytes> r = o.Responses();
  return r.size() == 1 ? ToHex(r[0]) : "responses: " + std::to_string(r.size());
}

// Goes through Hex and back so that spacing in the handwritten text cannot make a comparison fail.
std::string Want(const std::string& text) { return ToHex(Hex(text)); }

// Binary output 0, pulse on (close), count 1, on-time 1000 ms, status `st`.
std::string Crob(u8 index, const char* st = "00") {
  // The text is 16 bytes, 47 characters and the terminator. The status is the last two characters,
  // which later tests rely on when they swap it; E8 03 00 00 is 1000, low byte first.
  char b[64];
  std::snprintf(b, sizeof b, "0C 01 17 01 %02X 41 01 E8 03 00 00 00 00 00 00 %s", index, st);
  return b;
}

// Two binary and two analog outputs.
void Outputs(Outstation& o) {
  // Indexes 0 and 1 exist. Tests that need a missing point use a higher one, such as 5.
  o.db.bo.resize(2);
  o.db.ao.resize(2);
}

TEST(DnpControl, DirectOperateCarriesOutAndEchoesTheStatus) {
  Outstation o;
  Outputs(o);
  EXPECT_EQ(Ask(o, "C0 05 " + Crob(0)), Want("C0 81 80 00 " + Crob(0)));
  ASSERT_EQ(o.db.controls.size(), 1u);
  const FakeControl& c = o.db.controls[0];
  EXPECT_TRUE(c.operate);
  EXPECT_EQ(c.point, 0);
  EXPECT_EQ(c.code, 0x41);
  EXPECT_EQ(c.count, 1);
  EXPECT_EQ(c.on, 1000u);
  EXPECT_EQ(c.off, 0u);

  // The request carries status 00, so the 07 in the echo can only come from the point's answer.
  o.db.bo[1].status = kDnpCtlLocal;
  EXPECT_EQ(Ask(o, "C1 05 " + Crob(1)), Want("C1 81 80 00 " + Crob(1, "07")));
  // Without acknowledgement: carried out, nothing sent.
  o.Request(Hex("C2 06 " + Crob(0)));
  EXPECT_TRUE(o.Frames().empty());
  // The control refused on point 1 was recorded too, so the unacknowledged one is the third, at
  // index 2.
  EXPECT_EQ(o.db.controls.size(), 3u);
  EXPECT_TRUE(o.db.controls[2].operate);
}

// The select has sequence number 1, so only an operate with number 2, the same objects and at most
// 5000 ms of delay is carried out. Each case starts with a fresh outstation, so no earlier select
// can help it.
TEST(DnpControl, OperateNeedsTheMatchingSelectJustBefore) {
  struct Case {
    const char* name;
    std::function<void(Outstation&)> between;  // after the select, before the operate
    std::string operate;
    const char* status;
  } cases[] = {
      {"next sequence number, same objects", [](Outstation&) {}, "C2 04 " + Crob(0), "00"},
      {"sequence number skipped", [](Outstation&) {}, "C3 04 " + Crob(0), "02"},
      {"other objects", [](Outstation&) {}, "C2 04 " + Crob(1), "02"},
      {"a read in between", [](Outstation& o) { o.Request(Hex("C2 01 3C 01 06")); }, "C2 04 " + Crob(0), "02"},
      {"select time ran out", [](Outstation& o) { o.Advance(5001); }, "C2 04 " + Crob(0), "01"},
      {"just in time", [](Outstation& o) { o.Advance(5000); }, "C2 04 " + Crob(0), "00"},
  };
  for (const Case& c : cases) {
    Outstation o;
    Outputs(o);
    EXPECT_EQ(Ask(o, "C1 03 " + Crob(0)), Want("C1 81 80 00 " + Crob(0))) << c.name;
    c.between(o);
    // Drops the answer to the read in between; otherwise Ask would count two responses.
    o.Responses();
    const std::string seq = c.operate.substr(0, 2);
    // "C2 04 " is six characters, so the objects start at 6. The expected echo is the same objects
    // with the last byte replaced by the case's status.
    const std::string objects = c.operate.substr(6);
    EXPECT_EQ(Ask(o, c.operate), Want(seq + " 81 80 00 " + objects.substr(0, objects.size() - 2) + c.status)) << c.name;
    const bool operated = std::string(c.status) == "00";
    // The select is recorded as the first call. A refused operate never reaches the database,
    // which leaves the count at 1.
    ASSERT_EQ(o.db.controls.size(), operated ? 2u : 1u) << c.name;
    EXPECT_FALSE(o.db.controls[0].operate) << c.name;
    if (operated) {
      EXPECT_TRUE(o.db.controls[1].operate) << c.name;
    }
  }

  // A select that a point refused arms nothing; a repeated operate is answered again, not run twice.
  Outstation o;
  Outputs(o);
  o.db.bo[0].status = kDnpCtlLocal;
  EXPECT_EQ(Ask(o, "C1 03 " + Crob(0)), Want("C1 81 80 00 " + Crob(0, "07")));
  // The point would accept now, so status 02 on the following operate shows that the refused
  // select is what stops it.
  o.db.bo[0].status = 0;
  EXPECT_EQ(Ask(o, "C2 04 " + Crob(0)), Want("C2 81 80 00 " + Crob(0, "02")));
  EXPECT_EQ(Ask(o, "C3 03 " + Crob(0)), Want("C3 81 80 00 " + Crob(0)));
  EXPECT_EQ(Ask(o, "C4 04 " + Crob(0)), Want("C4 81 80 00 " + Crob(0)));
  // The same sequence number and objects again: the answer repeats status 00, but the count below
  // stays at three.
  EXPECT_EQ(Ask(o, "C4 04 " + Crob(0)), Want("C4 81 80 00 " + Crob(0)));
  EXPECT_EQ(o.db.controls.size(), 3u);  // select, select, operate
  EXPECT_EQ(Ask(o, "C5 04 " + Crob(0)), Want("C5 81 80 00 " + Crob(0, "02")));  // used up
}

// Expected responses begin with the second indication byte: 02 for an unknown object, 04 for a
// parameter error.
TEST(DnpControl, RequestsInTheWrongFormChangeNothing) {
  struct Case {
    const char* name;
    std::string request;   // after C0
    std::string response;  // after C0 81 80
  } cases[] = {
      {"unknown object", "05 0C 09 17 01 00", "02"},
      {"block without an index", "05 0C 01 07 01 41 01 E8 03 00 00 00 00 00 00 00", "04"},
      {"pattern block without its mask", "05 0C 02 07 01 41 01 00 00 00 00 00 00 00 00 00", "04"},
      {"mask without its block", "05 0C 03 00 00 01 01", "04"},
      {"block cut short", "05 0C 01 17 01 00 41 01 E8 03", "04"},
      {"a good block before an unknown object", "05 " + Crob(0) + " 29 07 17 01 00", "02"},
      {"point that does not exist", "05 " + Crob(5), "04 " + Crob(5, "04")},
  };
  for (const Case& c : cases) {
    Outstation o;
    Outputs(o);
    EXPECT_EQ(Ask(o, "C0 " + c.request), Want("C0 81 80 " + c.response)) << c.name;
    // Even the good block ahead of the unknown object must not run, so a request has to be checked
    // as a whole before its first control is carried out.
    EXPECT_TRUE(o.db.controls.empty()) << c.name;
  }
}

TEST(DnpControl, ElevenControlsInOneRequestRunTenAndRefuseTheLast) {
  Outstation o;
  Outputs(o);
  // 0B is the count, 11. Each block appended below is 12 bytes: index, code, count, two four-byte
  // times and status.
  std::string objects = "0C 01 17 0B";
  for (int i = 0; i < 11; ++i) objects += " 00 41 01 00 00 00 00 00 00 00 00 00";
  std::string want = "0C 01 17 0B";
  for (int i = 0; i < 11; ++i) want += std::string(" 00 41 01 00 00 00 00 00 00 00 00 ") + (i < 10 ? "00" : "08");
  // The indication bytes stay clear; the refusal shows only as status 08 in the eleventh block.
  EXPECT_EQ(Ask(o, "C0 05 " + objects), Want("C0 81 80 00 " + want));
  EXPECT_EQ(o.db.controls.size(), 10u);
}

TEST(DnpControl, PatternBlockGoesWithItsMask) {
  Outstation o;
  Outputs(o);
  o.db.pattern_status = kDnpCtlLocal;
  // Ends before the status byte, so each request and expected echo adds its own.
  const std::string pcb = "0C 02 07 01 41 01 E8 03 00 00 00 00 00 00 ";
  // The mask covers points 0 to 9, ten bits in two bytes: 05 02 sets bits 0, 2 and 9. Only the
  // block's status changes in the echo.
  EXPECT_EQ(Ask(o, "C0 03 " + pcb + "00 0C 03 00 00 09 05 02"), Want("C0 81 80 00 " + pcb + "07 0C 03 00 00 09 05 02"));
  o.db.pattern_status = 0;
  EXPECT_EQ(Ask(o, "C1 05 " + pcb + "00 0C 03 00 00 09 05 02"), Want("C1 81 80 00 " + pcb + "00 0C 03 00 00 09 05 02"));
  // The refused select is recorded first, so the direct operate is at index 1.
  ASSERT_EQ(o.db.controls.size(), 2u);
  const FakeControl& c = o.db.controls[1];
  EXPECT_TRUE(c.operate);
  EXPECT_EQ(c.point, 0);
  EXPECT_EQ(c.last, 9);
  EXPECT_EQ(c.code, 0x41);
  EXPECT_EQ(c.on, 1000u);
  EXPECT_EQ(c.mask, Hex("05 02"));
}

TEST(DnpControl, AnalogOutputBlocksInEachVariation) {
  struct Case {
    const char* object;  // one block at index 1, status 00
    u8 type;
    // For the float case this holds 1234.7f widened to double. The received float is widened the
    // same way, so exact comparison works; a plain 1234.7 would differ.
    double value;
  } cases[] = {
      {"29 01 17 01 01 D2 04 00 00 00", kDnpAnlgLong, 1234},
      {"29 01 17 01 01 FB FF FF FF 00", kDnpAnlgLong, -5},
      {"29 02 17 01 01 2E FB 00", kDnpAnlgShort, -1234},
      {"29 03 17 01 01 66 56 9A 44 00", kDnpAnlgSFloat, 1234.7f},
      {"29 04 28 01 00 01 00 00 00 00 00 00 4A 93 40 00", kDnpAnlgDouble, 1234.5},
  };
  for (const Case& c : cases) {
    Outstation o;
    Outputs(o);
    o.db.ao[1].status = kDnpCtlOutOfRange;
    const std::string obj = c.object;
    EXPECT_EQ(Ask(o, "C0 05 " + obj), Want("C0 81 80 00 " + obj.substr(0, obj.size() - 2) + "0C")) << c.object;
    ASSERT_EQ(o.db.controls.size(), 1u) << c.object;
    const FakeControl& got = o.db.controls[0];
    EXPECT_TRUE(got.analog);
    EXPECT_EQ(got.point, 1);
    EXPECT_EQ(got.value.type, c.type) << c.object;
    const DnpAnalogValue& v = got.value;
    // The type says which union member was filled; reading another would give a meaningless
    // number.
    const double value = v.type == kDnpAnlgShort ? v.value.sval
                         : v.type == kDnpAnlgLong ? v.value.lval
                         : v.type == kDnpAnlgSFloat ? double(v.value.fval)
                                                    : v.value.dval;
    EXPECT_EQ(value, c.value) << c.object;
  }
}

TEST(DnpControl, BroadcastSelectIsIgnoredBroadcastDirectOperateRuns) {
  Outstation o;
  Outputs(o);
  o.Request(Hex("C0 03 " + Crob(0)), 0xFFFF);
  o.Request(Hex("C1 05 " + Crob(0)), 0xFFFF);
  EXPECT_TRUE(o.Frames().empty());
  // A select that got through would have been recorded first, with operate false.
  ASSERT_EQ(o.db.controls.size(), 1u);
  EXPECT_TRUE(o.db.controls[0].operate);
}

TEST(DnpFreeze, FreezesTheNamedCountersAndReportsTheirEvents) {
  struct Case {
    const char* request;  // after C0
    // Counter index and whether it is cleared after the freeze, in the order of the request:
    // indexes 02 00 give 2, then 0.
    std::vector<std::pair<u16, bool>> freezes;
    const char* response;  // after C0 81 80; none for the no-ack forms
  } cases[] = {
      {"07 14 00 06", {{0, false}, {1, false}, {2, false}}, "00"},
      {"09 14 00 00 01 01", {{1, true}}, "00"},
      {"07 14 00 07 02", {{0, false}, {1, false}}, "00"},
      {"09 14 00 17 02 02 00", {{2, true}, {0, true}}, "00"},
      {"08 14 00 06", {{0, false}, {1, false}, {2, false}}, nullptr},
      {"0A 14 00 00 00 00", {{0, true}}, nullptr},
      {"07 14 00 00 01 05", {{1, false}, {2, false}}, "04"},  // the counters that exist
      {"07 14 00 06 1E 00 06", {}, "02"},  // not a counter: nothing frozen
  };
  for (const Case& c : cases) {
    Outstation o;
    o.db.cntr.resize(3);
    o.db.frz.resize(3);
    for (u16 i = 0; i < 3; ++i) o.db.cntr[i].count = 100u + i;
    o.Request(Hex(std::string("C0 ") + c.request));
    const std::vector<Bytes> r = o.Responses();
    if (c.response) {
      ASSERT_EQ(r.size(), 1u) << c.request;
      EXPECT_EQ(ToHex(r[0]), Want(std::string("C0 81 80 ") + c.response)) << c.request;
    } else {
      EXPECT_TRUE(r.empty()) << c.request;
    }
    // Compares order as well as content. For the range 1 to 5, counters 1 and 2 are still frozen
    // although the response reports 04.
    EXPECT_EQ(o.db.freezes, c.freezes) << c.request;
  }

  // The frozen value is an event at once, without a scan period, with the frozen counter's time.
  Outstation o;
  o.db.cntr.resize(1);
  o.db.cntr[0].count = 1000;
  o.db.frz.resize(1);
  o.db.frz[0].cls = kDnpClass1;
  o.db.frz[0].frozen_at = fake::clock;
  // 82 instead of 80: the class 1 bit is already set in the response to the freeze itself.
  EXPECT_EQ(Ask(o, "C0 09 14 00 06"), Want("C0 81 82 00"));
  EXPECT_EQ(o.db.cntr[0].count, 0u);
  // E8 03 00 00 is 1000, the count before it was cleared. E1 asks for a confirm, and the request
  // below gives it, which removes the event.
  EXPECT_EQ(Ask(o, "C1 01 17 00 06"), Want("E1 81 80 00 17 01 28 01 00 00 00 01 E8 03 00 00"));
  o.Request(Hex("C1 00"));
  EXPECT_EQ(Ask(o, "C2 01 3C 02 06"), Want("C2 81 80 00"));  // exactly one
}

TEST(DnpString, ReadsWritesAndEvents) {
  SdnpSesnConfig cfg = Outstation::Config();
  // Strings need both a scan period and room for events before a change can be reported.
  cfg.stringScanPeriod = 100;
  cfg.stringMaxEvents = 5;
  Outstation o(cfg);
  o.db.str.resize(3);
  o.db.str[0].text = Hex("41 42 43");
  o.db.str[2].text = Hex("58 59");
  // Each string its own length as variation; the empty one as one zero byte.
  const std::string statics = "6E 03 00 00 00 41 42 43 6E 01 00 01 01 00 6E 02 00 02 02 58 59";
  EXPECT_EQ(Ask(o, "C0 01 6E 00 06"), Want("C0 81 80 00 " + statics));
  EXPECT_EQ(Ask(o, "C1 01 3C 01 06"), Want("C1 81 80 00 " + statics));
  EXPECT_EQ(Ask(o, "C2 01 6E 00 28 01 00 02 00"), Want("C2 81 80 00 6E 02 28 01 00 02 00 58 59"));

  // Writes of two strings by index; the database refusing one is reported.
  EXPECT_EQ(Ask(o, "C3 02 6E 02 17 02 01 41 42 00 5A 5A"), Want("C3 81 80 00"));
  // The pairs are stored by their index, not their position: the first went to string 1. String 0
  // also shrinks from three bytes to two.
  EXPECT_EQ(o.db.str[1].text, Hex("41 42"));
  EXPECT_EQ(o.db.str[0].text, Hex("5A 5A"));
  o.db.str[2].write_ok = false;
  EXPECT_EQ(Ask(o, "C4 02 6E 05 00 02 02 68 65 6C 6C 6F"), Want("C4 81 80 04"));
  EXPECT_EQ(Ask(o, "C5 02 6E 00 00 02 02"), Want("C5 81 80 02"));  // variation 0 has no size

  // A changed string is an event of its own length.
  o.db.str[1].cls = kDnpClass2;
  o.db.str[1].changed = true;
  o.Advance(100);
  // The text 41 42 is what the write above stored in string 1, so this step depends on it.
  EXPECT_EQ(Ask(o, "C6 01 3C 03 06"), Want("E6 81 80 00 6F 02 28 01 00 01 00 41 42"));
}

}  // namespace
