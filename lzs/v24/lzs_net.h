// Block transport of the online protocol, on the byte channel (oem/v24).
//
// Incoming commands and data phases arrive as blocks (all fields little-endian):
//   0  4  not evaluated
//   4  2  length: bytes that follow the header
//   6  1  flags: low nibble 0xF marks the last block of a message; a non-zero high nibble
//         announces one extra byte right after the header, counted in the length and discarded
//   7  .  data, appended to the armed receive buffer
// Every block received in full is acknowledged with the single byte 0xF0. Outgoing receipts and
// data go out as one frame: u16 data size + 1, 0, 0, the frame type (3 receipt, 2 data), the data.
//
// The channel is a byte stream: a block may arrive in any number of pieces, and its data are
// copied out of the ring as they come, so a block of any length gets through the 1024-byte ring.
// After a transport error the framing is kept: the rest of the faulty block and the further
// blocks of its message are skipped, so none of their bytes is ever taken for a header. A new
// online session (another owner, or the owner's link closed) drops whatever was half received.
#pragma once
#include "lzs/lzs_types.h"

constexpr u8 kNetAck = 0xF0;
constexpr u8 kNetTypeCommand = 1;  // NetRecData: command buffer
constexpr u8 kNetTypeData = 2;     // NetRecData: data phase; NetSendData: upload data
constexpr u8 kNetTypeReceipt = 3;  // NetSendData: receipt
constexpr u32 kNetFrameHeader = 5;
constexpr u32 kNetMaxSendSize = 65530;
constexpr u32 kNetStaticSendSize = 512;

// Results of NetGetRxStatus (kernel result codes).
constexpr u8 kNetRxComplete = 0;
constexpr u8 kNetRxPending = 253;
constexpr u8 kNetRxError = 250;

// Modes 0, 1 and 2 open the byte channel; a message being received is abandoned (its remaining
// blocks are skipped) and nothing stays armed. Other modes do nothing. Always 0.
u8 NetInitialize(u8 mode);
u8 NetShutDown(u8 mode);
// Arms the receive target: the data of following blocks are appended from `buf` on, at most
// `size` bytes. With a non-zero `timeout` (ms) the phase fails with 250 when no byte has arrived
// for that long. Always 0.
u8 NetRecData(u8* buf, u32 size, u8 type, u32 timeout);
// 0 message complete, 253 nothing complete yet, 250 transport error. One call takes at most one
// block.
u8 NetGetRxStatus();
// Bytes appended to the armed buffer since NetRecData.
u32 NetGetRxCount();
// 255 once after the online session has changed (the half-received message is dropped and an
// armed data phase reports 250 at its next status call); else 0.
u8 NetCheckSession();
// After a change reported by NetCheckSession: the command code (the first data byte) of the last
// whole message that the session before left unread, its link having closed before the kernel
// came to it; -1 when there is none (or the kernel was inside a message when the link went).
int NetLeftCommand();
// 0, or 250 when the byte 0xF0 could not be queued for the session's link.
u8 NetSendAck();
// 0, or 250 when the size is above 65530, no buffer could be had, or the frame could not be queued
// for the session's link.
u8 NetSendData(const u8* data, u32 size, u8 type, u32 timeout);
