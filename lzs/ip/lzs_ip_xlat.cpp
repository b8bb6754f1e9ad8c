#include "lzs/ip/lzs_ip_xlat.h"

#include <algorithm>
#include <cstring>
#include <string_view>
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

// What an instruction can do in a group: load the accumulator or the second one (from the data
// or a constant), store the result, or jump on it.
struct tRole {
  enum : u8 { kNone, kLoad, kLoadSecond, kStore, kJump, kEnd, kCall, kRef, kSelect } what = kNone;
  u8 width = 0;
  bool near = false;  // a load's operand is in the data
  bool when = false;  // a jump's condition: JMPC
  bool goes = false;  // JMP
};

tRole RoleOf(std::string_view m) {
  struct Row {
    std::string_view prefix;
    tRole role;
  };
  static constexpr Row kRows[] = {
      {"LD_NEAR_", {tRole::kLoad, 0, true}},         {"LD_CONST_", {tRole::kLoad, 0, false}},
      {"LDS_NEAR_", {tRole::kLoadSecond, 0, true}},  {"LDS_CONST_", {tRole::kLoadSecond, 0, false}},
      {"ST_NEAR_", {tRole::kStore, 0, true}},
  };
  if (m == "JMPC" || m == "JMPCN") return {tRole::kJump, 0, false, m == "JMPC"};
  // The instructions after which the code does not go on with the next one (BREAK: not with the
  // next byte).
  if (m == "JMP") return {tRole::kEnd, 0, false, false, true};
  if (m == "RET" || m == "BREAK") return {tRole::kEnd};
  if (m == "CAL") return {tRole::kCall};
  if (m == "CREATE_REFERENCE") return {tRole::kRef};
  if (m == "SELCT_ARRAY_IND") return {tRole::kSelect};
  for (const Row& r : kRows) {
    if (!m.starts_with(r.prefix)) continue;
    std::string_view w = m.substr(r.prefix.size());
    tRole role = r.role;
    role.width = w == "1" ? 1 : w == "2" ? 2 : w == "4" ? 4 : w == "8" ? 8 : 0;
    return role.width ? role : tRole{};
  }
  return {};
}

// The instructions of this generation's kernel by set and code (null for the others), and their
// roles in a group.
struct tOps {
  const tIpOpInfo* op[3][256] = {};
  tRole role[3][256];
  tOps() {
    for (const tIpOpInfo& i : IpOpTable()) {
      if (!IpOpInGeneration(i.set, i.code)) continue;
      op[i.set][i.code] = &i;
      role[i.set][i.code] = RoleOf(i.mnemonic);
    }
  }
};
const tOps& Ops() {
  static const tOps ops;
  return ops;
}

// The instruction at a code position that lies whole in the code: its set, code, length and
// (up to 8) operand bytes.
struct tIns {
  u8 set, code;
  u32 len;
  u8 b[8];
  const tIpOpInfo* info;
  const tRole* role;
};
bool Decode(const tIpXlat& x, u32 pos, tIns& in) {
  if (pos >= x.size) return false;
  const u8* code = IpView_g.cs;
  in.set = kIpSetMain;
  in.code = code[pos];
  u32 at = pos + 1;
  if ((in.code == 0xFC || in.code == 0xFD) && IpOpInGeneration(kIpSetMain, in.code)) {
    if (at >= x.size) return false;
    in.set = in.code == 0xFC ? kIpSetExt1 : kIpSetExt2;
    in.code = code[at++];
  }
  in.info = Ops().op[in.set][in.code];
  in.role = &Ops().role[in.set][in.code];
  if (!in.info) return false;
  u32 bytes = IpOperandBytes(in.info->form);
  if (u64(at) + bytes > x.size) return false;
  std::memset(in.b, 0, sizeof in.b);
  std::memcpy(in.b, code + at, std::min<u32>(sizeof in.b, x.size - at));
  if (in.info->form == tIpOperand::kConstAny) {
    // The constant counts its own size word.
    bytes = LeGet16(in.b);
    if (bytes < 2 || u64(at) + bytes > x.size) return false;
  }
  in.len = at - pos + bytes;
  return true;
}

// A constant data offset that the translation vouches for: behind the header and, with 8 bytes,
// inside the smallest data segment the code runs with.
bool NearOk(const tIpXlat& x, u16 off) { return off >= kSegHeaderLen && off + 8u <= x.dsFloor; }

// A jump target inside the code, made absolute (0 names the first instruction); 0 when outside.
u16 Target(const tIpXlat& x, u16 pos) {
  const u32 to = pos ? pos : x.first;
  return to - x.first < x.size - x.first ? u16(to) : 0;
}

