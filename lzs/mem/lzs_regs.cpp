#include "lzs/mem/lzs_regs.h"

#include <algorithm>

tIpAE RegAE_g, RegAEs_g;
u8 TypeAE_g = 0, TypeAEs_g = 0;
tPlcMemPtr RegExtAE = 0, RegExtAEs = 0;
tPlcMemPtr RegCS = 0, RegDS = 0, RegNS = 0;
u32 RegIP = 0;
tPlcMemPtr RegInstSP = 0, RegAESP = 0;
u16 SegAEStack = 0;
u16 UsedIStackEntrys = 0, MaxIStackEntrys = 0, UsedAStackEntrys = 0, MaxAStackEntrys = 0;
tIpRef RegRef_g{0, 0};
std::atomic<u8> Status_g{0};
u8 Error_g = 0;
u16 wMaxAeLen_g = 0;
tIpTaskData* pIpTaskData_g = nullptr;
tLzsMemTask MemTask_l{};
tIpView IpView_g;

void IpViewSetCode(tPlcMemPtr cs) {
  if (LzsSegIsSane(cs)) {
    IpView_g.cs = LzsPtr(cs);
    IpView_g.csFirst = LzsGetSegHeaderSize(cs);
    IpView_g.csSize = LzsGetSegSegmentSize(cs);
  } else {
    IpView_g.cs = pLzsSpace_g;
    IpView_g.csFirst = IpView_g.csSize = 0;
  }
  IpView_g.csLen = IpView_g.csSize - IpView_g.csFirst;
}

// Code is never data (LzsMemDataSpan): a code segment named as data or a stack is no segment.
static bool IsData(tPlcMemPtr seg) { return LzsSegIsSane(seg) && LzsGetSegType(seg) != kPlcSegCode; }

void IpViewSetData(tPlcMemPtr ds) {
  bool ok = IsData(ds);
  IpView_g.ds = ok ? LzsPtr(ds) : pLzsSpace_g;
  IpView_g.dsSize = ok ? LzsGetSegSegmentSize(ds) : 0;
}

// Payload bounds [lo, hi) of a segment as kernel addresses; empty when the segment is unusable.
static void Payload(tPlcMemPtr seg, tPlcMemPtr& lo, tPlcMemPtr& hi) {
  if (IsData(seg)) {
    lo = seg + LzsGetSegHeaderSize(seg);
    hi = seg + LzsGetSegSegmentSize(seg);
  } else {
    lo = hi = 0;
  }
}

// ExtAE segments hold their value at offset 8 whatever their header size.
constexpr u32 kExtAEValueOffset = 8;

static void ExtAeView(tPlcMemPtr seg, u8*& value, u32& cap) {
  u32 size = IsData(seg) ? LzsGetSegSegmentSize(seg) : 0;
  if (size >= kExtAEValueOffset + 2) {
    value = LzsPtr(seg) + kExtAEValueOffset;
    cap = size - kExtAEValueOffset;
  } else {
    value = nullptr;
    cap = 0;
  }
}

void IpViewSetStacks(const tLzsMemTask& mt) {
  Payload(LzsSegReadSegAddr(mt.m_SegInstStack, 0), IpView_g.isLo, IpView_g.isHi);
  Payload(LzsSegReadSegAddr(mt.m_SegAEStack, 0), IpView_g.aeLo, IpView_g.aeHi);
  tPlcMemPtr ts = LzsSegReadSegAddr(mt.m_SegAEStack, 1);
  tPlcMemPtr lo, hi;
  Payload(ts, lo, hi);
  IpView_g.ts = hi - lo >= 2 ? ts : 0;
  IpView_g.tsCap = IpView_g.ts ? hi - lo - 2 : 0;
  ExtAeView(RegExtAE, IpView_g.ae, IpView_g.aeCap);
  ExtAeView(RegExtAEs, IpView_g.aes, IpView_g.aesCap);
}
