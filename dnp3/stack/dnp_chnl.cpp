/*
 * Holds the one application context and the one channel in static storage and carries received
 * bytes to the sessions. tmwappl_checkForInput reads from the target layer into the frame
 * assembler, takes out finished frames and routes them to the link layer of the matching sessions.
 * Opening copies the caller's settings into the channel, and the settings calls refuse a channel
 * that is not open.
 */
#include "dnp3/stack/dnp_chnl.h"

#include <cstring>

#include "dnp3/stack/dnp_appl.h"

namespace {

TmwAppl appl_l;
DnpChannel channel_l;

// Delivers a frame to its session: the one whose outstation address is the destination (every
// session for a broadcast) and whose master is the source. A frame for no session is ignored.
void Route(DnpChannel& c, const DnpFrame& f) {
  // A frame longer than the configured receive size is dropped before a session sees it.
  if (dnp_frame_size(f.len) > c.link.rxFrameSize) return;
  const bool broadcast = dnp_is_broadcast(f.dest);
  for (SdnpSession* s : c.sessions) {
    if (!s || (f.dest != s->cfg.source && !broadcast)) continue;
    // With validation on, the source must be the configured master. With it off, a broadcast
    // source is still refused, because the next line would adopt it as the remote address.
    if (s->cfg.validateSourceAddress ? f.src != s->cfg.destination : dnp_is_broadcast(f.src)) continue;
    if (!s->cfg.validateSourceAddress) s->link.remote = f.src;
    dnp_link_rx(s->link, f);
    if (!broadcast) return;
  }
}

}  // namespace

TmwAppl* tmwappl_initApplication() {
  appl_l = TmwAppl{};
  return &appl_l;
}

void tmwappl_checkForInput(TmwAppl* appl) {
  DnpChannel* c = appl ? appl->channel : nullptr;
  if (!c || !c->open) return;
  u8 buf[kDnpFrameMax];
  // Whatever the ring holds now; it holds at most 2047 bytes, so this ends.
  for (int round = 0; round < 64; ++round) {
    const int n = tmwtarg_receive(c->targ, buf, sizeof buf, 0);
    if (n <= 0) break;
    for (int at = 0; at < n;) {
      // The assembler reports how many bytes it took, so finished frames are drained before the
      // rest of the buffer is offered.
      at += dnp_frame_push(c->rx, buf + at, n - at);
      DnpFrame f;
      while (dnp_frame_next(c->rx, f)) Route(*c, f);
    }
  }
}

void dnpchnl_initConfig(DnpChnlConfig* chnl, DnpTprtConfig* tprt, DnpLinkConfig* link, DnpPhysConfig* phys) {
  *chnl = DnpChnlConfig{};
  *tprt = DnpTprtConfig{};
  *link = DnpLinkConfig{};
  *phys = DnpPhysConfig{};
}

DnpChannel* dnpchnl_openChannel(TmwAppl* appl, const DnpChnlConfig* chnl, const DnpTprtConfig* tprt,
                                const DnpLinkConfig* link, const DnpPhysConfig* phys, const void* ioConfig,
                                TmwTargConfig* targ) {
  // One channel per application and one in the whole process, since channel_l is its storage.
  if (!appl || appl->channel || channel_l.open) return nullptr;
  DnpChannel& c = channel_l;
  c = DnpChannel{};
  c.appl = appl;
  c.cfg = *chnl;
  c.tprt = *tprt;
  c.link = *link;
  c.phys = *phys;
  c.targ = tmwtarg_initChannel(ioConfig, targ, &c);
  // When the target fails to open, its context is deleted and c.open stays false, so a later call
  // can use the same storage again.
  if (!tmwtarg_openChannel(c.targ)) {
    tmwtarg_deleteChannel(c.targ);
    return nullptr;
  }
  c.open = true;
  appl->channel = &c;
  return &c;
}

void dnpchnl_closeChannel(DnpChannel* c) {
  if (!c || !c->open) return;
  // Sessions go first, while the target context still exists. The slots are a fixed array, so
  // emptying one during the loop does not disturb it.
  for (SdnpSession* s : c->sessions)
    if (s) sdnpsesn_closeSession(s);
  tmwtarg_closeChannel(c->targ);
  tmwtarg_deleteChannel(c->targ);
  c->open = false;
  if (c->appl) c->appl->channel = nullptr;
}

bool dnpchnl_getChannelConfig(DnpChannel* c, DnpChnlConfig* chnl, DnpTprtConfig* tprt, DnpLinkConfig* link,
                              DnpPhysConfig* phys) {
  if (!c || !c->open) return false;
  *chnl = c->cfg;
  *tprt = c->tprt;
  *link = c->link;
  *phys = c->phys;
  return true;
}

bool dnpchnl_setChannelConfig(DnpChannel* c, const DnpChnlConfig* chnl, const DnpTprtConfig* tprt) {
  if (!c || !c->open) return false;
  c->cfg = *chnl;
  c->tprt = *tprt;
  return true;
}

bool dnpchnl_modifyPhys(DnpChannel* c, const DnpPhysConfig* phys, u32 mask) {
  if (!c || !c->open) return false;
  if (mask & kDnpPhysModName) c->phys = *phys;
  return true;
}

bool dnpchnl_modifyLink(DnpChannel* c, const DnpLinkConfig* link, u32 mask) {
  if (!c || !c->open) return false;
  DnpLinkConfig& l = c->link;
  if (mask & kDnpLinkModRxFrameSize) l.rxFrameSize = link->rxFrameSize;
  if (mask & kDnpLinkModTxFrameSize) l.txFrameSize = link->txFrameSize;
  if (mask & kDnpLinkModConfirmMode) l.confirmMode = link->confirmMode;
  if (mask & kDnpLinkModConfirmTimeout) l.confirmTimeout = link->confirmTimeout;
  if (mask & kDnpLinkModMaxRetries) l.maxRetries = link->maxRetries;
  return true;
}

bool dnp_chnl_add_session(DnpChannel& c, SdnpSession* s) {
  for (SdnpSession*& slot : c.sessions)
    if (!slot) {
      slot = s;
      return true;
    }
  return false;
}

void dnp_chnl_remove_session(DnpChannel& c, SdnpSession* s) {
  for (SdnpSession*& slot : c.sessions)
    if (slot == s) slot = nullptr;
}
