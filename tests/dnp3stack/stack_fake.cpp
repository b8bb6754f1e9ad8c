/*
 * Runs the outstation stack in memory by implementing its platform and database callbacks over
 * plain containers. A test's bytes go into fake::rx, Outstation::Poll lets the stack run its
 * timers and read them, and the frames it sends collect in fake::tx until they are taken out.
 * Database callbacks get the FakeDb as an untyped handle and point callbacks a FakePoint inside
 * it, and what the stack asks for is recorded there for the test to check. The fake namespace and
 * controls_db are global state that the Outstation constructor sets up again, so two outstations
 * cannot be used side by side.
 */
#include "stack_fake.h"

#include <algorithm>
#include <cstdarg>
#include <iterator>
#include <cstdio>
#include <cstring>

#include "dnp3/stack/sdnpdata.h"
#include "dnp3/stack/sdnpxml.h"
#include "dnp3/stack/tmwtarg.h"

namespace fake {
// The time the stack sees through tmwtarg_getMSTime. Nothing moves it on its own, so timeouts
// depend only on what a test adds.
u32 ms = 0;
Bytes rx;
// One element per transmit call, in sending order.
std::vector<Bytes> tx;
u32 transmit_wait = 0;
// Handed out as the date and time. It does not run with ms and does not take over a time the stack
// sets.
DnpTime clock;
std::vector<DnpTime> set_times;
// The Outstation constructor calls this, so whatever a test puts into these variables before it
// builds an outstation is lost.
void Reset() {
  ms = 1000;
  rx.clear();
  tx.clear();
  transmit_wait = 0;
  clock = DnpTime{};
  clock.year = 2024;
  clock.month = 3;
  clock.dayOfMonth = 5;
  clock.hour = 10;
  set_times.clear();
}
}  // namespace fake

// ---- target callbacks ----

void tmwtarg_initConfig(TmwTargConfig* config) { *config = TmwTargConfig{}; }
// The caller's pointer becomes the channel context, with const cast away only to fit the return
// type. The other channel callbacks here ignore it.
void* tmwtarg_initChannel(const void* userConfig, TmwTargConfig*, DnpChannel*) { return const_cast<void*>(userConfig); }
bool tmwtarg_openChannel(void*) { return true; }
void tmwtarg_closeChannel(void*) {}
void tmwtarg_deleteChannel(void*) {}
const char* tmwtarg_getChannelName(void*) { return "test"; }
u32 tmwtarg_getTransmitReady(void*) { return fake::transmit_wait; }
// Never waits: it hands over what is there, up to maxBytes, and keeps the rest for the next call.
// With 30 bytes waiting and room for 10, the first 10 go out and 20 stay.
u16 tmwtarg_receive(void*, u8* buf, u16 maxBytes, u32) {
  const std::size_t n = std::min<std::size_t>(maxBytes, fake::rx.size());
  if (n == 0) return 0;
  std::memcpy(buf, fake::rx.data(), n);
  fake::rx.erase(fake::rx.begin(), fake::rx.begin() + long(n));
  return u16(n);
}
bool tmwtarg_transmit(void*, const u8* frame, u16 n) {
  // Copies the frame, so it stays as sent even if the caller fills its buffer again.
  fake::tx.emplace_back(frame, frame + n);
  return true;
}
bool tmwtarg_transmitUDP(void*, u8, const u8*, u16) { return false; }
u32 tmwtarg_getMSTime() { return fake::ms; }
void tmwtarg_getDateTime(DnpTime* t) { *t = fake::clock; }
// Records the time and leaves fake::clock alone, so a later tmwtarg_getDateTime still gives the
// preset value. Tests have to look in set_times.
bool tmwtarg_setDateTime(const DnpTime* t) {
  fake::set_times.push_back(*t);
  return true;
}
// Timers are passed to the stack's own timer code, which runs when Poll calls tmwpltmr_checkTimer.
void tmwtarg_startTimer(u32 timeout, TmwTimerCallback cb, void* param) { tmwpltmr_startTimer(timeout, cb, param); }
void tmwtarg_cancelTimer(void* param) { tmwpltmr_cancelTimer(param); }
u8 tmwtarg_get8(const u8* p) { return p[0]; }
// The get and store functions build values byte by byte, lowest first, so they give the wire order
// whatever the host's byte order or the alignment of p.
u16 tmwtarg_get16(const u8* p) { return u16(p[0] | p[1] << 8); }
u32 tmwtarg_get24(const u8* p) { return u32(p[0] | p[1] << 8 | p[2] << 16); }
// Each byte is widened to u32 before its shift; a plain u8 would be promoted to int, and a shift
// by 24 would reach the sign bit.
u32 tmwtarg_get32(const u8* p) { return u32(p[0]) | u32(p[1]) << 8 | u32(p[2]) << 16 | u32(p[3]) << 24; }
u64 tmwtarg_get64(const u8* p) { return tmwtarg_get32(p) | u64(tmwtarg_get32(p + 4)) << 32; }
float tmwtarg_getSFloat(const u8* p) {
  const u32 bits = tmwtarg_get32(p);
  float f;
  // Copies the bit pattern without converting the number: bytes 00 00 C0 3F are 0x3FC00000, which
  // is 1.5.
  std::memcpy(&f, &bits, 4);
  return f;
}
void tmwtarg_store8(u8 v, u8* p) { p[0] = v; }
void tmwtarg_store16(u16 v, u8* p) {
  p[0] = u8(v);
  p[1] = u8(v >> 8);
}
void tmwtarg_store24(u32 v, u8* p) {
  tmwtarg_store16(u16(v), p);
  p[2] = u8(v >> 16);
}
void tmwtarg_store32(u32 v, u8* p) {
  tmwtarg_store16(u16(v), p);
  tmwtarg_store16(u16(v >> 16), p + 2);
}
void tmwtarg_store64(u64 v, u8* p) {
  tmwtarg_store32(u32(v), p);
  tmwtarg_store32(u32(v >> 32), p + 4);
}
void tmwtarg_storeSFloat(float v, u8* p) {
  u32 bits;
  std::memcpy(&bits, &v, 4);
  tmwtarg_store32(bits, p);
}
// A constant keeps every run repeatable.
u32 tmwtarg_random32() { return 0x0BADCAFE; }
// Every allocation through this callback fails, which is why the matching free has nothing to do.
void* tmwtarg_alloc(u32) { return nullptr; }
void tmwtarg_free(void*) {}
char* tmwtarg_appendString(char*, const char*) { return nullptr; }
// Returns what vsnprintf returns, the length the full text would have had, so a result of count or
// more means the text was cut.
int tmwtarg_snprintf(char* buf, u32 count, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buf, count, format, ap);
  va_end(ap);
  return n;
}

