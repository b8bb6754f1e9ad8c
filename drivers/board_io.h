// Board I/O: the digital inputs and outputs, the eight analogue inputs with their averaging and
// calibration, the temperature sensor and the battery monitor. The start-up functions open the
// devices; the scan functions run on the 10 ms timer task only, in the order ai_input, Ao_Output,
// di_input, do_output, Pi_Input, Po_Output, and copy inputs into the register space and coils onto
// the outputs. The board has no analogue outputs and no pulse inputs or outputs: their functions
// do nothing. A device that cannot be opened is logged once and its scan is skipped; a read or
// transfer that fails leaves the last values.
#pragma once
#include <atomic>
#include <type_traits>

#include "lzs/lzs_types.h"
#include "oem/generation.h"

// Descriptors of the pin device, the converter, the temperature sensor and the battery monitor;
// -1 while not open.
extern int Io_Portfd;
extern int ai_fd, tmp_fd, adc_fd;

// Register of each analogue channel (input registers 30001-30008).
struct AiConfigCurrent {
  u16 std_adr;
};
// The earlier board's registers of channel i: the scaled value (30001 + i), the raw average
// (30011 + i), the range alarm (30021 + i) and the engineering value, a float in two registers
// low word first (30031 + 2i).
struct AiConfigEarlier {
  u16 std_adr, n_adr, err_adr, f_adr;
};
using AiConfig = std::conditional_t<kLegacyGeneration, AiConfigEarlier, AiConfigCurrent>;
extern const AiConfig Ai_Config[8];

// Samples of the analogue channels: a ring of 128 per channel, the write positions, the
// converter's last words (nine transfers) and the last averages (read by other threads with
// std::atomic_ref).
extern u16 ai_buf[8][128];
extern u16 ai_point[8];
extern u16 ad_buf[9];
extern u16 ai_org[8];

// The board's status values, read by the configuration service: index 2 the battery (raw average
// and volts), index 3 the temperature (12-bit sensor code of the average and whole degrees
// Celsius); 0 and 1 are not filled.
struct SysAdBuffer {
  std::atomic<u16> ad0_p, ad1_p, ad2_p, ad3_p;
  std::atomic<float> ad0_f, ad1_f, ad2_f, ad3_f;
  u8 ad_point[4];  // samples in the current row
  i32 ad0_n[4], ad1_n[4], ad2_n[4], ad3_n[4];
};
extern SysAdBuffer sys_ad_buf;

// Device set-up: the pin device with the LEDs and the handshake lines of the serial ports (RTS of
// ports 1 and 2 driven to 0, of ports 3 and 4 to 1).
void io_device_init();

// Start-up of the scans. ai_init, tmp_init and adc_init return 1 when the device is ready, else 0.
int ai_init();
void Ao_Init();
void di_init();
void do_init();
void Pi_Init();
void Po_Init();
int tmp_init();
int adc_init();

// Scans.
void ai_input();
// Writes a channel's completed average (raw) into the register space as its calibration `p` gives
// it. Called by ai_input.
struct AiPara;
void ai_store(int ch, const AiPara& p, u16 average);
void Ao_Output();
void di_input();
void do_output();
void Pi_Input();
void Po_Output();
void clear_one_Pi(u16 adr);

// A sample of the temperature sensor and of the battery monitor (every 25th timer pass). Every
// fourth sample completes a row: its average goes into sys_ad_buf.
void tmp_input();
void adc_input();
