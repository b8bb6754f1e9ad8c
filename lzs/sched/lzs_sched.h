// The task scheduler: once per kernel pass it runs at most one interrupt task, else at most one
// timer task, else the cyclic tasks, each through the interpreter with its own register set; a
// run that a more urgent task preempts is followed in the same pass by that task. It
// wakes timer tasks from the millisecond tick and interrupt tasks by the name of an event raised
// on any thread, keeps per-task cycle statistics and stops the controller when a task fails.
//
// A task is one program of the task definition table; its index there is the task index, and its
// record tLzsResourceSegmentTables (lzs_segtab.h) holds its type, period, priority, state and
// register save area. Preemption is cooperative: a wake-up ORs kIpTimerTaskNow into Status_g,
// which the interpreter tests after every instruction.
//
// Threads: everything here belongs to the kernel thread, except LzsIpTriggerInterruptString,
// which any thread may call. The scheduler lock serialises the trigger with the kernel thread's
// changes of task states, of the awake-task count and of the current task's type and priority; it
// is never held while a task runs. The task definition table and the task records must be
// installed and deleted under the same lock.
#pragma once
#include <mutex>

#include "lzs/sched/lzs_tdt.h"

constexpr u16 kLzsNoTask = 0xFFFF;

extern u16 wInterruptTaskWaiting_g;   // interrupt task chosen in the current pass
extern u16 wTimerTaskWaiting_g;       // timer task chosen in the current pass
extern u16 wInterruptedCyclicTask_g;  // preempted cyclic task (type 1): the next cyclic scan starts at it
extern u16 wLastBreakPointPrg_g;      // program of the last breakpoint: the next cyclic scan starts at its task
extern u16 wNonSleepingTasks_g;       // tasks not asleep; under the scheduler lock
extern u16 wCurrentTaskType_g;        // type and priority of the task whose registers are loaded;
extern u16 wCurrentTaskPrio_g;        //   under the scheduler lock
extern u16 wCurrTask_g;               // task that last began a cycle
extern u32 dLastCSTime_g;             // tick right after that task's inputs were read
extern u8 bLzsIpErr_g;                // last interpreter result (tIpErrorCode or a kernel code)
extern u8 bLzsIpEventHandle_g;        // event handle of the interpreter's error record (4)

std::mutex& LzsIpSchedLock();

// Kernel start: no interpreter error, no task chosen, event handles 4 and 5 taken.
void LzsIpInitIpControl();
// Initialises every task for a cold, warm or hot start and puts the task states back as a
// download leaves them (LzsIpSetTaskStates). 238 without a valid resource or task definition
// table, 253 while the kernel runs, 222 when a task's initialisation fails, else 0. The result is
// registered as an error (0 never is).
u8 LzsIpInitTask();
// Task states as a download leaves them: cyclic tasks (program number not 0, type neither timer
// nor interrupt) waiting with their divider reloaded and counted awake, all others asleep; no
// task chosen or preempted.
void LzsIpSetTaskStates();
// One scheduler pass: 0, or the error that stopped the controller. A run stopped by a preemption
// request is followed in the same pass by the waiting interrupt or timer task chosen among those
// more urgent than the task stopped (any, after a cyclic task), again after each such run that is
// preempted in turn; the stopped task resumes in a later pass.
u8 LzsIpRunCycle();
// Runs task `task` until it ends its cycle or stops; with `exchange` the process image is read
// before and written after the cycle.
u8 LzsIpRunTaskOnce(u16 task, u8 exchange);
// Loads the task's segment table and register set; applies a pending online-change exchange.
void LzsSetCurrentTaskSegments(u16 task);
// Wakes due timer tasks: 0, or 1 when a due task is still running or preempted.
u8 LzsIpOnSystemTick(u32 now);
// Wakes the interrupt task bearing `name` (compared exactly, within the 32-byte name field): 0
// when done or ignored (kernel neither running nor at a breakpoint); 1 without a task definition
// table, without such a task, or when the task is running or preempted. Any thread.
u8 LzsIpTriggerInterruptString(const char* name);
// True when the 32-byte program name field holds exactly `name` (byte-wise, case-sensitive).
bool LzsIpNameIs(const char (&field)[32], const char* name);
// 0xFF if `bit` is set in Status_g, else 0.
u8 LzsCheckIpState(u8 bit);
// The next cyclic scan starts at task 0.
void LzsIpResetTaskSchedule();
u8 LzsIpGetIpErrCode();
void LzsIpStartTaskInfo(u16 task, u32 tick);
void LzsIpEndTaskInfo(u16 task, u32 tick);
// Data-server callback of the interpreter's error record: the single byte 2.
u16 LzsIpErrCallback(u8 conn, u8* buf, u16 room, u8 mode);
// Copies `count` bytes forwards, byte by byte.
void MemCopy(u8* dst, const u8* src, u16 count);
// Initialises the data segments of every task: mode kLzsInitCold (0) or kLzsInitWarm (1).
void LzsMemRestoreData(u8 mode);