// ---- database callbacks ----

namespace {

// The cast is unchecked: the handle has to be the FakeDb that the constructor passed to
// sdnpsesn_openSession.
FakeDb& Db(void* h) { return *static_cast<FakeDb*>(h); }
FakePoint& P(void* p) { return *static_cast<FakePoint*>(p); }
// An index past the end gives null. The address points into the vector, so it stays valid only
// while the vector does not reallocate.
void* At(std::vector<FakePoint>& v, u16 n) { return n < v.size() ? &v[n] : nullptr; }
// Zero in a point's field means that the test did not choose, and the callback's own default is
// used.
u8 Or(u8 v, u8 dflt) { return v ? v : dflt; }
// Reading the mark clears it, so one change is reported once.
bool Take(FakePoint& p) {
  const bool c = p.changed;
  p.changed = false;
  return c;
}

}  // namespace

void* sdnpdata_init(SdnpSession*, void* user) { return Db(user).refuse ? nullptr : user; }
void sdnpdata_close(void* h) { Db(h).closed = true; }
// Adds its bits and keeps those the caller has already set.
void sdnpdata_getIIN(SdnpSession* s, u16* iin) { *iin |= Db(s->db).iin; }
u16 sdnpdata_IINQuantity(void*) { return 16; }
bool sdnpdata_IINRead(void*, u16) { return false; }
void sdnpdata_coldRestart(SdnpSession*) {}
void sdnpdata_warmRestart(SdnpSession*) {}
// A time set through the database shows up in two lists, the database's own and fake::set_times,
// while a direct call of tmwtarg_setDateTime reaches only the second.
void sdnpdata_setTime(void* h, const DnpTime* t) {
  Db(h).set_time.push_back(*t);
  tmwtarg_setDateTime(t);
}
void sdnpdata_unsolEventMask(void* h, u8 mask) { Db(h).unsol_masks.push_back(mask); }
void sdnpdata_eventAndStaticRead(void*, bool) {}
void sdnpdata_funcCode(void* h, u8 fc) { Db(h).fcs.push_back(fc); }

