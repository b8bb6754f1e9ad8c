/*
 * Fills the shared calibration table with one set of defaults for all channels, stored as
 * little-endian bytes whatever the host's byte order, with the floats kept as their bit patterns.
 */
#include "drivers/ai_para.h"

#include <bit>
#include <cstdio>

#include "lzs/mem/lzs_byteorder.h"

AiPara Ai_Para[kAiChannels];

void set_Ai_Adjust_value() {
  for (AiPara& a : Ai_Para) {
    LeSet16(a.state, 1);
    LeSet16(a.rt, kAiDefaultSamples);
    LeSet16(a.std_n0, 10000);
    LeSet16(a.std_n1, 50000);
    LeSet16(a.n0, 10815);
    LeSet16(a.n1, 54079);
    LeSet32(a.a0, std::bit_cast<u32>(4.0f));
    LeSet32(a.a1, std::bit_cast<u32>(20.0f));
    LeSet32(a.a_min, std::bit_cast<u32>(3.5f));
    LeSet32(a.a_max, std::bit_cast<u32>(22.0f));
    if (kLegacyGeneration) std::printf("%2x", 50000u);  // the earlier board shows each channel's upper point
  }
  // The text has no newline, so a buffered stdout could hold it back without this.
  if (kLegacyGeneration) std::fflush(stdout);
}
