/*
 * Detects point changes, queues them as events and writes them into responses. A timer or a direct
 * call runs a scan, which asks the database about each point and passes changes to dnp_event_add.
 * Entries come from static pools shared by the sessions and are linked by index into one queue per
 * session and kind. dnp_events_write marks what it sends, and dnp_events_settle later deletes
 * those entries or makes them wait again. ev_queued counts the waiting events per class, so a
 * change of state needs a matching call of Waiting.
 */
#include "dnp3/stack/dnp_event.h"

#include "dnp3/stack/dnp_appl.h"
#include "dnp3/stack/dnp_request.h"
#include "dnp3/stack/sdnpdata.h"
#include "dnp3/stack/tmwtarg.h"

namespace {

constexpr u16 kNone = 0xFFFF;
constexpr int kCtoSize = 10;  // group 51 header, count and 48-bit time

struct DnpEvent {
  DnpPointValue v;
  u16 point = 0;
  u16 next = kNone;
  u8 cls = 0;
  u8 state = kEvQueued;
  u8 mode = kEventModeSoe;
};

DnpEvent bi_pool_l[kDnpEventPool[kKindBinIn]];
DnpEvent cntr_pool_l[kDnpEventPool[kKindCntr]];
DnpEvent frz_pool_l[kDnpEventPool[kKindFrzCntr]];
DnpEvent ai_pool_l[kDnpEventPool[kKindAnlgIn]];
DnpEvent str_pool_l[kDnpEventPool[kKindString]];
// Indexed by pool entry, so a text lives exactly as long as the event in the same slot.
u8 str_text_l[kDnpEventPool[kKindString]][kDnpMaxString];  // the bytes of each string event

// The free list uses the same `next` field as the session queues, so an entry must be on just one
// list at a time. The order of the initializers must follow DnpKind, which indexes the array.
struct Pool {
  DnpEvent* e;
  u16 size;
  u16 free = kNone;
  bool ready = false;
} pools_l[kEventKinds] = {{bi_pool_l, kDnpEventPool[0]},
                          {cntr_pool_l, kDnpEventPool[1]},
                          {frz_pool_l, kDnpEventPool[2]},
                          {ai_pool_l, kDnpEventPool[3]},
                          {str_pool_l, kDnpEventPool[4]}};

Pool& PoolOf(DnpKind k) {
  Pool& p = pools_l[k];
  // The free list is built on first use; until then `free` is kNone and the pool would look
  // exhausted.
  if (!p.ready) {
    for (u16 i = 0; i < p.size; ++i) p.e[i].next = i + 1 < p.size ? u16(i + 1) : kNone;
    p.free = 0;
    p.ready = true;
  }
  return p;
}

struct KindCfg {
  u16 max;
  u32 period;
  u8 mode;
};

KindCfg CfgOf(const SdnpSesnConfig& c, DnpKind k) {
  switch (k) {
    case kKindBinIn:
      return {c.binaryInputMaxEvents, c.binaryInputScanPeriod, c.binaryInputEventMode};
    case kKindCntr:
      return {c.binaryCounterMaxEvents, c.binaryCounterScanPeriod, c.binaryCounterEventMode};
    case kKindFrzCntr:
      return {c.frozenCounterMaxEvents, c.frozenCounterScanPeriod, c.frozenCounterEventMode};
    case kKindString:
      return {c.stringMaxEvents, c.stringScanPeriod, c.stringEventMode};
    default:
      return {c.analogInputMaxEvents, c.analogInputScanPeriod, c.analogInputEventMode};
  }
}

// Unlinks entry `i` (whose predecessor is `prev`, or kNone) from the queue and frees it.
void Remove(DnpEventQueue& q, Pool& p, u16 prev, u16 i) {
  // Read first, because the field is about to become the free list link.
  const u16 next = p.e[i].next;
  (prev == kNone ? q.head : p.e[prev].next) = next;
  if (q.tail == i) q.tail = prev;
  p.e[i].next = p.free;
  p.free = i;
  --q.count;
}

// The oldest waiting event of `point` (any point for kNone): its index and predecessor.
bool FindQueued(const DnpEventQueue& q, const Pool& p, u16 point, u16& prev, u16& at) {
  prev = kNone;
  // Events already sent and awaiting confirmation are skipped, so neither replacement nor overflow
  // can remove them under a pending response.
  for (u16 i = q.head; i != kNone; prev = i, i = p.e[i].next)
    if (p.e[i].state == kEvQueued && (point == kNone || p.e[i].point == point)) {
      at = i;
      return true;
    }
  return false;
}

int ClassIdx(u8 cls) { return cls == kDnpClass1 ? 0 : cls == kDnpClass2 ? 1 : 2; }

// Keeps the per-class count of waiting events as an event enters or leaves the waiting state.
void Waiting(SdnpSession& s, const DnpEvent& e, int delta) { s.ev_queued[ClassIdx(e.cls)] = u16(s.ev_queued[ClassIdx(e.cls)] + delta); }

u8 LowestClass(u8 mask) {
  mask &= kDnpClassAny;
  // Isolates the lowest set bit: a mask of 6 gives 2, and 0 stays 0, which means no event.
  return u8(mask & -mask);
}

void ScanTimer(void* param) {
  auto* scan = static_cast<SdnpSession::Scan*>(param);
  dnp_events_scan(*scan->s, scan->kind);
}

}  // namespace

