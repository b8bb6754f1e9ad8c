// The stack's timers: one-shot timers kept in a queue ordered by due time. The queue runs on the
// single polled timer (tmwpltmr_*), which the target layer arms through tmwtarg_startTimer and
// which tmwpltmr_checkTimer fires from the DNP3 thread's loop. Times are the target's
// millisecond count (tmwtarg_getMSTime), compared modulo 2^32.
#pragma once
#include "dnp3/stack/dnp_types.h"

using TmwTimerCallback = void (*)(void* param);

struct TmwTimer {
  u32 due = 0;
  bool active = false;
  TmwTimerCallback cb = nullptr;
  void* param = nullptr;
  TmwTimer* next = nullptr;
};

// Empties the queue.
void tmwtimer_initialize();
// (Re)starts `timer`: `cb(param)` runs once `ms` milliseconds from now have passed.
void tmwtimer_start(TmwTimer* timer, u32 ms, TmwTimerCallback cb, void* param);
void tmwtimer_cancel(TmwTimer* timer);
inline bool tmwtimer_isActive(const TmwTimer* timer) { return timer->active; }

// The polled timer: at most one pending callback, run by tmwpltmr_checkTimer once `timeout` ms
// have passed since it was started. Starting it again replaces the pending one.
void tmwpltmr_startTimer(u32 timeout, TmwTimerCallback cb, void* param);
// Cancels the pending callback when its parameter is `param`.
void tmwpltmr_cancelTimer(void* param);
void tmwpltmr_checkTimer();
// Milliseconds until the pending callback is due (0: due now); kTmwNever when none is pending.
constexpr u32 kTmwNever = 0xFFFFFFFF;
u32 tmwpltmr_timeLeft();
