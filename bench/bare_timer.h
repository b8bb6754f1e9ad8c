// The reference of the timer benchmarks: a bare timer that keeps absolute deadlines of
// CLOCK_MONOTONIC and does nothing else, in a process and session of its own like the controller,
// measured in the same run and under the same load as the timer it is printed beside. It follows
// the controller's rule: each deadline is a period after the previous one, never after the
// wake-up; a wake-up past the next deadline goes on at once, and deadlines that went by in full
// are skipped and counted.
#pragma once
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <new>
#include <vector>

class BareTimer {
 public:
  // Starts the timer for `periods` periods of `period_ms`.
  BareTimer(std::size_t periods, unsigned period_ms) : n_(periods + 1) {
    void* p = mmap(nullptr, Bytes(), PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    ns_ = static_cast<double*>(p);
    done_ = new (ns_ + n_) std::atomic<std::size_t>(0);
    skipped_ = new (done_ + 1) std::atomic<std::size_t>(0);
    pid_ = fork();
    if (pid_ != 0) return;
    setsid();
    const long long period = (long long)period_ms * 1000000LL;
    long long next = Now();
    for (std::size_t i = 0; i < n_; ++i) {
      next += period;
      const long long now = Now();
      if (now < next) {
        const timespec t{time_t(next / 1000000000LL), long(next % 1000000000LL)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) != 0) {
        }
      } else {
        const long long skip = (now - next) / period;
        next += skip * period;
        skipped_->fetch_add(std::size_t(skip));
      }
      ns_[i] = double(Now());
      done_->store(i + 1, std::memory_order_release);
    }
    _exit(0);
  }
  BareTimer(const BareTimer&) = delete;
  BareTimer& operator=(const BareTimer&) = delete;
  ~BareTimer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (ns_) munmap(ns_, Bytes());
  }

  // Waits for the timer to finish; the periods it measured, in ms.
  std::vector<double> Periods() {
    std::vector<double> out;
    if (pid_ <= 0) return out;
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    const std::size_t n = done_->load(std::memory_order_acquire);
    for (std::size_t i = 1; i < n; ++i) out.push_back((ns_[i] - ns_[i - 1]) / 1e6);
    return out;
  }
  // The timer's process (until Periods).
  pid_t pid() const { return pid_; }
  // Deadlines skipped (after Periods).
  std::size_t Skipped() const { return skipped_ ? skipped_->load() : 0; }

 private:
  static long long Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
  }
  std::size_t Bytes() const { return n_ * sizeof(double) + 2 * sizeof(std::atomic<std::size_t>); }

  std::size_t n_;
  double* ns_ = nullptr;
  std::atomic<std::size_t>* done_ = nullptr;
  std::atomic<std::size_t>* skipped_ = nullptr;
  pid_t pid_ = -1;
};
