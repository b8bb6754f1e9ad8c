// Debug text ring: 5000 bytes that kernel code may write diagnostic text into. Each text written by
// DbgLogString or a hex writer is followed in the ring by an end marker, which the next text
// overwrites, so a reader finds the newest text in front of the marker.
#pragma once
#include "lzs/lzs_types.h"

constexpr u16 kDbgLogSize = 5000;
extern u8 DbgLogBuffer_g[kDbgLogSize];
extern u16 Bufferidx;     // next byte written
extern u8 BufferActive;   // 0 stops the logging of characters (255 at start)

void DbgLogEnable(u8 on);
// Stores one character while active, wrapping from the last byte to the first.
void DbgLogChar(char ch);
// Logs each character, then writes the end marker from the write index on without advancing it
// (also while inactive).
void DbgLogString(const char* s);
// "<" two, four or eight upper-case hex digits ">".
void DbgLogHexByte(u8 b);
void DbgLogHexWord(u16 w);
void DbgLogHexDword(u32 d);
// The title, then the value as DbgLogHexDword.
void DbgLogHexPointer(const char* title, u32 value);
// The title, "[", per byte two hex digits, the byte itself when printable (32..126) else ".",
// and a blank, then "]".
void DbgLogHexDump(const char* title, const u8* data, u32 len);
// The same text into buf of `size` bytes: one byte stays for the terminating zero; the title as far
// as it fits, "[", four-character groups while more than four bytes of room remain, "]" if room
// remains, then the zero. A size of 0 writes nothing.
void DbgLogHexDumpToMem(const char* title, const u8* data, u32 len, char* buf, u32 size);
