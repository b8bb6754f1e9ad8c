// Process start-up: the start-up sequence of the platform and the kernel, and the creation of
// every thread from the board definition tables.
#pragma once
#include <cstdint>
#include <span>

#include "lzs/lzs_types.h"

// Runs the start-up steps in their fixed order. A failure while setting up the non-volatile
// memory, the parameter map or the configuration files ends the process; every later failure is
// logged by its step and start-up carries on.
void system_init();

// Releases what start-up set up. No path of the running system calls it.
void system_release();

// One thread of the program.
struct TaskDef {
  const u8* present;  // state byte of the board-table entry that decides it (1 = present); null: always
  void* (*body)(void*);
  std::intptr_t arg;  // passed as the pointer value itself
  const char* unit;   // "Net" or "US" in front of `unit_index` in the failure message, or null
  int unit_index;
  const char* name;  // the thread's name in the failure message
};

// Creates the threads in table order, all detached with explicit scheduling, policy SCHED_OTHER
// and the default priority. An absent entry is left out without a message; a thread that cannot
// be created is logged ("Net0 Can't create net_rx_task: ...") and the next one is still created.
// Returns the number created.
int create_threads(std::span<const TaskDef> tasks);
// Reports a thread that could not be created (`rc` the error number).
void task_create_failed(const TaskDef& t, int rc);

// Creates every thread of the program.
void create_task();
// The program's entry for the thread `body` with argument `arg`; null when it has none.
const TaskDef* startup_task(void* (*body)(void*), std::intptr_t arg);
