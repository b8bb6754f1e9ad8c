// The kernel's address space.
//
// The board is 32-bit and the kernel keeps addresses inside its own data: segment tables,
// instance-stack return addresses, receipts, continuation records, the program image.
// On this 64-bit host every such address is a 32-bit offset into one reserved region, so
// nothing the kernel stores or exchanges ever holds a host pointer:
//
//   [0, kLzsArenaStart)                   never mapped; 0 is the null address
//   [kLzsArenaStart, +kLzsArenaSize)      the memory arena for downloaded segments
//   [kLzsNvStart, +kLzsNvMaxSize)         window onto the non-volatile memory
#pragma once
#include "lzs/lzs_types.h"

constexpr u32 kLzsSpaceSize = 0x00400000;
constexpr u32 kLzsArenaStart = 0x00010000;
constexpr u32 kLzsArenaSize = 0x00100000;  // 1 MiB
constexpr u32 kLzsNvStart = 0x00200000;
constexpr u32 kLzsNvMaxSize = 0x00200000;

extern u8* pLzsSpace_g;

// Reserves the region and maps a zeroed arena. Safe to call more than once.
void LzsSpaceInit();

inline u8* LzsPtr(tPlcMemPtr a) { return pLzsSpace_g + a; }
inline tPlcMemPtr LzsAddr(const void* p) { return tPlcMemPtr(static_cast<const u8*>(p) - pLzsSpace_g); }

// True when [a, a + n) lies inside the arena or the mapped part of the non-volatile window.
bool LzsSpaceContains(tPlcMemPtr a, u32 n);

// Bytes [a, a + n) were freed or written other than through the data accessors (the arena frees a
// block, a breakpoint patches code, a tool rewrites a segment): what the interpreter derived from
// them (its translations of code segments) is dropped. The listener is the interpreter's.
void LzsSpaceChanged(tPlcMemPtr a, u32 n);
void LzsSpaceSetListener(void (*listener)(tPlcMemPtr a, u32 n));
// Counts the changes: equal counts before and after a call tell that it changed nothing.
u32 LzsSpaceChanges();

// Maps `size` bytes of the open file `fd`, starting at page-aligned `fileOffset`, shared at the
// start of the non-volatile window. Returns false when the mapping fails or does not fit.
bool LzsSpaceMapNv(int fd, u32 fileOffset, u32 size);