u16 sdnpdata_binInQuantity(void* h) { return u16(Db(h).bi.size()); }
void* sdnpdata_binInGetPoint(void* h, u16 n) { return At(Db(h).bi, n); }
u8 sdnpdata_binInDefVariation(void* p) { return Or(P(p).def_var, 1); }
u8 sdnpdata_binInEventDefVariation(void* p, u8) { return Or(P(p).event_var, 3); }
u8 sdnpdata_binInEventMode(void* p) { return P(p).mode; }
u8 sdnpdata_binInEventClass(void* p) { return P(p).cls; }
bool sdnpdata_binInIsClass0(void* p) { return P(p).class0; }
bool sdnpdata_binInAssignClass(void*, u8) { return false; }
const char* sdnpdata_binInGetDescription(void*) { return nullptr; }
void sdnpdata_binInRead(void* p, u8* flags) { *flags = P(p).flags; }
// The flags are filled in whether or not the point changed; only the result tells the caller if
// there is something new.
bool sdnpdata_binInChanged(SdnpSession*, u16, void* p, u8* flags) {
  *flags = P(p).flags;
  return Take(P(p));
}

u16 sdnpdata_binOutQuantity(void* h) { return u16(Db(h).bo.size()); }
void* sdnpdata_binOutGetPoint(void* h, u16 n) { return At(Db(h).bo, n); }
u8 sdnpdata_binOutDefVariation(void* p) { return Or(P(p).def_var, 2); }
u8 sdnpdata_binOutEventDefVariation(void*, u8) { return 1; }
u8 sdnpdata_binOutEventClass(void*) { return 0; }
bool sdnpdata_binOutIsClass0(void* p) { return P(p).class0; }
const char* sdnpdata_binOutGetDescription(void*) { return nullptr; }
void sdnpdata_binOutRead(void* p, u8* flags) { *flags = P(p).flags; }
bool sdnpdata_binOutWrite(void*, u8) { return false; }
u8 sdnpdata_binOutGetControlMask(void*) { return 0; }
u8 sdnpdata_binOutCmdEventClass(void*) { return 0; }
u8 sdnpdata_binOutCmdEventDefVariation(void*, u8) { return 1; }

namespace {
FakeDb* controls_db = nullptr;  // the database whose outputs the control callbacks below act on

// Records the request and answers with the point's preset status, so a test can make a point
// refuse and still see what was asked.
u8 Control(void* p, bool operate, u8 code, u8 count, u32 on, u32 off) {
  FakeControl c;
  c.operate = operate;
  // The callback gets only the point's address, so its index is the distance from the start of the
  // vector: the third element gives 2. This holds only for points that belong to controls_db.
  c.point = u16(static_cast<FakePoint*>(p) - controls_db->bo.data());
  c.code = code;
  c.count = count;
  c.on = on;
  c.off = off;
  controls_db->controls.push_back(c);
  return static_cast<FakePoint*>(p)->status;
}

// Gets the database handle itself and so does not need controls_db. One record covers the whole
// range.
u8 Pattern(void* h, bool operate, u8 code, u8 count, u32 on, u32 off, u16 first, u16 last, const u8* mask) {
  FakeControl c;
  c.operate = operate;
  c.point = first;
  c.last = last;
  c.code = code;
  c.count = count;
  c.on = on;
  c.off = off;
  // One mask bit per point, rounded up to whole bytes: points 0 to 9 take 9 / 8 + 1 = 2 bytes,
  // points 8 to 300 take 292 / 8 + 1 = 37. It relies on last not being below first.
  c.mask.assign(mask, mask + (last - first) / 8 + 1);
  Db(h).controls.push_back(c);
  return Db(h).pattern_status;
}

u8 Analog(void* p, bool operate, const DnpAnalogValue* v) {
  FakeControl c;
  c.operate = operate;
  c.point = u16(static_cast<FakePoint*>(p) - controls_db->ao.data());
  c.value = *v;
  c.analog = true;
  controls_db->controls.push_back(c);
  return static_cast<FakePoint*>(p)->status;
}
}  // namespace

