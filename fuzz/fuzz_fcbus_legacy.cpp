// The earlier board's extension-bus master on its bus device: random 16-byte frames from the
// modules through the receiver (legacy/task/fc_task_bus.h) during an exchange of a module job, an
// extension-module job or a pass-through from TCP, UDP or a serial port, and in free mode. The
// device is one end of a seqpacket pair; the other end plays the modules and reads back every frame
// the master sends. Nothing may crash, show undefined behaviour or hang, and, checked against the
// bus protocol:
//   - a reply never holds more than 512 bytes: 0x0FE starts it with the frame's data (a length
//     above 8 counts as 8), 0x2FE appends (the held length cut to 504 first);
//   - a reply segment of 8 bytes is answered with exactly one remote frame 0x400 + the module
//     address without data; a shorter one ends the exchange; 0x4FE is answered with the next
//     min(8, left) request bytes on 0x200 + the module address; any other identifier ends the
//     exchange as failed; frames outside an exchange change nothing and get no answer;
//   - an exchange ends as answered exactly when the reply's CRC16 comes out 0 (the bus bit of the
//     error word cleared), else as failed (the bit set); a pass-through's network requester gets
//     the reply rebuilt (TCP: its own MBAP identifiers and the length; UDP: its station in byte 2
//     and a good CRC) or nothing for a failure, and the pass-through record is free again;
//   - in free mode every frame raises "FC_RX" once and nothing is sent.
//
// Input: byte 0 picks the exchange (bits 0-2: 0 module job, 1 extension-module job, 2 TCP,
// 3 UDP, 4 serial pass-through, 5-7 free mode), byte 1 the job's signal type (bits 0-2: 1, 2, 3,
// 4, 15, 16, 5, 0x83) and count (bits 3-7), byte 2 the
// module address; then frames {u8 identifier selector, u8 header byte, data}: selector 0-2 give
// 0x0FE, 0x2FE, 0x4FE, others 0x100 + selector (bit 7 also sets the remote flag); the header
// byte's low four bits are the frame's data length field, of which at most 8 bytes follow.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/module.h"
#include "common/regspace.h"
#include "common/sys_err.h"
#include "fuzz/fuzz_modbus_kit.h"
#include "init/param_defaults.h"
#include "init/param_map.h"
#include "init/sys_para.h"
#include "legacy/drivers/fc_dev.h"
#include "legacy/task/fc_task_bus.h"
#include "lzs/mem/lzs_byteorder.h"
#include "task/fc_pass.h"

