#include "lzs/ip/lzs_ip_xlat.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "lzs/gen_profile.h"
#include "lzs/ip/lzs_ip.h"

namespace {

// Translations by code segment, and the one handed out last (the run loop asks again after every
// instruction that works on the register set, mostly for the same segment).
std::unordered_map<tPlcMemPtr, std::unique_ptr<tIpXlat>> xlats_l;
tIpXlat* last_l = nullptr;

// Drops the translations of the segments that overlap [a, a + n).
void Forget(tPlcMemPtr a, u32 n) {
  for (auto it = xlats_l.begin(); it != xlats_l.end();) {
    const tIpXlat& x = *it->second;
    if (u64(x.cs) < u64(a) + n && u64(a) < u64(x.cs) + std::max<u32>(x.size, 1)) {
      if (last_l == it->second.get()) last_l = nullptr;
      it = xlats_l.erase(it);
    } else {
      ++it;
    }
  }
}

// The instructions of this generation's kernel by set and code; null for the others.
struct tOps {
  const tIpOpInfo* op[3][256] = {};
  tOps() {
    for (const tIpOpInfo& i : IpOpTable())
      if (IpOpInGeneration(i.set, i.code)) op[i.set][i.code] = &i;
  }
};

}  // namespace

tIpXlat* IpXlatCurrent(const tIpRunLabels& labels) {
  static const bool listening = (LzsSpaceSetListener(Forget), true);
  (void)listening;
  const tPlcMemPtr cs = LzsAddr(IpView_g.cs);
  tIpXlat* x = last_l;
  if (!x || x->cs != cs) {
    std::unique_ptr<tIpXlat>& e = xlats_l[cs];
    if (!e) {
      e = std::make_unique<tIpXlat>();
      e->cs = cs;
    }
    x = last_l = e.get();
  }
  if (x->slots.empty() || x->size != IpView_g.csSize || x->first != IpView_g.csFirst ||
      IpView_g.dsSize < x->dsFloor) {
    x->size = IpView_g.csSize;
    x->first = IpView_g.csFirst;
    x->dsFloor = IpView_g.dsSize;
    x->slots.assign(x->size + 1, {labels.translate, 0});
    x->slots[x->size] = {labels.step, 0};
  }
  return x;
}

void IpXlatTranslate(tIpXlat& x, u32 pos, const tIpRunLabels& labels) {
  static const tOps ops;
  tIpSlot& s = x.slots[pos];
  s = {labels.step, 0};
  const u8* code = IpView_g.cs;
  u8 set = kIpSetMain, op = code[pos];
  u32 at = pos + 1;
  if ((op == 0xFC || op == 0xFD) && IpOpInGeneration(kIpSetMain, op)) {
    if (at >= x.size) return;
    set = op == 0xFC ? kIpSetExt1 : kIpSetExt2;
    op = code[at++];
  }
  const tIpOpInfo* info = ops.op[set][op];
  if (!info || u64(at) + IpOperandBytes(info->form) > x.size) return;
  u8 b[8] = {};
  std::memcpy(b, code + at, std::min<u32>(sizeof b, x.size - at));
  const u16 w = LeGet16(b);
  switch (info->form) {
    case tIpOperand::kNear:
    case tIpOperand::kFar:
    case tIpOperand::kByref:
    case tIpOperand::kNearBit:
    case tIpOperand::kFarBit:
    case tIpOperand::kByrefBit:
      if (w < kSegHeaderLen || w + 8u > x.dsFloor) return;
      break;
    case tIpOperand::kCodePos: {
      const u32 to = w ? w : x.first;
      if (to - x.first >= x.size - x.first) return;
      LeSet16(b, u16(to));
      break;
    }
    default:
      break;
  }
  s = {labels.op[set][op], LeGet64(b)};
}