// Select and operate differ only in the flag stored with the record, so a test can check their
// order in one list.
u8 sdnpdata_binOutSelect(void* p, u8 code, u8 count, u32 on, u32 off) { return Control(p, false, code, count, on, off); }
u8 sdnpdata_binOutOperate(void* p, u8 code, u8 count, u32 on, u32 off) { return Control(p, true, code, count, on, off); }
u8 sdnpdata_binOutSelPatternMask(void* h, u8 code, u8 count, u32 on, u32 off, u16 first, u16 last, const u8* mask) {
  return Pattern(h, false, code, count, on, off, first, last, mask);
}
u8 sdnpdata_binOutOpPatternMask(void* h, u8 code, u8 count, u32 on, u32 off, u16 first, u16 last, const u8* mask) {
  return Pattern(h, true, code, count, on, off, first, last, mask);
}
u8 sdnpdata_anlgOutSelect(void* p, const DnpAnalogValue* v) { return Analog(p, false, v); }
u8 sdnpdata_anlgOutOperate(void* p, const DnpAnalogValue* v) { return Analog(p, true, v); }

u16 sdnpdata_binCntrQuantity(void* h) { return u16(Db(h).cntr.size()); }
void* sdnpdata_binCntrGetPoint(void* h, u16 n) { return At(Db(h).cntr, n); }
// Running and frozen counters are paired by index; a counter without a partner in the frozen list
// gives null.
void* sdnpdata_binCntrGetFrzPoint(void* h, u16 n) { return At(Db(h).frz, n); }
u8 sdnpdata_binCntrDefVariation(void* p) { return Or(P(p).def_var, 5); }
u8 sdnpdata_binCntrEventDefVariation(void* p, u8) { return Or(P(p).event_var, 1); }
u8 sdnpdata_binCntrEventMode(void* p) { return P(p).mode; }
u8 sdnpdata_binCntrEventClass(void* p) { return P(p).cls; }
bool sdnpdata_binCntrIsClass0(void* p) { return P(p).class0; }
bool sdnpdata_binCntrAssignClass(void*, u8) { return false; }
const char* sdnpdata_binCntrGetDescription(void*) { return nullptr; }
void sdnpdata_binCntrRead(void* p, u32* v, u8* flags) {
  *v = P(p).count;
  *flags = P(p).flags;
}
bool sdnpdata_binCntrChanged(SdnpSession*, u16, void* p, u32* v, u8* flags) {
  sdnpdata_binCntrRead(p, v, flags);
  return Take(P(p));
}
// The running count is copied before it is cleared: a count of 7 with clear set leaves 7 frozen
// and 0 running. Flags and the time of freezing are not touched.
bool sdnpdata_binCntrFreeze(SdnpSession* s, u16 n, void* p, bool clear) {
  FakeDb& db = Db(s->db);
  // Recorded before the bounds check, so a freeze that fails for want of a frozen counter can
  // still be seen by the test.
  db.freezes.emplace_back(n, clear);
  if (n >= db.frz.size()) return false;
  db.frz[n].count = P(p).count;
  // Lets sdnpdata_frznCntrChanged report this freeze once.
  db.frz[n].changed = true;
  if (clear) P(p).count = 0;
  return true;
}

u16 sdnpdata_frznCntrQuantity(void* h) { return u16(Db(h).frz.size()); }
void* sdnpdata_frznCntrGetPoint(void* h, u16 n) { return At(Db(h).frz, n); }
u8 sdnpdata_frznCntrDefVariation(void* p) { return Or(P(p).def_var, 9); }
u8 sdnpdata_frznCntrEventDefVariation(void* p, u8) { return Or(P(p).event_var, 1); }
u8 sdnpdata_frznCntrEventMode(void* p) { return P(p).mode; }
u8 sdnpdata_frznCntrEventClass(void* p) { return P(p).cls; }
bool sdnpdata_frznCntrIsClass0(void* p) { return P(p).class0; }
bool sdnpdata_frznCntrAssignClass(void*, u8) { return false; }
const char* sdnpdata_frznCntrGetDescription(void*) { return nullptr; }
void sdnpdata_frznCntrRead(void* p, u32* v, u8* flags, DnpTime* t) {
  *v = P(p).count;
  *flags = P(p).flags;
  *t = P(p).frozen_at;
}
bool sdnpdata_frznCntrChanged(void* p, u32* v, u8* flags) {
  *v = P(p).count;
  *flags = P(p).flags;
  return Take(P(p));
}

