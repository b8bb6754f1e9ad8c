// String points: up to 255 bytes kept two to a register from the point's register on, the earlier
// byte in the high half with swap_type 1 and in the low half otherwise; a zero byte ends the text.
#include <algorithm>

#include "common/crc16.h"
#include "common/regspace.h"
#include "dnp3/sdnp_db.h"
#include "dnp3/stack/dnp_sesn.h"
#include "dnp3/stack/sdnpdata.h"

namespace {

const SdnpPoint& P(void* point) { return *static_cast<SdnpPoint*>(point); }

bool HighFirst(const SdnpPoint& p) { return p.cfg.swap_type == 1; }

}  // namespace

u8 sdnp_str_get(const SdnpPoint& p, u8 max, u8* buf) {
  const u8 n = std::min(p.cfg.data_type, max);
  for (u8 i = 0; i < n; ++i) {
    const u16 word = read_reg_n(u16(sdnp_reg(p) + i / 2));
    const bool high = (i % 2 == 0) == HighFirst(p);
    buf[i] = u8(high ? word >> 8 : word);
    if (buf[i] == 0) return i;
  }
  return n;
}

u16 sdnp_str_crc(const SdnpPoint& p) {
  u8 text[kSdnpStrMax];
  return CRC16(text, sdnp_str_get(p, kSdnpStrMax, text));
}

u16 sdnpdata_strQuantity(void* h) { return static_cast<SdnpDbSesn*>(h)->num[kSdnpStr]; }
void* sdnpdata_strGetPoint(void* h, u16 n) { return sdnp_db_point(h, kSdnpStr, n); }
u8 sdnpdata_strEventMode(void*) { return 0; }
u8 sdnpdata_strEventClass(void* p) { return P(p).cfg.event_class; }
bool sdnpdata_strIsClass0(void*) { return true; }
bool sdnpdata_strAssignClass(void*, u8) { return false; }

void sdnpdata_strRead(void* point, u8 maxLength, u8* buf, u8* length) { *length = sdnp_str_get(P(point), maxLength, buf); }

// The bytes the point takes (its maximum length at most), ended by a zero byte when they are
// shorter than that and do not end in one. A point of maximum length 0 takes nothing, and a
// string longer than the maximum is stored cut: both answer false, so the master is told.
bool sdnpdata_strWrite(void* point, const u8* buf, u8 length) {
  const SdnpPoint& p = P(point);
  const u8 max = p.cfg.data_type;
  if (max == 0) return false;
  const u8 n = std::min(max, length);
  u8 bytes[kSdnpStrMax + 1];
  std::copy(buf, buf + n, bytes);
  u16 total = n;
  if (n < max && (n == 0 || bytes[n - 1] != 0)) bytes[total++] = 0;
  for (u16 i = 0; i < total; i += 2) {
    const u8 first = bytes[i], second = i + 1 < total ? bytes[i + 1] : 0;
    write_reg_n(u16(sdnp_reg(p) + i / 2), HighFirst(p) ? u16(first << 8 | second) : u16(second << 8 | first));
  }
  return length <= max;
}

bool sdnpdata_strChanged(SdnpSession* session, u16, void* point, u8 maxLength, u8* buf, u8* length) {
  const SdnpPoint& p = P(point);
  u8* old = sdnp_old_data(session, p);
  *length = sdnp_str_get(p, maxLength, buf);
  const u16 crc = CRC16(buf, *length);
  if (!old || crc == LeGet16(old)) return false;
  LeSet16(old, crc);
  return true;
}
