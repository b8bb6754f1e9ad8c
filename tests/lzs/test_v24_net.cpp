// Block transport over the receive ring: blocks in any number of pieces, the extra byte, errors
// that keep the framing, data-phase time-outs, new sessions, acknowledges and outgoing frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "lzs/v24/lzs_net.h"
#include "oem/generation.h"
#include "oem/lzs_env_mem.h"
#include "oem/lzs_env_tick.h"
#include "oem/v24/vexa_ring.h"
#include "tools/testkit/pgclient.h"
#include "tools/testkit/resource.h"

namespace {

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Net : ::testing::Test {
  void SetUp() override {
    link.reset();  // its session ends before the ring is reset
    ResKernelReset();
    link = std::make_unique<PgLoopback>(1, [] {});
    NetCheckSession();  // adopted as at the start of a command-server pass
    std::memset(area, 0xCC, sizeof area);
    NetRecData(area, 512, kNetTypeCommand, 0);
  }
  void Feed(const Bytes& b) { ASSERT_EQ(write_to_vexa(link->session, b.data(), int(b.size())), int(b.size())); }
  // Status calls until one reports something other than "nothing complete yet" or no byte is left.
  u8 Poll() {
    u8 r = NetGetRxStatus();
    while (r == kNetRxPending && vexa_unread()) r = NetGetRxStatus();
    return r;
  }
  Bytes Got(u32 n) const { return Bytes(area, area + n); }

  std::unique_ptr<PgLoopback> link;
  u8 area[1024];
};

TEST_F(Net, ABlockIsAcknowledgedAndAppendedToTheArmedBuffer) {
  EXPECT_EQ(NetGetRxStatus(), kNetRxPending);  // empty ring: nothing sent
  EXPECT_TRUE(link->Take().empty());
  Feed({0, 0, 0, 0, 5, 0, 0x0F, 1, 2, 3, 4, 5});
  EXPECT_EQ(NetGetRxStatus(), kNetRxComplete);
  EXPECT_EQ(Got(5), (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(NetGetRxCount(), 5u);
  EXPECT_EQ(link->Take(), (Bytes{0xF0}));
}

// A command of two blocks (the second with an extra byte), then a single-block command, fed in
// every possible pair of pieces and byte by byte.
TEST_F(Net, BlocksSplitAtEveryByteBoundaryAreAssembled) {
  const Bytes stream = Cat({{0, 0, 0, 0, 2, 0, 0x00, 0xA1, 0xA2},
                            {9, 9, 9, 9, 4, 0, 0x1F, 0xEE, 0xA3, 0xA4, 0xA5},
                            {0, 0, 0, 0, 1, 0, 0x0F, 0xB1}});
  auto run = [&](const std::vector<size_t>& cuts) {
    SetUp();
    std::vector<u8> results;
    size_t at = 0;
    for (size_t cut : cuts) {
      Feed(Bytes(stream.begin() + long(at), stream.begin() + long(cut)));
      at = cut;
      for (u8 r; (r = NetGetRxStatus()) != kNetRxPending || vexa_unread();) {
        results.push_back(r);
        if (r == kNetRxComplete && std::count(results.begin(), results.end(), kNetRxComplete) == 1) {
          EXPECT_EQ(Got(5), (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
          NetRecData(area, 512, kNetTypeCommand, 0);
        }
      }
    }
    EXPECT_EQ(std::count(results.begin(), results.end(), kNetRxComplete), 2);
    EXPECT_EQ(std::count(results.begin(), results.end(), kNetRxError), 0);
    EXPECT_EQ(Got(1), (Bytes{0xB1}));
    EXPECT_EQ(link->Take(), (Bytes{0xF0, 0xF0, 0xF0}));
  };
  for (size_t k = 1; k < stream.size(); ++k) {
    SCOPED_TRACE(k);
    run({k, stream.size()});
  }
  std::vector<size_t> bytewise(stream.size());
  for (size_t i = 0; i < stream.size(); ++i) bytewise[i] = i + 1;
  run(bytewise);
}

TEST_F(Net, TransportErrorsSkipTheFaultyMessageAndKeepTheFraming) {
  struct Case {
    const char* what;
    Bytes bad;
    size_t acks;  // of blocks received before the fault
  };
  const Case cases[] = {
      // 600 bytes announced against 512 armed; their data look like headers.
      {"block longer than the buffer", Cat({{0, 0, 0, 0, 0x58, 0x02, 0x0F}, Bytes(600, 0x0F)}), 0},
      {"extra byte without length", {0, 0, 0, 0, 0, 0, 0x1F}, 0},
      // The second block of a three-block message is too long: the third one goes by unread.
      {"faulty block inside a message",
       Cat({{0, 0, 0, 0, 1, 0, 0x00, 0x11},
            {0, 0, 0, 0, 0x10, 0x02, 0x00},
            Bytes(0x210, 0x07),
            {0, 0, 0, 0, 3, 0, 0x0F, 0x0F, 0x00, 0x00}}),
       1},
  };
  const Bytes good = {0, 0, 0, 0, 2, 0, 0x0F, 0x42, 0x43};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Bytes stream = Cat({c.bad, good});
    std::vector<u8> results;  // other than "nothing complete yet"
    // In pieces, as a network task hands them over.
    for (size_t at = 0; at < stream.size(); at += 100) {
      Feed(Bytes(stream.begin() + long(at), stream.begin() + long(std::min(at + 100, stream.size()))));
      for (u8 r; (r = NetGetRxStatus()) != kNetRxPending || vexa_unread();) {
        if (r == kNetRxPending) continue;
        results.push_back(r);
        if (r == kNetRxError) NetRecData(area, 512, kNetTypeCommand, 0);  // as the restart re-arms
      }
    }
    EXPECT_EQ(results, (std::vector<u8>{kNetRxError, kNetRxComplete}));
    EXPECT_EQ(Got(2), (Bytes{0x42, 0x43}));
    EXPECT_EQ(NetGetRxCount(), 2u);
    EXPECT_TRUE(std::all_of(area + 512, area + sizeof area, [](u8 b) { return b == 0xCC; }));
    EXPECT_EQ(link->Take(), Bytes(c.acks + 1, 0xF0));
  }
}

TEST_F(Net, ABlockOfTheLargestSizeGetsThroughTheRing) {
  std::vector<u8> big(65535 + 16, 0xCC);
  NetRecData(big.data(), 65535, kNetTypeData, 5000);
  Bytes data(65535);
  for (size_t i = 0; i < data.size(); ++i) data[i] = u8(i ^ (i >> 8));
  Bytes block = PgBlock(data);
  std::thread producer([&] { Feed(block); });
  u8 r = kNetRxPending;
  while (r == kNetRxPending) r = NetGetRxStatus();
  producer.join();
  EXPECT_EQ(r, kNetRxComplete);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), big.begin()));
  EXPECT_EQ(big[65535], 0xCC);
}

// A data phase of more than 65535 bytes (a segment's size comes in 32 bits) takes all its blocks:
// the armed size is never cut to 16 bits, which would refuse the first block here.
TEST_F(Net, ADataPhaseBeyond64KiBTakesAllItsBlocks) {
  std::vector<u8> big(65540 + 16, 0xCC);
  NetRecData(big.data(), 65540, kNetTypeData, 5000);
  Bytes data(65540);
  for (size_t i = 0; i < data.size(); ++i) data[i] = u8(i ^ (i >> 8));
  Bytes first = PgBlock(Bytes(data.begin(), data.begin() + 65535), false);
  Bytes second = PgBlock(Bytes(data.begin() + 65535, data.end()), true);
  std::thread producer([&] {
    Feed(first);
    Feed(second);
  });
  u8 r = kNetRxPending;
  while (r == kNetRxPending) r = NetGetRxStatus();
  producer.join();
  EXPECT_EQ(r, kNetRxComplete);
  EXPECT_EQ(NetGetRxCount(), 65540u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), big.begin()));
  EXPECT_EQ(big[65540], 0xCC);
}

