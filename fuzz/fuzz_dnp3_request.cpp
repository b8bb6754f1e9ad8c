// DNP3 application requests. First the parser alone: every object header it gives back lies
// within the fragment and carries exactly the bytes its qualifier, count and object size call for.
// Then the whole outstation (stand-in target and database with a few points of every kind, events
// and unsolicited responses): the input goes to it as a request, confirms and time pass, and every
// frame it sends must have good checks and every response fragment must fit its size. The
// fragments are small (kFragment bytes), so a few points already take responses of several
// fragments and the event buffers overflow.
//
// Input: the request fragment (application header and objects), at most 2048 bytes.
#include <cstdio>
#include <cstdlib>

#include "dnp3/stack/dnp_request.h"
#include "tests/dnp3stack/stack_fake.h"

namespace {

void Check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check at line %d failed\n", line);
  std::abort();
}

int Sizes(u8 group, u8 variation) {
  if (group == 80) return kDnpObjBits;
  if (group == 50) return 6;
  if (group == 12) return 11;
  return variation == 0 ? kDnpObjUnknown : variation;
}

void Parse(const u8* frag, u32 len, DnpObjSize size_of) {
  u8 ac, fc;
  DnpRequestParser ps;
  if (!dnp_request_begin(frag, len, ac, fc, ps)) return;
  DnpObjHeader h;
  for (u32 before = ps.left; dnp_request_next(ps, size_of, h) == kParseOk; before = ps.left) {
    Check(ps.left < before);
    if (h.all) {
      Check(h.data_len == 0);
      continue;
    }
    Check(h.data >= frag && h.data + h.data_len <= frag + len && h.data + h.data_len == ps.p);
    const u64 want = h.packed ? (u64(h.count) + 7) / 8 : u64(h.count) * (h.prefix + h.size);
    Check(h.data_len == want);
    if (h.ranged) Check(h.start <= h.stop && h.count == h.stop - h.start + 1);
    for (u32 i = 0; h.prefix && i < h.count; ++i) h.index(i);
  }
}

constexpr u16 kFragment = 128;

void Seed(FakeDb& db) {
  db.bi.resize(20);
  db.bo.resize(3);
  db.cntr.resize(12);
  db.frz.resize(4);
  db.ai.resize(30);
  db.ao.resize(2);
  db.str.resize(3);
  for (std::size_t i = 0; i < db.str.size(); ++i) {
    db.str[i].text.assign(i * 40, u8('a' + i));
    db.str[i].cls = kDnpClass2;
    db.str[i].changed = true;
  }
  for (auto* kind : {&db.bi, &db.cntr, &db.frz, &db.ai})
    for (std::size_t i = 0; i < kind->size(); ++i) {
      (*kind)[i].cls = u8(1 << (i % 3));
      (*kind)[i].changed = i % 2 == 0;
      (*kind)[i].count = u32(i * 99991);
    }
  db.ai[1].analog.type = kDnpAnlgSFloat;
  db.ai[1].analog.value.fval = 1e30f;
}

void Whole(const u8* frag, std::size_t len) {
  SdnpSesnConfig cfg = Outstation::Config();
  cfg.unsolAllowed = true;
  cfg.unsolClassMask = kDnpClassAny;
  cfg.binaryInputScanPeriod = cfg.analogInputScanPeriod = cfg.binaryCounterScanPeriod = cfg.frozenCounterScanPeriod =
      cfg.stringScanPeriod = 10;
  cfg.binaryInputMaxEvents = 5;
  cfg.respondNeedTime = true;
  cfg.clockValidPeriod = 1000;
  Outstation o(cfg);
  o.chnl->tprt.txFragmentSize = kFragment;
  Seed(o.db);
  o.Advance(10);
  // The request in segments of up to 249 bytes, then the confirms a master would send.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t at = 0; at < len || at == 0; at += 249) {
      const std::size_t n = std::min<std::size_t>(249, len - at);
      Bytes user(1 + n);
      user[0] = u8((at == 0 ? 0x40 : 0) | (at + n >= len ? 0x80 : 0) | (o.tseq++ & 0x3F));
      std::copy(frag + at, frag + at + n, user.begin() + 1);
      o.Feed(LinkFrame(0xC4, 10, 3, user));
      if (n == 0) break;
    }
    for (const Bytes& f : fake::tx) Check(Unframe(f).ok);
    for (const Bytes& r : o.Responses()) {
      Check(r.size() >= 4 && r.size() <= kFragment);
      o.Request({u8((r[0] & 0x1F) | 0xC0), 0x00});  // confirm it, solicited or not
    }
    o.Advance(700);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kDnpMaxFragment) return 0;
  Parse(data, u32(size), nullptr);
  Parse(data, u32(size), Sizes);
  Whole(data, size);
  return 0;
}
