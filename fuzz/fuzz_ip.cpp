// Runs random intermediate code on random data: every input must end in a result code, with no
// crash, no undefined behaviour and no hang.
//
// Input: one byte of code length n, n code bytes for the main instance, then bytes that fill the
// data segments of instances 4, 5 and 7 (256 bytes each) and the reference register.
#include <cstring>
#include <vector>

#include "tools/testkit/fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t n = std::min<size_t>(data[0], size - 1);
  std::vector<u8> code(data + 1, data + 1 + n);
  const u8* rest = data + 1 + n;
  size_t left = size - 1 - n;

  Fixture fx;
  fx.Code(1, code);
  fx.Code(2, code);  // callees run the same code
  for (u16 h : {4, 5, 7}) {
    fx.Instance(h, h == 4 ? 1 : 2);
    size_t k = std::min<size_t>(left, 248);
    if (k) std::memcpy(fx.Data(h) + 8, rest, k);
    rest += k;
    left -= k;
  }
  fx.TaskStacks({.instEntries = 6, .aeBytes = 32, .extAeBytes = 40, .tags = 8});
  fx.Init();
  if (left >= 4) RegRef_g = {u16(rest[0] | rest[1] << 8), u16(rest[2] | rest[3] << 8)};
  IpSetCycleWatchdog(5, nullptr);
  for (int step = 0; step < 3; ++step)
    if (fx.Run() != 0) break;
  fx.Events();
  return 0;
}
