// Power loss while the program image is written: a child process that downloads a new resource,
// and so saves its image, is killed at random moments; every time, the image on disk is the old one
// or the new one, complete, and restores.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

#include "oem/lzs_env_pers.h"
#include "tests/lzs/test_dwl_kit.h"

namespace {

RiBytes ReadImage() {
  std::ifstream f(kLzsStorageName, std::ios::binary);
  return RiBytes(std::istreambuf_iterator<char>(f), {});
}

void WriteImage(const RiBytes& b) {
  std::ofstream f(kLzsStorageName, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

TEST(PersPowerLoss, KilledSaveLeavesTheOldOrTheNewImage) {
  DwlKernel k;
  DwlDriver d;
  RiResource oldRes = CounterResource();
  oldRes.project = "OLD";
  ASSERT_EQ(d.Download(oldRes), kLzsSuccess);
  const RiBytes oldImage = ReadImage();
  RiResource newRes = LargeResource(60, 5000);
  newRes.project = "NEW";
  ASSERT_EQ(d.Download(newRes), kLzsSuccess);
  const RiBytes newImage = ReadImage();
  ASSERT_NE(newImage, oldImage);

  // A child process saves the new resource over the old image.
  auto spawn = [] {
    pid_t pid = fork();
    if (pid == 0) _exit(LzsSaveSystem(kLzsStorageName));
    return pid;
  };
  WriteImage(oldImage);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = spawn();
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_EQ(ReadImage(), newImage);

  // The same, killed at a random moment of it.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<long> when(0, std::max<long>(1, long(span.count()) * 3 / 2));
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    WriteImage(oldImage);
    pid = spawn();
    ASSERT_GT(pid, 0);
    usleep(useconds_t(when(rng)));
    kill(pid, SIGKILL);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    RiBytes now = ReadImage();
    EXPECT_TRUE(now == oldImage || now == newImage);
    EXPECT_EQ(LzsRestoreSystem(kLzsStorageName), kLzsSuccess);
    EXPECT_EQ(LzsTdtTable()->m_szPrjName, std::string(now == newImage ? "NEW" : "OLD"));
    // The next child saves the new resource again.
    WriteImage(newImage);
    ASSERT_EQ(LzsRestoreSystem(kLzsStorageName), kLzsSuccess);
  }
}

}  // namespace
