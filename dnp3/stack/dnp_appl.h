// The outstation's application layer of one session: requests in, responses out, confirms,
// internal indications and unsolicited responses. Internal to the stack.
#pragma once
#include "dnp3/stack/dnp_request.h"
#include "dnp3/stack/dnp_sesn.h"
#include "dnp3/stack/dnp_writer.h"

// Sets the session's indications at open (device restart, need time) and starts its
// unsolicited reporting.
void dnp_appl_open(SdnpSession& s);
void dnp_appl_close(SdnpSession& s);
// A request fragment from the master, sent to `dest` (the outstation or a broadcast address).
void dnp_appl_rx(SdnpSession& s, const u8* frag, int len, u16 dest);

// The response header (control, function, IIN) at the start of `buf`; the IIN is filled in by
// dnp_appl_finish.
DnpWriter dnp_appl_begin(SdnpSession& s, u8* buf, u8 ac, u8 fc);
// The indications of the session now: its lasting ones, the classes with waiting events, a
// broadcast to report and the database's own.
u16 dnp_appl_iin(SdnpSession& s);
// Fills in the response's IIN from the session's state and the request's bits `iin2`; returns the
// fragment length. Sets CON when the response reports a broadcast that needs a confirm, and then
// returns `broadcast_confirm` true.
int dnp_appl_finish(SdnpSession& s, DnpWriter& w, u16 iin2, bool& broadcast_confirm);
// Sends a fragment to the session's master.
void dnp_appl_send(SdnpSession& s, const u8* frag, int len);

// Starts the confirm time-out of the solicited fragment just sent.
void dnp_sol_wait_confirm(SdnpSession& s);

// Select, operate and direct operate (with or without acknowledgement): the request's control
// objects, checked or carried out, echoed into `w` with their status; the request's IIN2 bits.
u16 dnp_control(SdnpSession& s, u8 fc, u8 seq, DnpRequestParser& ps, DnpWriter& w);
// Immediate freeze and freeze-and-clear of the counters the request names; its IIN2 bits.
u16 dnp_freeze(SdnpSession& s, DnpRequestParser& ps, bool clear);

// Device attributes: a group 0 header of a read answered into `w` (false when the fragment filled
// before its end; `cursor` counts the attributes sent), and the objects of a group 0 write taken
// from the parser; the IIN2 bits of each.
bool dnp_attr_read(SdnpSession& s, DnpWriter& w, const DnpObjHeader& h, u32& cursor, u16& iin2);
u16 dnp_attr_write(SdnpSession& s, const DnpObjHeader& h, DnpRequestParser& ps);

// File transfer: true when the request's first object is of group 70 (a read or write of a file
// block goes to dnp_file then); the commands of function codes 25 to 30 and the block reads and
// writes, answered into `w`; the request's IIN2 bits.
bool dnp_file_request(const u8* frag, u32 len);
u16 dnp_file(SdnpSession& s, u8 fc, DnpRequestParser& ps, DnpWriter& w);
// Drops the session's file state (the database closes its own files at sdnpdata_close).
void dnp_file_close(SdnpSession& s);

// A read request: answers it from the first fragment on.
void dnp_read_start(SdnpSession& s, u8 seq);
// Sends the next fragment of a read response (after the confirm of the one before).
void dnp_read_continue(SdnpSession& s);

// Unsolicited reporting.
void dnp_unsol_open(SdnpSession& s);
void dnp_unsol_close(SdnpSession& s);
void dnp_unsol_event_added(SdnpSession& s, u8 cls);
// Looks whether waiting events are due to be reported unsolicited.
void dnp_unsol_check(SdnpSession& s);
// An application confirm with UNS set.
void dnp_unsol_confirm(SdnpSession& s, u8 seq);
// A request came from the master: a pending repeat or new attempt goes out now.
void dnp_unsol_master_seen(SdnpSession& s);
