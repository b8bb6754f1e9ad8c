#include "task/ip_check.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "drivers/net_driver.h"

namespace {

enum class State { kIdle, kQueued, kRunning, kDone };

// The worker's hand-over; it lives as long as the process, since the worker thread never ends and
// may still wait on it while the process exits.
struct Shared {
  std::mutex lock;
  std::condition_variable wake;
  State state = State::kIdle;
  tNetChange job;
  tNetChangeResult result;
};
Shared& S() {
  static Shared* s = new Shared;
  return *s;
}
std::once_flag started_l;

// The test, then the change when there is no conflict and an address, mask or gateway changed.
tNetChangeResult Run(const tNetChange& job) {
  tNetChangeResult r{};
  char dev[8] = {};
  make_net_dev(job.net + 1, dev);
  r.conflict = sys_ops.conflict_test(dev, job.cfg.net_ip) == 1;
  if (!r.conflict && (job.lab & 0x7)) sys_ops.change(job, &r);
  return r;
}

[[noreturn]] void Worker() {
  Shared& s = S();
  for (;;) {
    tNetChange job;
    {
      std::unique_lock lk(s.lock);
      s.wake.wait(lk, [&s] { return s.state == State::kQueued; });
      job = s.job;
      s.state = State::kRunning;
    }
    const tNetChangeResult r = Run(job);
    std::lock_guard lk(s.lock);
    s.result = r;
    s.state = State::kDone;
  }
}

}  // namespace

bool ip_check_start(const tNetChange& job) {
  Shared& s = S();
  std::call_once(started_l, [] { std::thread(Worker).detach(); });
  std::unique_lock lk(s.lock, std::try_to_lock);
  if (!lk || s.state != State::kIdle) return false;
  s.job = job;
  s.state = State::kQueued;
  lk.unlock();
  s.wake.notify_one();
  return true;
}

bool ip_check_take(tNetChange* job, tNetChangeResult* result) {
  Shared& s = S();
  std::unique_lock lk(s.lock, std::try_to_lock);
  if (!lk || s.state != State::kDone) return false;
  *job = s.job;
  *result = s.result;
  s.state = State::kIdle;
  return true;
}

bool ip_check_busy() {
  Shared& s = S();
  std::lock_guard lk(s.lock);
  return s.state != State::kIdle;
}

bool ip_check_ready() {
  Shared& s = S();
  std::lock_guard lk(s.lock);
  return s.state == State::kDone;
}
