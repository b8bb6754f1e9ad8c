/*
 * Writes diagnostic text into a fixed byte ring. Texts, hex values and dumps pass through
 * DbgLogChar, which advances the shared write index and drops characters while logging is off;
 * DbgLogString then puts the end marker behind them. DbgLogHexDumpToMem leaves the ring alone and
 * fills the caller's buffer.
 */
#include "lzs/ip/lzs_dbglog.h"

u8 DbgLogBuffer_g[kDbgLogSize];
u16 Bufferidx = 0;
u8 BufferActive = 255;

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kEndMarker[] = "############################END_OF_OUTPUT";

// "<" the `digits` low hex digits of v ">", as one text.
void LogHex(u32 v, int digits) {
  // Eight digits, two brackets and the zero take 11 bytes.
  char t[12];
  int n = 0;
  t[n++] = '<';
  for (int i = digits - 1; i >= 0; --i) t[n++] = kHex[(v >> (4 * i)) & 0xF];
  t[n++] = '>';
  t[n] = 0;
  DbgLogString(t);
}

// Two hex digits, the byte when printable, a blank.
void DumpGroup(u8 b, char out[4]) {
  out[0] = kHex[b >> 4];
  out[1] = kHex[b & 0xF];
  out[2] = b >= 32 && b <= 126 ? char(b) : '.';
  out[3] = ' ';
}

}  // namespace

void DbgLogEnable(u8 on) { BufferActive = on; }

void DbgLogChar(char ch) {
  if (!BufferActive) return;
  DbgLogBuffer_g[Bufferidx] = u8(ch);
  Bufferidx = u16((Bufferidx + 1) % kDbgLogSize);
}

void DbgLogString(const char* s) {
  while (*s) DbgLogChar(*s++);
  u16 at = Bufferidx;
  for (const char* m = kEndMarker; *m; ++m) {
    DbgLogBuffer_g[at] = u8(*m);
    at = u16((at + 1) % kDbgLogSize);
  }
}

void DbgLogHexByte(u8 b) { LogHex(b, 2); }
void DbgLogHexWord(u16 w) { LogHex(w, 4); }
void DbgLogHexDword(u32 d) { LogHex(d, 8); }

void DbgLogHexPointer(const char* title, u32 value) {
  DbgLogString(title);
  DbgLogHexDword(value);
}

void DbgLogHexDump(const char* title, const u8* data, u32 len) {
  DbgLogString(title);
  DbgLogChar('[');
  for (u32 i = 0; i < len; ++i) {
    char g[4];
    DumpGroup(data[i], g);
    for (char c : g) DbgLogChar(c);
  }
  // Sent as a text, not a character, so that a new marker follows the dump, which has run over the
  // title's.
  DbgLogString("]");
}

void DbgLogHexDumpToMem(const char* title, const u8* data, u32 len, char* buf, u32 size) {
  if (!size) return;
  u32 room = size - 1, at = 0;
  for (; *title && room; ++title, --room) buf[at++] = *title;
  if (room) {
    buf[at++] = '[';
    --room;
  }
  // The strict bound keeps a byte for the closing bracket: size 8 and title "A" leave room 5 here,
  // so one group fits, then the bracket, and the zero lands at index 7.
  for (u32 i = 0; i < len && room > 4; ++i, room -= 4) {
    DumpGroup(data[i], buf + at);
    at += 4;
  }
  if (room) buf[at++] = ']';
  buf[at] = 0;
}
