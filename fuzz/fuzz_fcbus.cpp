// Random frames from extension modules through the bus master's reply assembly, and every reply it
// completes through what the master does with it: a good reply of a module job is stored in the
// register space, a pass-through reply is rebuilt for its requester (TCP, UDP, serial). Nothing
// may crash, show undefined behaviour or hang, and, checked against the bus protocol:
//   - a reply never holds more than 512 bytes, and grows by the bytes of each reply segment until
//     it holds more than 504;
//   - the assembly asks for the next reply segment exactly after a reply segment of 8 bytes, ends
//     the reply exactly after a shorter one, and fails on any identifier but 0x0FE, 0x2FE, 0x4FE;
//   - a rebuilt pass-through reply has the length the requester's form gives it and a good CRC
//     (UDP and serial), or the reply's length in its header (TCP).
//
// Input: byte 0 picks the job (signal type from a small table, count from its high bits); then
// frames {u8 id selector, u8 n, n bytes (at most 8 used)}. The id selector picks 0x0FE, 0x2FE or
// 0x4FE for its values 0-2 and 0x100 + selector otherwise.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "common/crc16.h"
#include "common/modbus.h"
#include "common/regspace.h"
#include "fuzz/fuzz_modbus_kit.h"
#include "task/fc_task.h"

namespace {

std::array<u16, MODBUS_WORDS> regs_l;

void Rebuilt(const FcReply& reply) {
  FcPassRequest req;
  req.salve_id = 5;
  u8 out[kFcBufSize + 4];
  for (u8 proto : {kFcProtoTcp, kFcProtoUdp}) {
    req.net_protocol = proto;
    const std::size_t n = net_cfg_link(req, {reply.buf, reply.len}, out);
    if (reply.len < 5) {
      Check(n == 0);
    } else if (proto == kFcProtoTcp) {
      Check(n == reply.len + 4 && out[6] == 5 && std::size_t((out[4] << 8) | out[5]) == reply.len - 2);
    } else {
      Check(n == reply.len && out[2] == 5 && Crc(out, n) == 0);
    }
  }
  const std::size_t n = us_cfg_link(req, {reply.buf, reply.len}, out);
  Check(reply.len < 5 ? n == 0 : n == reply.len && out[0] == 5 && Crc(out, n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
  if (size < 1) return 0;
  set_modbus_addr(regs_l);
  static constexpr u8 kTypes[8] = {1, 2, 3, 4, 15, 16, 0x83, 0x9F};
  IOMConfig job{};
  job.module_type = 0x90;
  job.module_address = 5;
  job.signal_type = kTypes[data[0] & 7];
  job.reg_num[0] = u8(data[0] >> 3);
  job.d_address[0] = 0xF0;  // near the end of the smaller areas

  FcReply reply;
  std::size_t at = 1;
  while (size - at >= 2) {
    const u8 sel = data[at];
    const std::size_t n = std::min<std::size_t>(data[at + 1], size - at - 2);
    const u8* bytes = data + at + 2;
    at += 2 + n;
    const u32 id = sel == 0 ? kFcIdReplyFirst : sel == 1 ? kFcIdReplyNext : sel == 2 ? kFcIdAskNext : 0x100u + sel;
    const std::size_t used = std::min<std::size_t>(n, 8);
    const std::size_t before = reply.len;
    const FcRxStep step = fc_reply_frame(reply, id, {bytes, n});
    Check(reply.len <= kFcRxSize);
    if (id == kFcIdReplyFirst || id == kFcIdReplyNext) {
      const std::size_t base = id == kFcIdReplyFirst ? 0 : std::min(before, kFcRxGrow);
      Check(reply.len == base + used);
      Check(step == (used == 8 ? kFcRxAskReply : kFcRxDone));
    } else {
      Check(reply.len == before && step == (id == kFcIdAskNext ? kFcRxAskRequest : kFcRxBad));
    }
    if (step == kFcRxBad) return 0;
    if (step == kFcRxDone) {
      Rebuilt(reply);
      if (reply.len >= 2 && CRC16(reply.buf, reply.len) == 0) fc_modbus_save(job, {reply.buf, reply.len - 2});
      reply.len = 0;
    }
  }
  return 0;
}
