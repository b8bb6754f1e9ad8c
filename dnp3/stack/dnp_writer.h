// Writing a response fragment: a cursor over the fragment buffer that never passes its end.
#pragma once
#include "dnp3/stack/dnp_types.h"

struct DnpWriter {
  u8* buf = nullptr;
  int pos = 0;
  int cap = 0;

  bool fits(int n) const { return n <= cap - pos; }
  // `n` bytes at the cursor, which moves past them; the caller checked fits(n).
  u8* take(int n) {
    u8* p = buf + pos;
    pos += n;
    return p;
  }
  void put8(u8 v) { *take(1) = v; }
  void put16(u16 v) { DnpPut16(take(2), v); }
};
