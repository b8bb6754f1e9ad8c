#include "dnp3/sdnp_task.h"

#include <poll.h>

#include <algorithm>
#include <iterator>

#include "dnp3/sdnp_attr.h"
#include "dnp3/sdnp_file.h"
#include "dnp3/sdnp_ring.h"
#include "dnp3/stack/tmwtarg.h"
#include "lzs/mem/lzs_byteorder.h"

TmwAppl* pApplContext = nullptr;
DnpChannel* pSclChannel0 = nullptr;
u8 IsOpenChannel = 0;
SdnpSession* pSession[kSdnpSlots] = {};
DnpChnlConfig DNPConfig;
DnpTprtConfig tprtConfig;
DnpLinkConfig linkConfig0;
DnpPhysConfig physConfig;
SdnpSesnConfig sesnConfig0[kSdnpSlots];
TmwTargConfig targConfig;

namespace {

constexpr u32 kLinkModMask = kDnpLinkModConfirmMode | kDnpLinkModConfirmTimeout | kDnpLinkModMaxRetries;
constexpr u8 kUnsolMaxDelay = 100;  // ms, every class
constexpr u32 kFlagCheckMs = 10;

// The channel settings from the record.
void ChannelSettings(const SdnpChnlCfg& c) {
  DNPConfig.responseTimeout = LeGet16(c.channelResponseTimeout);
  my_dnplink_initConfig(&linkConfig0, &c);
}

u8 Port(const SdnpChnlCfg& c) { return std::atomic_ref<u8>(const_cast<u8&>(c.port)).load(); }

// Opens the channel with the record as the target layer's channel configuration.
void OpenChannel(SdnpChnlCfg& c) {
  dnpchnl_initConfig(&DNPConfig, &tprtConfig, &linkConfig0, &physConfig);
  {
    std::lock_guard<std::mutex> lk(sdnp_cfg_lock);
    ChannelSettings(c);
  }
  pSclChannel0 = dnpchnl_openChannel(pApplContext, &DNPConfig, &tprtConfig, &linkConfig0, &physConfig, &c, &targConfig);
  IsOpenChannel = pSclChannel0 ? 1 : 0;
}

// Opens a session for every used slot that has none. A record that fails its check is not opened.
void OpenSessions(SdnpChnlCfg& c) {
  for (u16 i = 0; i < kSdnpSlots; ++i) {
    if (pSession[i]) continue;
    {
      std::lock_guard<std::mutex> lk(sdnp_cfg_lock);
      if (LeGet16(c.sesn_para[i].master_station) == kSdnpUnused) continue;
      sdnpsesn_initConfig(&sesnConfig0[i]);
      my_sdnpsesn_initConfig(&sesnConfig0[i], LeGet16(c.slaver_station), &c.sesn_para[i]);
    }
    pSession[i] = sdnpsesn_openSession(pSclChannel0, &sesnConfig0[i], &c.sesn_para[i], 0, i);
  }
}

void Reconfigure(SdnpChnlCfg& c) {
  const u8 port = Port(c);
  if (IsOpenChannel) {
    for (SdnpSession*& s : pSession) {
      if (s) sdnpsesn_closeSession(s);
      s = nullptr;
    }
    if (port == 1 || port == 2) sdnp_link_release_all(port - 1);
    dnpchnl_getChannelConfig(pSclChannel0, &DNPConfig, &tprtConfig, &linkConfig0, &physConfig);
    {
      std::lock_guard<std::mutex> lk(sdnp_cfg_lock);
      ChannelSettings(c);
    }
    dnpchnl_setChannelConfig(pSclChannel0, &DNPConfig, &tprtConfig);
    dnpchnl_modifyPhys(pSclChannel0, &physConfig, kDnpPhysModName);
    dnpchnl_modifyLink(pSclChannel0, &linkConfig0, kLinkModMask);
    OpenSessions(c);
  } else if (port != 0) {
    OpenChannel(c);
    if (!IsOpenChannel) return;
    if (port == 1 || port == 2) sdnp_link_release_all(port - 1);
    OpenSessions(c);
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

void my_dnplink_initConfig(DnpLinkConfig* l, const SdnpChnlCfg* c) {
  l->confirmMode = c->confirmMode;
  l->confirmTimeout = LeGet32(c->confirmTimeout);
  l->maxRetries = c->maxRetries;
}

void my_sdnpsesn_initConfig(SdnpSesnConfig* s, u16 slaver_station, const SdnpSensCfg* r) {
  const SdnpChnlCfg* c = sdnp_chnl_cfg();
  s->source = slaver_station;
  s->destination = LeGet16(r->master_station);
  s->validateSourceAddress = true;
  if (c) s->applConfirmTimeout = LeGet16(c->channelResponseTimeout);
  s->respondNeedTime = r->respondNeedTime;
  s->clockValidPeriod = LeGet32(r->clockValidPeriod);
  s->unsolAllowed = r->unsolAllowed;
  s->unsolClassMask = r->unsolClassMask;
  s->unsolClass1MaxEvents = r->unsolClass1MaxEvents;
  s->unsolClass2MaxEvents = r->unsolClass2MaxEvents;
  s->unsolClass3MaxEvents = r->unsolClass3MaxEvents;
  s->unsolMaxRetries = r->unsolMaxRetries;
  s->unsolRetryDelay = LeGet16(r->unsolResponseDelay);
  s->unsolClass1MaxDelay = s->unsolClass2MaxDelay = s->unsolClass3MaxDelay = kUnsolMaxDelay;
  s->obj01DefaultVariation = r->obj01DefaultVariation;
  s->obj02DefaultVariation = r->obj02DefaultVariation;
  s->obj10DefaultVariation = r->obj10DefaultVariation;
  s->obj20DefaultVariation = r->obj20DefaultVariation;
  s->obj21DefaultVariation = r->obj21DefaultVariation;
  s->obj22DefaultVariation = r->obj22DefaultVariation;
  s->obj23DefaultVariation = r->obj23DefaultVariation;
  s->obj30DefaultVariation = r->obj30DefaultVariation;
  s->obj32DefaultVariation = r->obj32DefaultVariation;
  s->obj40DefaultVariation = r->obj40DefaultVariation;
  static constexpr u8 kStaticGroups[kDnpMaxStaticGroups] = {1, 10, 20, 21, 30, 40, 110};
  std::copy(std::begin(kStaticGroups), std::end(kStaticGroups), s->staticGroups);
  s->binaryInputMaxEvents = LeGet16(r->binaryInputMaxEvents);
  s->binaryInputScanPeriod = LeGet32(r->binaryInputScanPeriod);
  s->binaryInputEventMode = r->binaryInputEventMode;
  s->analogInputMaxEvents = LeGet16(r->analogInputMaxEvents);
  s->analogInputScanPeriod = LeGet32(r->analogInputScanPeriod);
  s->analogInputEventMode = r->analogInputEventMode;
  s->binaryCounterMaxEvents = LeGet16(r->binaryCounterMaxEvents);
  s->binaryCounterScanPeriod = LeGet32(r->binaryCounterScanPeriod);
  s->binaryCounterEventMode = r->binaryCounterEventMode;
  s->frozenCounterMaxEvents = LeGet16(r->frozenCounterMaxEvents);
  s->frozenCounterScanPeriod = LeGet32(r->frozenCounterScanPeriod);
  s->frozenCounterEventMode = r->frozenCounterEventMode;
  s->stringMaxEvents = LeGet16(r->stringMaxEvents);
  s->stringScanPeriod = LeGet32(r->stringScanPeriod);
  s->truncateStrings = r->truncateStrings;
  s->stringEventMode = r->stringEventMode;
  s->deleteOldestEvent = r->deleteold != 0;
}

void sdnp_init() {
  tmwtimer_initialize();
  pApplContext = tmwappl_initApplication();
  tmwtarg_initConfig(&targConfig);
  SdnpChnlCfg* c = sdnp_chnl_cfg();
  if (!c || Port(*c) == 0) return;
  OpenChannel(*c);
  if (!IsOpenChannel) return;
  sdnp_link_release_all(-1);
  OpenSessions(*c);
}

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
  if (sdnp_rx_unread() > 0) return;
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
    // The change flags are raised without a wake-up: they are looked at every 10 ms at least.
    sdnp_wait(kFlagCheckMs);
  }
  return nullptr;
}
