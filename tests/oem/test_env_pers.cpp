// The program image's byte hooks: crash-safe saves in ./data_flash, reads back byte by byte.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "oem/lzs_env_pers.h"
#include "tests/oem/temp_dir.h"

namespace {

constexpr const char* kImage = "data_flash/.vexa_program.img";

std::vector<u8> ReadFile(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The image is the only file in ./data_flash: no temporary file is left behind.
bool ImageAlone() {
  for (const auto& e : std::filesystem::directory_iterator("data_flash"))
    if (e.path().filename() != ".vexa_program.img") return false;
  return true;
}

void Save(const std::vector<u8>& bytes) {
  ASSERT_EQ(LzsEnvSaveOpen(LzsEnvGetStorageName(), u32(bytes.size())), 255);
  for (u8 b : bytes) LzsEnvSaveByte(b);
  ASSERT_EQ(LzsEnvSaveClose(), 255);
}

struct Pers : ::testing::Test {
  void SetUp() override { std::filesystem::create_directory("data_flash"); }
  TempDir dir{true};
};

TEST_F(Pers, SavedBytesAreTheImageAndReadBackThenZeros) {
  EXPECT_STREQ(LzsEnvGetStorageName(), "./data_flash/.vexa_program.img");
  std::vector<u8> bytes;
  for (int i = 0; i < 10000; ++i) bytes.push_back(u8(i * 7));  // more than one buffer
  Save({0xE2, 0xCA});
  Save(bytes);  // replaces the first image
  EXPECT_EQ(ReadFile(kImage), bytes);
  struct stat st;
  ASSERT_EQ(stat(kImage, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(ImageAlone());

  ASSERT_EQ(LzsEnvRestoreOpen(LzsEnvGetStorageName()), 255);
  std::vector<u8> back;
  for (size_t i = 0; i < bytes.size(); ++i) back.push_back(LzsEnvRestoreByte());
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(LzsEnvRestoreByte(), 0);  // end of the image
  EXPECT_EQ(LzsEnvRestoreByte(), 0);
  LzsEnvRestoreClose();
  EXPECT_EQ(LzsEnvRestoreByte(), 0);  // closed
}

TEST_F(Pers, ImageIsUntouchedUntilTheSaveCompletes) {
  Save({1, 2, 3});
  ASSERT_EQ(LzsEnvSaveOpen(LzsEnvGetStorageName(), 5000), 255);
  for (int i = 0; i < 5000; ++i) LzsEnvSaveByte(9);
  EXPECT_EQ(ReadFile(kImage), (std::vector<u8>{1, 2, 3}));
  // A new save abandons the one still open; the image stays until that one completes.
  Save({4, 5});
  EXPECT_EQ(ReadFile(kImage), (std::vector<u8>{4, 5}));
  EXPECT_TRUE(ImageAlone());
  EXPECT_EQ(LzsEnvSaveClose(), 0);  // nothing open any more
}

TEST_F(Pers, FailedWriteFailsTheSaveAndKeepsTheOldImage) {
  Save({1, 2, 3});
  // Files may not grow beyond 1000 bytes: the second buffer's write fails.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = {1000, old.rlim_max};
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(LzsEnvSaveOpen(LzsEnvGetStorageName(), 10000), 255);
  for (int i = 0; i < 10000; ++i) LzsEnvSaveByte(7);
  u8 closed = LzsEnvSaveClose();
  std::string out = testing::internal::GetCapturedStdout();
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(closed, 0);
  EXPECT_EQ(out, "write files failed\n");
  EXPECT_EQ(ReadFile(kImage), (std::vector<u8>{1, 2, 3}));
  EXPECT_TRUE(ImageAlone());
}

// Links planted in the storage directory are never followed: neither one at the name the
// temporary file once had nor one in place of the image; their targets stay as they were.
TEST_F(Pers, PlantedLinksAreNotFollowed) {
  const std::vector<u8> keep{'k', 'e', 'e', 'p'};
  for (const char* target : {"target1", "target2"}) {
    std::ofstream f(target, std::ios::binary);
    f.write(reinterpret_cast<const char*>(keep.data()), std::streamsize(keep.size()));
  }
  const auto here = std::filesystem::current_path();
  std::filesystem::create_symlink(here / "target1", "data_flash/.vexa_program.img.tmp");
  std::filesystem::create_symlink(here / "target2", kImage);
  Save({1, 2, 3});
  EXPECT_EQ(ReadFile("target1"), keep);
  EXPECT_EQ(ReadFile("target2"), keep);
  EXPECT_FALSE(std::filesystem::is_symlink(kImage));
  EXPECT_EQ(ReadFile(kImage), (std::vector<u8>{1, 2, 3}));
  EXPECT_TRUE(std::filesystem::is_symlink("data_flash/.vexa_program.img.tmp"));
}

TEST_F(Pers, MissingDirectoryOrImageCannotBeOpened) {
  EXPECT_EQ(LzsEnvRestoreOpen(LzsEnvGetStorageName()), 0);
  EXPECT_EQ(LzsEnvRestoreByte(), 0);
  std::filesystem::remove("data_flash");
  EXPECT_EQ(LzsEnvSaveOpen(LzsEnvGetStorageName(), 2), 0);
  LzsEnvSaveByte(1);
  EXPECT_EQ(LzsEnvSaveClose(), 0);
  EXPECT_FALSE(std::filesystem::exists(kImage));
}

}  // namespace
