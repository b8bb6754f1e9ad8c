// The non-volatile memory (MRAM): 128 KiB that keep their contents over a power cycle, mapped
// shared at the start of the kernel space's non-volatile window, so that the kernel reaches them
// by kernel address and the platform through LzsPtr.
//
//   offset 0       FM_ADDR         32 bytes  empty arena header in front of the retentive area
//   offset 32      VEXA_IO_ADDR   256 bytes  the kernel's retentive process image
//   offset 288     register space  14607 16-bit words in host order (common/regspace.h)
//   offset 0x6000  USER_FM_ADDR              declared for user data; it falls inside the register
//                                            space and nothing uses it
//
// The register space and the retentive area are never written to files: the device itself keeps
// them. On the host board the device is the file "./board/mram" in the working directory.
#pragma once
#include "lzs/mem/lzs_space.h"

constexpr u32 kNvMemSize = 0x20000;
constexpr u32 kNvFmOffset = 0;
constexpr u32 kNvFmSize = 32;
constexpr u32 kNvVexaIoOffset = 32;
constexpr u32 kNvVexaIoSize = 256;
constexpr u32 kNvModbusOffset = 288;
constexpr u32 kNvModbusWords = 14607;
constexpr u32 kNvUserFmOffset = 0x6000;
static_assert(kNvModbusOffset % 2 == 0 && kNvModbusOffset + 2 * kNvModbusWords <= kNvMemSize);

constexpr tPlcMemPtr FM_ADDR = kLzsNvStart + kNvFmOffset;
constexpr tPlcMemPtr VEXA_IO_ADDR = kLzsNvStart + kNvVexaIoOffset;
constexpr tPlcMemPtr MODBUS_NV_ADDR = kLzsNvStart + kNvModbusOffset;
constexpr tPlcMemPtr USER_FM_ADDR = kLzsNvStart + kNvUserFmOffset;

extern const char* const kNvMemPath;

// Opens the device read-write and maps all of it. On the host board a missing file is created and
// a short one is extended with zeros to the full size (its contents are kept). Opening again
// replaces the mapping. False when the device cannot be opened, sized or mapped.
bool NvMemOpen(const char* path = kNvMemPath);

// True once the retentive area is reachable.
bool NvMemIsMapped();

// Detaches the window from the device (it then reads as zeros) and closes the device. Used only
// when start-up fails.
void NvMemClose();