void dnp_events_open(SdnpSession& s) {
  for (int k = 0; k < kEventKinds; ++k) {
    const KindCfg c = CfgOf(s.cfg, DnpKind(k));
    s.ev[k] = DnpEventQueue{};
    s.ev[k].max = c.max < kDnpEventPool[k] ? c.max : kDnpEventPool[k];
    s.scan[k].s = &s;
    s.scan[k].kind = DnpKind(k);
    // A period of 0 starts no timer, so that kind is scanned only by direct calls.
    if (c.period) tmwtimer_start(&s.scan[k].timer, c.period, ScanTimer, &s.scan[k]);
  }
}

void dnp_events_close(SdnpSession& s) {
  for (int k = 0; k < kEventKinds; ++k) {
    tmwtimer_cancel(&s.scan[k].timer);
    Pool& p = PoolOf(DnpKind(k));
    while (s.ev[k].head != kNone) Remove(s.ev[k], p, kNone, s.ev[k].head);
  }
  // The loop above removes entries without calling Waiting, so the counts are reset here in one
  // go.
  for (u16& n : s.ev_queued) n = 0;
}

void dnp_events_scan(SdnpSession& s, DnpKind k) {
  const DnpKindDesc& d = dnp_kind(k);
  DnpTime now;
  tmwtarg_getDateTime(&now);
  const u64 now_ms = dnp_time_to_ms(now);
  const u16 n_points = d.quantity(s.db);
  u8 text[kDnpMaxString];
  for (u16 n = 0; n < n_points; ++n) {
    void* point = d.get_point(s.db, n);
    if (!point) continue;
    DnpPointValue v;
    v.time = now_ms;
    bool changed = false;
    switch (k) {
      case kKindBinIn:
        changed = sdnpdata_binInChanged(&s, n, point, &v.flags);
        break;
      case kKindCntr:
        changed = sdnpdata_binCntrChanged(&s, n, point, &v.count, &v.flags);
        break;
      case kKindFrzCntr:
        changed = sdnpdata_frznCntrChanged(point, &v.count, &v.flags);
        if (changed) {  // the event carries the time of the freeze
          DnpPointValue frozen;
          dnp_point_read(k, point, frozen);
          v.time = frozen.time;
        }
        break;
      case kKindString:
        changed = sdnpdata_strChanged(&s, n, point, kDnpMaxString, text, &v.str_len);
        v.str = text;
        break;
      default:
        changed = sdnpdata_anlgInChanged(&s, n, point, &v.analog, &v.flags);
        break;
    }
    if (!changed) continue;
    // A changed point that belongs to no event class adds nothing to the queue.
    if (const u8 cls = LowestClass(d.event_class(point))) dnp_event_add(s, k, n, point, cls, v);
  }
  const u32 period = CfgOf(s.cfg, k).period;
  // The timer is started again after each pass, including one that a caller such as dnp_freeze ran
  // directly.
  if (period) tmwtimer_start(&s.scan[k].timer, period, ScanTimer, &s.scan[k]);
}

void dnp_event_add(SdnpSession& s, DnpKind k, u16 n, void* point, u8 cls, const DnpPointValue& v) {
  DnpEventQueue& q = s.ev[k];
  if (q.max == 0) return;  // the session keeps no events of this kind
  Pool& p = PoolOf(k);
  u8 mode = CfgOf(s.cfg, k).mode;
  if (mode == kEventModePerPoint) mode = dnp_kind(k).event_mode(point);
  u16 prev, at;
  // Outside sequence-of-events mode a point keeps one waiting event: the earlier one is taken out
  // and the new one joins at the tail, so it also loses its place in the order.
  if (mode != kEventModeSoe && FindQueued(q, p, n, prev, at)) {
    Waiting(s, p.e[at], -1);
    Remove(q, p, prev, at);
  }
  // Two limits apply: the session's own maximum and the pool it shares with other sessions. Either
  // one raises the overflow bit, even if deleting the oldest event then makes room.
  if (q.count >= q.max || p.free == kNone) {
    s.iin |= kIinOverflow;
    if (!s.cfg.deleteOldestEvent || !FindQueued(q, p, kNone, prev, at)) return;
    Waiting(s, p.e[at], -1);
    Remove(q, p, prev, at);
    if (p.free == kNone) return;  // the pool is held by other sessions' events
  }
  const u16 i = p.free;
  p.free = p.e[i].next;
  DnpEvent& e = p.e[i];
  e.v = v;
  if (k == kKindString) {
    // The caller's text may sit in a scan's stack buffer, so the bytes are copied and the pointer
    // is redirected to the copy.
    for (u8 b = 0; b < v.str_len; ++b) str_text_l[i][b] = v.str[b];
    e.v.str = str_text_l[i];
  }
  e.point = n;
  e.cls = cls;
  e.state = kEvQueued;
  e.mode = mode;
  e.next = kNone;
  (q.tail == kNone ? q.head : p.e[q.tail].next) = i;
  q.tail = i;
  ++q.count;
  Waiting(s, e, +1);
  // Called last, when the event is linked and counted and can be found by a write.
  dnp_unsol_event_added(s, cls);
}

