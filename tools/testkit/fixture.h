// Lays out a program's segments, instances and task stacks in the kernel arena without a
// download, makes its segment table current and initialises its task, so that tests, fuzzing,
// benchmarks and examples can run intermediate code directly.
//
// The table follows the download's layout: slots 0 .. maxSeg hold code, data and init segments
// (an instance's slot holds its data segment as primary and its code segment as secondary), and
// slots maxSeg + 1 .. + 4 the instance stack, AE stack (type stack as its secondary) and the two
// ANY accumulators.
#pragma once
#include <string_view>
#include <vector>

#include "lzs/ip/lzs_ip.h"
#include "lzs/mem/lzs_mem.h"

struct Fixture {
  struct Stacks {
    u16 instEntries = 8;
    u16 aeBytes = 64;
    u16 extAeBytes = 64;
    u16 tags = 16;
  };

  // Resets the kernel state the interpreter depends on and starts a fresh arena.
  explicit Fixture(u16 maxSeg = 15);

  // A zeroed block of the arena.
  tPlcMemPtr Alloc(u32 bytes);
  // A segment with its header, installed as the primary (or secondary) pointer of `slot`.
  tPlcMemPtr Segment(u16 slot, u8 type, u32 size, u8 headerSize = 8, u16 secondary = 0);
  // A code segment holding `code` after its header; `initSlot` names its init segment.
  tPlcMemPtr Code(u16 slot, const std::vector<u8>& code, u8 headerSize = 8, u16 initSlot = 0);
  tPlcMemPtr Code(u16 slot, std::string_view il, u8 headerSize = 8, u16 initSlot = 0);
  // The data segment of instance `handle` (its slot), with the code segment of `codeSlot`.
  tPlcMemPtr Instance(u16 handle, u16 codeSlot, u32 dataSize = 256, u8 headerSize = 8);
  // The task's stacks in slots maxSeg + 1 .. + 4.
  void TaskStacks(const Stacks& s);
  // Makes the table current and initialises the task (program `pgm`, main instance `mainInst`).
  u8 Init(u16 pgm = 1, u16 mainInst = 4);
  // One run step of the task.
  u8 Run() { return IpCycle(&task, kIpRunTask); }
  // Records queued for the next receipt (the dump, among others).
  std::vector<u8> Events();

  u8* Data(u16 handle) const;
  u8* Ptr(tPlcMemPtr a) const { return LzsPtr(a); }

  u16 maxSeg;
  std::vector<tLzsSegTabEntry> table;
  tIpTaskData task{};
};

// The fixture that the interpreter tests share: program 1, main instance 4 running code slot 1,
// instances 5 and 7 (code slot 2), 256-byte data segments, an 8-byte code header, 8 instance
// stack entries, 64 bytes of AE stack and of each ANY accumulator, 16 tags.
struct StdFixture : Fixture {
  explicit StdFixture(std::string_view mainIl, const Stacks& s = {}, std::string_view otherIl = "RET");
};
