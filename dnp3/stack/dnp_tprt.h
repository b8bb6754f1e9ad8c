// The transport function: one header byte per link frame (FIN 0x80, FIR 0x40, a 6-bit sequence
// number) that cuts an application fragment into segments and puts it together again.
#pragma once
#include "dnp3/stack/dnp_link.h"

enum : u8 { kTprtFin = 0x80, kTprtFir = 0x40, kTprtSeq = 0x3F };

struct DnpTprtConfig {
  u16 rxFragmentSize = kDnpMaxFragment;  // longest fragment put together
  u16 txFragmentSize = kDnpMaxFragment;  // longest fragment sent
};

struct DnpTprtRx {
  bool active = false;  // a fragment is being put together
  u8 seq = 0;           // sequence number of the last segment taken
  u16 len = 0;
  u32 started = 0;      // when its first segment came (set by the caller)
  u8 buf[kDnpMaxFragment];
};

// Takes one segment (header byte and data). A segment with FIR starts a fragment; one without
// must follow the previous segment's number (a repeat of that segment is ignored, any other
// number drops the fragment); a fragment longer than `limit` is dropped. Returns the fragment's
// length when this segment was its last (the fragment is in rx.buf), else 0.
int dnp_tprt_rx(DnpTprtRx& rx, const u8* seg, int n, int limit);

struct DnpTprtTx {
  u8 seq = 0;  // number of the next segment
};

// Cuts the fragment into segments of at most `seg_max` data bytes and queues them on the link.
// False (nothing queued) when the link's queue has no room for all of them.
bool dnp_tprt_send(DnpTprtTx& tx, DnpLink& link, const u8* frag, int len);
