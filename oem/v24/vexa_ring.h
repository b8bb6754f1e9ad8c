// The online session's byte channel: the 1024-byte receive ring that the owning link's receive
// thread fills and the kernel thread empties, the queue of the kernel's output to that link, and
// the owner of the session.
//
// One link owns the online session at a time (`vexa_com_port`: 0 none, 1 and 2 the online TCP
// link of Ethernet interface 0 and 1, n + 2 serial port n). A link takes the session with
// vexa_claim and gets a session id; it writes its received bytes under that id. The kernel never
// writes to a link itself: its replies go into the session's output queue, and the link's own
// task takes them from there (vexa_tx_take) when the link's wake-up function tells it that output
// waits. So a peer that does not read can never hold the kernel thread: once more than
// kVexaTxBacklog bytes wait in the queue, the session is dropped.
//
// Every claim by another link and every release by the link starts a new session: the kernel
// drops whatever the ring still holds of the session before, ends a login made in it, and queues
// a reply only for the session its command came from. The owner is therefore told apart by its
// session, never by a descriptor number that may already belong to another connection. A session
// released for idleness (vexa_release_port) stays the same session when its own link takes it up
// again before any other link does.
//
// Producers (claim, write, release) are serialised by one lock; the kernel thread reads the ring
// without it. Each ring index is written by one side only and published with release order after
// the bytes it covers. The output queue has a lock of its own, held only to copy bytes in or out.
#pragma once
#include <atomic>

#include "lzs/lzs_types.h"

constexpr u16 kVexaRxSize = 1024;  // one slot stays free: at most 1023 unread bytes
constexpr int kVexaPortNone = 0;
constexpr int kVexaPortNet0 = 1;
constexpr int kVexaPortNet1 = 2;
constexpr int kVexaPortSerial1 = 3;  // serial port n is n + 2
constexpr int kVexaPortMax = 6;

extern u8 vexa_rx_buf[kVexaRxSize];
extern std::atomic<u16> vexa_write_p;  // next byte to store; producer side
extern std::atomic<u16> vexa_read_p;   // next byte to read; kernel thread
extern std::atomic<int> vexa_com_port;
// Sockets of the online TCP links of interface 0 and 1 (0 when none), kept by the network tasks
// for their own bookkeeping. Replies never go through these numbers.
extern std::atomic<int> vexa_net_fd[2];

// Output waiting in the queue beyond which a peer counts as not reading: the next reply drops the
// session. The queue holds this much and one frame of the largest size the block transport sends.
constexpr int kVexaTxBacklog = 16 * 1024;
constexpr int kVexaTxFrameMax = 65535;

// Tells the task of link `link` (the pointer given to vexa_claim) that output of its session waits
// in the queue, or that its session has been dropped. Called on the kernel thread, and by a release
// on the releasing thread; it must return at once and must not call into the ring except
// vexa_tx_take.
using tVexaWakeFn = void (*)(void* link);

// Takes the session for port 1 to 6. A free session is taken at once; a session that `port`
// already owns through the same `link` keeps its id (a serial port claims for every frame).
// Returns the session id, or 0 when another link owns the session or the arguments are invalid.
u32 vexa_claim(int port, tVexaWakeFn wake, void* link);
// Ends the session `session` (its link is closed or failed); no effect on a later session. After
// the return no wake-up of that link is in progress or will start, so its record may go.
void vexa_release(u32 session);
// Frees the session if port `port` owns it (the idle release of a serial owner); the same link may
// resume it with vexa_claim until another link claims. Output still queued is dropped.
void vexa_release_port(int port);
// The current session id, 0 when the session is free.
u32 vexa_session();

// The link's task: moves up to `len` bytes of the queued output of `session` to `buf` and returns
// their number (0 when nothing waits), or -1 when `session` is not the current session (ended,
// dropped or released for idleness): the link has nothing more to send for it.
int vexa_tx_take(u32 session, u8* buf, int len);
// True while a login made in `session` holds (as the kernel reported it last, vexa_set_logged_in).
bool vexa_logged_in(u32 session);

// Stores bytes received by the owner of `session`, waiting while the ring is full. Returns the
// number stored: all of them, or fewer when the session ended meanwhile or the kernel took no
// byte for kVexaWriteWaitMs; 0 when `session` is not the current session.
int write_to_vexa(u32 session, const void* buf, int len);
constexpr u32 kVexaWriteWaitMs = 10000;

// ---- kernel thread ----

// Adopts the current session: the unread bytes of earlier sessions are dropped. True when the
// session changed since the last call. With `tail`, the unread bytes of the session adopted until
// now, up to its end, are copied there first (at most `max`; their number in `*tail_len`, 0 when
// that session had no link or its end is no longer known), so that the kernel can see how its
// peer left it.
bool vexa_sync(u8* tail = nullptr, int max = 0, int* tail_len = nullptr);
// Copies up to `len` unread bytes of the adopted session; returns the number copied, 0 when there
// are none. Never waits. After a session change it copies nothing until vexa_sync adopts it.
int vexa_read(void* buf, int len);
// Unread bytes of the adopted session.
int vexa_unread();
// Queues bytes for the link of the adopted session and wakes its task; never waits. Returns `len`,
// or -1 when that session has ended (or none is adopted), when `len` is above kVexaTxFrameMax, or
// when more than kVexaTxBacklog bytes still wait: the peer does not read, and its session is
// dropped (as if its link had closed).
int vexa_send(const u8* buf, int len);
// Reports whether a programming system is logged in to the adopted session.
void vexa_set_logged_in(bool logged_in);

// Forgets all sessions and empties the ring (kernel start-up and tests).
void vexa_reset();
