// The non-volatile memory (MRAM): 128 KiB that keep their contents over a power cycle, mapped
// shared at the start of the kernel space's non-volatile window, so that the kernel reaches them
// by kernel address and the platform through LzsPtr.
//
//   offset 0     FM_ADDR        32 bytes  empty arena header in front of the retentive area
//   offset 32    VEXA_IO_ADDR  256 bytes  the kernel's retentive process image
//   offset 288   ...                      the register space (the platform's)
//
// On the host board the device is the file "./board/mram" in the working directory.
#pragma once
#include "lzs/lzs_space.h"

constexpr u32 kNvMemSize = 0x20000;
constexpr u32 kNvFmOffset = 0;
constexpr u32 kNvFmSize = 32;
constexpr u32 kNvVexaIoOffset = 32;
constexpr u32 kNvVexaIoSize = 256;

constexpr tPlcMemPtr FM_ADDR = kLzsNvStart + kNvFmOffset;
constexpr tPlcMemPtr VEXA_IO_ADDR = kLzsNvStart + kNvVexaIoOffset;

extern const char* const kNvMemPath;

// Opens the device read-write and maps all of it. On the host board a missing file is created and
// a short one is extended with zeros to the full size (its contents are kept). Opening again
// replaces the mapping. False when the device cannot be opened, sized or mapped.
bool NvMemOpen(const char* path = kNvMemPath);

// True once the retentive area is reachable.
bool NvMemIsMapped();
