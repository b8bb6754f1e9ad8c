// Send functions for the links that own the online session: an online TCP socket and a serial
// port descriptor. A network or serial task passes one of them, with its link record, to
// vexa_claim (vexa_ring.h); the record must stay valid until vexa_release has returned.
#pragma once
#include "lzs/lzs_types.h"

// The online TCP link of Ethernet interface `iface` (0 or 1).
struct tVexaSocketLink {
  int fd;
  int iface;
};
// Sends all bytes (never raising SIGPIPE): `len`, or -1 when the socket is not positive or the
// send failed, which is logged as "Vexa send(net0) Err." or "Vexa send(net1) Err.".
int vexa_send_socket(void* link, const u8* buf, int len);

// A serial port: the bytes go out raw, without Modbus framing.
struct tVexaFdLink {
  int fd;
};
int vexa_send_fd(void* link, const u8* buf, int len);

// A write that stalls for this long fails, so that a peer that does not read cannot hold the
// kernel thread.
constexpr int kVexaSendStallMs = 5000;
