// Item access shared by the slave handlers of the Modbus codec.
#pragma once
#include "lzs/lzs_types.h"

// A bit of an area by 0-based index.
using tModbusBitRead = u16 (*)(u16 index);

// The reader of function 1 (coils as read_coil gives them) or 2 (discrete inputs).
tModbusBitRead modbus_bit_reader(u8 fn);
// The word of function 3 (holding registers) or 4 (input registers) by 0-based index.
u16 modbus_read_word(u8 fn, u16 i);

// Packs `count` bits from index `start`, least significant first, into `out`; unused high bits of
// the last byte stay 0. Indexes past 65535 lie outside every area and read 0.
void modbus_pack_bits(tModbusBitRead bit, u32 start, u32 count, u8* out);
