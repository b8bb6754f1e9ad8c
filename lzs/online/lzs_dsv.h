// Event data server: records that ride on the next receipt to the programming system.
#pragma once
#include "lzs/lzs_types.h"

// Writes a record into buf (room bytes free); returns the bytes written, or 0xFFFF when the
// room is too small and the record must wait for the next receipt.
using tLzsDsvCallback = u16 (*)(u8 conn, u8* buf, u16 room, u8 mode);

constexpr u8 kLzsDsvSlots = 10;
constexpr u8 kLzsDsvNoHandle = 255;
constexpr u16 kLzsDsvNoRoom = 0xFFFF;

void LzsDsvInitDataServer();
u8 LzsDsvGetEventHandle();
u8 LzsDsvSignalEvent(u8 conn, tLzsDsvCallback callback, u8 handle);
u16 LzsDsvExecEventHdlr(u8 conn, u8* buf, u16 room, u8 mode);
