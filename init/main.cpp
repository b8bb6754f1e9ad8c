// The controller's program: one daemon that starts up, detaches, creates its threads and idles.
// It reads no arguments and no environment; the board is chosen when it is built.
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>

#include "common/rtc_event.h"
#include "drivers/host_board.h"
#include "init/startup.h"
#include "task/timer_task.h"

#if RTU_BOARD_at91
constexpr int kLogOptions = LOG_CONS;
#else
constexpr int kLogOptions = LOG_CONS | LOG_PERROR;  // the host board copies every message to stderr
#endif

int main() {
  // A peer that resets a connection must not end the process: sends report EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  openlog("RTU", kLogOptions, 0);
  system_init();
  if (daemon(1, 1) != 0) {
    syslog(LOG_USER | LOG_ERR, "Err daemon.\r\n");
    std::exit(1);
  }
#if !RTU_BOARD_at91
  board_pid_set(u32(getpid()));  // lets the harness and the tests find the detached process
#endif
  ev_rtc_init();  // the clock-event timer, armed in the detached process (timers do not survive a fork)
  create_task();
  for (;;) {
    sleep(1);
    sleep_ms(1000);
  }
}