u16 sdnpdata_anlgInQuantity(void* h) { return u16(Db(h).ai.size()); }
void* sdnpdata_anlgInGetPoint(void* h, u16 n) { return At(Db(h).ai, n); }
u8 sdnpdata_anlgInDefVariation(void* p) { return Or(P(p).def_var, 3); }
u8 sdnpdata_anlgInEventDefVariation(void* p, u8) { return Or(P(p).event_var, 1); }
u8 sdnpdata_anlgInEventMode(void* p) { return P(p).mode; }
u8 sdnpdata_anlgInEventClass(void* p) { return P(p).cls; }
bool sdnpdata_anlgInIsClass0(void* p) { return P(p).class0; }
bool sdnpdata_anlgInAssignClass(void*, u8) { return false; }
const char* sdnpdata_anlgInGetDescription(void*) { return nullptr; }
void sdnpdata_anlgInRead(void* p, DnpAnalogValue* v, u8* flags) {
  *v = P(p).analog;
  *flags = P(p).flags;
}
bool sdnpdata_anlgInChanged(SdnpSession*, u16, void* p, DnpAnalogValue* v, u8* flags) {
  sdnpdata_anlgInRead(p, v, flags);
  return Take(P(p));
}
// No deadbands exist here: the quantity is 0 and reads and writes do nothing.
u16 sdnpdata_anlgInDBandQuantity(void*) { return 0; }
void* sdnpdata_anlgInDBandGetPoint(void*, u16) { return nullptr; }
u8 sdnpdata_anlgInDBandDefVariation(void*) { return 2; }
void sdnpdata_anlgInDBandRead(void*, DnpAnalogValue*) {}
bool sdnpdata_anlgInDBandWrite(void*, const DnpAnalogValue*) { return false; }

u16 sdnpdata_anlgOutQuantity(void* h) { return u16(Db(h).ao.size()); }
void* sdnpdata_anlgOutGetPoint(void* h, u16 n) { return At(Db(h).ao, n); }
u8 sdnpdata_anlgOutDefVariation(void* p) { return Or(P(p).def_var, 2); }
u8 sdnpdata_anlgOutEventDefVariation(void*, u8) { return 2; }
u8 sdnpdata_anlgOutEventClass(void*) { return 0; }
bool sdnpdata_anlgOutIsClass0(void* p) { return P(p).class0; }
const char* sdnpdata_anlgOutGetDescription(void*) { return nullptr; }
void sdnpdata_anlgOutRead(void* p, DnpAnalogValue* v, u8* flags) {
  *v = P(p).analog;
  *flags = P(p).flags;
}
u8 sdnpdata_anlgOutCmdEventClass(void*) { return 0; }
u8 sdnpdata_anlgOutCmdEventDefVariation(void*, u8) { return 2; }

u16 sdnpdata_strQuantity(void* h) { return u16(Db(h).str.size()); }
void* sdnpdata_strGetPoint(void* h, u16 n) { return At(Db(h).str, n); }
u8 sdnpdata_strEventMode(void* p) { return P(p).mode; }
u8 sdnpdata_strEventClass(void* p) { return P(p).cls; }
bool sdnpdata_strIsClass0(void* p) { return P(p).class0; }
bool sdnpdata_strAssignClass(void*, u8) { return false; }
// Text longer than max is cut, and no terminator is written; the length goes back in len.
void sdnpdata_strRead(void* p, u8 max, u8* buf, u8* len) {
  *len = u8(std::min<std::size_t>(max, P(p).text.size()));
  std::copy(P(p).text.begin(), P(p).text.begin() + *len, buf);
}
bool sdnpdata_strWrite(void* p, const u8* buf, u8 len) {
  // The text is replaced before write_ok is looked at, so the bytes can be checked even when the
  // write is answered with a refusal.
  P(p).text.assign(buf, buf + len);
  return P(p).write_ok;
}
bool sdnpdata_strChanged(SdnpSession*, u16, void* p, u8 max, u8* buf, u8* len) {
  sdnpdata_strRead(p, max, buf, len);
  return Take(P(p));
}

