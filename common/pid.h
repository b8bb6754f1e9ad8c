// The earlier board (rtu_legacy) keeps only the 32 address records, which device function blocks
// and the configuration service set; it runs no loop and has no working values.
//
// The 16 incremental PID loops that the timer task steps every 10 ms. A loop works entirely on
// registers: its address record names the registers of its run state, process value, output,
// error, set point, dead band, output limits, gains and period, so any Modbus or DNP3 master, the
// configuration service or a device function block can tune and watch it. The address records
// and the loops' working values live in the shared parameter map (PID_PARA_ADDR: addresses at
// +0, working values at +1024) and in ".pid_para.cfg" and ".pid_value.cfg".
//
// Other threads change the records while the timer task steps a loop; every field is read and
// written with atomic byte accesses (common/shared_bytes.h).
#pragma once
#include <cstddef>

#include <mutex>
#include <type_traits>

#include "lzs/lzs_types.h"
#include "oem/generation.h"

// The earlier board keeps 32 address records and runs no loop (below).
constexpr int kPidLoops = kLegacyGeneration ? 32 : 16;

// Address record of a loop, 32 bytes, little-endian: register references (0 = none), `enable`.
struct PIDAdrConfigCurrent {
  u8 St_adr[2];    // run state: 1 runs the loop, any other value stops it
  u8 Sk_adr[2];    // process value
  u8 Uk_adr[2];    // output
  u8 Ek_adr[2];    // absolute error, written by the loop
  u8 Sp_adr[2];    // set point
  u8 Er_adr[2];    // dead band
  u8 Umax_adr[2];  // upper output limit
  u8 Umin_adr[2];  // lower output limit
  u8 Kp_adr[2];    // gain, a float in two registers, low word first
  u8 Ti_adr[2];    // integral time, float
  u8 Td_adr[2];    // derivative time, float
  u8 Tt_adr[2];    // period in timer-task passes
  u8 enable[2];    // 1 enabled, 0 not
  u8 reserve_adr[6];
};
static_assert(sizeof(PIDAdrConfigCurrent) == 32 && offsetof(PIDAdrConfigCurrent, enable) == 24);

// The earlier board's address record: the twelve references and four reserved words.
struct PIDAdrConfigEarlier {
  u8 St_adr[2], Sk_adr[2], Uk_adr[2], Ek_adr[2], Sp_adr[2], Er_adr[2];
  u8 Umax_adr[2], Umin_adr[2], Kp_adr[2], Ti_adr[2], Td_adr[2], Tt_adr[2];
  u8 reserve_adr[8];
};
static_assert(sizeof(PIDAdrConfigEarlier) == 32 && offsetof(PIDAdrConfigEarlier, Tt_adr) == 22);

using PIDAdrConfig = std::conditional_t<kLegacyGeneration, PIDAdrConfigEarlier, PIDAdrConfigCurrent>;

// Working values of a loop, 64 bytes, little-endian; floats are IEEE single.
struct PIDConfigCurrent {
  u8 St[2];  // run state as last read
  u8 Tt[2];  // period
  u8 Sp[4];
  u8 Kp[4];
  u8 Ti[4];
  u8 Td[4];
  u8 Er[4];  // dead band
  u8 Umax[4];
  u8 Umin[4];
  u8 Sk[4];  // process value
  u8 Ek[4];  // error
  u8 Ek_1[4];  // error history
  u8 Uk[4];    // output
  u8 PIDk[4];  // the precomputed part of the next output
  u8 Old_St[2];  // 1 while the loop runs
  u8 Tc[2];      // passes left in the current period
  u8 reserve_para[8];
};
static_assert(sizeof(PIDConfigCurrent) == 64 && offsetof(PIDConfigCurrent, PIDk) == 48 &&
              offsetof(PIDConfigCurrent, Tc) == 54);

// The earlier board's values record, the form in which device function blocks pass values to
// set_pid_para: the 16-bit fields first, then the floats.
struct PIDConfigEarlier {
  u8 St[2], Old_St[2], Tt[2], Tc[2];
  u8 Sk[4], Sp[4], Uk[4], Umax[4], Umin[4], Ek[4], Ek_1[4], Er[4], Kp[4], Ti[4], Td[4], PIDk[4];
  u8 reserve_para[8];
};
static_assert(sizeof(PIDConfigEarlier) == 64 && offsetof(PIDConfigEarlier, Er) == 36 &&
              offsetof(PIDConfigEarlier, PIDk) == 52);

using PIDConfig = std::conditional_t<kLegacyGeneration, PIDConfigEarlier, PIDConfigCurrent>;

// The records of loop 0-15 in the map; null for other loops or without the map.
PIDAdrConfig* pid_adr_config(int loop);
PIDConfig* pid_config(int loop);

// One pass: each loop's run-state register into its St, then a step of every enabled loop whose
// run state is 1; an enabled loop in another state only forgets that it ran. A pass that finds
// pid_values_lock taken is left out.
void User_Program_10ms();
// Held by the configuration service while it writes, saves and fills in the working values: the
// 10 ms pass, which copies the loops' registers into them, never runs meanwhile.
inline std::mutex pid_values_lock;
// One step of loop `pid_num`: 0 when it is not enabled or has no run-state register, else 1.
int cal_reg_pid(int pid_num);

// Sets up the loop's address record from `cfg` (the twelve references, not `enable`), after
// writing 0 to the new run-state register; St and Old_St become 0. 0 for a bad loop, else 1.
int open_pid(int pid_num, const PIDAdrConfig* cfg);
// Enables the loop, or disables it and clears its twelve references. 0 for a bad loop, else 1.
int enable_pid(int pid_num, int en);
void close_all_pid();
// The earlier board: clears the twelve references of the loop's record. 0 for a bad loop, else 1.
int close_pid(int pid_num);
// Writes `pid_st` to the run-state register of an enabled loop with one: 1, else 0.
int set_pid_state(int pid_num, u8 pid_st);
// Writes Sp, Er, Umax, Umin (16-bit), Kp, Ti, Td (floats) and Tt of `cfg` into the registers and
// the working values of an enabled loop with a run-state register: 1, else 0.
int set_pid_para(int pid_num, const PIDConfig* cfg);
// Writes the stored working values of every enabled loop into its registers, in the order Tt,
// Sp, Kp, Ti, Td, Er, Umax, Umin, St.
void pid_fill_data();
// Saves one loop's address record, or its working values, at its place in its file (the rest of
// the file is kept). 1, or 0 (logged) when the file cannot be written.
int save_pid_adr(int loop);
int save_pid_value(int loop);

// Straight line through (n0, x0) and (n1, x1): counts to an engineering value, and back (the
// result saturated to 0-65535, NaN giving 0). A line whose span is zero gives its start point
// x0 or n0.
float cal_line_x(u16 n, u16 n1, u16 n0, float x1, float x0);
u16 cal_line_n(float x, u16 n1, u16 n0, float x1, float x0);

// A float as a 16-bit register value: truncated, saturated to 0-65535; NaN gives 0.
u16 pid_to_u16(float v);
