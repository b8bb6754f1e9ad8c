// The online protocol on a serial line: the programming system's bytes arrive inside Modbus RTU
// frames with function 0x88 and go into the kernel's online receive ring; the kernel's replies go
// back raw (without Modbus framing) on the port that owns the session, sent by that port's receive
// task as far as the line takes them, never by the kernel thread. A serial owner that sends no
// online frame for 500 passes of the timer task loses the session.
#pragma once
#include <atomic>
#include <span>

#include "lzs/lzs_types.h"

// Passes of the timer task since the serial owner's last online frame, counted by
// us_online_idle_pass and reset only by the frames of the port that takes or holds the session:
// a refused attempt of another channel changes nothing.
extern std::atomic<u32> vexa_time_out;
constexpr u32 kVexaIdlePasses = 500;

// The data of one 0x88 frame received on serial port `port` (1-4): takes the session for the port
// (owner port + 2) when it is free or already the port's, restarts the idle count and stores the
// bytes in the ring. 1 when taken, 2 when another channel owns the session (the bytes are dropped).
// Installed as modbus_services.online_rx. The port's receive task only.
int us_online_rx(std::span<const u8> data, u8 port);

// Writes the kernel's queued replies for port `port` (1-4) as far as the line takes them now. True
// while bytes wait for room on the line. The port's receive task only, on every pass.
bool us_online_flush(int port);

// Writes bytes of the kernel's replies on port `port`: what the line takes now of `len` bytes (0
// when it takes nothing now), or -1 when the port is closed or the write failed.
int us_online_put(int port, const u8* buf, int len);

// One pass of the idle count, run by the timer task on every pass: at the 500th pass without an
// online frame the count restarts and a serial owner is released; a TCP owner keeps the session.
void us_online_idle_pass();