// Only point 0 has attributes. The returned pointer is the vector itself, and
// sdnpdata_deviceAttrNext and sdnpdata_deviceAttrGetVar cast it back to that.
void* sdnpdata_deviceAttrGetPoint(void* h, u16 point) {
  return point == 0 && !Db(h).attrs.empty() ? &Db(h).attrs : nullptr;
}
// Walks the attributes in vector order, with var 0 asking for the first. For variations 252 and
// 245 the calls give 0 to 252, 252 to 245, and then false. An unknown var runs off the end and
// also gives false.
bool sdnpdata_deviceAttrNext(void* set, u8 var, u8* next, u8* prop) {
  auto& v = *static_cast<std::vector<FakeAttr>*>(set);
  std::size_t i = 0;
  if (var) {
    while (i < v.size() && v[i].variation != var) ++i;
    ++i;
  }
  if (i >= v.size()) return false;
  *next = v[i].variation;
  *prop = v[i].property;
  return true;
}
void* sdnpdata_deviceAttrGetVar(void* set, u8 var) {
  for (FakeAttr& a : *static_cast<std::vector<FakeAttr>*>(set))
    if (a.variation == var) return &a;
  return nullptr;
}
bool sdnpdata_deviceAttrRead(void* a, DnpAttrValue* v) {
  *v = static_cast<FakeAttr*>(a)->value;
  return true;
}
bool sdnpdata_deviceAttrWrite(void* a, const DnpAttrValue* v) {
  FakeAttr& attr = *static_cast<FakeAttr*>(a);
  // An attribute without the writable property keeps its value.
  if (!(attr.property & kDnpAttrWritable)) return false;
  attr.value = *v;
  return true;
}

namespace {
// The key is given out by sdnpdata_getAuthentication and checked on open and delete; the handle is
// the same for every open, as only one file can be open at a time.
constexpr u32 kFakeKey = 77, kFakeHandle = 0x55;
FakeFiles& Fs(SdnpSession* s) { return Db(s->db).fs; }
DnpTime FakeTime() {
  DnpTime t;  // 1970-01-01 00:00:01.000
  t.mSecsAndSecs = 1000;
  return t;
}
}  // namespace

