// DNP3 link frames on the wire: 0x05 0x64, the length L (control, destination, source and user
// data: 5 to 255), the control byte, destination and source (little-endian), the header check,
// then the L - 5 user data bytes in blocks of 16, each followed by its own check.
//
// The assembler takes a byte stream in any pieces and gives back each frame whose every check
// holds; on a bad start, length or check it drops bytes up to the next 0x05 and looks again, so it
// finds the next good frame after line noise or a lost byte.
#pragma once
#include "dnp3/stack/dnp_types.h"

constexpr int kDnpFrameHeader = 10;
constexpr int kDnpFrameMaxUser = 250;
constexpr int kDnpFrameMax = 292;

// Control byte.
constexpr u8 kLinkDir = 0x80, kLinkPrm = 0x40, kLinkFcb = 0x20, kLinkFcv = 0x10, kLinkDfc = 0x10, kLinkFunc = 0x0F;
// Primary functions (PRM set) and secondary functions (PRM clear).
constexpr u8 kLinkResetLink = 0, kLinkTestLink = 2, kLinkConfirmedData = 3, kLinkUnconfirmedData = 4,
             kLinkRequestStatus = 9;
constexpr u8 kLinkAck = 0, kLinkNack = 1, kLinkStatus = 11, kLinkNotSupported = 15;

struct DnpFrame {
  u8 ctrl = 0;
  u16 dest = 0;
  u16 src = 0;
  u8 len = 0;  // user data bytes
  u8 data[kDnpFrameMaxUser];
};

// Bytes on the wire of a frame with `user` bytes of user data (0..250).
constexpr int dnp_frame_size(int user) { return kDnpFrameHeader + user + 2 * ((user + 15) / 16); }
// User data bytes that fit into a frame of at most `frame_size` bytes on the wire.
int dnp_frame_user_max(int frame_size);

// Writes the frame into `out` (room for kDnpFrameMax bytes); returns its size. n is 0..250.
int dnp_frame_build(u8* out, u8 ctrl, u16 dest, u16 src, const u8* user, int n);

// Looks at the start of raw[0..n): > 0 a good frame of that many bytes (decoded into `f`); 0 the
// bytes so far may start a good frame; < 0 they cannot (drop that many bytes and look again).
int dnp_frame_parse(const u8* raw, int n, DnpFrame& f);

struct DnpFrameAsm {
  u8 raw[kDnpFrameMax];
  int have = 0;
};
// Takes bytes of the stream while there is room; returns how many it took.
int dnp_frame_push(DnpFrameAsm& a, const u8* data, int n);
// Gives the next good frame of the bytes taken so far; false when more bytes are needed.
bool dnp_frame_next(DnpFrameAsm& a, DnpFrame& f);
