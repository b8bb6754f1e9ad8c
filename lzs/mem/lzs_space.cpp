/*
 * Backs the kernel's 32-bit addresses with host memory: one inaccessible region is reserved first,
 * then the arena and later a file's pages are mapped over parts of it. LzsSpaceMapNv reserves the
 * region itself when needed, and the size it stores bounds what LzsSpaceContains accepts. Changes
 * are counted and passed to the one listener set.
 */
#include "lzs/mem/lzs_space.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

u8* pLzsSpace_g = nullptr;
static u32 nvMapped_l = 0;

// Without the kernel's address space and arena the controller cannot run: the process ends with
// a nonzero status.
void LzsSpaceInit() {
  if (pLzsSpace_g) return;
  void* p = mmap(nullptr, kLzsSpaceSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) {
    perror("vexa mem alloc err");
    exit(1);
  }
  u8* base = static_cast<u8*>(p);
  if (mmap(base + kLzsArenaStart, kLzsArenaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
           0) == MAP_FAILED) {
    perror("vexa mem alloc err");
    exit(1);
  }
  pLzsSpace_g = base;
}

static void (*listener_l)(tPlcMemPtr, u32) = nullptr;
static u32 changes_l = 0;

void LzsSpaceChanged(tPlcMemPtr a, u32 n) {
  ++changes_l;
  if (listener_l) listener_l(a, n);
}
u32 LzsSpaceChanges() { return changes_l; }
void LzsSpaceSetListener(void (*listener)(tPlcMemPtr, u32)) { listener_l = listener; }

bool LzsSpaceContains(tPlcMemPtr a, u32 n) {
  // Summed in 64 bits: a = 0xFFFFFFF0 with n = 0x20 would wrap to 0x10 in u32 and pass the end
  // checks.
  u64 end = u64(a) + n;
  if (a >= kLzsArenaStart && end <= u64(kLzsArenaStart) + kLzsArenaSize) return true;
  return a >= kLzsNvStart && end <= u64(kLzsNvStart) + nvMapped_l;
}

bool LzsSpaceMapNv(int fd, u32 fileOffset, u32 size) {
  LzsSpaceInit();
  if (size == 0 || size > kLzsNvMaxSize) return false;
  if (mmap(pLzsSpace_g + kLzsNvStart, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, fd, fileOffset) ==
      MAP_FAILED)
    return false;
  nvMapped_l = size;
  return true;
}