// Returns true even for a wrong name or password; the refusal is the key of 0, which the later
// file calls do not accept.
bool sdnpdata_getAuthentication(SdnpSession* s, const char* user, const char* password, u32* key) {
  Fs(s).asked.push_back(user);
  *key = std::string(user) == "u" && std::string(password) == "p" ? kFakeKey : 0;
  return true;
}
// The name is recorded before any check, then an open file is refused before a wrong key is. An
// empty f.open means that nothing is open.
u8 sdnpdata_openFile(SdnpSession* s, const char* name, u32 key, u16 mode, u16* block, u16* perms, DnpTime* time,
                     u32* handle, u32* size, u16* type) {
  FakeFiles& f = Fs(s);
  f.asked.push_back(name);
  if (!f.open.empty()) return kDnpFileTooMany;
  if (key != kFakeKey) return kDnpFilePermission;
  const std::string n = name;
  *perms = 0644;
  *time = FakeTime();
  // The name "d" is the directory, which can only be read.
  if (n == "d") {
    if (mode != kDnpFileModeRead) return kDnpFileInvalidMode;
    *type = kDnpFileTypeDir;
    *size = 0;
    // Each entry counts as 20 bytes plus its name, the size of a file descriptor on the wire:
    // names of 1 and 2 characters give 21 + 22 = 43.
    for (auto& [fn, data] : f.files) *size += u32(fn.size() + 20);
  } else if (mode == kDnpFileModeRead) {
    // Looks the name up first, because the indexing below would create an empty file for an
    // unknown one.
    if (!f.files.count(n)) return kDnpFileNotFound;
    *type = kDnpFileTypeSimple;
    *size = u32(f.files[n].size());
  } else {
    // Any mode other than read creates the file or empties the one that is there.
    f.files[n].clear();
    *type = kDnpFileTypeSimple;
    *size = 0;
  }
  f.open = n;
  f.writing = mode != kDnpFileModeRead;
  // Counts bytes in sdnpdata_readFile but directory entries in sdnpdata_readFileInfo, so it has to
  // start from 0 at each open.
  f.pos = 0;
  // The block size asked for is taken as it is; reads are cut to it and larger writes are refused.
  f.block = *block;
  *handle = kFakeHandle;
  return kDnpFileSuccess;
}
u8 sdnpdata_closeFile(SdnpSession* s, u32 handle) {
  if (handle != kFakeHandle) return kDnpFileBadHandle;
  Fs(s).open.clear();
  return kDnpFileSuccess;
}
// Each call continues where the one before stopped. Ten bytes in blocks of 4 come as 4, 4 and 2
// with last set on the third; eight bytes set it on the second, and an empty file sets it at once
// with no data.
u8 sdnpdata_readFile(SdnpSession* s, u32 handle, bool* last, u16* n, u8* buf) {
  FakeFiles& f = Fs(s);
  if (f.open.empty()) return kDnpFileNotOpen;
  if (handle != kFakeHandle) return kDnpFileBadHandle;
  const Bytes& d = f.files[f.open];
  *n = u16(std::min<std::size_t>(f.block, d.size() - f.pos));
  std::memcpy(buf, d.data() + f.pos, *n);
  f.pos += *n;
  *last = f.pos >= d.size();
  return kDnpFileSuccess;
}
u8 sdnpdata_writeFile(SdnpSession* s, u32 handle, bool, u16 n, const u8* buf) {
  FakeFiles& f = Fs(s);
  if (f.open.empty() || !f.writing) return kDnpFileNotOpen;
  if (handle != kFakeHandle) return kDnpFileBadHandle;
  if (n > f.block) return kDnpFileOverrun;
  // Blocks are appended in the order they arrive; the flag for the last one is ignored.
  f.files[f.open].insert(f.files[f.open].end(), buf, buf + n);
  return kDnpFileSuccess;
}
u8 sdnpdata_readFileInfo(SdnpSession* s, u32 handle, u16 max, char* name, bool* last, u16* type, u32* size,
                         DnpTime* time, u16* perms) {
  FakeFiles& f = Fs(s);
  if (f.open != "d") return kDnpFileNotOpen;
  if (handle != kFakeHandle) return kDnpFileBadHandle;
  auto it = f.files.begin();
  // The position grows only after an entry has been returned, so it never passes the end.
  std::advance(it, std::ptrdiff_t(f.pos));
  if (it == f.files.end()) return kDnpFileNotOpen;
  // The check leaves out the terminator that strcpy adds, so the buffer must hold max + 1
  // characters.
  if (it->first.size() > max) return kDnpFileUndefined;
  std::strcpy(name, it->first.c_str());
  *type = kDnpFileTypeSimple;
  *size = u32(it->second.size());
  *time = FakeTime();
  *perms = 0644;
  *last = ++f.pos == f.files.size();
  return kDnpFileSuccess;
}
// Looks the file up by name, with no key and nothing open.
u8 sdnpdata_getFileInfo(SdnpSession* s, const char* name, u16* type, u32* size, DnpTime* time, u16* perms) {
  FakeFiles& f = Fs(s);
  auto it = f.files.find(name);
  if (it == f.files.end()) return kDnpFileNotFound;
  *type = kDnpFileTypeSimple;
  *size = u32(it->second.size());
  *time = FakeTime();
  *perms = 0644;
  return kDnpFileSuccess;
}
u8 sdnpdata_deleteFile(SdnpSession* s, const char* name, u32 key) {
  // The key is checked first, so a wrong one gives the permission status even for a file that does
  // not exist.
  if (key != kFakeKey) return kDnpFilePermission;
  return Fs(s).files.erase(name) ? kDnpFileSuccess : kDnpFileNotFound;
}
// Two separate answers: the result says whether the name is the device profile, and valid whether
// the key is right.
bool sdnpdata_deviceProfileFile(SdnpSession*, const char* name, u32 key, bool* valid) {
  *valid = key == kFakeKey;
  return std::string(name) == "dnpDPCfg.xml";
}
bool sdnpdata_fileAssignClass(void* h, u8 cls) {
  Db(h).fs.assigned = cls;
  return true;
}

