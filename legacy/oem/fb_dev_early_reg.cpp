// The earlier board's REAL and 32-bit register blocks take the whole byte of the swap input as the
// flag (1 puts the high word in the first register; any other value, 0xFF too, the low word), and
// its register move has the count at 12 and the swap byte at 14.
#include "common/regspace.h"
#include "legacy/oem/fb_dev_early.h"
#include "oem/fb_dev.h"

using namespace devfb;

// Out 8 REAL; in 12 register, 14 swap.
u8 Reg_Read_Float_Function() {
  OutReal(8, read_reg_f(InUint(12), InByte(14)));
  return kIecOK;
}

// In 8 register, 10 swap, 12 REAL.
u8 Reg_Write_Float_Function() {
  write_reg_f(InUint(8), InReal(12), InByte(10));
  return kIecOK;
}

u8 Reg_Read_Dint_Function() {
  OutUdint(8, read_reg_ln(InUint(12), InByte(14)));
  return kIecOK;
}

u8 Reg_Write_Dint_Function() {
  write_reg_ln(InUint(8), InUdint(12), InByte(10));
  return kIecOK;
}

// In 8 destination, 10 source, 12 UINT count, 14 BYTE swap.
u8 Reg_Move_Function() {
  move_reg(InUint(8), InUint(10), InUint(12), InByte(14));
  return kIecOK;
}
