// Shared by the firmware function tests: an operator instance made current, rows of {firmware
// number, inputs as bytes at their frame offsets, expected result bytes, expected ENO}, and the
// check of one row.
//
// The frame is filled with 0xAA before the inputs are placed, so a result of 0 is told apart from
// an untouched one and a STRING result must leave the size word at 12 as it was. Each row runs
// twice, with ENO (bit 0 of offset 9) preset FALSE in a byte 0xFE and TRUE in a byte 0x01: the
// other bits of the byte must survive, and an ENO the function does not write keeps its preset.
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "lzs/ip/lzs_exec.h"
#include "tools/testkit/fixture.h"

namespace fbt {

using Bytes = std::vector<u8>;

// Little-endian values as the frame holds them.
inline Bytes B8(int v) { return {u8(v)}; }
inline Bytes W(int v) { return {u8(v), u8(v >> 8)}; }
inline Bytes D(long long v) { return {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)}; }
inline Bytes F(float v) { return D(std::bit_cast<u32>(v)); }
// A STRING input: size word 35 (32 characters), the characters, the NUL.
inline Bytes S(const std::string& text) {
  Bytes b(text.size() + 3, 0);
  b[0] = 35;
  std::memcpy(b.data() + 2, text.data(), text.size());
  return b;
}
// A STRING result: the characters and the NUL from offset 14.
inline Bytes T(const std::string& text) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

constexpr u8 kFill = 0xAA;
inline Bytes Kept(size_t n) { return Bytes(n, kFill); }  // a result left as it was

// kNone: the byte at 9 is not an ENO in this frame and is not checked.
enum Eno : int { kFalse = 0, kTrue = 1, kKept = 2, kNone = 3 };

struct In {
  u16 off;
  Bytes bytes;
};
struct Case {
  u16 number;
  std::vector<In> in;
  Bytes result;  // at 12, or the text at 14 when `text`, or at `at`
  Eno eno;
  bool text = false;
  u16 at = 0;
};

// Instance 5 with 168 data bytes (frame offsets 0 to 175) on a fixture with the kernel's firmware
// tables registered, made current.
struct Frame {
  static constexpr u16 kSize = 176;
  Fixture fx;
  Frame() {
    fx.Code(1, "RET");
    fx.Instance(5, 1, kSize);
    LzsExecInitFrmwBlcks();
  }
  u8* Data() { return fx.Data(5); }
  // Calls `number` on instance 5 and returns the dispatcher's answer.
  u8 Call(u16 number) {
    Error_g = 0;
    LzsMemSetInstSeg(5);
    return LzsExecFrmwFnct(number);
  }
  void Fill() { std::memset(Data() + 8, kFill, kSize - 8); }
  void Place(const std::vector<In>& in) {
    for (const In& i : in)
      if (!i.bytes.empty()) std::memcpy(Data() + i.off, i.bytes.data(), i.bytes.size());
  }
};

inline std::string Hex(const u8* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02X ", p[i]);
    s += b;
  }
  return s;
}

// Runs one row with both ENO presets and checks result, ENO and the answer 255.
inline void Check(Frame& fr, const Case& c) {
  for (u8 preset : {u8(0xFE), u8(0x01)}) {
    fr.Fill();
    fr.Data()[9] = preset;
    fr.Place(c.in);
    SCOPED_TRACE(testing::Message() << "number 0x" << std::hex << c.number << " ENO preset 0x" << int(preset));
    ASSERT_EQ(fr.Call(c.number), 255);
    EXPECT_EQ(Error_g, 0);
    const u8* d = fr.Data();
    u16 at = c.at ? c.at : c.text ? 14 : 12;
    EXPECT_EQ(Hex(d + at, c.result.size()), Hex(c.result.data(), c.result.size()));
    if (c.text) {
      EXPECT_EQ(Hex(d + 12, 2), "AA AA ");  // the size word is the instance's
    }
    if (c.eno == kNone) continue;
    u8 eno = c.eno == kKept ? preset : c.eno == kTrue ? u8(preset | 1) : u8(preset & 0xFE);
    EXPECT_EQ(int(d[9]), int(eno));
  }
}

inline void CheckAll(const std::vector<Case>& cases) {
  Frame fr;
  for (const Case& c : cases) Check(fr, c);
}

}  // namespace fbt
