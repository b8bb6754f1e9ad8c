// The link layer of one master/outstation pair: the outstation's secondary station (answers
// the master's link services, checks the frame count bit of confirmed frames) and its primary
// station (sends user data, unconfirmed or confirmed after a link reset, with retries on a
// missing confirm).
//
// Confirm modes: never (all user data unconfirmed), sometimes (confirmed only when a fragment
// needs more than one frame) and always.
#pragma once
#include "dnp3/stack/dnp_frame.h"
#include "dnp3/stack/dnp_timer.h"

enum : u8 { kDnpLinkConfirmNever = 0, kDnpLinkConfirmSometimes = 1, kDnpLinkConfirmAlways = 2 };

struct DnpLinkConfig {
  u16 rxFrameSize = kDnpFrameMax;  // longest frame taken, in bytes on the wire
  u16 txFrameSize = kDnpFrameMax;  // longest frame sent
  u8 confirmMode = kDnpLinkConfirmNever;
  u32 confirmTimeout = 2000;  // ms to wait for a link confirm
  u8 maxRetries = 3;          // repeats of a frame whose confirm does not come
};

// Settings that dnpchnl_modifyLink changes, by mask bit.
enum : u8 {
  kDnpLinkModRxFrameSize = 0x01,
  kDnpLinkModTxFrameSize = 0x02,
  kDnpLinkModConfirmMode = 0x04,
  kDnpLinkModConfirmTimeout = 0x08,
  kDnpLinkModMaxRetries = 0x10,
};

constexpr int kDnpLinkQueue = 20;  // frames waiting to go out: two fragments of nine segments

struct DnpLinkTx {
  u8 len = 0;
  bool confirmed = false;
  bool first = false;  // the first frame of a fragment
  u8 data[kDnpFrameMaxUser];
};

struct DnpLink {
  const DnpLinkConfig* cfg = nullptr;
  u16 local = 0, remote = 0;  // own and master's address
  void* ctx = nullptr;
  void (*out)(void* ctx, const u8* frame, int len) = nullptr;    // to the wire
  void (*up)(void* ctx, const u8* user, int len, u16 dest) = nullptr;  // user data received

  // Secondary station: reset by the master, frame count bit expected next.
  bool sec_reset = false;
  bool sec_fcb = false;
  // Primary station.
  enum Prm : u8 { kIdle, kWaitReset, kWaitAck, kWaitReady } prm = kIdle;
  bool prm_reset = false;
  bool prm_fcb = false;
  u8 tries = 0;
  TmwTimer timer;
  DnpLinkTx q[kDnpLinkQueue];
  u8 q_head = 0, q_count = 0;
};

void dnp_link_init(DnpLink& l, const DnpLinkConfig* cfg, u16 local, u16 remote, void* ctx,
                   void (*out)(void*, const u8*, int), void (*up)(void*, const u8*, int, u16));
// Stops the timer and drops every frame waiting to go out.
void dnp_link_close(DnpLink& l);
// A frame from this link's master (source = remote, destination = local or a broadcast address).
void dnp_link_rx(DnpLink& l, const DnpFrame& f);
// Queues the user data of one frame; `multi` when the fragment takes more than one frame and
// `first` on its first frame. False when the queue is full.
bool dnp_link_send(DnpLink& l, const u8* user, int n, bool multi, bool first);
// Room in the queue, in frames.
inline int dnp_link_room(const DnpLink& l) { return kDnpLinkQueue - l.q_count; }
