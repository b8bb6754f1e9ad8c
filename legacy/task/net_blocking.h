// Pieces of the earlier board's network servers, which serve their sockets with blocking calls on
// threads of their own: waits and sends that go on after a signal, detached threads, and the
// sockets on the interface's address in force.
#pragma once
#include <atomic>
#include <cstddef>
#include <span>

#include "lzs/lzs_types.h"

// Waits until `fd` can be read; false after `ms` without input or on an error. A signal does not
// shorten the wait.
bool net_wait_readable(int fd, int ms);

// Sends all of `bytes`; false when the peer took nothing for the socket's send time-out, or on
// an error.
bool net_send_all(int fd, std::span<const u8> bytes);

// A detached thread of the normal scheduling class, set explicitly; the error number on failure.
int net_start_detached(void* (*body)(void*), void* arg);

// The interface number of a thread argument, or -1 after the message for another value.
int net_task_iface(void* arg);

// Opens the socket of interface `n` on port `base` + `offset` of its address in force (the set the
// network set select chose at start-up) and prints its opening line naming `what`; -1 when there
// is no such port or it cannot be bound (logged).
int net_open_on(int n, u16 base, unsigned offset, bool udp, const char* what);

// The reply to datagram `dgram` of interface `iface`, written into `out` (1024 bytes): its length,
// 0 for none.
using NetUdpAnswer = std::size_t (*)(std::span<const u8> dgram, int iface, std::span<u8> out);

// Answers each datagram of interface `iface`'s bound UDP socket `fd` with `answer` to its sender,
// until the socket fails for good or, when `stop` is given, it is set and the socket is shut down.
// A datagram without a reply is dropped.
void net_udp_serve(int fd, int iface, NetUdpAnswer answer, const std::atomic<bool>* stop);

// The body of a UDP server thread of interface `n`: opens its socket as net_open_on does, serves it
// with net_udp_serve until it fails for good and closes it.
void net_udp_run(int n, u16 base, unsigned offset, const char* what, NetUdpAnswer answer);
