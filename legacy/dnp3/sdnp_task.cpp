// The earlier board's DNP3 task. The start-up opens the stack, the channel and the sessions of the
// channel record once, before the threads run; the task then only polls the stack. There are no
// change flags, so a change of the DNP3 records takes effect at the next start; there is no TCP
// link table, as DNP3 runs on serial lines only.
#include "dnp3/sdnp_task.h"

#include <poll.h>

#include "dnp3/sdnp_ring.h"
#include "dnp3/stack/tmwtarg.h"

namespace {

// The longest pause between passes when neither bytes nor a timer are due.
constexpr u32 kIdleMs = 1000;

}  // namespace

void sdnp_poll() {
  tmwpltmr_checkTimer();
  sdnp_rx_event_clear();  // before the ring is read: bytes stored from now on wake the next wait
  tmwappl_checkForInput(pApplContext);
}

void sdnp_wait(u32 max_ms) {
  if (sdnp_rx_unread() > 0) return;
  const u32 left = tmwpltmr_timeLeft();
  pollfd fd{sdnp_rx_event_fd(), POLLIN, 0};
  poll(&fd, 1, int(left < max_ms ? left : max_ms));
}

// Sleeps only until bytes arrive or the stack's next timer is due, so that the loop neither spins
// nor delays an answer.
void* sdnp_task(void*) {
  for (;;) {
    sdnp_poll();
    sdnp_wait(kIdleMs);
  }
  return nullptr;
}
