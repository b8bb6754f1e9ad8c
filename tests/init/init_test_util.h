// Shared pieces of the start-up tests: a working directory with "board" and "data_flash", file
// helpers, and the hand-written default images of the configuration files.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drivers/board_paths.h"
#include "init/param_files.h"
#include "init/sys_para.h"
#include "lzs/lzs_types.h"
#include "oem/nvmem.h"
#include "tests/oem/temp_dir.h"

using Bytes = std::vector<u8>;

inline Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

inline Bytes Slice(const u8* p, std::size_t n) { return Bytes(p, p + n); }
inline Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

inline unsigned ModeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// Removes the non-volatile memory device, so that opening it fails.
inline void RemoveNvMemDevice() {
#if RTU_BOARD_at91
  std::filesystem::remove(kNvMemPath);
#else
  std::filesystem::remove_all("board");  // the host board would create the file again
#endif
}

// Runs with a fresh working directory holding "board" and "data_flash", and a start-up code of 0.
// Built for the board, the tests run under tools/board-root.sh, where the board's system paths are
// scratch: each test starts with an empty memory device and without map or identity file, as the
// host board's tests do in their fresh "board" directory.
struct InBoardDir : ::testing::Test {
  TempDir dir{true};
  InBoardDir() {
    std::filesystem::create_directory("board");
    std::filesystem::create_directory("data_flash");
#if RTU_BOARD_at91
    std::filesystem::remove(kParaMapPath);
    std::filesystem::remove(kIdentityPath);
    WriteFile(kNvMemPath, {});
#endif
    Init_State = 0;
  }
  ~InBoardDir() override {
    release_mem();
    Init_State = 0;
  }
};

// The identity file of the factory's example, and the addresses it holds.
inline const std::string kIdentity = "SN000001RN000001-00:11:22:33:44:55-66:77:88:99:AA:BB:X";
inline const Bytes kMac0 = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
inline const Bytes kMac1 = {0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
inline const Bytes kBuiltinMac0 = {0x02, 0x4B, 0x58, 0x00, 0x00, 0x4B};
inline const Bytes kBuiltinMac1 = {0x02, 0x4B, 0x58, 0x00, 0x00, 0x4C};

inline void Put(Bytes& b, std::size_t at, const Bytes& v) { std::copy(v.begin(), v.end(), b.begin() + at); }

// A new system parameter block, with the given MAC pair.
inline Bytes DefaultSysPara(const Bytes& mac0, const Bytes& mac1) {
  Bytes b(256, 0);
  const Bytes rs485 = {0x01, 0x01, 0x00, 0x01, 0x80, 0x25, 0x00, 0x00, 0x04, 0x03, 0x00, 0x01, 0x64, 0x00, 0x01, 0x00};
  const Bytes rs232 = {0x01, 0x01, 0x00, 0x00, 0x80, 0x25, 0x00, 0x00, 0x04, 0x03, 0x00, 0x00, 0x64, 0x00, 0x01, 0x00};
  Put(b, 16, rs485);
  Put(b, 32, rs485);
  Put(b, 48, rs232);
  Put(b, 160, rs232);
  Put(b, 64, mac0);
  Put(b, 70, {0xC0, 0xA8, 0x64, 0x4B, 0x01, 0xF4, 0x01, 0x00});
  Put(b, 80, mac1);
  Put(b, 86, {0xC0, 0xA8, 0x64, 0x4C, 0x01, 0xF4, 0x01, 0x00});
  Put(b, 128, {0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x64, 0x01});
  Put(b, 144, {0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x64, 0x01});
  Put(b, 176, {0xFE, 0x01, 0x01, 0x00, 0x48, 0xE8, 0x01, 0x00, 0x64, 0x00});
  return b;
}

// A new job table: every entry empty (type 0xFF), everything else zero.
inline Bytes DefaultIomTable() {
  Bytes b(2048, 0);
  for (std::size_t i = 0; i < 2048; i += 16) b[i] = 0xFF;
  return b;
}

// A new DNP3 channel record.
inline Bytes DefaultChannel() {
  Bytes b(5252, 0);
  Put(b, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x27, 0x00, 0x00, 0x00, 0x03, 0xD0, 0x07, 0x00, 0x00});
  for (std::size_t s : {16, 1296, 2576, 3856}) Put(b, s, {0xFF, 0xFF});
  auto text = [&b](std::size_t at, const char* t) { std::memcpy(b.data() + at, t, std::strlen(t)); };
  text(5136, "location001");
  text(5168, "abc");
  text(5200, "00000001");
  text(5232, "admin");
  text(5240, "853");
  return b;
}

// A new ".ad_para.cfg": eight channels of the default calibration.
inline Bytes DefaultAdPara() {
  const Bytes ch = {0x01, 0x00, 0x0A, 0x00, 0x10, 0x27, 0x50, 0xC3, 0x3F, 0x2A, 0x3F, 0xD3, 0x00, 0x00, 0x80, 0x40,
                    0x00, 0x00, 0xA0, 0x41, 0x00, 0x00, 0x60, 0x40, 0x00, 0x00, 0xB0, 0x41, 0x00, 0x00, 0x00, 0x00};
  Bytes b;
  for (int i = 0; i < 8; ++i) b.insert(b.end(), ch.begin(), ch.end());
  return b;
}