TEST_F(Net, AStalledDataPhaseFailsAfterItsTimeOutAndItsRestIsSkipped) {
  NetRecData(area, 100, kNetTypeData, 5000);
  Bytes block = PgBlock(Bytes(50, 0x33));
  Feed(Bytes(block.begin(), block.begin() + 20));
  EXPECT_EQ(Poll(), kNetRxPending);
  ResClockAdvance(5000);
  EXPECT_EQ(NetGetRxStatus(), kNetRxPending);
  ResClockAdvance(1);
  EXPECT_EQ(NetGetRxStatus(), kNetRxError);
  // The rest of the stalled block arrives late; only the next block counts.
  NetRecData(area, 512, kNetTypeCommand, 0);
  Feed(Cat({Bytes(block.begin() + 20, block.end()), {0, 0, 0, 0, 1, 0, 0x0F, 0x99}}));
  EXPECT_EQ(Poll(), kNetRxComplete);
  EXPECT_EQ(NetGetRxCount(), 1u);
  EXPECT_EQ(area[0], 0x99);
  // A command buffer has no time-out.
  ResClockAdvance(60000);
  EXPECT_EQ(NetGetRxStatus(), kNetRxPending);
}

TEST_F(Net, ANewSessionDropsWhatTheOldOneHalfSent) {
  Feed({0, 0, 0, 0, 2, 0, 0x00, 0x51, 0x52, 0, 0, 0});  // a first block, and a header begun
  EXPECT_EQ(Poll(), kNetRxPending);
  link->Release();
  EXPECT_EQ(NetCheckSession(), 255);
  EXPECT_EQ(NetCheckSession(), 0);
  link = std::make_unique<PgLoopback>(3, [] {});
  link->Take();
  Feed({0, 0, 0, 0, 1, 0, 0x0F, 0x61});
  // Nothing of the new session is read before a pass has adopted it: a pass never mixes two.
  EXPECT_EQ(Poll(), kNetRxPending);
  EXPECT_EQ(NetCheckSession(), 255);
  EXPECT_EQ(Poll(), kNetRxComplete);
  EXPECT_EQ(NetGetRxCount(), 1u);
  EXPECT_EQ(area[0], 0x61);

  // A data phase under way fails once when its session ends, from the pass that notices it.
  NetRecData(area, 100, kNetTypeData, 5000);
  link->Release();
  EXPECT_EQ(NetGetRxStatus(), kNetRxPending);
  EXPECT_EQ(NetCheckSession(), 255);
  EXPECT_EQ(NetGetRxStatus(), kNetRxError);
  EXPECT_EQ(NetGetRxStatus(), kNetRxPending);
}

