// The earlier board's extension bus: a character device that carries whole 16-byte frames, read
// and written one at a time.
//
//   header word 0 (32 bits, little-endian)  id bits 0-10 (11-bit identifier), srr bit 11, ide
//                                           bit 12, eid bits 13-30, rtr bit 31 (remote frame)
//   header word 1 (32 bits, little-endian)  rb1 bit 0, rb0 bit 1, dlc bits 2-5 (data length)
//   8 data bytes
//
// A classic CAN frame carries at most 8 data bytes; a `dlc` of 9 to 15 from the device counts as
// 8 (fc_frame_len), so no length taken from a frame reaches past its data.
//
// On the AT91 board the device is "/dev/can"; on the host board it is "./board/can", which the
// harness links to a pseudo-terminal whose other end plays the extension modules.
#pragma once
#include <cstddef>
#include <span>

#include "lzs/lzs_types.h"

#if RTU_BOARD_at91
inline constexpr const char* kFcDevPath = "/dev/can";
#else
inline constexpr const char* kFcDevPath = "./board/can";
#endif

struct FcFrame {
  u8 head[4];
  u8 ctrl[4];
  u8 data[8];
};
static_assert(sizeof(FcFrame) == 16);

// A data frame (rtr false) or a remote frame with identifier `id` & 0x7FF and the first at most 8
// bytes of `data`.
FcFrame fc_frame_make(u32 id, bool rtr, std::span<const u8> data);
u32 fc_frame_id(const FcFrame& f);
bool fc_frame_rtr(const FcFrame& f);
// The data bytes the frame carries: its `dlc`, at most 8.
std::size_t fc_frame_len(const FcFrame& f);

// Opens the bus device for reading and writing. The device must exist: a missing one is not
// created (that would put a plain file in its place and report success). 1 on success, else prints
// "Can't Open /dev/can device" with the system error and gives 0.
int fc_open();
// The open device's descriptor (-1 when closed), and closing it.
int get_fc_fd();
void fc_close();

// One frame: the bytes read or written (16 for a whole frame), 0 for a descriptor below 1, -1 on
// an error. A read gathers the pieces of a frame that arrive close together (a pseudo-terminal may
// hand over a frame in parts).
int fc_read(int fd, FcFrame* frame);
int fc_write(int fd, const FcFrame* frame);
// fc_write after the bus's transmit pause (`time_delay` x 10 ms of the bus settings, when nonzero).
int fc_tx(int fd, const FcFrame* frame);
// Waits up to `ms` (negative: without end) for the device to become readable: 1 readable, 0 not
// within the time, -1 on an error.
int fc_wait_readable(int fd, int ms);
