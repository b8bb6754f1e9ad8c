// The earlier board's analogue channel i: its raw average in 30011 + i, the scaled value in
// 30001 + i, the engineering value (a float, low word first) in 30031 + 2i and the range alarm in
// 30021 + i, computed in single precision.
#include <bit>

#include "common/regspace.h"
#include "common/shared_bytes.h"
#include "drivers/ai_para.h"
#include "drivers/board_io.h"

const AiConfig Ai_Config[8] = {{30001, 30011, 30021, 30031}, {30002, 30012, 30022, 30033}, {30003, 30013, 30023, 30035},
                               {30004, 30014, 30024, 30037}, {30005, 30015, 30025, 30039}, {30006, 30016, 30026, 30041},
                               {30007, 30017, 30027, 30043}, {30008, 30018, 30028, 30045}};

namespace {

float F(const u8 (&v)[4]) { return std::bit_cast<float>(u32(SharedGet16(v) | (u32(SharedGet16(v + 2)) << 16))); }

// The line through (n0, std_n0) and (n1, std_n1), truncated; negative values read 0, and so does
// anything below 100. A line without span gives the average itself.
u16 Scale(const AiPara& p, u16 average, u16 n0, u16 n1) {
  if (n1 == n0) return average < 100 ? 0 : average;
  const float f = float(int(SharedGet16(p.std_n1)) - int(SharedGet16(p.std_n0))) / float(int(n1) - int(n0));
  const float v = float(SharedGet16(p.std_n0)) + float(int(average) - int(n0)) * f;
  if (!(v >= 100.0f)) return 0;
  return v >= 65535.0f ? 65535 : u16(v);
}

}  // namespace

void ai_store(int ch, const AiPara& p, u16 average) {
  const AiConfig& c = Ai_Config[ch];
  const u16 n0 = SharedGet16(p.n0), n1 = SharedGet16(p.n1);
  write_reg_n(c.n_adr, average);
  write_reg_n(c.std_adr, Scale(p, average, n0, n1));
  // Without a span the engineering value and the alarm have no defined value: both keep theirs.
  if (n1 == n0) return;
  const float a0 = F(p.a0), a1 = F(p.a1);
  const float x = a0 + (a1 - a0) * float(int(average) - int(n0)) / float(int(n1) - int(n0));
  write_reg_f(c.f_adr, x, 0);
  write_reg_n(c.err_adr, x < F(p.a_min) ? 1 : x > F(p.a_max) ? 2 : 0);
}
