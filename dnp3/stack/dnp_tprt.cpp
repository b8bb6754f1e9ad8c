/*
 * Carries application fragments over the link in both directions. Incoming segments gather in
 * rx.buf until one with FIN yields the length; outgoing fragments are cut up and queued. Each
 * direction keeps its own sequence number, modulo 64.
 */
#include "dnp3/stack/dnp_tprt.h"

#include <algorithm>
#include <cstring>

int dnp_tprt_rx(DnpTprtRx& rx, const u8* seg, int n, int limit) {
  if (n < 1) return 0;
  const u8 h = seg[0];
  const u8 seq = h & kTprtSeq;
  if (h & kTprtFir) {
    rx.active = true;
    rx.len = 0;
  } else if (!rx.active) {
    return 0;
  } else if (seq == rx.seq) {
    return 0;  // the previous segment again
  } else if (seq != ((rx.seq + 1) & kTprtSeq)) {
    rx.active = false;
    return 0;
  }
  rx.seq = seq;
  const int data = n - 1;
  // Checked before the copy, so rx.buf cannot overflow even with a larger limit.
  if (rx.len + data > std::min(limit, kDnpMaxFragment)) {
    rx.active = false;
    return 0;
  }
  std::memcpy(rx.buf + rx.len, seg + 1, std::size_t(data));
  rx.len = u16(rx.len + data);
  if (!(h & kTprtFin)) return 0;
  rx.active = false;
  return rx.len;
}

bool dnp_tprt_send(DnpTprtTx& tx, DnpLink& link, const u8* frag, int len) {
  const int seg_max = dnp_frame_user_max(link.cfg->txFrameSize) - 1;
  if (seg_max < 1 || len < 1) return false;
  const int segments = (len + seg_max - 1) / seg_max;
  // Tested before tx.seq moves, so a refused send leaves no numbering gap. 500 bytes at 249 per
  // segment need (500 + 248) / 249 = 3.
  if (segments > dnp_link_room(link)) return false;
  u8 seg[kDnpFrameMaxUser];
  for (int at = 0, i = 0; at < len; at += seg_max, ++i) {
    const int n = std::min(seg_max, len - at);
    seg[0] = u8((i == 0 ? kTprtFir : 0) | (at + n == len ? kTprtFin : 0) | tx.seq);
    tx.seq = (tx.seq + 1) & kTprtSeq;
    std::memcpy(seg + 1, frag + at, std::size_t(n));
    dnp_link_send(link, seg, n + 1, segments > 1, i == 0);
  }
  return true;
}
