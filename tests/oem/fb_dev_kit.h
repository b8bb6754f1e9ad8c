// Shared by the device function block tests: a board directory whose configuration files and
// parameter map start-up made, the test's own register space and board image, pseudo-terminals
// for the serial ports, and an instance frame on which table 2 is called through the dispatcher.
//
// The frame is filled with 0xAA before the inputs are placed, so an output the block writes is
// told apart from one it leaves alone; OK outputs are read from bit 0 of their byte.
#pragma once
#include <gtest/gtest.h>

#include <mutex>

#include "common/module.h"
#include "drivers/host_board.h"
#include "init/param_files.h"
#include "oem/v24/vexa_ring.h"
#include "tests/init/init_test_util.h"
#include "tests/lzs/test_fb_kit.h"
#include "task/us_rtx_buf.h"
#include "tests/task/test_us_kit.h"
#include "tools/testkit/hex.h"

inline Bytes FileBytes(const std::string& path, std::size_t at, std::size_t n) {
  const Bytes f = ReadFile(path);
  return at + n <= f.size() ? Bytes(f.begin() + long(at), f.begin() + long(at + n)) : Bytes{};
}

namespace devfbt {

using fbt::B8;
using fbt::D;
using fbt::F;
using fbt::In;
using fbt::W;

// Firmware numbers of table 2.
constexpr u16 Fb(u16 entry) { return u16(0x8000 | entry); }

struct DevFb : ::testing::Test {
  TempDir dir{true};
  std::unique_ptr<ustest::Pty> pty[kUsPorts + 1];
  RegBlock* regs = nullptr;
  fbt::Frame fr;

  DevFb() {
    std::filesystem::create_directory("board");
    std::filesystem::create_directory("data_flash");
    Init_State = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool ok = init_mem_steps();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    regs = new RegBlock;
    board_open("board/io");
    module_init();
    vexa_reset();
    for (int id = 1; id <= kUsPorts; ++id) {
      us_reopen_take(id);
      us_wake_clear(id);
      us_rtx_flush(id);  // nothing left queued by another test
    }
  }
  ~DevFb() override {
    for (int id = 1; id <= kUsPorts; ++id) us_close(id);
    module_exit();
    board_close();
    delete regs;
    release_mem();
  }

  // Calls table-2 entry `entry` on the frame holding `in`; the dispatcher's answer.
  u8 Call(u16 entry, const std::vector<In>& in) {
    fr.Fill();
    fr.Place(in);
    return fr.Call(Fb(entry));
  }
  // The same for a block that must be called: answer 255, no error.
  void Run(u16 entry, const std::vector<In>& in) {
    ASSERT_EQ(Call(entry, in), 255) << "entry " << entry;
    EXPECT_EQ(Error_g, 0);
  }
  bool Ok(u16 at = 8) { return fr.Data()[at] & 1; }
  std::string Out(u16 at, std::size_t n) { return ToHex(std::span<const u8>(fr.Data() + at, n)); }

  ustest::Pty& Line(int id) {
    if (!pty[id]) pty[id] = std::make_unique<ustest::Pty>(id);
    return *pty[id];
  }
  int Open(int id) {
    Line(id);
    UsartConfig c{};
    us_get_config(id, &c);
    return us_open(id, &c);
  }
};

}  // namespace devfbt
