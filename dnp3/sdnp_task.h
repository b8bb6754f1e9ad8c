// The DNP3 task: starts the outstation stack with the channel and sessions of the channel record,
// polls it, and reconfigures it when the configuration service raises its change flags.
#pragma once
#include "dnp3/sdnp_cfg.h"
#include "dnp3/stack/dnp_chnl.h"

// Thread state, owned by the DNP3 task.
extern TmwAppl* pApplContext;
extern DnpChannel* pSclChannel0;
extern u8 IsOpenChannel;
extern SdnpSession* pSession[kSdnpSlots];
extern DnpChnlConfig DNPConfig;
extern DnpTprtConfig tprtConfig;
extern DnpLinkConfig linkConfig0;
extern DnpPhysConfig physConfig;
extern SdnpSesnConfig sesnConfig0[kSdnpSlots];
extern TmwTargConfig targConfig;

// Thread entry; never returns.
void* sdnp_task(void* arg);
// Starts the stack and, when the channel record names a port, opens the channel and the used
// sessions. Called once: by sdnp_task on the current board, by the start-up before the threads
// run on the earlier board (whose DNP3 task only polls, so that a change of the records takes
// effect at the next start).
void sdnp_init();
// One pass of the task's loop without its pause: the change flags, the timer, the input, the
// output that waits for its connection.
void sdnp_poll();
// The pause between passes: until bytes arrive in the receive ring, a change flag is raised
// (sdnp_raise), a waiting output can go out, the stack's next timer is due or `max_ms` have
// passed, whichever comes first.
void sdnp_wait(u32 max_ms);

// The channel record's port byte, read once.
u8 sdnp_port(const SdnpChnlCfg& c);
// The channel record's settings into the stack's channel and link settings (the caller holds
// sdnp_cfg_lock).
void sdnp_channel_settings(const SdnpChnlCfg& c);
// Opens the channel with the record as the target layer's channel configuration; IsOpenChannel
// tells whether it opened.
void sdnp_open_channel(SdnpChnlCfg& c);
// Opens a session for every used slot that has none. A record that fails its check is not opened.
void sdnp_open_sessions(SdnpChnlCfg& c);

// The channel record's link settings (confirm mode, confirm time-out, retries) into the stack's.
void my_dnplink_initConfig(DnpLinkConfig* linkConfig, const SdnpChnlCfg* chnl);
// A session record into the stack's session settings.
void my_sdnpsesn_initConfig(SdnpSesnConfig* sesnConfig, u16 slaver_station, const SdnpSensCfg* sesn);