// The device profile: one value per section and per point, so that a test sees the layout.
namespace {
// The value holds characters that XML reserves, so the output also shows whether they are escaped.
bool One(const char* name, DnpXmlItems* x) {
  *x = {{name, "v<&>"}};
  return true;
}
}  // namespace
bool sdnpdata_XmlGetDeviceConfig(void*, DnpXmlItems* x) { return One("vendorName", x); }
bool sdnpdata_XmlGetSerialConfig(void*, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetNetworkConfig(void*, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetOutstationConfig(void*, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetOutstationPerform(void*, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetFieldConfig(void*, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetSecurityConfig(void*, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetBinOutGroupConfig(void*, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetAnlgInGroupConfig(void*, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetCntrGroupConfig(void*, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetFileConfig(void*, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetPointListDefinition(void*, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetBinInPointConfig(void*, u16, DnpXmlItems* x) { return One("name", x); }
bool sdnpdata_XmlGetBinOutPointConfig(void*, u16, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetCntrPointConfig(void*, u16, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetAnlgInPointConfig(void*, u16, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetAnlgOutPointConfig(void*, u16, DnpXmlItems*) { return false; }
bool sdnpdata_XmlGetPerFileConfig(void*, u16, DnpXmlItems*) { return false; }

// ---- the outstation under test ----

SdnpSesnConfig Outstation::Config() {
  SdnpSesnConfig c;
  c.source = 10;
  c.destination = 3;
  c.applConfirmTimeout = 5000;
  return c;
}

// The order matters: the clock is reset before the timers are initialized, and controls_db is set
// before the session opens so that a control callback finds its database.
Outstation::Outstation(const SdnpSesnConfig& cfg, const DnpLinkConfig& link) {
  fake::Reset();
  tmwtimer_initialize();
  appl = tmwappl_initApplication();
  DnpChnlConfig c;
  DnpTprtConfig t;
  DnpLinkConfig l;
  DnpPhysConfig p;
  dnpchnl_initConfig(&c, &t, &l, &p);
  TmwTargConfig targ;
  tmwtarg_initConfig(&targ);
  // The link settings are the caller's; l is there only because dnpchnl_initConfig fills all four
  // structures.
  chnl = dnpchnl_openChannel(appl, &c, &t, &link, &p, this, &targ);
  controls_db = &db;
  sesn = sdnpsesn_openSession(chnl, &cfg, &db, 0, 0);
}

// The members still exist while the channel closes, so database callbacks made from here can use
// db.
Outstation::~Outstation() { dnpchnl_closeChannel(chnl); }

void Outstation::Poll() {
  // Several rounds let one call finish work that takes more than one pass, such as input left
  // after a first read or a timer that the input started. The fixed number keeps a stack that
  // never settles from hanging the test.
  for (int i = 0; i < 4; ++i) {
    tmwpltmr_checkTimer();
    tmwappl_checkForInput(appl);
  }
}

// Bytes are added behind those not yet read, so a frame can be fed in pieces. Time stands still.
void Outstation::Feed(const Bytes& bytes) {
  fake::rx.insert(fake::rx.end(), bytes.begin(), bytes.end());
  Poll();
}

void Outstation::Advance(u32 ms) {
  // The clock jumps in one step before the stack runs, so it does not see the moments in between.
  fake::ms += ms;
  Poll();
}

void Outstation::Request(const Bytes& apdu, u16 dest, u16 src) {
  // Both FIR and FIN are set, so the request must fit one segment: the link length byte, at most
  // 255, counts 5 header bytes and this transport byte, which leaves 249 for the request.
  Bytes user = {u8(0xC0 | tseq)};
  // The transport sequence has 6 bits and goes from 63 back to 0.
  tseq = (tseq + 1) & 0x3F;
  user.insert(user.end(), apdu.begin(), apdu.end());
  // 0xC4 is unconfirmed user data from the master, so the stack owes no link acknowledgement.
  Feed(LinkFrame(0xC4, dest, src, user));
}

std::vector<Bytes> Outstation::Frames() {
  std::vector<Bytes> out;
  // The swap empties fake::tx, so each frame is returned once.
  out.swap(fake::tx);
  return out;
}

// Takes the frames through Frames, so link-only frames sent up to now are dropped, and a fragment
// whose last segment has not been sent yet is lost to later calls.
std::vector<Bytes> Outstation::Responses() {
  std::vector<Bytes> out;
  Bytes frag;
  for (const Bytes& f : Frames()) {
    const Unframed u = Unframe(f);
    // Bit 0x40 marks a primary frame, so link acknowledgements are passed over, as are frames that
    // fail their checks or carry no data.
    if (!u.ok || u.user.empty() || !(u.ctrl & 0x40)) continue;  // user data only
    if (u.user[0] & 0x40) frag.clear();
    // The first byte is the transport header: FIR has started the fragment afresh, FIN completes
    // it below, and the sequence is not checked.
    frag.insert(frag.end(), u.user.begin() + 1, u.user.end());
    if (u.user[0] & 0x80) out.push_back(frag);
  }
  return out;
}
