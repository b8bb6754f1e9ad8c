// Unsolicited responses: the start-up null response, repeats without a confirm, holding back after
// the repeats, and events reported once a class reaches its count or its delay.
#include <gtest/gtest.h>

#include "stack_fake.h"

namespace {

SdnpSesnConfig Unsol() {
  SdnpSesnConfig c = Outstation::Config();
  c.unsolAllowed = true;
  c.applConfirmTimeout = 5000;
  c.unsolMaxRetries = 2;
  c.unsolRetryDelay = 1000;
  c.unsolOfflineRetryDelay = 30000;
  c.unsolClassMask = kDnpClass1;
  c.unsolClass1MaxEvents = 2;
  c.unsolClass1MaxDelay = 100;
  c.unsolClass2MaxDelay = 100;
  c.binaryInputScanPeriod = 100;
  return c;
}

std::vector<std::string> Sent(Outstation& o) {
  std::vector<std::string> out;
  for (const Bytes& r : o.Responses()) out.push_back(ToHex(r));
  return out;
}
using Texts = std::vector<std::string>;

const std::string kEvent0 = "33 02 07 01 00 45 0E 0E 8E 01 02 03 28 01 00 00 00 81 00 00";

TEST(DnpUnsol, NullResponseIsRepeatedThenHeldBackThenTriedAnew) {
  Outstation o(Unsol());
  o.Poll();
  EXPECT_EQ(Sent(o), Texts{"F0 82 80 00"});  // FIR FIN CON UNS seq 0, IIN1.7
  for (int repeat = 0; repeat < 2; ++repeat) {
    o.Advance(5000);  // no confirm
    o.Advance(999);
    EXPECT_TRUE(Sent(o).empty());
    o.Advance(1);
    EXPECT_EQ(Sent(o), Texts{"F0 82 80 00"}) << repeat;  // the same response again
  }
  o.Advance(5000);
  o.Advance(29999);
  EXPECT_TRUE(Sent(o).empty());
  o.Advance(1);
  EXPECT_EQ(Sent(o), Texts{"F1 82 80 00"});  // a new response, a new sequence number
  o.Request(Hex("D0 00"));                   // a confirm of another one changes nothing
  o.Request(Hex("D1 00"));
  o.Advance(100000);
  EXPECT_TRUE(Sent(o).empty());
}

// The master clears the restart indication and sets the time while the null response waits for
// its confirm: the repeat keeps its sequence number and reports the indications as they stand.
TEST(DnpUnsol, ARepeatCarriesTheIndicationsAsTheyStand) {
  SdnpSesnConfig c = Unsol();
  c.respondNeedTime = true;
  Outstation o(c);
  o.Poll();
  EXPECT_EQ(Sent(o), Texts{"F0 82 90 00"});  // IIN1.7 device restart, IIN1.4 need time
  o.Request(Hex("C0 02 50 01 00 07 07 00"));
  o.Request(Hex("C1 02 32 01 07 01 00 00 00 00 00 00"));
  EXPECT_EQ(Sent(o), (Texts{"C0 81 10 00", "C1 81 00 00"}));
  o.Advance(5000);
  o.Advance(1000);
  EXPECT_EQ(Sent(o), Texts{"F0 82 00 00"});
}

TEST(DnpUnsol, RequestFromTheMasterEndsTheWaitBeforeTheNextAttempt) {
  Outstation o(Unsol());
  o.Poll();
  o.Advance(5000);
  o.Advance(1000);
  o.Advance(5000);
  o.Advance(1000);
  o.Advance(5000);  // repeats spent: holding back for 30 s
  o.Responses();
  o.Request(Hex("C3 01 3C 01 06"));
  EXPECT_EQ(Sent(o), (Texts{"C3 81 80 00", "F1 82 80 00"}));
}

TEST(DnpUnsol, EventsGoOutAtTheClassCountOrAfterTheClassDelay) {
  Outstation o(Unsol());
  o.db.bi.resize(3);
  o.db.bi[0].cls = o.db.bi[1].cls = kDnpClass1;
  o.db.bi[2].cls = kDnpClass2;
  o.Poll();
  o.Request(Hex("D0 00"));
  EXPECT_EQ(Sent(o), Texts{"F0 82 80 00"});

  o.db.bi[0].changed = true;  // one event: below the count, out after 100 ms
  o.db.bi[0].flags = 0x81;
  o.Advance(100);
  o.Advance(99);
  EXPECT_TRUE(Sent(o).empty());
  o.Advance(1);
  EXPECT_EQ(Sent(o), Texts{"F1 82 80 00 " + kEvent0});
  o.Request(Hex("D1 00"));
  EXPECT_TRUE(Sent(o).empty());

  o.db.bi[0].changed = o.db.bi[1].changed = true;  // two events: out at once
  o.db.bi[1].flags = 0x81;
  o.Advance(100);
  EXPECT_EQ(Sent(o), Texts{"F2 82 80 00 33 02 07 01 00 45 0E 0E 8E 01 02 03 28 02 00 00 00 81 00 00 01 00 81 00 00"});
  o.Request(Hex("D2 00"));

  // Class 2 is not enabled until the master enables it.
  o.db.bi[2].changed = true;
  o.db.bi[2].flags = 0x81;
  o.Advance(200);
  EXPECT_TRUE(Sent(o).empty());
  o.Request(Hex("C3 14 3C 03 06"));
  EXPECT_EQ(Sent(o), Texts{"C3 81 84 00"});  // class 2 events waiting
  EXPECT_EQ(o.db.unsol_masks, std::vector<u8>{kDnpClass1 | kDnpClass2});
  o.Advance(100);
  EXPECT_EQ(Sent(o), Texts{"F3 82 80 00 33 02 07 01 00 45 0E 0E 8E 01 02 03 28 01 00 02 00 81 00 00"});
  o.Request(Hex("D3 00"));
  o.Request(Hex("C4 15 3C 02 3C 03 06"));  // a qualifier that does not exist: refused
  EXPECT_EQ(Sent(o), Texts{"C4 81 80 04"});
  o.Request(Hex("C5 15 3C 02 06 3C 03 06"));  // classes 1 and 2 off
  EXPECT_EQ(Sent(o), Texts{"C5 81 80 00"});
  o.db.bi[0].changed = o.db.bi[1].changed = true;
  o.Advance(1000);
  EXPECT_TRUE(Sent(o).empty());
}

TEST(DnpUnsol, SolicitedAndUnsolicitedResponsesNeverCarryTheSameEvent) {
  Outstation o(Unsol());
  o.db.bi.resize(2);
  o.db.bi[0].cls = o.db.bi[1].cls = kDnpClass1;
  o.Poll();
  o.Request(Hex("D0 00"));
  o.Responses();
  o.db.bi[0].changed = true;
  o.db.bi[0].flags = 0x81;
  o.Advance(100);
  o.Advance(100);
  EXPECT_EQ(Sent(o), Texts{"F1 82 80 00 " + kEvent0});  // waits for its confirm
  EXPECT_EQ(Sent(o).size(), 0u);
  o.Request(Hex("C1 01 3C 02 06"));  // the event is in the unsolicited response already
  EXPECT_EQ(Sent(o), Texts{"C1 81 80 00"});

  // While a solicited response waits for its confirm, no unsolicited one goes out.
  o.Request(Hex("D1 00"));
  o.db.bi[1].changed = true;
  o.db.bi[1].flags = 0x81;
  o.Request(Hex("C2 01 3C 01 06"));
  o.Advance(100);  // scanned: the event waits
  o.Request(Hex("C3 01 3C 02 06"));  // read with the event: waits for its confirm
  EXPECT_EQ(Sent(o), (Texts{"C2 81 80 00 01 01 00 00 01 03",
                         "E3 81 80 00 33 02 07 01 00 45 0E 0E 8E 01 02 03 28 01 00 01 00 81 00 00"}));
  o.Advance(4000);
  EXPECT_TRUE(Sent(o).empty());
}

TEST(DnpUnsol, NotAllowedMeansNoNullResponseAndEnablingIsRefused) {
  SdnpSesnConfig cfg = Unsol();
  cfg.unsolAllowed = false;
  Outstation o(cfg);
  o.Poll();
  EXPECT_TRUE(Sent(o).empty());
  o.Request(Hex("C0 14 3C 02 06"));
  EXPECT_EQ(Sent(o), Texts{"C0 81 80 01"});
}

}  // namespace
