/*
 * Opens and closes sessions from a fixed pool and connects their layers. Segments from the link
 * enter LinkUp, are assembled by the transport, and reach dnp_appl_rx once a fragment is complete;
 * outgoing frames leave through LinkOut. Both callbacks get the session back from the context
 * pointer given to dnp_link_init.
 */
#include "dnp3/stack/dnp_sesn.h"

#include "dnp3/stack/dnp_appl.h"
#include "dnp3/stack/dnp_chnl.h"
#include "dnp3/stack/dnp_event.h"
#include "dnp3/stack/sdnpdata.h"
#include "dnp3/stack/tmwtarg.h"

namespace {

SdnpSession sessions_l[kDnpMaxSessions];

void LinkOut(void* ctx, const u8* frame, int len) {
  SdnpSession& s = *static_cast<SdnpSession*>(ctx);
  tmwtarg_transmit(s.chnl->targ, frame, u16(len));
}

// A segment from the link: put together into a fragment, which goes to the application layer.
void LinkUp(void* ctx, const u8* user, int len, u16 dest) {
  SdnpSession& s = *static_cast<SdnpSession*>(ctx);
  // The time-out runs from the first segment, not the latest one, and the unsigned difference
  // stays right when the millisecond clock wraps.
  const u32 now = tmwtarg_getMSTime();
  if (user[0] & kTprtFir)
    s.rx.started = now;
  else if (s.rx.active && now - s.rx.started > s.chnl->cfg.responseTimeout)
    s.rx.active = false;  // the fragment's earlier segments came too long ago
  const int n = dnp_tprt_rx(s.rx, user, len, s.chnl->tprt.rxFragmentSize);
  if (n > 0) dnp_appl_rx(s, s.rx.buf, n, dest);
}

}  // namespace

void sdnpsesn_initConfig(SdnpSesnConfig* config) { *config = SdnpSesnConfig{}; }

SdnpSession* sdnpsesn_openSession(DnpChannel* channel, const SdnpSesnConfig* config, void* userHandle,
                                  u16 chnl_num, u16 sens_num) {
  if (!channel || !channel->open || !config) return nullptr;
  for (SdnpSession* other : channel->sessions)
    if (other && other->cfg.source == config->source && other->cfg.destination == config->destination)
      return nullptr;
  SdnpSession* s = nullptr;
  for (SdnpSession& slot : sessions_l)
    if (!slot.open) {
      s = &slot;
      break;
    }
  if (!s) return nullptr;
  // Set before sdnpdata_init, which receives the session and can read them.
  s->chnl_num = chnl_num;
  s->sens_num = sens_num;
  s->chnl = channel;
  s->cfg = *config;
  s->db = sdnpdata_init(s, userHandle);
  if (!s->db) return nullptr;
  if (!dnp_chnl_add_session(*channel, s)) {
    sdnpdata_close(s->db);
    return nullptr;
  }
  // Marked open only after the last step that can fail, so an earlier return leaves the slot free
  // for the next open.
  s->open = true;
  s->rx.active = false;
  s->tx = DnpTprtTx{};
  dnp_link_init(s->link, &channel->link, s->cfg.source, s->cfg.destination, s, LinkOut, LinkUp);
  dnp_events_open(*s);
  dnp_appl_open(*s);
  return s;
}

// The database closes last, so its handle is still valid while the application, event and link
// layers shut down.
void sdnpsesn_closeSession(SdnpSession* s) {
  if (!s || !s->open) return;
  dnp_appl_close(*s);
  dnp_events_close(*s);
  dnp_link_close(s->link);
  dnp_chnl_remove_session(*s->chnl, s);
  sdnpdata_close(s->db);
  s->open = false;
  s->db = nullptr;
}