namespace {

std::array<u16, MODBUS_WORDS> regs_l;
int dev_l = -1, mod_l = -1;  // the master's and the modules' ends
u32 events_l = 0;

u8 CountEvent(const char*) {
  ++events_l;
  return 0;
}

struct Sent {
  u32 id;
  bool rtr;
  std::vector<u8> data;
};

// The frames the master sent since the last call, read at the modules' end.
std::vector<Sent> Drain() {
  std::vector<Sent> out;
  u8 r[32];
  for (ssize_t n; (n = recv(mod_l, r, sizeof r, MSG_DONTWAIT)) > 0;) {
    Check(n == 16);
    const u32 head = u32(r[0]) | u32(r[1]) << 8 | u32(r[2]) << 16 | u32(r[3]) << 24;
    const std::size_t dlc = (r[4] >> 2) & 0xF;
    Check(dlc <= 8);
    out.push_back({head & 0x7FF, (head >> 31) != 0, std::vector<u8>(r + 8, r + 8 + dlc)});
  }
  return out;
}

void Feed(u32 id, bool rtr, u8 dlc, const u8* data, std::size_t n) {
  u8 r[16] = {};
  LeSet32(r, (id & 0x7FF) | (rtr ? 0x80000000u : 0));
  LeSet32(r + 4, u32(dlc & 0xF) << 2);
  std::memcpy(r + 8, data, std::min<std::size_t>(n, 8));
  Check(send(mod_l, r, sizeof r, 0) == 16);
  fc_rx_pass(fc_bus, dev_l);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/fuzz-fcbus.XXXXXX";
  if (!mkdtemp(dir)) std::abort();
  const std::string map = std::string(dir) + "/map";
  if (para_map_create(map.c_str()) != kParaMapOk) std::abort();
  unlink(map.c_str());  // stays mapped
  rmdir(dir);
  sys_para_init();
  set_modbus_addr(regs_l);
  clear_all_module();
  clear_all_extra_module();
  module_init();
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv) != 0) std::abort();
  dev_l = sv[0];
  mod_l = sv[1];
  fc_bus.fd = dev_l;
  fc_rx_event = CountEvent;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
  if (size < 3) return 0;
  FcBus& b = fc_bus;
  const u8 kind = data[0] & 7;
  const u8 addr = data[2];
  static constexpr u8 kTypes[8] = {1, 2, 3, 4, 15, 16, 5, 0x83};
  SysParaConfig& sys = *SYS_PARA_ADDR;
  sys.fc.protocol = kind >= 5 ? 0 : 1;
  Sys_Err.store(0);

  // The exchange under way, set up as the sender starts it.
  bool pass = false;
  u8 src = 0, proto = 0;
  const u8 station = 0x21;
  if (kind <= 1) {
    IOMConfig job{};
    job.module_type = kind == 0 ? kModFc : 0xB8;
    job.module_address = addr;
    job.signal_type = kTypes[data[1] & 7];
    job.reg_num[0] = u8(data[1] >> 3);
    job.d_address[0] = 0xF0;  // near the end of the smaller areas
    b.is_pass = false;
    b.fc_module = job;
  } else if (kind <= 4) {
    pass = true;
    proto = kind == 2 ? kFcProtoTcp : kind == 3 ? kFcProtoUdp : kFcProtoSerial;
    src = kind == 4 ? kFcSrcUs1 : kFcSrcEth0;
    // A configuration frame for module `addr`: station, 0x89, target, area, operation, offset,
    // length; over TCP behind its MBAP header, else with its check bytes.
    std::vector<u8> frame = {station, 0x89, addr, 0x01, 0x01, 0x00, 0x00, 0x10};
    if (proto == kFcProtoTcp) {
      frame.insert(frame.begin(), {0x12, 0x34, 0x00, 0x00, 0x00, 0x08});
    } else {
      const u16 c = Crc(frame.data(), frame.size());
      frame.push_back(u8(c));
      frame.push_back(u8(c >> 8));
    }
    Check(exter_tx(frame, addr, src, proto));
    IOMConfig job{};
    Check(recv_fc_module(&job) && job.module_type == kModPass);
    b.is_pass = true;
    Check(fc_pass_take(b.pass));
    job.module_address = b.pass.salve_id;
    b.fc_module = job;
  }
  const bool exchange = kind <= 4;
  if (exchange) {
    b.reply.len = 0;
    b.tx_sign = true;
    if (!pass && (b.fc_module.signal_type == 5 || b.fc_module.signal_type == 6)) {
      // Single writes have no request form on this board: nothing is sent (the sender then ends
      // the exchange as failed).
      Check(fc_master_tx(b) == -1 && Drain().empty());
      b.tx_sign = false;
      return 0;
    }
    Check(fc_master_tx(b) == 0);
    const std::vector<Sent> first = Drain();
    Check(first.size() == 1 && first[0].id == addr && !first[0].rtr);
    Check(first[0].data.size() == std::min<std::size_t>(b.tx_num, 8));
    Check(std::equal(first[0].data.begin(), first[0].data.end(), b.tx_buf));
    Check(Crc(b.tx_buf, b.tx_num) == 0);
  }

  const u32 events = events_l;
  u32 frames = 0;
  bool answered = false, ended = !exchange;
  std::size_t at = 3;
  auto step = [&](u8 sel, u8 head, const u8* bytes, std::size_t n) {
    const u32 id = sel == 0 ? 0x0FE : sel == 1 ? 0x2FE : sel == 2 ? 0x4FE : 0x100u + sel;
    const bool rtr = (sel & 0x80) != 0;
    const std::size_t used = std::min<std::size_t>(head & 0xF, 8);
    const std::size_t before = b.reply.len;
    const u16 tx_left = u16(b.tx_num - b.tx_counter), tx_at = b.tx_counter;
    const bool under_way = b.tx_sign;
    ++frames;
    Feed(id, rtr, head, bytes, n);
    const std::vector<Sent> sent = Drain();
    if (!exchange) {
      Check(sent.empty() && events_l == events + frames);
      return;
    }
    Check(events_l == events);
    Check(b.reply.len <= 512);
    if (!under_way) {  // outside an exchange: nothing happens
      Check(sent.empty() && !b.tx_sign && b.reply.len == before);
      return;
    }
    if (id == 0x0FE || id == 0x2FE) {
      const std::size_t base = id == 0x0FE ? 0 : std::min<std::size_t>(before, 504);
      Check(b.reply.len == base + used);
      if (used == 8) {
        Check(b.tx_sign && sent.size() == 1 && sent[0].id == 0x400u + addr && sent[0].rtr && sent[0].data.empty());
      } else {
        Check(!b.tx_sign && sent.empty());
        answered = b.reply.len >= 2 && Crc(b.reply.buf, b.reply.len) == 0;
        Check((Sys_Err.load() & kSysErrCan) == (answered ? 0u : kSysErrCan));
        ended = true;
      }
    } else if (id == 0x4FE) {
      const std::size_t k = std::min<std::size_t>(tx_left, 8);
      Check(b.tx_sign && sent.size() == 1 && sent[0].id == 0x200u + addr && !sent[0].rtr);
      Check(sent[0].data.size() == k && std::equal(sent[0].data.begin(), sent[0].data.end(), b.tx_buf + tx_at));
    } else {
      Check(!b.tx_sign && sent.empty() && (Sys_Err.load() & kSysErrCan));
      ended = true;
    }
  };
  while (size - at >= 2) {
    const u8 sel = data[at], head = data[at + 1];
    const std::size_t n = std::min<std::size_t>({std::size_t(head & 0xF), 8, size - at - 2});
    step(sel, head, data + at + 2, n);
    at += 2 + n;
  }
  if (!ended) {
    const u8 none[8] = {};
    step(0x10, 0, none, 0);  // a frame that has no place in an exchange ends it
  }
  if (pass) {
    // The record is free, and a network requester has its answer.
    Check(fc_pass_state() == 0);
    std::array<u8, kFcBufSize + 8> out{};
    const std::size_t n = fc_pass_wait(out, 1);
    const std::size_t len = b.reply.len;
    if (proto == kFcProtoSerial || !answered || len < 10) {
      Check(n == 0);
    } else if (proto == kFcProtoTcp) {
      Check(n == len + 4 && out[0] == 0x12 && out[1] == 0x34 && out[2] == 0 && out[3] == 0);
      Check(std::size_t(out[4] << 8 | out[5]) == len - 2 && out[6] == addr);
    } else {
      Check(n == len && out[2] == station && Crc(out.data(), n) == 0);
    }
  }
  return 0;
}
