#include <algorithm>

#include "common/regspace.h"
#include "common/shared_bytes.h"
#include "drivers/ai_para.h"
#include "drivers/board_io.h"

const AiConfig Ai_Config[8] = {{30001}, {30002}, {30003}, {30004}, {30005}, {30006}, {30007}, {30008}};

namespace {

// The calibrated value of a raw average: the line through (n0, std_n0) and (n1, std_n1), in 64
// bits, kept to 0-65535; below 400 it reads 0.
u16 Scale(const AiPara& p, u32 average) {
  const i64 n0 = SharedGet16(p.n0), n1 = SharedGet16(p.n1);
  const i64 s0 = SharedGet16(p.std_n0), s1 = SharedGet16(p.std_n1);
  i64 v = n1 != n0 ? (i64(average) - n0) * (s1 - s0) / (n1 - n0) + s0 : i64(average);
  v = std::clamp<i64>(v, 0, 0xFFFF);
  return v < 400 ? 0 : u16(v);
}

}  // namespace

void ai_store(int ch, const AiPara& p, u16 average) { write_reg_n(Ai_Config[ch].std_adr, Scale(p, average)); }
