// The extension bus's frame layer: CAN 2.0A frames (11-bit identifiers, at most 8 data bytes) on
// one socket. The board decides the backend at build time:
//   at91  a SocketCAN raw socket on the interface can0, with the receive filters of the bus task;
//         the interface is brought up and down with the system's ip tool;
//   host  a Unix seqpacket socket connected to ./board/can0, where the simulated extension module
//         of the board harness listens; each packet is one 16-byte frame record. The host bus is
//         always up, and the module sends only frames the bus task listens for, so the host
//         backend has no filters.
// Both carry the same 16-byte record.
#pragma once
#include <cstddef>

#include "init/sys_para.h"
#include "lzs/lzs_types.h"

// One frame as both backends carry it: the identifier word (11-bit identifier in bits 0-10, flags
// in the top bits, little-endian), the data length, three bytes of padding and the data.
struct tCanWire {
  u8 can_id[4];
  u8 len;
  u8 pad[3];
  u8 data[8];
};
static_assert(sizeof(tCanWire) == 16);

constexpr u32 kCanEffFlag = 0x80000000;  // extended identifier (never used on this bus)
constexpr u32 kCanRtrFlag = 0x40000000;  // remote request
constexpr u32 kCanErrFlag = 0x20000000;  // error frame
constexpr u32 kCanSffMask = 0x7FF;
constexpr u32 kCanErrCrtl = 0x04;    // error classes the bus task listens for: controller problems
constexpr u32 kCanErrBusOff = 0x40;  // and bus-off

// Writes "can%d" with id - 1 into `dev` (`size` bytes): can0 for bus 1. 0 for an id below 1, no
// buffer or one too small; else 1.
int make_can_dev(int id, char* dev, std::size_t size);

// Opens the bus socket of bus `index` (the device make_can_dev names): at91 a socket of `family`,
// `type`, `proto` bound to the interface with an empty receive filter (nothing is received until
// fc_set_filters); host a connection to the simulated module. The socket, or -1 after a trace of
// the failing step.
int create_can_socket(int index, int family, int type, int proto);
// Installs the bus task's receive filters: the identifiers 0x0FE, 0x2FE and 0x4FE (mask 0x7FF) and
// the error frames of controller problems and bus-off. 1, or 0 when the socket refuses them.
int fc_set_filters(int sock);

// Brings the interface `dev` up at the bit rate of `config`, or down. Only "can0" is accepted (the
// letters in any case). 1 on success; 0 after a trace of the reason ("can: open dev name len err",
// "can: open dev name err", "can: open id err", "can: open system err", and the same with "close").
int fc_open(const char* dev, const FcConfig* config);
int fc_close(const char* dev);

// Sends one frame: identifier `id` & 0x7FF, a remote request when `rtr` is set, `len` data bytes
// (at most 8: more prints "FC_CAN: frame buffer len err" and gives -1). A write cut short by a
// signal is tried again 500 ms later; with no buffer space it waits up to 1000 ms for room and
// gives -1. The bytes written, or -1.
int fc_write_frame(int sock, u32 id, int rtr, const u8* data, int len);
// Reads one frame: its data (more than `max` bytes are cut to `max`, printing "FC_CAN: read frame
// len>8 err"), its 11-bit identifier in `id`. The data length; -1 on a read error or the end of the
// connection, -2 for an error frame.
int fc_read_frame(int sock, u32* id, u8* data, int max);
// Waits up to `ms` for a frame to read: 1 when one is there, 0 on a time-out, -1 on error.
int fc_wait_frame(int sock, int ms);

// The backend's link step of fc_open and fc_close: brings `dev` up at `baud` or down. True when it
// worked.
bool fc_link(const char* dev, bool up, u32 baud);
