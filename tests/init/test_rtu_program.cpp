// The built program: started in a directory with "board" and "data_flash", it creates its files,
// detaches and keeps running; a damaged configuration file stops it with a nonzero status.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "drivers/host_board.h"
#include "init_test_util.h"
#include "tools/testkit/wait_for.h"

namespace {

// The program is built beside the tests: <build>/init/rtu and <build>/tests/init_tests.
std::string ProgramPath() {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "init/rtu").string();
}

// Starts the program in `dir` and returns the exit status of the process started (the daemon's
// parent, which ends once start-up has succeeded or failed).
int Launch(const std::string& dir) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    const std::string path = ProgramPath();
    execl(path.c_str(), "rtu", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's threads and files, within 30 s.
constexpr std::chrono::seconds kStartWait{30};

std::string Text(const std::string& path) {
  Bytes b = ReadFile(path);
  return std::string(b.begin(), b.end());
}

struct Program : ::testing::Test {
  TempDir dir;
  pid_t daemon_pid = 0;
  Program() {
    prctl(PR_SET_CHILD_SUBREAPER, 1);  // the detached program becomes our child, to be reaped
    std::filesystem::create_directory(dir / "board");
    std::filesystem::create_directory(dir / "data_flash");
  }
  ~Program() override {
    if (daemon_pid > 0) {
      kill(daemon_pid, SIGKILL);
      waitpid(daemon_pid, nullptr, 0);
    }
    board_close();
  }
};

TEST_F(Program, StartsCreatesItsFilesAndKeepsRunning) {
  ASSERT_EQ(Launch(dir.path), 0) << Text(dir / "stderr.txt");
  ASSERT_TRUE(board_open((dir / "board/io").c_str()));
  ASSERT_TRUE(WaitFor([] { return board_pid_get() != 0; }, kStartWait));
  daemon_pid = pid_t(board_pid_get());

  const std::pair<std::string, std::size_t> files[] = {
      {"board/mram", 0x20000},
      {"board/.sys_para_map.cfg", 24576},
      {"board/.def_Sn_Rn_Hn.cfg", 0},
      {"data_flash/.sys_para.cfg", 256},
      {"data_flash/.iom_para.cfg", 2048},
      {"data_flash/.iom_extra_para.cfg", 2064},
      {"data_flash/.pid_para.cfg", 512},
      {"data_flash/.pid_value.cfg", 1024},
      {"data_flash/.sdnp_db_para.cfg", 6400},
      {"data_flash/.sdnp_chnl0_para.cfg", 5252},
      {"data_flash/.ad_para.cfg", 256},
  };
  for (const auto& [name, size] : files) {
    ASSERT_TRUE(std::filesystem::exists(dir / name)) << name;
    EXPECT_EQ(std::filesystem::file_size(dir / name), size) << name;
  }
  EXPECT_EQ(ReadFile(dir / "data_flash/.sys_para.cfg"), DefaultSysPara(kBuiltinMac0, kBuiltinMac1));
  EXPECT_EQ(ReadFile(dir / "data_flash/.sdnp_chnl0_para.cfg"), DefaultChannel());
  EXPECT_EQ(ModeOf(dir / "board/.sys_para_map.cfg"), 0600u);

  // The timer task runs: its passes count up; the process is still there.
  const u32 first = board_watchdog_get();
  EXPECT_TRUE(WaitFor([first] { return board_watchdog_get() >= first + 5; }, kStartWait));
  EXPECT_EQ(kill(daemon_pid, 0), 0);
  const auto initDone = [&] { return Text(dir / "stderr.txt").find("RTU: System init succeed.") != std::string::npos; };
  EXPECT_TRUE(WaitFor(initDone, kStartWait)) << Text(dir / "stderr.txt");
}

TEST_F(Program, DamagedConfigurationFileStopsTheStart) {
  WriteFile(dir / "data_flash/.sys_para.cfg", Bytes(300, 1));
  EXPECT_NE(Launch(dir.path), 0);
  const std::string err = Text(dir / "stderr.txt");
  EXPECT_NE(err.find("System init error."), std::string::npos) << err;
  EXPECT_NE(err.find(".sys_para.cfg: size 300 is not a multiple of 256."), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(dir / "board/.sys_para_map.cfg"));
  EXPECT_EQ(ReadFile(dir / "data_flash/.sys_para.cfg"), Bytes(300, 1));
}

TEST(ProgramImage, CarriesTheIdentificationTextsBehindTheirMarkers) {
  const Bytes image = ReadFile(ProgramPath());
  ASSERT_FALSE(image.empty());
  const std::string text(image.begin(), image.end());
  EXPECT_NE(text.find(std::string("$$$$$$$$NET0/NET1/CAN/RS485-0/RS485-1/COM2/COM3/AI6/DI8/DO4\0", 60)),
            std::string::npos);
  EXPECT_NE(text.find(std::string("^^^^^^^^KorvaneX K430 v1.40 Linux2.6.39 VEXA-V6.20 SDNP3\0", 57)),
            std::string::npos);
}

}  // namespace
