#include "dnp3/sdnp_task.h"

#include <poll.h>

#include "dnp3/sdnp_attr.h"
#include "dnp3/sdnp_file.h"
#include "dnp3/sdnp_ring.h"
#include "dnp3/stack/tmwtarg.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

constexpr u32 kLinkModMask = kDnpLinkModConfirmMode | kDnpLinkModConfirmTimeout | kDnpLinkModMaxRetries;
// The longest pause between passes when neither bytes, a timer nor a change flag is due.
constexpr u32 kIdleMs = 1000;

void Reconfigure(SdnpChnlCfg& c) {
  const u8 port = sdnp_port(c);
  if (IsOpenChannel) {
    for (SdnpSession*& s : pSession) {
      if (s) sdnpsesn_closeSession(s);
      s = nullptr;
    }
    if (port == 1 || port == 2) sdnp_link_release_all(port - 1);
    dnpchnl_getChannelConfig(pSclChannel0, &DNPConfig, &tprtConfig, &linkConfig0, &physConfig);
    {
      std::lock_guard<std::mutex> lk(sdnp_cfg_lock);
      sdnp_channel_settings(c);
    }
    dnpchnl_setChannelConfig(pSclChannel0, &DNPConfig, &tprtConfig);
    dnpchnl_modifyPhys(pSclChannel0, &physConfig, kDnpPhysModName);
    dnpchnl_modifyLink(pSclChannel0, &linkConfig0, kLinkModMask);
    sdnp_open_sessions(c);
  } else if (port != 0) {
    sdnp_open_channel(c);
    if (!IsOpenChannel) return;
    if (port == 1 || port == 2) sdnp_link_release_all(port - 1);
    sdnp_open_sessions(c);
  }
}

// The identity block changed: the file-transfer credentials are loaded again (every key is
// dropped) and the device attributes are built again from every used session's database (the
// last one wins).
void IdentityChanged(SdnpChnlCfg& c) {
  SetPassWord();
  for (SdnpSensCfg& rec : c.sesn_para) {
    bool used;
    {
      std::lock_guard<std::mutex> lk(sdnp_cfg_lock);
      used = LeGet16(rec.master_station) != kSdnpUnused;
    }
    if (used) UpdataObject0(&rec);
  }
}

}  // namespace

void sdnp_poll() {
  SdnpChnlCfg* c = sdnp_chnl_cfg();
  if (c && PassWordReplaceFlag.exchange(0)) IdentityChanged(*c);
  if (c && DNPCfg_Replace_flag.exchange(0)) Reconfigure(*c);
  tmwpltmr_checkTimer();
  sdnp_rx_event_clear();  // before the ring is read: bytes stored from now on wake the next wait
  tmwappl_checkForInput(pApplContext);
  sdnp_link_flush();
}

void sdnp_wait(u32 max_ms) {
  // A flag raised after this pass looked at it is seen here: its wake-up may have been taken by
  // the pass's clear of the event.
  if (sdnp_rx_unread() > 0 || DNPCfg_Replace_flag.load() || PassWordReplaceFlag.load()) return;
  const u32 left = tmwpltmr_timeLeft();
  pollfd fds[1 + kSdnpIfaces * kSdnpLinks];
  fds[0] = pollfd{sdnp_rx_event_fd(), POLLIN, 0};
  const int n = 1 + sdnp_link_pending(fds + 1, kSdnpIfaces * kSdnpLinks);
  poll(fds, nfds_t(n), int(left < max_ms ? left : max_ms));
}

void* sdnp_task(void*) {
  sdnp_init();
  for (;;) {
    sdnp_poll();
    // Bytes, the stack's next timer and a raised change flag end the wait.
    sdnp_wait(kIdleMs);
  }
  return nullptr;
}
