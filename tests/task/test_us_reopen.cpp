// Reopening a serial port: other threads raise the port's reopen flag and only the port's own
// receive task closes and opens the descriptor, at the start of its next pass.
#include <atomic>
#include <thread>

#include "task/us_tx.h"
#include "tests/task/test_us_kit.h"

namespace {

using ustest::RxState;

speed_t Speed(int id) {
  termios t{};
  if (tcgetattr(get_us_fd(id), &t) != 0) return B0;
  return cfgetospeed(&t);
}

// The receive task of one port, run pass by pass until stopped.
struct RxThread {
  explicit RxThread(int id) : st(RxState(id)), thread([this] {
    while (!stop.load()) {
      us_rx_pass(st);
      passes.fetch_add(1);
    }
  }) {}
  ~RxThread() {
    stop.store(true);
    us_rx_wake(st.port);
    thread.join();
  }
  UsRxState st;
  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  std::thread thread;
};

// Waits up to 60 s for `cond`.
template <class F>
bool Eventually(F cond) {
  for (int i = 0; i < 60000; ++i) {
    if (cond()) return true;
    usleep(1000);
  }
  return cond();
}

struct UsReopen : ustest::UsBoard {
  UsReopen() {
    SetTimes(1, 100, 0);
    EXPECT_EQ(Open(1), 1);
  }
};

TEST_F(UsReopen, OwnerReopensWithTheChangedSettingsOnItsNextPass) {
  UsRxState st = RxState(1);
  SetBaud(1, 19200);
  EXPECT_EQ(Speed(1), B9600);  // a changed setting alone does not touch the open line
  us_reopen_request(1);
  us_reopen_request(1);  // requests before the pass count once
  testing::internal::CaptureStdout();
  EXPECT_EQ(us_rx_pass(st), kUsPassWoken);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Open ttyS1\n");
  EXPECT_EQ(Speed(1), B19200);
  EXPECT_FALSE(us_reopen_take(1));
  EXPECT_FALSE(us_reopen_take(2));
}

// A reopen that fails leaves the port closed, never a stale or borrowed descriptor, and the task
// waits (without spinning) for the next request.
TEST_F(UsReopen, FailedReopenLeavesThePortClosedUntilTheNextRequest) {
  RxThread rx(1);
  SetBaud(1, 14400);
  testing::internal::CaptureStderr();
  us_reopen_request(1);
  ASSERT_TRUE(Eventually([] { return get_us_fd(1) < 0; }));
  testing::internal::GetCapturedStderr();
  const int passes = rx.passes.load();
  const Bytes req = WithRefCrc(Hex("01 06 00 00 00 07"));
  Line(1).Send(req);
  EXPECT_EQ(ToHex(Line(1).Drain(300)), "");
  EXPECT_LE(rx.passes.load(), passes + 1);  // a closed port waits for a request, it does not loop

  // Reopened, the port takes the request that waited on the line meanwhile.
  SetBaud(1, 9600);
  us_reopen_request(1);
  ASSERT_TRUE(Eventually([] { return get_us_fd(1) >= 0; }));
  EXPECT_EQ(ToHex(Line(1).Take(req.size())), ToHex(req));
  EXPECT_EQ(read_reg_n(40001), 7);
}

// Writers on other threads and reopen requests while the task runs: every write goes to an open
// descriptor of the port or reports the port closed, and the port ends up serving requests.
TEST_F(UsReopen, WritersAndReopenRequestsFromOtherThreads) {
  RxThread rx(1);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    const u8 b[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    while (!stop.load()) {
      us_tx(1, b, sizeof b);
      us_write(1, b, sizeof b);
    }
  });
  std::thread reader([&] {
    while (!stop.load()) Line(1).Drain(10);
  });
  testing::internal::CaptureStdout();
  for (int i = 0; i < 20; ++i) {
    us_reopen_request(1);
    usleep(2000);
  }
  stop.store(true);
  writer.join();
  reader.join();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(Eventually([] { return get_us_fd(1) >= 0; }));
  Line(1).Flush();  // what the writers left on the line
  Line(1).Send(WithRefCrc(Hex("01 03 00 00 00 01")));
  EXPECT_EQ(ToHex(Line(1).Take(7)), ToHex(WithRefCrc(Hex("01 03 02 00 00"))));
}

}  // namespace
