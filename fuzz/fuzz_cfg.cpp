// Random requests through the configuration service, on a board directory (in memory-backed
// /dev/shm) whose files start-up made: every area and operation of both targets, with random
// offsets, lengths and received lengths. Nothing may crash, show undefined behaviour or hang, and,
// checked against the frame definitions:
//   - a reply is empty or at least the 8 header bytes, within the reply room;
//   - it repeats the request's header, except an error reply (area byte 0x80, byte 7 the length of
//     the text that follows) and the extension-module area (bytes 2 and 3 are 1);
//   - a request shorter than its header gets no reply;
//   - the DNP3 user name, password and key always read as zeros (the earlier board has no area
//     that holds them: its extra settings area is unknown);
//   - every configuration file keeps its size.
//
// Input: byte 0 picks the target (254 or 255), byte 1 the area (from the list of areas, or as it
// is), then the request from its operation byte on; the station and function bytes are fixed.
//
// Built against the earlier board's units too (fuzz_cfg_legacy): there, when bit 1 of byte 0 is
// set, the bytes from byte 1 on are instead a block received on its TCP configuration port, whose
// frames go by their target byte to the slave handler, the configuration service or an extension
// module (a stand-in that takes every frame): the replies fit their room, the bytes used are
// within the block, and a block handed to a module has no reply of its own.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "common/cfg_data.h"
#include "common/modbus.h"
#include "common/module.h"
#include "init/param_files.h"
#include "oem/generation.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

const std::pair<const char*, off_t> kCurrentFiles[] = {
    {SYS_PARA_FILE, 256},    {SYS_IOM_FILE, 2048},  {SYS_IOM_EXTRA_FILE, 2064}, {SYS_PID_FILE, 512},
    {SYS_PID_VALUE_FILE, 1024}, {SDNP_DB_FILE, 6400}, {SDNP_CHNL0_FILE, 5252},   {AI_PARA_FILE, 256},
};
const std::pair<const char*, off_t> kEarlierFiles[] = {
    {SYS_PARA_FILE, 256}, {SYS_IOM_FILE, 2048},  {SYS_IOM_EXTRA_FILE, 2064}, {SYS_PID_FILE, 1024},
    {SDNP_DB_FILE, 6400}, {SDNP_CHNL0_FILE, 5136}, {AI_PARA_FILE, 256},
};
constexpr std::span<const std::pair<const char*, off_t>> kFiles =
    kLegacyGeneration ? std::span<const std::pair<const char*, off_t>>(kEarlierFiles)
                      : std::span<const std::pair<const char*, off_t>>(kCurrentFiles);

bool TakeAll(std::span<const u8>, u8, u8, u8) { return true; }

// A block of the earlier board's TCP configuration port.
void TcpBlock(const u8* data, std::size_t size) {
  u8 reply[1024];
  const tModbusNetAnswer ans = cfg_tcp_slave(std::span<const u8>(data, size), 0, reply);
  Check(ans.len <= sizeof reply && ans.used <= size);
  if (ans.passed) Check(ans.len == 0);
}

constexpr u8 kAreas[] = {1, 2, 3, 4, 5, 6, 7, 8, 17, 18, 20, 128, 161, 226};

std::size_t Ask(const std::vector<u8>& req, u8* ack) { return cfg_data(req, std::span<u8>(ack, 8 + 256)); }

}  // namespace

char dir_l[] = "/dev/shm/rtu-fuzz-cfg-XXXXXX";

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!mkdtemp(dir_l) || chdir(dir_l) != 0) abort();
  atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(dir_l, ec);
  });
  std::filesystem::create_directory("board");
  std::filesystem::create_directory("data_flash");
  if (!init_mem_steps()) abort();
  module_init();
  modbus_services.cfg_data = cfg_data;
  modbus_services.exter_tx = TakeAll;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, std::size_t size) {
  if (size < 2) return 0;
  if (kLegacyGeneration && (data[0] & 2)) {
    TcpBlock(data + 1, size - 1);
    return 0;
  }
  std::vector<u8> req = {0x01, 0x89, u8(data[0] & 1 ? 255 : 254),
                         data[1] < 0xC0 ? kAreas[data[1] % sizeof kAreas] : data[1]};
  req.insert(req.end(), data + 2, data + size);
  // The time-sync script is never started here: the enable byte of a time-server write is 0.
  if (req[2] == 254 && req[3] == 161 && req.size() >= 8) {
    const unsigned offset = (req[5] << 8) | req[6];
    if (offset <= 126 && 126 - offset < req.size() - 8) req[8 + 126 - offset] = 0;
  }
  u8 ack[8 + 256];
  const std::size_t n = Ask(req, ack);
  Check(n == 0 || (n >= 8 && n <= sizeof ack));
  if (req.size() < 8) Check(n == 0);
  if (n) {
    Check(ack[0] == req[0] && ack[1] == req[1] && ack[4] == req[4] && ack[5] == req[5] && ack[6] == req[6]);
    if (ack[3] == 0x80)
      Check(n == 8u + ack[7]);
    else if (ack[2] == 1 && req[3] == 226)
      Check(ack[3] == 1 && ack[7] == req[7]);
    else
      Check(ack[2] == req[2] && ack[3] == req[3]);
  }

  const std::vector<u8> secrets = {0x01, 0x89, 254, 20, 1, 0, 96, 20};
  if (kLegacyGeneration) {
    Check(Ask(secrets, ack) == 8 + 28 && ack[3] == 0x80);
  } else {
    Check(Ask(secrets, ack) == 28);
    for (int i = 8; i < 28; ++i) Check(ack[i] == 0);
  }
  for (const auto& [path, bytes] : kFiles) {
    struct stat st;
    Check(stat(path, &st) == 0 && st.st_size == bytes);
  }
  return 0;
}
