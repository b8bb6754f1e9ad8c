// Requests to a serial port's receive task. The receive task owns its port's descriptor and is the
// only thread that closes or reopens it; another thread (the supervision, when a port's settings
// changed) raises the port's reopen flag, and the task reopens the port at the start of its next
// pass. Each port has a wake-up event that the task waits on beside the port, so that it serves a
// request at once even while it waits for input.
#pragma once

// Asks the receive task of port `id` (1-4) to close the port and open it again with its stored
// settings. Requests raised before the task serves them count once. Any thread.
void us_reopen_request(int id);
// Takes the port's reopen flag: true when a reopen was requested since the last call. The port's
// receive task only.
bool us_reopen_take(int id);

// Wakes the receive task of port `id` from its wait. Any thread.
void us_rx_wake(int id);
// The descriptor of the port's wake-up event (-1 for a bad id), and the emptying of it after a
// wake-up. The port's receive task only.
int us_wake_fd(int id);
void us_wake_clear(int id);
