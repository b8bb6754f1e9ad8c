/*
 * Reads register space items by function code, falling back to coils or holding registers, and
 * packs bits.
 */
#include "common/modbus_bits.h"

#include <cstring>

#include "common/regspace.h"

tModbusBitRead modbus_bit_reader(u8 fn) {
  if (fn == 2) return [](u16 i) { return read_state(i, 0); };
  return [](u16 i) { return read_coil(i, 0); };
}

u16 modbus_read_word(u8 fn, u16 i) { return fn == 4 ? read_input(i, 0) : read_hold(i, 0); }

void modbus_pack_bits(tModbusBitRead bit, u32 start, u32 count, u8* out) {
  std::memset(out, 0, (count + 7) / 8);
  // The sum is 32 bits wide, so it ends the loop past 65535 instead of wrapping to index 0.
  for (u32 j = 0; j < count && start + j <= 0xFFFF; ++j)
    if (bit(u16(start + j))) out[j / 8] |= u8(1u << (j % 8));
}