u32 dnp_events_queued(const SdnpSession& s, u8 cls) {
  u32 n = 0;
  for (int c = 0; c < 3; ++c)
    if (cls & (1 << c)) n += s.ev_queued[c];
  return n;
}

void dnp_events_settle(SdnpSession& s, DnpEventState state, bool confirmed) {
  bool removed = false;
  for (int k = 0; k < kEventKinds; ++k) {
    DnpEventQueue& q = s.ev[k];
    Pool& p = PoolOf(DnpKind(k));
    u16 prev = kNone;
    for (u16 i = q.head; i != kNone;) {
      // Saved before Remove, which would send the walk down the free list.
      const u16 next = p.e[i].next;
      if (p.e[i].state != state) {
        prev = i;
      } else if (confirmed) {
        Remove(q, p, prev, i);
        removed = true;
      } else {
        // An unconfirmed event keeps its position in the queue, so the original order survives a
        // resend.
        p.e[i].state = kEvQueued;
        Waiting(s, p.e[i], +1);
        prev = i;
      }
      i = next;
    }
  }
  // The master has taken events and every buffer has room again: the overflow is reported.
  if (removed) {
    bool full = false;
    // A kind with a maximum of 0 holds no events and is left out, since its 0 >= 0 would count as
    // full.
    for (int k = 0; k < kEventKinds; ++k) full |= s.ev[k].max && s.ev[k].count >= s.ev[k].max;
    if (!full) s.iin &= u16(~kIinOverflow);
  }
}

bool dnp_events_write(SdnpSession& s, DnpWriter& w, DnpKind only, u8 cls, u8 variation, u32& limit,
                      DnpEventState state) {
  const int first = only == kKindCount ? 0 : only, last = only == kKindCount ? kEventKinds - 1 : only;
  for (int k = first; k <= last; ++k) {
    const DnpKindDesc& d = dnp_kind(DnpKind(k));
    const Pool& p = pools_l[k];
    u8* count_at = nullptr;  // the open object header's count
    u16 count = 0;
    u8 var = 0;
    u64 cto = 0;
    // Objects are counted as they are written, so the header's count is filled in when the header
    // is closed.
    auto close = [&] {
      if (count_at) DnpPut16(count_at, count);
      count_at = nullptr;
      count = 0;
    };
    for (u16 i = s.ev[k].head; i != kNone; i = p.e[i].next) {
      DnpEvent& e = p.e[i];
      if (e.state != kEvQueued || !(e.cls & cls)) continue;
      // Reaching the limit is not a failure: the remaining kinds stop here too and the function
      // returns true.
      if (limit == 0) break;
      void* point = d.get_point(s.db, e.point);
      DnpPointValue value = e.v;
      // Current mode reports the value the point has now but keeps the time of the event.
      if (e.mode == kEventModeCurrent && point) {
        dnp_point_read(DnpKind(k), point, value);
        value.time = e.v.time;
      }
      u8 v;
      if (k == kKindString) {
        v = dnp_string_variation(value.str_len);  // a string's variation is its length
      } else {
        v = variation ? variation : s.cfg.*d.sesn_event_variation;
        if (!v && point) v = d.event_def_variation(point, e.cls);
        // A variation the group does not have falls back to 1, so `size` below can be relied on.
        if (dnp_object_size(d.event_group, v) <= 0) v = 1;
      }
      const int size = dnp_object_size(d.event_group, v);
      const bool relative = d.event_group == 2 && v == 3;
      // Relative times have 16 bits. With a base of 1000, an event at 66535 still fits with offset
      // 65535, while one at 66536, or one earlier than 1000, needs a new base.
      const bool new_cto = relative && (!count_at || e.v.time < cto || e.v.time - cto > 0xFFFF);
      if (!count_at || v != var || new_cto) {
        close();
        // Room is checked for the base time, the 5-byte header, the 2-byte index and one object
        // together, so no header is left without an object. On false, events already written stay
        // marked as sent.
        if (!w.fits((new_cto ? kCtoSize : 0) + 5 + 2 + size)) return false;
        if (new_cto) {
          cto = e.v.time;
          w.put8(51);
          // Variation 1 is a synchronized base time and 2 an unsynchronized one.
          w.put8(s.time_valid ? 1 : 2);
          w.put8(kQualCount8);
          w.put8(1);
          DnpPut48(w.take(6), cto);
        }
        w.put8(d.event_group);
        w.put8(v);
        w.put8(kQualIndex16);
        count_at = w.take(2);
        var = v;
      } else if (!w.fits(2 + size)) {
        close();
        return false;
      }
      w.put16(e.point);
      dnp_object_put(d.event_group, v, value, w.take(size), cto);
      ++count;
      // Marked at once, so a later write into the same response does not repeat the event.
      e.state = state;
      Waiting(s, e, -1);
      --limit;
    }
    close();
  }
  return true;
}
