// Builds a whole resource in the kernel as a download leaves it: the task definition table, the
// task records and one segment table per program, made through the kernel's own table functions,
// so that scheduler, event-task and state-machine tests run real tasks.
//
// Every program other than program 0 gets this table (main instance 4):
//   slot 1  code (the task's intermediate code; its init segment is slot 2)
//   slot 2  init segment: `initInOut` bytes of in/out values, then `initRetain` retained bytes
//   slot 4  main instance data, `dataSize` bytes behind an 8-byte header
//   slot 5  with `childIl`: the code of a second POU (its init segment is slot 2 as well)
//   slot 6  with `childIl`: an instance of it, `dataSize` bytes behind an 8-byte header
//   slots 8 .. 11  instance stack, AE stack (type stack as its secondary), ExtAE, ExtAEs
// Program 0 (the resource's globals) gets an empty table and never runs.
#pragma once
#include <string>
#include <vector>

#include "lzs/sched/lzs_sched.h"

struct ResTask {
  std::string name;
  u16 pgm = 1;
  u16 type = kTaskCyclic;
  u16 priority = 0;  // priority of a timer or interrupt task, divider of a cyclic one
  u32 period = 0;    // ms, timer tasks
  std::string il = "RET";
  std::vector<u8> initInOut{};
  std::vector<u8> initRetain{};
  u16 dataSize = 64;
  std::string childIl{};
};

constexpr u16 kResMaxSeg = 7;
constexpr u16 kResMainInst = 4;
constexpr u16 kResChildInst = 6;

// Puts the kernel back to its state after start-up: fresh arena, no hooks, no flags but the
// initialised one, an empty receive ring, a tick at 0 on a test clock, the time-outs' monotonic
// clock at 0 on a test clock of its own, the controller's cycle watchdog.
void ResKernelReset();

// Moves both test clocks on by `ms`, the wall clock in steps of at most `step` ms with a tick
// reading after each. Steps below 100 ms move the tick in full; a longer step counts 20 ms on the
// smoothed tick, as a slow pass of the kernel loop does. The monotonic clock moves by `ms`.
void ResClockAdvance(u32 ms, u32 step = 50);
// Puts the kernel's tick on the test clocks (wall and monotonic), at `tick`.
void ResClockAt(u32 tick);

struct Resource {
  // Builds the resource, marks it valid, initialises its tasks and finds its event tasks. Throws
  // when a table function refuses.
  explicit Resource(const std::vector<ResTask>& tasks);

  tLzsResourceSegmentTables& Rec(u16 task) const;
  // Data bytes of an instance (behind the header), by default the main instance.
  u8* Data(u16 task, u16 inst = kResMainInst) const;
  tTaskInfo& Info(u16 task) const;

  std::vector<ResTask> tasks;
  tPlcMemPtr tdt = 0;
};
