// Event buffers and change scans. Every session has one buffer per event kind (binary inputs,
// counters, frozen counters, analog inputs), its entries drawn from the stack's static pool of
// that kind. A change scan runs per kind at the session's scan period: each point whose database
// callback reports a change gets an event of its class. An event stays until the master confirms
// the response that carried it.
#pragma once
#include "dnp3/stack/dnp_sesn.h"
#include "dnp3/stack/dnp_writer.h"

enum DnpEventState : u8 { kEvQueued, kEvSolicited, kEvUnsolicited };

// Pool sizes: binary input, counter, frozen counter, analog input and octet string events.
inline constexpr u16 kDnpEventPool[kEventKinds] = {2000, 100, 100, 2000, 5};
// Event modes.
enum : u8 { kEventModeSoe = 0, kEventModeRecent = 1, kEventModeCurrent = 2, kEventModePerPoint = 3 };

// Sizes the buffers (the configured sizes, at most the pools) and starts the change scans.
void dnp_events_open(SdnpSession& s);
// Stops the scans and returns every event of the session to its pool.
void dnp_events_close(SdnpSession& s);
// Runs the change scan of one kind now.
void dnp_events_scan(SdnpSession& s, DnpKind k);
// Adds an event of point `n` (a string event keeps a copy of its bytes). A full buffer sets IIN2.3
// and drops the new event, or the oldest waiting one when the session deletes the oldest.
void dnp_event_add(SdnpSession& s, DnpKind k, u16 n, void* point, u8 cls, const DnpPointValue& v);
// Events waiting to be sent, of the classes in `cls`.
u32 dnp_events_queued(const SdnpSession& s, u8 cls);
// The events of a response: confirmed ones are deleted, unconfirmed ones wait again.
void dnp_events_settle(SdnpSession& s, DnpEventState state, bool confirmed);
// Writes waiting events of kind `k` (every kind for kKindCount) and the classes `cls` in
// variation `variation` (0: the default), at most `limit` of them, and marks them `state`.
// Returns false when the fragment filled before all of them were written.
bool dnp_events_write(SdnpSession& s, DnpWriter& w, DnpKind k, u8 cls, u8 variation, u32& limit,
                      DnpEventState state);