// The group that starts at `pos`, when there is one: its entry and length.
bool Group(const tIpXlat& x, u32 pos, const tIpRunLabels& labels, tIpEntry& e, u32& len) {
  tIns in;
  u32 at = pos;
  u8 flags = 0, width = 0;
  u64 left = 0, right = 0;
  if (!Decode(x, at, in)) return false;
  if (in.role->what == tRole::kLoad) {
    if (in.role->near && !NearOk(x, LeGet16(in.b))) return false;
    width = in.role->width;
    flags |= tIpGroup::kLeft | (in.role->near ? tIpGroup::kLeftNear : 0);
    left = LeGet64(in.b);
    at += in.len;
    if (!Decode(x, at, in)) return false;
  }
  if (in.role->what == tRole::kLoadSecond) {
    if ((width && in.role->width != width) || (in.role->near && !NearOk(x, LeGet16(in.b)))) return false;
    width = in.role->width;
    flags |= tIpGroup::kRight | (in.role->near ? tIpGroup::kRightNear : 0);
    right = LeGet64(in.b);
    at += in.len;
    if (!Decode(x, at, in)) return false;
  }
  const u8 set = in.set, code = in.code;
  if (!labels.width[set][code] || (width && labels.width[set][code] != width)) return false;
  width = labels.width[set][code];
  at += in.len;
  const u32 opEnd = at - pos;
  u16 store = 0, target = 0;
  u8 storeWidth = 0;
  bool more = Decode(x, at, in);
  if (more && in.role->what == tRole::kStore && in.role->width <= width && NearOk(x, LeGet16(in.b))) {
    flags |= tIpGroup::kStore;
    store = LeGet16(in.b);
    storeWidth = in.role->width;
    at += in.len;
    more = Decode(x, at, in);
  }
  if (more && (in.role->what == tRole::kJump || in.role->goes) && (target = Target(x, LeGet16(in.b)))) {
    flags |= in.role->goes ? tIpGroup::kGoto : tIpGroup::kJump | (in.role->when ? tIpGroup::kJumpWhen : 0);
    at += in.len;
  }
  if (!flags) return false;  // the operation alone
  e.run = labels.group[set][code];
  e.k = left;
  e.r = right;
  e.q = tIpGroup::Pack(store, flags, u8(opEnd), target, storeWidth);
  e.back = target && target <= pos;
  len = at - pos;
  return true;
}

// The entry of the instruction (or group) at `pos`: its length, and false when the code does not
// go on with the next instruction after it (or not in a way the translation knows).
bool Translate(const tIpXlat& x, u32 pos, const tIpRunLabels& labels, tIpEntry& e, u32& len) {
  e.run = labels.step;
  if (Group(x, pos, labels, e, len)) return !(tIpGroup::Flags(e.q) & tIpGroup::kGoto);
  tIns in;
  if (!Decode(x, pos, in)) return false;
  const u16 w = LeGet16(in.b);
  switch (in.info->form) {
    case tIpOperand::kNear:
    case tIpOperand::kFar:
    case tIpOperand::kByref:
    case tIpOperand::kNearBit:
    case tIpOperand::kFarBit:
    case tIpOperand::kByrefBit:
      if (!NearOk(x, w)) return false;
      break;
    case tIpOperand::kCodePos: {
      const u16 to = Target(x, w);
      if (!to) return false;
      LeSet16(in.b, to);
      e.back = to <= pos;
      break;
    }
    default:
      break;
  }
  e.run = in.role->what == tRole::kCall && NearOk(x, w) ? labels.call : labels.op[in.set][in.code];
  e.k = LeGet64(in.b);
  len = in.len;
  // An array element of the current data: the reference and the selection as one step.
  tIns sel;
  if (in.role->what == tRole::kRef && Decode(x, pos + in.len, sel) && sel.role->what == tRole::kSelect) {
    e.run = labels.aref;
    len += sel.len;
    e.q = len;
  }
  return in.role->what != tRole::kEnd;
}

// Runs longer than this end in a link to the next position.
constexpr size_t kMaxRun = 256;
constexpr u32 kBlockEntries = 1024;

}  // namespace

tIpXlat* IpXlatCurrent() {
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
  if (x->at.empty() || x->size != IpView_g.csSize || x->first != IpView_g.csFirst || IpView_g.dsSize < x->dsFloor) {
    x->size = IpView_g.csSize;
    x->first = IpView_g.csFirst;
    x->dsFloor = IpView_g.dsSize;
    x->at.assign(x->size + 1, nullptr);
    x->blocks.clear();
    x->spare = nullptr;
    x->free = 0;
  }
  return x;
}

tIpEntry* IpXlatEntry(tIpXlat& x, u32 pos, const tIpRunLabels& labels) {
  if (x.at[pos]) return x.at[pos];
  // The run, as it is made.
  std::vector<tIpEntry> run;
  for (u32 p = pos;;) {
    tIpEntry e{};
    e.run = labels.step;
    e.pos = p;
    if (p != pos && (x.at[p] || run.size() == kMaxRun)) {
      e.run = labels.link;
      e.to = x.at[p];
      e.k = p;
      run.push_back(e);
      break;
    }
    u32 len = 0;
    const bool on = p < x.size && Translate(x, p, labels, e, len);
    run.push_back(e);
    if (!on) break;
    p += len;
  }
  // Its place: contiguous, in a block that never moves.
  if (x.free < run.size()) {
    x.free = std::max<u32>(kBlockEntries, u32(run.size()));
    x.blocks.push_back(std::make_unique<tIpEntry[]>(x.free));
    x.spare = x.blocks.back().get();
  }
  tIpEntry* first = x.spare;
  x.spare += run.size();
  x.free -= u32(run.size());
  std::copy(run.begin(), run.end(), first);
  for (size_t i = 0; i < run.size(); ++i)
    if (first[i].run != labels.link && !x.at[first[i].pos]) x.at[first[i].pos] = first + i;
  return first;
}
