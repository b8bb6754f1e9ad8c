// Control flow: jumps, run on the loop's registers; calls and returns (lzs_ip_flow.cpp) switch
// the current instance and work on the register set.
#pragma once
#include "lzs/ip/lzs_ip_opnd.h"

// JMP, JMPC, JMPCN. Conditions test the whole low byte of the accumulator, not bit 0; a taken
// conditional jump clears the accumulator's tag.
IP_INLINE void IpJump(auto& c) {
  c.Jump(IpCodeWord(c));
}
template <bool When>
IP_INLINE void IpJumpIf(auto& c) {
  u16 pos = IpCodeWord(c);
  if ((c.ae.b() != 0) == When) {
    TypeAE_g = kIpUndef;
    c.Jump(pos);
  }
}
