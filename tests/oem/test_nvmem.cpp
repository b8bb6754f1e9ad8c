// The non-volatile memory file mapped into the kernel's window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "oem/nvmem.h"
#include "tests/oem/temp_dir.h"

namespace {

std::vector<u8> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

#if RTU_BOARD_at91
TEST(NvMem, DefaultDeviceIsTheBoardsDevice) { EXPECT_STREQ(kNvMemPath, "/dev/mram"); }

// A file made in place of a missing device would keep nothing over a power cycle.
TEST(NvMem, MissingDeviceIsAnErrorAndNotCreated) {
  TempDir dir;
  EXPECT_FALSE(NvMemOpen((dir / "mram").c_str()));
  EXPECT_FALSE(std::filesystem::exists(dir / "mram"));
}
#else
TEST(NvMem, DefaultDeviceIsTheBoardFile) { EXPECT_STREQ(kNvMemPath, "./board/mram"); }
#endif

// On the host board a missing file is created; a regular file stands in for the board's device.
TEST(NvMem, FileIsExtendedToFullSizeAndMappedShared) {
  TempDir dir;
#if RTU_BOARD_at91
  std::string path = dir.Device("mram");
#else
  std::string path = dir / "mram";
#endif
  ASSERT_TRUE(NvMemOpen(path.c_str()));
  EXPECT_TRUE(NvMemIsMapped());
  EXPECT_EQ(std::filesystem::file_size(path), 0x20000u);
  EXPECT_EQ(VEXA_IO_ADDR, FM_ADDR + 32);
  LzsPtr(VEXA_IO_ADDR)[0] = 0x11;
  LzsPtr(FM_ADDR + kNvMemSize - 1)[0] = 0x22;
  std::vector<u8> file = ReadFile(path);
  ASSERT_EQ(file.size(), 0x20000u);
  EXPECT_EQ(file[32], 0x11);
  EXPECT_EQ(file[0x1FFFF], 0x22);
  EXPECT_TRUE(LzsSpaceContains(FM_ADDR, kNvMemSize));
  EXPECT_FALSE(LzsSpaceContains(FM_ADDR, kNvMemSize + 1));
}

TEST(NvMem, ShortFileKeepsItsContentsAndIsExtended) {
  TempDir dir;
  std::string path = dir / "mram";
  {
    std::ofstream f(path, std::ios::binary);
    for (int i = 0; i < 300; ++i) f.put(char(i));
  }
  ASSERT_TRUE(NvMemOpen(path.c_str()));
  EXPECT_EQ(std::filesystem::file_size(path), 0x20000u);
  EXPECT_EQ(LzsPtr(VEXA_IO_ADDR)[0], 32);
  EXPECT_EQ(LzsPtr(FM_ADDR)[299], u8(299));
  EXPECT_EQ(LzsPtr(FM_ADDR)[300], 0);
}

TEST(NvMem, UnopenablePathFails) {
  TempDir dir;
  EXPECT_FALSE(NvMemOpen((dir / "no/such/dir/mram").c_str()));
  EXPECT_FALSE(NvMemOpen(dir.path.c_str()));  // a directory
}

TEST(NvMem, CloseDetachesTheWindowFromTheDevice) {
  TempDir dir;
  std::string path = dir.Device("mram");
  ASSERT_TRUE(NvMemOpen(path.c_str()));
  LzsPtr(VEXA_IO_ADDR)[0] = 0x11;
  NvMemClose();
  EXPECT_EQ(LzsPtr(VEXA_IO_ADDR)[0], 0);  // the window reads zeros
  LzsPtr(VEXA_IO_ADDR)[1] = 0x22;         // and no longer reaches the device
  std::vector<u8> file = ReadFile(path);
  EXPECT_EQ(file[32], 0x11);
  EXPECT_EQ(file[33], 0);
  ASSERT_TRUE(NvMemOpen(path.c_str()));
  EXPECT_EQ(LzsPtr(VEXA_IO_ADDR)[0], 0x11);
}

TEST(NvMem, RegisterSpaceFitsBehindTheRetentiveArea) {
  EXPECT_EQ(MODBUS_NV_ADDR, VEXA_IO_ADDR + kNvVexaIoSize);
  EXPECT_EQ(kNvModbusWords, 14607u);
  EXPECT_EQ(USER_FM_ADDR, FM_ADDR + 0x6000);
}

}  // namespace
