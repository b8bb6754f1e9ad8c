// Transmission on a serial port: the RTS/CTS handshake of the RS-232 ports on the board's pins,
// and the free-mode transmit buffer.
#include "drivers/board_def.h"
#include "drivers/board_dev.h"
#include "drivers/board_io.h"
#include "drivers/host_board.h"
#include "task/us_rtx_buf.h"
#include "task/us_tx.h"
#include "tests/task/test_us_kit.h"

namespace {

struct UsTx : ustest::UsBoard {
  UsTx() {
    EXPECT_TRUE(board_open("board/io"));
    Io_Portfd = io_open();  // the pin device, which drives the handshake lines
    for (int id = 1; id <= 4; ++id) {
      SetTimes(id, 2, 0);
      EXPECT_EQ(Open(id), 1);
    }
  }
  ~UsTx() override {
    io_close(Io_Portfd);
    Io_Portfd = -1;
    board_close();
  }
};

TEST_F(UsTx, HandshakeWaitsForClearToSend) {
  const Bytes data = Hex("10 20 30");
  for (int id : {3, 4}) {
    const UsartDefine& def = id == 3 ? US2_DEF : US3_DEF;
    Set(id, [](UsartConfig& r) {
      r.duplex = 1;
      r.port_type = 0;
    });
    board_pin_set(def.cts.pio, 0);  // the peer is ready
    board_pin_set(def.rts.pio, 1);
    EXPECT_EQ(us_tx(id, data.data(), 3), 3) << id;
    EXPECT_EQ(ToHex(Line(id).Take(3)), "10 20 30") << id;
    EXPECT_EQ(board_pin_get(def.rts.pio), 0) << id;  // request to send stays driven

    board_pin_set(def.cts.pio, 1);  // the peer never gets ready: nothing is sent
    EXPECT_EQ(us_tx(id, data.data(), 3), 0) << id;
    EXPECT_EQ(board_pin_get(def.rts.pio), 1) << id;
    EXPECT_EQ(ToHex(Line(id).Drain(50)), "") << id;

    Set(id, [](UsartConfig& r) { r.duplex = 0; });  // no handshake: the pins do not matter
    EXPECT_EQ(us_tx(id, data.data(), 3), 3) << id;
    EXPECT_EQ(ToHex(Line(id).Take(3)), "10 20 30") << id;
  }
}

TEST_F(UsTx, WhatIsNotSent) {
  const Bytes data = Hex("55 AA");
  Set(1, [](UsartConfig& r) {
    r.duplex = 1;
    r.port_type = 0;  // a handshake the RS-485 port cannot do
  });
  EXPECT_EQ(us_tx(1, data.data(), 2), 0);
  EXPECT_EQ(us_tx(2, data.data(), 0), 0);
  EXPECT_EQ(us_tx(2, data.data(), -1), 0);
  EXPECT_EQ(us_tx(2, nullptr, 2), 0);
  EXPECT_EQ(us_tx(5, data.data(), 2), 0);
  us_close(2);
  EXPECT_EQ(us_tx(2, data.data(), 2), 0);
  EXPECT_EQ(ToHex(Line(1).Drain(50)), "");
  EXPECT_EQ(ToHex(Line(2).Drain(50)), "");
}

TEST_F(UsTx, FreeModeTransmitBuffer) {
  for (u16 i = 0; i < kUsRtxSize; ++i) EXPECT_TRUE(us_rtx_write(2, i, u8(i ^ 0x5A)));
  EXPECT_FALSE(us_rtx_write(2, 512, 0));
  EXPECT_FALSE(us_rtx_write(0, 0, 0));
  EXPECT_EQ(us_rtx_send(2, 600), 512);  // at most the buffer
  Bytes want(512);
  for (std::size_t i = 0; i < want.size(); ++i) want[i] = u8(i ^ 0x5A);
  EXPECT_EQ(Line(2).Take(512), want);
  {
    std::lock_guard<std::mutex> lk(us_rtx_lock(2));
    EXPECT_EQ(us_rtx_buf[1].tx_num, 512);
  }
  EXPECT_EQ(us_rtx_send(2, 3), 3);
  EXPECT_EQ(ToHex(Line(2).Take(3)), "5A 5B 58");
  EXPECT_EQ(us_rtx_send(2, 0), 0);
  EXPECT_EQ(us_rtx_send(9, 3), 0);
}

}  // namespace
