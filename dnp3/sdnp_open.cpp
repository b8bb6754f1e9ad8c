// The DNP3 task's stack objects, the start of the stack, and opening the channel and the sessions
// of the channel record.
#include <atomic>
#include <mutex>

#include "dnp3/sdnp_task.h"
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

void sdnp_channel_settings(const SdnpChnlCfg& c) {
  if constexpr (kSdnpChnlFull) DNPConfig.responseTimeout = LeGet16(c.channelResponseTimeout);
  my_dnplink_initConfig(&linkConfig0, &c);
}

u8 sdnp_port(const SdnpChnlCfg& c) { return std::atomic_ref<u8>(const_cast<u8&>(c.port)).load(); }

void sdnp_open_channel(SdnpChnlCfg& c) {
  dnpchnl_initConfig(&DNPConfig, &tprtConfig, &linkConfig0, &physConfig);
  {
    std::lock_guard<std::mutex> lk(sdnp_cfg_lock);
    sdnp_channel_settings(c);
  }
  pSclChannel0 = dnpchnl_openChannel(pApplContext, &DNPConfig, &tprtConfig, &linkConfig0, &physConfig, &c, &targConfig);
  IsOpenChannel = pSclChannel0 ? 1 : 0;
}

void sdnp_open_sessions(SdnpChnlCfg& c) {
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

void my_dnplink_initConfig(DnpLinkConfig* l, const SdnpChnlCfg* c) {
  l->confirmMode = c->confirmMode;
  l->confirmTimeout = LeGet32(c->confirmTimeout);
  l->maxRetries = c->maxRetries;
}

void sdnp_init() {
  tmwtimer_initialize();
  pApplContext = tmwappl_initApplication();
  tmwtarg_initConfig(&targConfig);
  SdnpChnlCfg* c = sdnp_chnl_cfg();
  if (!c || sdnp_port(*c) == 0) return;
  sdnp_open_channel(*c);
  if (!IsOpenChannel) return;
  // The TCP link rows were reset before any listener ran (create_task). A row noted since belongs
  // to a master that connected while this thread was starting: it stays, or the answer to that
  // master's first frame would have no connection to go to.
  sdnp_open_sessions(*c);
}
