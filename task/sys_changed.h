// Supervision of links, addresses and serial ports, one step per pass of the timer task. Settings
// that the configuration service changed take effect here: serial ports are reopened (by their
// own receive tasks) about half a second after a change, and an interface gets its new address,
// mask, gateway and routes after a test that no other host uses the address. The link state of
// both interfaces is watched: a link that comes up has its address tested again, a link that
// goes down clears its conflict bit in Sys_Err.
//
// The address test and the change of an interface wait for tools (about a second each), so they
// run beside the timer task on a worker thread; the timer task hands the work over and takes the
// result on a later pass, and keeps its 10 ms period meanwhile.
#pragma once
#include "init/sys_para.h"
#include "lzs/lzs_types.h"

// Link states, 8-bit each: the last two known states of an interface (0 down, 1 up).
struct NET_LINK {
  u8 old_st;
  u8 new_st;
};
extern NET_LINK eth0_st, eth1_st;

// One supervision step.
void sys_changed();

// The change of one interface handed to the worker: the flag value acted on, the settings of the
// system parameter block to apply, the interface's settings in force and those of the other
// interface (for the policy routes, which are set up when only this interface's flag was set).
struct tNetChange {
  int net;  // 0 eth0, 1 eth1
  u8 lab;   // change bits: 1 address, 2 mask, 4 gateway, 8 base port
  bool routes;
  NetConfig cfg;
  IPConfig mask, gw;
  NetConfig old_cfg;
  IPConfig old_mask, old_gw;
  NetConfig other_cfg;
  IPConfig other_mask, other_gw;
};
// What the worker found and did: another host answers for the address; address, mask, gateway set.
struct tNetChangeResult {
  bool conflict;
  bool ip, mask, gw;
};

// Applies the address of `c` to its interface; only when that worked, its mask, gateway and an
// announcement of the address; then, when `c.routes`, the policy routes of both interfaces from
// what is in force afterwards. Records in `r` what was set.
void ChangeNetConfig(const tNetChange& c, tNetChangeResult* r);
// The address part of ChangeNetConfig, shared with the start-up.
void net_addr_apply(const char* dev, const u8* ip, const u8* mask, const u8* gw, tNetChangeResult* r);

// The operations the supervision uses; tests put their own in place.
struct tSupervisionOps {
  int (*link_status)(const char* if_name);                // get_netlink_status
  int (*conflict_test)(const char* dev, const u8* ip);   // net_conflict_test
  void (*change)(const tNetChange& c, tNetChangeResult* r);  // ChangeNetConfig
};
extern tSupervisionOps sys_ops;

// Whether an address test or interface change is under way beside the timer task.
bool sys_net_busy();
// Back to the state after start-up (pass counts, link states). For tests.
void sys_changed_reset();
