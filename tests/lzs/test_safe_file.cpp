// Crash-safe writes: the old file stays whole until the new one is complete.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "lzs/safe_file.h"
#include "tests/oem/temp_dir.h"

namespace {

std::vector<u8> Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::vector<u8>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Only `name` itself is in the directory: no temporary file is left behind.
bool Alone(const TempDir& dir, const std::string& name) {
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    if (e.path().filename() != name) return false;
  return true;
}

// Makes every write beyond `bytes` of a file fail, as a full disk would.
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old);
    old_handler = signal(SIGXFSZ, SIG_IGN);
    rlimit l = old;
    l.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &l);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, old_handler);
  }
  rlimit old;
  sighandler_t old_handler;
};

TEST(SafeFile, SaveCreatesAndReplacesWithModeOwnerOnly) {
  TempDir dir;
  const std::string path = dir / "a.cfg";
  ASSERT_TRUE(file_save(path.c_str(), std::vector<u8>{1, 2, 3}));
  EXPECT_EQ(Read(path), (std::vector<u8>{1, 2, 3}));
  chmod(path.c_str(), 0644);
  ASSERT_TRUE(file_save(path.c_str(), std::vector<u8>{9}));
  EXPECT_EQ(Read(path), (std::vector<u8>{9}));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(Alone(dir, "a.cfg"));
}

TEST(SafeFile, FailedWriteLeavesTheOldFileIntact) {
  TempDir dir;
  const std::string path = dir / "a.cfg";
  std::vector<u8> old(256, 0x5A);
  Write(path, old);
  {
    FileSizeLimit limit(100);
    EXPECT_FALSE(file_save(path.c_str(), std::vector<u8>(256, 0x11)));
    EXPECT_FALSE(file_save_at(path.c_str(), 10, std::vector<u8>{1, 2}));
  }
  EXPECT_EQ(Read(path), old);
  EXPECT_TRUE(Alone(dir, "a.cfg"));
}

TEST(SafeFile, SaveIntoMissingDirectoryFails) {
  TempDir dir;
  EXPECT_FALSE(file_save((dir / "no/a.cfg").c_str(), std::vector<u8>{1}));
}

TEST(SafeFile, SaveAtPatchesAndKeepsTheRest) {
  TempDir dir;
  const std::string path = dir / "a.cfg";
  Write(path, {0, 1, 2, 3, 4, 5});
  ASSERT_TRUE(file_save_at(path.c_str(), 2, std::vector<u8>{0xAA, 0xBB}));
  EXPECT_EQ(Read(path), (std::vector<u8>{0, 1, 0xAA, 0xBB, 4, 5}));
  ASSERT_TRUE(file_save_at(path.c_str(), 5, std::vector<u8>{7, 8}));  // grows by one
  EXPECT_EQ(Read(path), (std::vector<u8>{0, 1, 0xAA, 0xBB, 4, 7, 8}));
  ASSERT_TRUE(file_save_at(path.c_str(), 9, std::vector<u8>{1}));  // a gap reads as zeros
  EXPECT_EQ(Read(path), (std::vector<u8>{0, 1, 0xAA, 0xBB, 4, 7, 8, 0, 0, 1}));
  EXPECT_TRUE(Alone(dir, "a.cfg"));
}

TEST(SafeFile, SaveAtNeverCreatesAndRefusesOddTargets) {
  TempDir dir;
  EXPECT_FALSE(file_save_at((dir / "missing").c_str(), 0, std::vector<u8>{1}));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  EXPECT_FALSE(file_save_at(dir.path.c_str(), 0, std::vector<u8>{1}));  // a directory
  const std::string path = dir / "a.cfg";
  Write(path, {1});
  EXPECT_FALSE(file_save_at(path.c_str(), kFileSaveMax, std::vector<u8>{1}));
}

}  // namespace
