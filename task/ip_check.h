// The worker that runs an interface's address test and change beside the timer task. The timer
// task hands one job over, and takes its result on a later pass; neither side ever waits for the
// other (both use try_lock), so the timer task never stalls on the tools the job runs.
#pragma once
#include "task/sys_changed.h"

// Hands `job` to the worker (started on first use): false while another job is under way or its
// result has not been taken.
bool ip_check_start(const tNetChange& job);
// The finished job and its result: true once per job.
bool ip_check_take(tNetChange* job, tNetChangeResult* result);
// A job is handed over and its result not yet taken.
bool ip_check_busy();
// A finished job's result waits to be taken.
bool ip_check_ready();
