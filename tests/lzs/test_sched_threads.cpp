// Interrupt triggers raised from other threads while the kernel thread runs scheduler passes. Run
// under the tsan preset, this shows the trigger's hand-over free of data races.
#include <atomic>
#include <thread>
#include <vector>

#include "tests/lzs/test_sched_kit.h"

namespace {

using SchedThreads = kit::Kernel;

TEST_F(SchedThreads, TriggersFromOtherThreadsWakeTheTaskOnceAndAreNeverLost) {
  Resource res({{"C", 1, kTaskCyclic, 0, 0, kit::Count()}, {"EV", 2, kTaskInterrupt, 1, 0, kit::Count()}});
  ASSERT_EQ(ColdStart(), 0);
  constexpr int kThreads = 4, kTriggers = 2000;
  std::atomic<int> woken{0}, refused{0}, running{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kTriggers; ++i) (LzsIpTriggerInterruptString("EV") == 0 ? woken : refused)++;
      running--;
    });
  // The kernel thread: passes go on while the triggers come in.
  u32 passes = 0;
  while (running.load() > 0) {
    ASSERT_EQ(LzsIpRunCycle(), 0);
    ++passes;
  }
  for (auto& t : threads) t.join();
  // A trigger that found the task asleep or waiting left it waiting: the next pass runs it.
  EXPECT_EQ(LzsIpRunCycle(), 0);
  EXPECT_EQ(res.Rec(1).wTaskState, kTaskStateSleep);

  u32 runs = kit::Counter(res, 1);
  EXPECT_EQ(woken + refused, kThreads * kTriggers);
  EXPECT_GE(runs, 1u);
  EXPECT_LE(runs, u32(woken.load()));
  // A pass runs each task at most once: the interrupt task, or the cyclic task (which a trigger
  // may preempt) and then the interrupt task.
  EXPECT_LE(runs, passes + 1);
  EXPECT_LE(kit::Counter(res, 0), passes + 1);
}

}  // namespace
