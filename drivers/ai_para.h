// Calibration of the eight analogue inputs, `Ai_Para`: the 256 bytes of ".ad_para.cfg".
#pragma once
#include "lzs/lzs_types.h"
#include "oem/generation.h"

// One channel, 32 bytes, little-endian.
struct AiPara {
  u8 state[2];
  u8 rt[2];      // samples to average
  u8 std_n0[2];  // scaled values of the two calibration points
  u8 std_n1[2];
  u8 n0[2];  // raw averages at those points
  u8 n1[2];
  u8 a0[4];  // engineering values (floats) for the device function blocks
  u8 a1[4];
  u8 a_min[4];
  u8 a_max[4];
  u8 reserve[4];
};
static_assert(sizeof(AiPara) == 32);

constexpr int kAiChannels = 8;
extern AiPara Ai_Para[kAiChannels];

// Samples averaged by default: 10; the earlier board 0, which averages the whole ring of 128.
constexpr u16 kAiDefaultSamples = kLegacyGeneration ? 0 : 10;

// Loads the default calibration into every channel: state 1, kAiDefaultSamples, 10000 and 50000 at
// the raw averages 10815 and 54079 (2500 counts per milliampere of a 4-20 mA input), 4.0 and 20.0
// mA, limits 3.5 and 22.0 mA. The earlier board prints 50000 in hexadecimal for each channel.
void set_Ai_Adjust_value();
