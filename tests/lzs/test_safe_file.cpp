// Crash-safe writes: the old file stays whole until the new one is complete.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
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

// What a power cut in the middle of saves leaves behind goes at the next start; nothing else of
// the directory does.
TEST(SafeFile, LeftoversOfCutSavesAreRemovedAndNothingElse) {
  TempDir dir, outside;
  const std::string path = dir / "a.cfg";
  Write(path, {1});
  // Two saves that never finish: the process dies as the power goes.
  for (int i = 0; i < 2; ++i) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SafeFileWriter w;
      if (w.Open(path.c_str()) && w.Write(std::vector<u8>(100, 7))) kill(getpid(), SIGKILL);
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  }
  std::set<std::string> cut;
  for (const auto& e : std::filesystem::directory_iterator(dir.path))
    if (e.path().filename() != "a.cfg") cut.insert(e.path().filename());
  ASSERT_EQ(cut.size(), 2u);

  // Names that are not the writer's temporary files of a.cfg, and a link and a directory that
  // have such a name: all of them stay, and so does the link's target.
  const std::string kept[] = {"a.cfg.ABCDE", "a.cfg.ABCDEFG", "a.cfg.ABC-EF", "a.cfg_ABCDEF", "b.cfg.ABCDEF",
                              ".a.cfg.ABCDEF", "a.cfgXABCDEF"};
  for (const std::string& name : kept) Write(dir / name, {2});
  const std::string target = outside / "precious";
  Write(target, {3});
  ASSERT_EQ(symlink(target.c_str(), (dir / "a.cfg.LINK01").c_str()), 0);
  ASSERT_TRUE(std::filesystem::create_directory(dir / "a.cfg.DIR001"));
  Write(dir / "a.cfg.ABCDEF", {4});  // one more of the pattern, planted by hand

  EXPECT_EQ(file_save_remove_leftovers(path.c_str()), 3);
  std::set<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) left.insert(e.path().filename());
  std::set<std::string> expected(std::begin(kept), std::end(kept));
  expected.insert({"a.cfg", "a.cfg.LINK01", "a.cfg.DIR001"});
  EXPECT_EQ(left, expected);
  EXPECT_EQ(Read(target), std::vector<u8>{3});
  EXPECT_EQ(Read(path), std::vector<u8>{1});
  EXPECT_EQ(file_save_remove_leftovers(path.c_str()), 0);
  EXPECT_EQ(file_save_remove_leftovers((dir / "missing/a.cfg").c_str()), 0);
}

}  // namespace