TEST_F(Net, FramesGoOutWholeOrAreReportedAsFailed) {
  const u8 ab[] = {0xAA, 0xBB};
  EXPECT_EQ(NetSendData(ab, 2, kNetTypeReceipt, 5000), 0);
  EXPECT_EQ(link->Take(), (Bytes{0x03, 0x00, 0x00, 0x00, 0x03, 0xAA, 0xBB}));
  std::vector<u8> big(65531);
  EXPECT_EQ(NetSendData(big.data(), 65531, kNetTypeData, 5000), kNetRxError);
  EXPECT_EQ(NetSendData(big.data(), 65530, kNetTypeData, 5000), 0);
  EXPECT_EQ(link->Take().size(), 65535u);

  // With the arena exhausted the current kernel's static buffer carries small frames; the earlier
  // kernel has none and reports the send as failed.
  for (u32 size = 1u << 20; size >= 4; size /= 2)
    while (LzsEnvMemAlloc(size)) {
    }
  EXPECT_EQ(NetSendData(big.data(), 100, kNetTypeReceipt, 5000), kLegacyGeneration ? kNetRxError : 0);
  EXPECT_EQ(link->Take().size(), kLegacyGeneration ? 0u : 105u);
  EXPECT_EQ(NetSendData(big.data(), 400, kNetTypeReceipt, 5000), kLegacyGeneration ? kNetRxError : 0);
  EXPECT_EQ(link->Take().size(), kLegacyGeneration ? 0u : 405u);
  EXPECT_EQ(NetSendData(big.data(), 600, kNetTypeReceipt, 5000), kNetRxError);
  EXPECT_TRUE(link->Take().empty());

  link->Release();
  NetCheckSession();
  EXPECT_EQ(NetSendAck(), kNetRxError);  // nobody owns the session
}

// The kernel never waits for a peer: the output of one that reads nothing piles up in the
// session's queue, and the frame that finds more than 16 KiB waiting drops the session.
TEST_F(Net, APeerThatReadsNothingLosesItsSessionAndTheKernelNeverWaits) {
  link->stalled = true;
  const u32 dropped = link->session;
  std::vector<u8> data(1000);
  int queued = 0;
  while (queued < 100 && NetSendData(data.data(), 1000, kNetTypeData, 5000) == 0) ++queued;
  EXPECT_EQ(queued, 17);  // 17 frames of 1005 bytes: 17085 bytes wait when the 18th comes
  EXPECT_EQ(vexa_session(), 0u);
  EXPECT_EQ(vexa_com_port.load(), kVexaPortNone);
  EXPECT_EQ(NetSendAck(), kNetRxError);
  EXPECT_EQ(NetCheckSession(), 255);
  const u32 next = link->Claim(1);
  EXPECT_NE(next, 0u);
  EXPECT_NE(next, dropped);  // a new session: the dropped one is never taken up again
}

}  // namespace
