// The earlier board's program: starts up, detaches, creates its threads and idles. Its messages go
// to standard output and standard error.
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "drivers/host_board.h"
#include "init/startup.h"
#include "task/timer_task.h"

int main() {
  // A peer that resets a connection must not end the process: sends report EPIPE instead.
  signal(SIGPIPE, SIG_IGN);
  // Lines reach a pipe or file as they are written, also after the detach.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // The platform units shared with the current board report through the system log; here every
  // such message goes to standard error as well.
  openlog("RTU", LOG_PERROR, LOG_USER);
  system_init();
  if (daemon(1, 1) != 0) {
    std::perror("err daemon.");
    std::exit(1);
  }
#if !RTU_BOARD_at91
  board_pid_set(u32(getpid()));  // lets the harness and the tests find the detached process
#endif
  create_task();
  for (;;) sleep_ms(1000);
}
