// The DNP3 receive ring and link table: where the DNP3 TCP listeners of both interfaces and the
// serial receive task in DNP3 mode put received link frames, and which TCP connection carries
// which master. The DNP3 task is the ring's only consumer and sends its replies through the link
// table.
//
// Producers append under sdnp_lock and publish `write_p` after the bytes, then signal the ring's
// wake-up event; the consumer reads without the lock and publishes `read_p` after copying. Link
// rows are read and written only under sdnp_lock, and a reply is sent under it too, so a socket
// number is never used after its connection was closed (closing a connection releases its rows
// and its unsent output under the same lock).
#pragma once
#include <poll.h>

#include <atomic>
#include <mutex>

#include "lzs/lzs_types.h"
#include "oem/generation.h"

// One slot stays free: at most 2047 unread bytes (511 on the earlier board, whose serial receive
// task is the only producer).
constexpr u16 kSdnpRxSize = kLegacyGeneration ? 512 : 2048;
constexpr int kSdnpIfaces = 2;
constexpr int kSdnpLinks = 10;      // link rows per interface
constexpr u16 kSdnpNoMaster = 0xFFFF;

struct SdnpRxBuf {
  std::atomic<u16> write_p{0};  // next byte to store; producers
  std::atomic<u16> read_p{0};   // next byte to read; the DNP3 task
  u8 rx_buf[kSdnpRxSize]{};
};
extern SdnpRxBuf sdnp_rx_buf0;

// One link row: which socket carries the master `mst` talking to outstation address `sla`.
struct SdnpNetSen {
  u8 lab;     // 1: row in use
  u8 revers;  // unused
  u16 mst;    // master's DNP3 address
  u16 sla;    // outstation's DNP3 address
  int sid;    // the TCP socket
};
static_assert(sizeof(SdnpNetSen) == 12);
extern SdnpNetSen sdnp_net_sen[kSdnpIfaces][kSdnpLinks];  // under sdnp_lock

// Serialises the producers of the ring and every access to the link table.
extern std::mutex sdnp_lock;

// Appends one received chunk (a whole link frame) to the ring. A chunk that does not fit into
// the free room is dropped whole, so the ring never holds part of a frame and never overwrites
// unread bytes; the DNP3 link layer recovers the loss by its own retries. Returns the number of
// bytes stored: `len`, or 0 when the chunk was dropped.
int write_to_sdnp(const u8* buf, int len);

// The DNP3 task: copies up to `max` unread bytes, oldest first; never waits. Returns the count.
int sdnp_rx_read(u8* buf, int max);
// Unread bytes in the ring.
int sdnp_rx_unread();
// The ring's wake-up event: readable once a producer stored bytes since the last
// sdnp_rx_event_clear. The DNP3 task waits on it instead of polling the ring.
int sdnp_rx_event_fd();
// Takes the event; called before the ring is read, so bytes stored afterwards signal it again.
void sdnp_rx_event_clear();
// Signals it without bytes: something else for the task to look at.
void sdnp_rx_event_raise();

// Records that `sid` on interface `iface` carries master `mst` and outstation `sla`: the last
// row in use with this pair is taken, else the last free row; no row changes when neither exists.
// A pair stays bound to the connection that claimed it until that connection closes, so another
// connection cannot draw the outstation's replies to itself. Returns the row index, -1 when no
// row is free, or kSdnpLinkHeld when another connection holds the pair.
constexpr int kSdnpLinkHeld = -2;
int sdnp_link_note(int iface, u16 mst, u16 sla, int sid);
// Closes the DNP3 connection `sid` of interface `iface` and releases every row whose socket it was
// (lab 0, mst 0xFFFF, sid 0), both under sdnp_lock, so that no reply can go out on the number
// once another connection may have it.
void sdnp_link_close(int iface, int sid);
// Releases every row of `iface` (every interface for -1).
void sdnp_link_release_all(int iface);
// A copy of a row, for tests and status displays.
SdnpNetSen sdnp_link_row(int iface, int row);

// Sends a frame from the outstation to its master over TCP on interface `iface`: the frame's
// destination (bytes 4-5, the master) and source (bytes 6-7, the outstation) select the first row
// in use, in row order, with that pair (rows not in use are skipped, whatever pair they hold). The
// frame goes out on its socket without waiting; what the socket does not take now waits in the
// connection's output queue (kSdnpOutMax bytes) behind what waits there already, so frames are
// never cut or reordered. A connection whose queue cannot take a whole frame is shut down (its
// listener then closes it): its master sees the connection end, never a cut frame. Returns `len`
// when the frame was sent or queued, or -1 when no row in use matches, the frame is shorter than a
// link header, the connection failed or was shut down.
constexpr int kSdnpOutMax = 8192;
int sdnp_link_send(int iface, const u8* frame, int len);
// Sends what waits in the output queues, as far as the sockets take it; a connection that fails
// loses its queue.
void sdnp_link_flush();
// The sockets with output waiting, as poll entries for POLLOUT (at most `max`); the count.
int sdnp_link_pending(pollfd* fds, int max);

// Empties the ring and releases every row (start-up and tests).
void sdnp_reset();
