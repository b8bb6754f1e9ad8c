// The target callbacks: everything the stack needs of the machine it runs on. The program that
// links the stack implements them (the receive ring, the links to the masters, the clocks, the
// byte order); the stack calls nothing else outside itself.
#pragma once
#include "dnp3/stack/dnp_timer.h"
#include "dnp3/stack/dnp_types.h"

struct DnpChannel;

// Settings of the channel's target context.
struct TmwTargConfig {
  u32 numCharTimesBetweenFrames = 0;  // idle gap between frames on a serial line, in characters
  u32 interCharTimeout = 0;           // longest gap inside a frame in ms; 0: not checked
};

void tmwtarg_initConfig(TmwTargConfig* config);
// The channel's target context, handed back to every channel callback below.
void* tmwtarg_initChannel(const void* userConfig, TmwTargConfig* targConfig, DnpChannel* channel);
bool tmwtarg_openChannel(void* context);
void tmwtarg_closeChannel(void* context);
void tmwtarg_deleteChannel(void* context);
const char* tmwtarg_getChannelName(void* context);
// 0 when a frame may be sent now, else the milliseconds to wait.
u32 tmwtarg_getTransmitReady(void* context);
// Copies up to `maxBytes` received bytes into `buf` without waiting; the count.
u16 tmwtarg_receive(void* context, u8* buf, u16 maxBytes, u32 maxTimeout);
// Sends one link frame.
bool tmwtarg_transmit(void* context, const u8* frame, u16 numBytes);
bool tmwtarg_transmitUDP(void* context, u8 udpPort, const u8* frame, u16 numBytes);

// A millisecond count that only moves forward (modulo 2^32), and the calendar clock.
u32 tmwtarg_getMSTime();
void tmwtarg_getDateTime(DnpTime* time);
bool tmwtarg_setDateTime(const DnpTime* time);

// The polled timer that runs the stack's timer queue.
void tmwtarg_startTimer(u32 timeout, TmwTimerCallback callback, void* param);
void tmwtarg_cancelTimer(void* param);

// Values in the DNP3 wire order (little-endian).
u8 tmwtarg_get8(const u8* src);
u16 tmwtarg_get16(const u8* src);
u32 tmwtarg_get24(const u8* src);
u32 tmwtarg_get32(const u8* src);
u64 tmwtarg_get64(const u8* src);
float tmwtarg_getSFloat(const u8* src);
void tmwtarg_store8(u8 val, u8* dst);
void tmwtarg_store16(u16 val, u8* dst);
void tmwtarg_store24(u32 val, u8* dst);
void tmwtarg_store32(u32 val, u8* dst);
void tmwtarg_store64(u64 val, u8* dst);
void tmwtarg_storeSFloat(float val, u8* dst);

// Memory and text helpers.
void* tmwtarg_alloc(u32 size);
void tmwtarg_free(void* block);
char* tmwtarg_appendString(char* dst, const char* src);
int tmwtarg_snprintf(char* buf, u32 count, const char* format, ...) __attribute__((format(printf, 3, 4)));

// An unpredictable 32-bit value (handles of the files the stack serves itself).
u32 tmwtarg_random32();
