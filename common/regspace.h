// The register space: the controller's common data plane of coils, discrete inputs, input
// registers and holding registers, 14607 16-bit words in host order in the non-volatile memory.
// Modbus, the module jobs, the board I/O, the PID loops, the configuration service, the device
// function blocks and the DNP3 points all read and write it through these accessors only.
//
// Nothing locks the space: every word is read and written with one indivisible 16-bit access
// and a bit is changed with one atomic OR or AND, so no thread sees a half-written word or loses
// another thread's bit. Two words of a 32-bit value may still come from different writes.
#pragma once
#include <cstddef>
#include <span>

#include "lzs/lzs_types.h"

constexpr std::size_t MODBUS_WORDS = 14607;

// Word positions of the four areas, always in this order, and their sizes in items.
constexpr u16 kStateWord = 0;    // discrete inputs 10001-14096, bits
constexpr u16 kInputWord = 256;  // input registers 30001-34096
constexpr u16 kCoilWord = 4352;  // coils 00001-04096, bits
constexpr u16 kHoldWord = 4608;  // holding registers 40001-49999
constexpr u16 kStateNum = 4096, kInputNum = 4096, kCoilNum = 4096, kHoldNum = 9999;
static_assert(kInputWord == kStateNum / 16 && kCoilWord == kInputWord + kInputNum &&
              kHoldWord == kCoilWord + kCoilNum / 16 && kHoldWord + kHoldNum == MODBUS_WORDS);

// First reference of each area.
constexpr u16 kCoilRef = 1, kStateRef = 10001, kInputRef = 30001, kHoldRef = 40001;

// The space in use; start-up hands over the register region of the non-volatile memory, tests
// their own block. Until then every read gives 0 and every write is dropped.
extern u16* MODBUS_ADDR;
void set_modbus_addr(std::span<u16, MODBUS_WORDS> words);

// Area accessors. With `reg_type` 1 the address is a reference of the area (its first reference
// is subtracted modulo 65536), with any other value a 0-based index. An index outside the area
// reads 0 and is not written. Bit writes take `on_off` 1 (set) or 0 (clear); other values change
// nothing.
u16 read_coil(u16 coil_addr, u16 reg_type);
// The coil bit as stored, by 0-based index (outside the area 0). read_coil gives the same on the
// current board and its complement on the earlier one (common/regspace_profile.h), where the
// input registers in use also end at 31024.
u16 coil_bit(u16 index);
void write_coil(u16 coil_addr, u16 on_off, u16 reg_type);
u16 read_state(u16 status_addr, u16 reg_type);
void write_state(u16 state_addr, u16 on_off, u16 reg_type);
u16 read_input(u16 input_addr, u16 reg_type);
void write_input(u16 input_addr, u16 data, u16 reg_type);
u16 read_hold(u16 hold_addr, u16 reg_type);
void write_hold(u16 hold_addr, u16 data, u16 reg_type);

// Reference accessors: coils 1-4096, discrete inputs 10001-14096, input registers 30001-34096,
// holding registers 40001-49999 (tested in this order); every other reference is unmapped, reads
// 0 and is not written.
u16 read_reg_n(u16 reg_addr);
void write_reg_n(u16 reg_addr, u16 data);

// 32-bit values in two consecutive input or holding registers (any other reference reads 0 and
// is not written). With `swap` 1 the first register holds the high word, otherwise the low word.
// At the last register of an area the second half lies outside: it reads 0 and is dropped.
u32 read_reg_ln(u16 reg_addr, u16 swap);
void write_reg_ln(u16 reg_addr, u32 data, u16 swap);
float read_reg_f(u16 reg_addr, u16 swap);
void write_reg_f(u16 reg_addr, float data, u16 swap);

// Copies `reg_num` registers by reference (any areas; references wrap modulo 65536). With `swap` 1
// it copies reg_num / 2 pairs with their two words exchanged; otherwise one register at a time in
// ascending order, so a destination just above the source repeats the leading values.
void move_reg(u16 d_reg_adr, u16 s_reg_adr, u16 reg_num, u16 swap);

// Byte strings in holding registers (`reg` 40001-49999, else nothing happens). `buf` holds a
// two-byte header and the characters from its third byte; `len` counts the characters with the
// terminator and is cut to 255 and to what the buffer holds. With `swap` 1 the earlier character
// of a register is its high byte, otherwise its low byte.
void write_reg_str(u16 reg, std::span<u8> buf, u16 len, u16 swap);
void read_reg_str(u16 reg, std::span<u8> buf, u16 len, u16 swap);
