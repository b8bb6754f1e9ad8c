// The opcode table and the single-step handlers, generated from the opcode map (lzs_ip_ops.h).
// A single-step handler runs one instruction on the register set: it loads the loop's registers
// from it, runs the instruction and stores them back.
#include <array>

#include "lzs/gen_profile.h"
#include "lzs/ip/lzs_ip_handlers.h"
#include "lzs/ip/lzs_ip_ops.h"

#define IP_STEP_I(SET, code, ...) \
  u8 IpStep_##SET##_##code() {    \
    tIpCtx c;                     \
    c.Load();                     \
    __VA_ARGS__;                  \
    c.Store();                    \
    return 0xFF;                  \
  }
#define IP_STEP_J IP_STEP_I
#define IP_STEP_S IP_STEP_I
#define IP_STEP_B1 IP_STEP_I
#define IP_STEP_B2 IP_STEP_I
#define IP_STEP_B4 IP_STEP_I
#define IP_STEP_B8 IP_STEP_I
#define IP_STEP_G(SET, code, handler)
#define IP_STEP_P(SET, code, handler)
#define IP_STEP_MAIN(kind, code, mnemonic, form, ...) IP_STEP_##kind(Main, code, __VA_ARGS__)
#define IP_STEP_EXT1(kind, code, mnemonic, form, ...) IP_STEP_##kind(Ext1, code, __VA_ARGS__)
#define IP_STEP_EXT2(kind, code, mnemonic, form, ...) IP_STEP_##kind(Ext2, code, __VA_ARGS__)

LZS_IP_MAIN(IP_STEP_MAIN)
LZS_IP_EXT1(IP_STEP_EXT1)
LZS_IP_EXT2(IP_STEP_EXT2)

namespace {

using enum tIpOperand;

#define IP_HANDLER_I(SET, code, ...) IpStep_##SET##_##code
#define IP_HANDLER_J IP_HANDLER_I
#define IP_HANDLER_S IP_HANDLER_I
#define IP_HANDLER_B1 IP_HANDLER_I
#define IP_HANDLER_B2 IP_HANDLER_I
#define IP_HANDLER_B4 IP_HANDLER_I
#define IP_HANDLER_B8 IP_HANDLER_I
#define IP_HANDLER_G(SET, code, handler) handler
#define IP_HANDLER_P IP_HANDLER_G
#define IP_ROW(SET, kind, code, mnemonic, form, ...) \
  {kIpSet##SET, code, #mnemonic, form, IP_HANDLER_##kind(SET, code, __VA_ARGS__)},
#define IP_ROW_MAIN(...) IP_ROW(Main, __VA_ARGS__)
#define IP_ROW_EXT1(...) IP_ROW(Ext1, __VA_ARGS__)
#define IP_ROW_EXT2(...) IP_ROW(Ext2, __VA_ARGS__)

constexpr tIpOpInfo kIpOpTable[] = {LZS_IP_MAIN(IP_ROW_MAIN) LZS_IP_EXT1(IP_ROW_EXT1) LZS_IP_EXT2(IP_ROW_EXT2)};

constexpr std::array<tIpHandler, 256> MakeDispatch(u8 set, tIpHandler fallback) {
  std::array<tIpHandler, 256> tab{};
  for (auto& h : tab) h = fallback;
  for (const auto& op : kIpOpTable)
    if (op.set == set && IpOpInGeneration(op.set, op.code)) tab[op.code] = op.handler;
  return tab;
}

// Extension set 1 stops at 232; the set-2 table holds only its no-operation and array stores.
static_assert([] {
  for (const auto& op : kIpOpTable)
    if (op.set == kIpSetExt1 && (op.code == 0 || op.code > 232)) return false;
  return true;
}());

// Every set in code order, as the run loop's dispatch tables are built from the order.
static_assert([] {
  for (size_t i = 1; i < std::size(kIpOpTable); ++i) {
    const tIpOpInfo &a = kIpOpTable[i - 1], &b = kIpOpTable[i];
    if (a.set > b.set || (a.set == b.set && a.code >= b.code)) return false;
  }
  return true;
}());

}  // namespace

constexpr std::array<tIpHandler, 256> IpMainTab = MakeDispatch(kIpSetMain, IpIP_OP_Invalid);
constexpr std::array<tIpHandler, 256> IpExt1Tab = MakeDispatch(kIpSetExt1, IpIP_EX_Invalid);
constexpr std::array<tIpHandler, 256> IpExt2Tab = MakeDispatch(kIpSetExt2, IpIP_EX_Invalid);

constexpr std::array<std::array<u8, 256>, 3> IpOperandLen = [] {
  std::array<std::array<u8, 256>, 3> len{};
  for (const auto& op : kIpOpTable)
    if (IpOpInGeneration(op.set, op.code)) len[op.set][op.code] = u8(IpOperandBytes(op.form));
  return len;
}();

std::span<const tIpOpInfo> IpOpTable() { return kIpOpTable; }

const tIpOpInfo* IpOpFind(u8 set, u8 code) {
  for (const auto& op : kIpOpTable)
    if (op.set == set && op.code == code && IpOpInGeneration(set, code)) return &op;
  return nullptr;
}
