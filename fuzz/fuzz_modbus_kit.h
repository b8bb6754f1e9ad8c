// What the Modbus fuzz targets share: a broken rule that names itself before the run stops, the
// Modbus CRC worked out apart from the code under test, the kernel's receive ring read out, and
// the set-up of the serial targets.
#pragma once
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/modbus_crc.h"
#include "common/modbus.h"
#include "common/regspace.h"
#include "lzs/lzs_types.h"
#include "oem/v24/vexa_ring.h"
#include "task/us_online.h"

#define Check(ok)                                                          \
  do {                                                                     \
    if (!(ok)) {                                                           \
      std::fprintf(stderr, "rule broken at line %d: %s\n", __LINE__, #ok); \
      std::abort();                                                        \
    }                                                                      \
  } while (0)

// Modbus CRC: 0 over bytes followed by their own check.
inline u16 Crc(const u8* p, std::size_t n) { return BenchCrc16(p, n); }

// What the kernel's receive ring holds (and empties it).
inline std::vector<u8> Ring() {
  std::vector<u8> got;
  vexa_sync();
  u8 buf[1024];
  for (int n; (n = vexa_read(buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
  return got;
}

// The serial targets' first input: the register space is the target's own, and the online
// protocol's frames go to the kernel's receive ring. The rings start empty for every input.
inline void FuzzSerialInput() {
  static std::array<u16, MODBUS_WORDS> regs;
  static const bool ready = [] {
    set_modbus_addr(regs);
    modbus_services.online_rx = us_online_rx;
    return true;
  }();
  (void)ready;
  vexa_reset();
}
