#include "drivers/board_io.h"

#include <syslog.h>

#include <algorithm>

#include "common/regspace.h"
#include "common/shared_bytes.h"
#include "drivers/ai_para.h"
#include "drivers/board_def.h"
#include "drivers/board_dev.h"

int Io_Portfd = -1;
int ai_fd = -1, tmp_fd = -1, adc_fd = -1;

u16 ai_buf[8][128];
u16 ai_point[8];
u16 ad_buf[9];
u16 ai_org[8];
SysAdBuffer sys_ad_buf;

namespace {

constexpr u32 kAiRing = 128;
constexpr u8 kRowSamples = 4;

// A failing battery read is logged once, until a read works again.
bool adc_failing_l = false;

// The averaging count of a channel: `rt`, or the whole ring when `rt` is 0 or above 127.
u32 Samples(const AiPara& p) {
  const u16 rt = SharedGet16(p.rt);
  return rt == 0 || rt > 127 ? kAiRing : rt;
}

void Configure(const IoDefine& pio) { io_config(Io_Portfd, pio); }

}  // namespace

void Ao_Init() {}
void Ao_Output() {}
void Pi_Init() {}
void Pi_Input() {}
void Po_Init() {}
void Po_Output() {}
void clear_one_Pi(u16) {}

void di_init() {
  for (const DiDefine& d : Di_Define) Configure(d.pio);
}

void do_init() {
  for (const DoDefine& d : Do_Define) Configure(d.pio);
}

void ai_input() {
  if (ai_fd < 0) return;
  // The word clocked in by transfer k + 1 is the conversion of channel k.
  for (int k = 0; k < 9; ++k) {
    u16 word;
    if (ai_dev_transfer(ai_fd, AD_Command[k], &word, kAiSpi.delay_us) == 0) ad_buf[k] = word;
  }
  for (int ch = 0; ch < 8; ++ch) {
    const AiPara& p = Ai_Para[ch];
    const u32 n = Samples(p);
    // A ring that shrank since the last pass starts over; the position never leaves the ring.
    if (ai_point[ch] >= n) ai_point[ch] = 0;
    ai_buf[ch][ai_point[ch]] = ad_buf[ch + 1];
    if (++ai_point[ch] < n) continue;
    ai_point[ch] = 0;
    u32 sum = 0;
    for (u32 i = 0; i < n; ++i) sum += ai_buf[ch][i];
    const u16 average = u16(sum / n);
    std::atomic_ref<u16>(ai_org[ch]).store(average, std::memory_order_relaxed);  // read by the configuration service
    ai_store(ch, p, average);
  }
}

void di_input() {
  // The inputs are active low.
  for (const DiDefine& d : Di_Define) {
    const int level = io_read(Io_Portfd, d.pio.pio);
    if (level >= 0) write_state(d.reg_adr, level ? 0 : 1, 1);
  }
}

int tmp_init() {
  tmp_fd = tmp_dev_open();
  sys_ad_buf.ad_point[3] = 0;
  return tmp_fd >= 0 ? 1 : 0;
}

void tmp_input() {
  u16 word;
  if (tmp_fd < 0 || tmp_dev_read(tmp_fd, &word) != 0) return;
  // The sensor's 12-bit two's complement code, sign-extended so that samples on both sides of
  // 0 degrees average to what they mean.
  const i32 code = word >> 4;
  u8& k = sys_ad_buf.ad_point[3];
  sys_ad_buf.ad3_n[k] = code >= 2048 ? code - 4096 : code;
  if (++k < kRowSamples) return;
  k = 0;
  const i32 average = (sys_ad_buf.ad3_n[0] + sys_ad_buf.ad3_n[1] + sys_ad_buf.ad3_n[2] + sys_ad_buf.ad3_n[3]) / 4;
  const i32 avg_code = average & 0xFFF;
  sys_ad_buf.ad3_p.store(u16(avg_code));
  // Whole degrees: 16 codes a degree (128 / 2048), below zero counted from 4095 down.
  sys_ad_buf.ad3_f.store(avg_code <= 2047 ? float(avg_code * 128 / 2048) : float(-((4095 - avg_code) * 128 / 2048)));
}

int adc_init() {
  adc_fd = adc_dev_open();
  sys_ad_buf.ad_point[2] = 0;
  adc_failing_l = false;
  return adc_fd >= 0 ? 1 : 0;
}

void adc_input() {
  if (adc_fd < 0) return;
  u32 value = 0;
  const int n = adc_dev_read(adc_fd, &value);
  if (n != int(sizeof value)) {
    if (!adc_failing_l) syslog(LOG_USER | LOG_ERR, "Adc_input error %d !\r\n", n);
    adc_failing_l = true;
    return;
  }
  adc_failing_l = false;
  u8& k = sys_ad_buf.ad_point[2];
  sys_ad_buf.ad2_n[k] = i32(value);
  if (++k < kRowSamples) return;
  k = 0;
  const u16 average =
      u16((u64(u32(sys_ad_buf.ad2_n[0])) + u32(sys_ad_buf.ad2_n[1]) + u32(sys_ad_buf.ad2_n[2]) + u32(sys_ad_buf.ad2_n[3])) / 4);
  sys_ad_buf.ad2_p.store(average);
  // Volts: the product with 3.3 in double precision, the rest in single precision.
  sys_ad_buf.ad2_f.store(float(double(average) * 3.3) * 2.0f / 1024.0f);
}
