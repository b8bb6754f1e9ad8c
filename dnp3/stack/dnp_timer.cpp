/*
 * Runs any number of timers from one target timer. The queue is sorted by due time and only its
 * head is armed; Serve fires what is due, then arms for the new head. A separate single polled
 * timer fires only from tmwpltmr_checkTimer.
 */
#include "dnp3/stack/dnp_timer.h"

#include "dnp3/stack/tmwtarg.h"

namespace {

TmwTimer* queue_l = nullptr;
bool serving_l = false;  // the queue is firing: it re-arms the polled timer once at the end

struct Polled {
  bool armed = false;
  u32 start = 0, timeout = 0;
  TmwTimerCallback cb = nullptr;
  void* param = nullptr;
} polled_l;

// The signed difference survives clock wrap: due 0xFFFFFFF0 and now 0x10 give 32, so it is due.
// Delays must stay below 2^31 ms.
bool Due(u32 due, u32 now) { return i32(now - due) >= 0; }

void Serve(void*);

void Arm() {
  if (serving_l) return;
  if (!queue_l) {
    tmwtarg_cancelTimer(nullptr);
    return;
  }
  const u32 now = tmwtarg_getMSTime();
  const u32 wait = Due(queue_l->due, now) ? 0 : queue_l->due - now;
  tmwtarg_startTimer(wait, Serve, nullptr);
}

void Unlink(TmwTimer* t) {
  for (TmwTimer** p = &queue_l; *p; p = &(*p)->next)
    if (*p == t) {
      *p = t->next;
      break;
    }
  t->next = nullptr;
  t->active = false;
}

void Serve(void*) {
  serving_l = true;
  const u32 now = tmwtarg_getMSTime();
  while (queue_l && Due(queue_l->due, now)) {
    TmwTimer* t = queue_l;
    // Unlinked before the callback, so a restart made there stays queued.
    Unlink(t);
    t->cb(t->param);  // may start or cancel timers, this one included
  }
  serving_l = false;
  Arm();
}

}  // namespace

void tmwtimer_initialize() {
  while (queue_l) Unlink(queue_l);
  serving_l = false;
  polled_l = Polled{};
}

void tmwtimer_start(TmwTimer* timer, u32 ms, TmwTimerCallback cb, void* param) {
  if (timer->active) Unlink(timer);
  timer->due = tmwtarg_getMSTime() + ms;
  timer->cb = cb;
  timer->param = param;
  timer->active = true;
  TmwTimer** p = &queue_l;
  while (*p && i32((*p)->due - timer->due) <= 0) p = &(*p)->next;  // after equal due times
  timer->next = *p;
  *p = timer;
  // If a restart moves the old head back, the target timer still fires at the earlier time; Serve
  // then finds nothing due and re-arms.
  if (queue_l == timer) Arm();
}

void tmwtimer_cancel(TmwTimer* timer) {
  if (!timer->active) return;
  const bool head = queue_l == timer;
  Unlink(timer);
  if (head) Arm();
}

void tmwpltmr_startTimer(u32 timeout, TmwTimerCallback cb, void* param) {
  polled_l = Polled{true, tmwtarg_getMSTime(), timeout, cb, param};
}

// A timer started with a different param stays armed.
void tmwpltmr_cancelTimer(void* param) {
  if (polled_l.param == param) polled_l.armed = false;
}

void tmwpltmr_checkTimer() {
  if (!polled_l.armed || tmwtarg_getMSTime() - polled_l.start < polled_l.timeout) return;
  // Disarmed first, so the callback can start the polled timer again.
  polled_l.armed = false;
  polled_l.cb(polled_l.param);
}

u32 tmwpltmr_timeLeft() {
  if (!polled_l.armed) return kTmwNever;
  const u32 passed = tmwtarg_getMSTime() - polled_l.start;
  return passed >= polled_l.timeout ? 0 : polled_l.timeout - passed;
}
