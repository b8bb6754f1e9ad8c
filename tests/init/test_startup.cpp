// Thread creation from the board tables, and the debug output.
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "dnp3/sdnp_task.h"
#include "init/startup.h"
#include "init/trace.h"
#include "oem/vexa.h"
#include "task/net_rx_task.h"
#include "task/scan_task.h"
#include "task/sdnp_tcp_task.h"
#include "task/timer_task.h"
#include "task/us_rx_task.h"
#include "task/vexa_recv_task.h"
#include "init_test_util.h"
#include "tools/testkit/wait_for.h"

namespace {

// Checks how create_threads turns a table of TaskDef entries into detached threads, what is logged
// when a creation fails, and how trace formats and cuts its output. The thread tests pass in probe
// bodies and wait up to 30 s for their effects, since a detached thread cannot be joined. mutex_l
// guards started_l, which Record fills from the new threads, and cv_l wakes the waiting test after
// each entry.
std::mutex mutex_l;
std::condition_variable cv_l;
std::vector<std::intptr_t> started_l;

void* Record(void* arg) {
  std::lock_guard lock(mutex_l);
  started_l.push_back(reinterpret_cast<std::intptr_t>(arg));
  cv_l.notify_all();
  return nullptr;
}

TEST(CreateThreads, BoardTableDecidesWhichThreadsStart) {
  const u8 present = 1, absent = 0, other = 2;
  const TaskDef tasks[] = {
      {&present, Record, 0, "Net", 0, "net_rx_task"}, {&absent, Record, 1, "Net", 1, "net_rx_task"},
      {&present, Record, 2, "US", 0, "us_rx_task"},   {&other, Record, 3, "US", 1, "us_rx_task"},
      {nullptr, Record, 4, nullptr, 0, "scan task"},
  };
  {
    // Scoped so that the mutex is free again before this same thread locks it below; std::mutex is
    // not recursive.
    std::lock_guard lock(mutex_l);
    started_l.clear();
  }
  // An entry starts when its presence byte is exactly 1 or its presence pointer is null; 0 and 2
  // are passed over, which leaves arguments 0, 2 and 4.
  EXPECT_EQ(create_threads(tasks), 3);
  std::unique_lock lock(mutex_l);
  ASSERT_TRUE(cv_l.wait_for(lock, std::chrono::seconds(30), [] { return started_l.size() == 3; }));
  // wait_for returns with the lock held, so the list can be read here; the threads may have run in
  // any order, hence the sort.
  std::sort(started_l.begin(), started_l.end());
  EXPECT_EQ(started_l, (std::vector<std::intptr_t>{0, 2, 4}));  // each with its argument as the value
}

TEST(CreateThreads, ThreadsAreDetached) {
  std::atomic<bool> done = false;
  // Only a lambda without captures converts to a plain function pointer, so the body reaches the
  // flag through a static.
  static std::atomic<bool>* done_p;
  done_p = &done;
  const TaskDef tasks[] = {{nullptr,
                            [](void*) -> void* {
                              int state = -1;
                              pthread_attr_t attr;
                              pthread_getattr_np(pthread_self(), &attr);
                              pthread_attr_getdetachstate(&attr, &state);
                              pthread_attr_destroy(&attr);
                              if (state == PTHREAD_CREATE_DETACHED) done_p->store(true);
                              return nullptr;
                            },
                            0, nullptr, 0, "probe"}};
  ASSERT_EQ(create_threads(tasks), 1);
  EXPECT_TRUE(WaitFor([&] { return done.load(); }, std::chrono::seconds(30)));
}

#if !RTU_LEGACY
// A thread that cannot be created is logged with its own text, the interface or port index and
// the system's reason.
TEST(CreateThreads, EachFailureIsLoggedWithItsText) {
  struct Case {
    void* (*body)(void*);
    std::intptr_t arg;
    const char* text;
  };
  const Case cases[] = {
      {net_rx_task, 0, "Net0 Can't create net_rx_task: "},     {vexa_recv_task, 1, "Net1 Can't create vexa_tcp_task: "},
      {sdnp_tcp_task, 0, "Net0 Can't create sdnp_tcp_task: "}, {us_rx_task, 4, "US3 Can't create us_rx_task: "},
      {sdnp_task, 0, "Can't create sdnp task: "},              {scan_task, 0, "Can't create scan task: "},
      {scan_extra_task, 0, "Can't create scan_extra_task: "},  {vexa_start, 0, "Can't create vexa_task_thread: "},
      {timer_task, 0, "Can't create timer_task_thread: "},
  };
  openlog("RTU", LOG_PERROR, LOG_USER);  // the messages also go to standard error
  for (const Case& c : cases) {
    // The entry is found by body and argument, but the index in the text can differ from the
    // argument: us_rx_task with 4 is reported as US3.
    const TaskDef* t = startup_task(c.body, c.arg);
    ASSERT_NE(t, nullptr) << c.text;
    testing::internal::CaptureStderr();
    task_create_failed(*t, EAGAIN);
    // "RTU: " is the ident given to openlog; the message already ends in a newline, so LOG_PERROR
    // adds none.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("RTU: ") + c.text + std::strerror(EAGAIN) + "\r\n");
  }
  closelog();
}
#endif

TEST(Trace, WritesTheTextUnchangedAndCutsItToTheBuffer) {
  testing::internal::CaptureStdout();
  trace("create can socket err.\r\n");
  trace("%d-%s|", 42, "x");
  // The cut applies per call: the two earlier texts stay whole, and 1023 of these 3000 letters
  // remain.
  trace("%s", std::string(3000, 'a').c_str());
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "create can socket err.\r\n42-x|" + std::string(1023, 'a'));
}

}  // namespace
