// The device function blocks of firmware table 2: each is a parameterless routine on the frame
// of the calling instance (the data segment the caller made current), read and written with the
// near accessors in native little-endian order. A block checks its inputs and calls the platform
// function that owns the data; a bad input only leaves its OK output FALSE (or the documented 0
// or 128 result) and changes nothing. Every block answers kIecOK; the entries the controller does
// not have answer kIecFBNotSupported.
//
// Frame offsets count from the first byte of the segment (8 is the first variable). UINT inputs
// are read at their full 16 bits and checked there, before any narrowing to a byte parameter.
#pragma once
#include <bit>

#include "common/pid.h"
#include "common/rtc_time.h"
#include "init/sys_para.h"
#include "lzs/ip/lzs_exec.h"
#include "lzs/mem/lzs_mem.h"

constexpr u8 kIecFBNotSupported = 254;

namespace devfb {

inline bool InBool(u16 off) { return LzsMemNearGetBit(off) != 0; }
inline u8 InByte(u16 off) { return LzsMemNearGetByte(off); }
inline u16 InUint(u16 off) { return LzsMemNearGetWord(off); }
inline u32 InUdint(u16 off) { return LzsMemNearGetDword(off); }
inline float InReal(u16 off) { return std::bit_cast<float>(LzsMemNearGetDword(off)); }

inline void OutBool(u16 off, bool v) { LzsMemNearSetBit(off, v ? 1 : 0); }
inline void OutByte(u16 off, u8 v) { LzsMemNearSetByte(off, v); }
inline void OutUint(u16 off, u16 v) { LzsMemNearSetWord(off, v); }
inline void OutUdint(u16 off, u32 v) { LzsMemNearSetDword(off, v); }
inline void OutReal(u16 off, float v) { LzsMemNearSetDword(off, std::bit_cast<u32>(v)); }

// Most blocks report acceptance in a BOOL at offset 8.
constexpr u16 kOkOff = 8;
inline u8 Ok(bool accepted) {
  OutBool(kOkOff, accepted);
  return kIecOK;
}

// Serial settings of a frame from `at`, at full width: station, protocol, state, duplex, port type
// (UINT at at+0 .. at+8), baud rate (UDINT at at+10), parity, data bits code, stop bits code,
// time-out, transmit delay (UINT at at+14 .. at+22).
struct UsartIn {
  u16 station, protocol, state, duplex, type;
  u32 baud;
  u16 parity, data, stop, time_out, delay;
};
UsartIn InUsart(u16 at);
// Every byte field of the settings holds its value in 8 bits.
bool FitsUsart(const UsartIn& u);
// The settings as the serial port's record; byte fields narrowed, so checked first.
UsartConfig UsartOf(const UsartIn& u);

// Seven UINT from `off`, in the order hour, minute, second, year, month, day, weekday, as a clock
// value; false when one of them does not fit its byte.
bool InTime(u16 off, TIMER* t);

// A loop's values from a frame (UINT Sp at 14, Er 16, Umax 18, Umin 20 as REAL; REAL Kp at 24, Ti
// 28, Td 32; UINT Tt at 36) as the values record set_pid_para takes, every other field 0.
PIDConfig InPidValues();

}  // namespace devfb

// Communication: serial settings, free-mode exchange, network settings.
u8 com_cfg_fb();
u8 com_set_fb();
u8 net_cfg_fb();
u8 net_set_fb();
u8 com_read_fb();
u8 com_write_fb();
u8 com_send_fb();
// Clock events and clock.
u8 ev_sec_cfg_fb();
u8 ev_time_cfg_fb();
u8 ev_calendar_cfg_fb();
u8 ev_clock_cfg_fb();
u8 ev_rtc_set_fb();
u8 clock_get_fb();
u8 clock_set_fb();
// PID loops and line scaling.
u8 pid_clear_all_fb();
u8 pid_enable_fb();
u8 pid_addr_cfg_fb();
u8 pid_para_set_fb();
u8 pid_auto();
u8 cal_line_n_fb();
u8 cal_line_x_fb();
// Register space.
u8 reg_r_uint_fb();
u8 reg_w_uint_fb();
u8 reg_r_real_fb();
u8 reg_w_real_fb();
u8 reg_r_udint_fb();
u8 reg_w_udint_fb();
u8 reg_move_fb();
// Module jobs.
u8 mod_block_add_fb();
u8 mod_block_clear_fb();
u8 mod_all_err_clear_fb();
u8 mod_err_clear_fb();
u8 mod_err_get_fb();
u8 mod_trig_cfg_fb();
u8 mod_trig_state_fb();
// Supervision state.
u8 sys_state_fb();
u8 sys_err_clear_fb();
u8 sys_err_get_fb();
// Every entry the controller does not have: does nothing, answers kIecFBNotSupported.
u8 dev_fb_not_supported();
