// The application context and the channel: one byte stream (reached through the target layer)
// that carries the frames of up to four sessions, told apart by their link addresses.
#pragma once
#include "dnp3/stack/dnp_sesn.h"
#include "dnp3/stack/tmwtarg.h"

struct DnpChnlConfig {
  u32 responseTimeout = 10000;  // ms a fragment may take from its first segment to its last
};

struct DnpPhysConfig {
  char channelName[16] = "DNP3";
};
enum : u32 { kDnpPhysModName = 0x01 };

struct TmwAppl;

struct DnpChannel {
  bool open = false;
  TmwAppl* appl = nullptr;
  DnpChnlConfig cfg;
  DnpTprtConfig tprt;
  DnpLinkConfig link;
  DnpPhysConfig phys;
  void* targ = nullptr;  // the target context
  DnpFrameAsm rx;
  SdnpSession* sessions[kDnpMaxSessions] = {};
};

struct TmwAppl {
  DnpChannel* channel = nullptr;
};

// The application context that owns the channel.
TmwAppl* tmwappl_initApplication();
// Takes every received byte of the application's channel and serves what it holds.
void tmwappl_checkForInput(TmwAppl* appl);

// The stack's defaults of the channel's settings.
void dnpchnl_initConfig(DnpChnlConfig* chnl, DnpTprtConfig* tprt, DnpLinkConfig* link, DnpPhysConfig* phys);
// Opens the channel; `ioConfig` goes to the target layer (tmwtarg_initChannel). Null when the
// channel is open already or the target does not open it.
DnpChannel* dnpchnl_openChannel(TmwAppl* appl, const DnpChnlConfig* chnl, const DnpTprtConfig* tprt,
                                const DnpLinkConfig* link, const DnpPhysConfig* phys, const void* ioConfig,
                                TmwTargConfig* targ);
// Closes every session and the channel.
void dnpchnl_closeChannel(DnpChannel* channel);
// Reads back the settings in use, and writes the channel and transport settings.
bool dnpchnl_getChannelConfig(DnpChannel* channel, DnpChnlConfig* chnl, DnpTprtConfig* tprt, DnpLinkConfig* link,
                              DnpPhysConfig* phys);
bool dnpchnl_setChannelConfig(DnpChannel* channel, const DnpChnlConfig* chnl, const DnpTprtConfig* tprt);
// Applies the settings named by `mask` (kDnpPhysMod*, kDnpLinkMod*); the others keep their values.
bool dnpchnl_modifyPhys(DnpChannel* channel, const DnpPhysConfig* phys, u32 mask);
bool dnpchnl_modifyLink(DnpChannel* channel, const DnpLinkConfig* link, u32 mask);

// Session slots of the channel (used by the session operations).
bool dnp_chnl_add_session(DnpChannel& c, SdnpSession* s);
void dnp_chnl_remove_session(DnpChannel& c, SdnpSession* s);
