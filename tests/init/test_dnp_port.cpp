// The DNP3 port byte and the protocols of the system parameter block kept in line.
#include <syslog.h>

#include "init/dnp_port.h"
#include "init/param_map.h"
#include "init_test_util.h"

namespace {

struct DnpPort : InBoardDir {
  DnpPort() { EXPECT_EQ(para_map_create("board/map"), kParaMapOk); }
  ~DnpPort() override { para_map_release("board/map"); }
  // Protocols of serial ports 1-4, then of eth0 and eth1.
  void SetProtocols(std::array<u8, 6> p) {
    for (int i = 0; i < 3; ++i) SYS_PARA_ADDR->us[i].protocol = p[i];
    SYS_PARA_ADDR->us3.protocol = p[3];
    SYS_PARA_ADDR->net[0].protocol = p[4];
    SYS_PARA_ADDR->net[1].protocol = p[5];
  }
  std::array<u8, 6> Protocols() const {
    const SysParaConfig& b = *SYS_PARA_ADDR;
    return {b.us[0].protocol, b.us[1].protocol, b.us[2].protocol, b.us3.protocol, b.net[0].protocol, b.net[1].protocol};
  }
};

TEST_F(DnpPort, PortByteFollowsTheFirstDnp3Protocol) {
  struct Case {
    std::array<u8, 6> protocols;
    u8 port;
  };
  const Case cases[] = {
      {{1, 1, 1, 1, 0, 0}, 0}, {{3, 1, 1, 1, 0, 0}, 3}, {{1, 3, 1, 1, 0, 0}, 4}, {{1, 1, 3, 1, 0, 0}, 5},
      {{1, 1, 1, 1, 3, 0}, 1}, {{1, 1, 1, 1, 0, 3}, 2}, {{0, 3, 3, 1, 3, 3}, 4},  // serial ports first
      {{1, 1, 1, 3, 0, 0}, 0},                                                    // port 4 never runs DNP3
  };
  Bytes file = DefaultChannel();
  file[0] = 9;
  WriteFile(SDNP_CHNL0_FILE, file);
  for (const Case& c : cases) {
    SetProtocols(c.protocols);
    EXPECT_EQ(cfg_dnp_from_sys(), 1);
    EXPECT_EQ(SDNP_CHNL0_ADDR[0], c.port);
    file[0] = c.port;
    EXPECT_EQ(ReadFile(SDNP_CHNL0_FILE), file) << int(c.port);
  }
}

TEST_F(DnpPort, MissingChannelFileIsNotCreated) {
  openlog("RTU", LOG_PERROR, 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(cfg_dnp_from_sys(), 0);
  std::string log = testing::internal::GetCapturedStderr();
  closelog();
  EXPECT_NE(log.find("Cfg_data openSDNP_CHNL0_FILE error."), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(SDNP_CHNL0_FILE));
}

// Only the serial port that ran DNP3 leaves it, and a port in another mode keeps its mode; the
// interfaces' protocols are 3 for the one that runs DNP3, else 0.
TEST_F(DnpPort, ProtocolsFollowThePortByte) {
  struct Case {
    std::array<u8, 6> before;
    u8 port;
    std::array<u8, 6> after;
  };
  const Case cases[] = {
      {{3, 2, 0, 1, 0, 0}, 0, {1, 2, 0, 1, 0, 0}},  // DNP3 switched off: port 1 back to Modbus RTU
      {{1, 2, 4, 1, 0, 0}, 3, {3, 2, 4, 1, 0, 0}},
      {{3, 1, 1, 1, 0, 0}, 4, {1, 3, 1, 1, 0, 0}},
      {{1, 1, 1, 1, 3, 0}, 5, {1, 1, 3, 1, 0, 0}},
      {{3, 1, 2, 1, 0, 0}, 1, {1, 1, 2, 1, 3, 0}},
      {{1, 1, 1, 1, 3, 0}, 2, {1, 1, 1, 1, 0, 3}},
      {{1, 1, 1, 3, 0, 0}, 0, {1, 1, 1, 3, 0, 0}},  // port 4 is never touched
      {{3, 1, 1, 1, 3, 0}, 9, {1, 1, 1, 1, 0, 0}},  // a byte that names no port
      {{1, 0, 1, 1, 7, 7}, 1, {1, 0, 1, 1, 3, 0}},  // an interface value that means nothing
      {{2, 0, 4, 1, 1, 7}, 0, {2, 0, 4, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    SetProtocols(c.before);
    SDNP_CHNL0_ADDR[0] = c.port;
    EXPECT_EQ(cfg_dnp_from_dnp(), 1);
    EXPECT_EQ(Protocols(), c.after) << int(c.port);
    EXPECT_EQ(ReadFile(SYS_PARA_FILE), Slice(reinterpret_cast<const u8*>(SYS_PARA_ADDR), 256));
  }
}

}  // namespace
