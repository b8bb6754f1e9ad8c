// The earlier board's configuration ports of one interface: TCP port 500 and UDP port 502 of the
// interface's address in force. Both answer configuration frames (function 0x89) and Modbus
// requests, and hand frames for an extension module to the extension bus; neither checks the
// station or unit id.
//
// TCP 500 takes frames with the 6-byte header and routes each by its target byte (the ninth byte
// of the frame), whatever its function: 0 to the Modbus slave handler, 1-253 to that extension
// module, 254 and 255 to the configuration service (common/modbus.h, cfg_tcp_slave). Frames are
// reassembled across reads. A connection ends after kCfgTcpIdleS seconds without a request, at
// the end of the stream, when a request gets no reply (none made, or the module did not answer
// in time), and when its peer takes no reply within kModbusTcpSendS seconds. Each connection is
// served on a thread of its own, at most kModbusTcpConnMax per interface, so that a stalled client
// holds nothing but its own thread.
//
// UDP 502 takes one RTU frame with its CRC per datagram; a frame whose CRC does not come out
// right is dropped. Function 0x89 goes by its target byte: 0-253 to that extension module, 254 and
// 255 to the configuration service; any other function to the Modbus slave handler. The reply
// gets its CRC. A datagram without a reply is dropped and the server goes on.
//
// A frame handed to an extension module waits for the module's answer as long as the bus does
// (task/fc_pass.h), and the answer is sent on the channel it came from.
#pragma once
#include <atomic>
#include <span>

#include "lzs/lzs_types.h"

constexpr unsigned kCfgTcpPort = 500, kCfgUdpPort = 502;
constexpr int kCfgTcpIdleS = 60;

// Serves one connection of interface `iface`'s TCP configuration port (the caller closes it).
void cfg_tcp_conn(int fd, int idle_ms, int iface);

// Answers each datagram of interface `iface`'s bound UDP configuration socket `fd` until the
// socket fails for good or, when `stop` is given, it is set and the socket is shut down.
void cfg_udp_serve(int fd, int iface, const std::atomic<bool>* stop = nullptr);

// Thread bodies of interface 0 or 1 (the argument, as a pointer value).
void* cfg_tcp_task(void* arg);
void* cfg_udp_task(void* arg);

// The earlier board's hand-over of a frame to extension module `target` (installed as
// modbus_services.exter_tx, so serial lines use it too): queued as exter_tx queues it, and then
// the target is kept as the extension bus's module address (IOM_EXTRA_ID) and written as byte 8 of
// the extension-module file, where start-up finds it again. False when nothing was queued.
bool cfg_exter_tx(std::span<const u8> frame, u8 target, u8 src_port, u8 net_protocol);
