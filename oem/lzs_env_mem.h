// The kernel's memory: a 1 MiB first-fit arena on the kernel address space, and the special
// segments (error log, native-code help, process and network image).
//
// The arena is a doubly linked list of blocks in address order. Every block opens with a 16-byte
// header whose neighbours are kernel addresses (0 = none), never host pointers. A request of n
// bytes takes (n rounded down to 4) + 20 bytes; the used figure counts the headers and the
// blocks in use.
#pragma once
#include "lzs/mem/lzs_space.h"

struct tMemHeader {
  u8 fFree;  // kMemBlockFree or kMemBlockUsed
  u8 m_Reserved[3];
  u8 dSize[4];  // bytes of the block after its header
  u8 pPrev[4];  // header of the block before, 0 for the first
  u8 pNext[4];  // header of the block after, 0 for the last
};
static_assert(sizeof(tMemHeader) == 16);
constexpr u32 kMemHeaderLen = sizeof(tMemHeader);
constexpr u8 kMemBlockFree = 0xFF;
constexpr u8 kMemBlockUsed = 0;

// Clears the arena to one free block; the used figure becomes 16.
void LzsEnvMemInitialize();
// Payload address of a new block, or 0 when no free block is large enough.
tPlcMemPtr LzsEnvMemAlloc(u32 n);
// Releases a block and merges it with free neighbours. 0 is ignored. False, with nothing changed,
// when `p` is not the payload of a block in use (an address outside the arena, inside a block, or
// a block already free).
bool LzsEnvMemFree(tPlcMemPtr p);
void LzsEnvMemGetInfo(u32* max, u32* used);
u32 LzsEnvMemTrace(u32 x);
u32 LzsEnvFreeNonIECMemory(u32 x);

// Types 48, 56 and 129 come from the arena; type 128 is the retentive process-image area of the
// non-volatile memory (at most 256 bytes); any other type gives 0.
tPlcMemPtr LzsEnvSpecialMalloc(u32 size, u8 type);
void LzsEnvSpecialFree(tPlcMemPtr p, u8 type);

// Replaces an OEM segment (type 242) by a new one of the size and type its data request; other
// types, and every segment while the program image is restored, stay as they are. 0 on success or
// when nothing is to be done, 252 when the arena cannot serve the request, 203 when the segment
// does not hold a valid request; on failure the old segment stays.
u8 LzsEnvMoveSegment(u8 type, u32 size, tPlcMemPtr* seg);
