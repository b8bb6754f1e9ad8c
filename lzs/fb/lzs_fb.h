// The kernel's firmware function tables and their registration at kernel start.
//
// Firmware number: table in bits 15-14, entry in bits 13-0.
//   table 0  StandardFBTab_g   IEC standard function blocks and the kernel's extra functions
//   table 1  MorvalenFBTab_g   operator and conversion functions on the operator frame
//   table 2  device function blocks, table 3 empty: registered by the environment
//            (LzsSetOEMFBTable, oem/lzs_env_fbtab.h)
// Entry 0 of every table is empty. Beside each kernel table stands the end of the frame each entry
// works on, which the dispatcher checks against the called instance's data segment.
#pragma once
#include <array>

#include "lzs/ip/lzs_exec.h"

constexpr u16 kStandardFBEntrys = 27;
constexpr u16 kMorvalenFBEntrys = 304;
extern const std::array<tLzsIecFB, kStandardFBEntrys> StandardFBTab_g;
extern const std::array<u16, kStandardFBEntrys> StandardFBFrame_g;
extern const std::array<tLzsIecFB, kMorvalenFBEntrys> MorvalenFBTab_g;
extern const std::array<u16, kMorvalenFBEntrys> MorvalenFBFrame_g;

// Registers tables 0 and 1, then the environment's tables 2 and 3; returns its argument.
u32 LzsIecSetFBTable(u32 argument);
// Start and close hooks of the firmware blocks; nothing to do.
u32 LzsIecInitFrmwBlcks(u32 argument);
void LzsIecCloseFrmwBlcks();

// Edge detection on a hidden BOOL of the current frame: 0xFF when `signal` is TRUE (FALSE) and the
// remembered value at `edgeOff` is FALSE (TRUE), else 0; the signal becomes the remembered value.
u8 IecRisingEdgeDetect(u8 signal, u16 edgeOff);
u8 IecFallingEdgeDetect(u8 signal, u16 edgeOff);
