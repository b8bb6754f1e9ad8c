// The command runner: absolute path, argument vector, no shell, exit status back.
#include <gtest/gtest.h>
#include <signal.h>
#include <syslog.h>

#include <cstring>
#include <string>

#include "drivers/cmd_run.h"

namespace {

TEST(CmdRun, ReturnsTheToolsExitStatus) {
  EXPECT_EQ(cmd_run("/bin/true", {}), 0);
  EXPECT_EQ(cmd_run("/bin/false", {}), 1);
  EXPECT_EQ(cmd_run("/bin/sh", {"-c", "exit 7"}), 7);
}

TEST(CmdRun, RefusesWhatItCannotRunSafely) {
  EXPECT_EQ(cmd_run("true", {}), -1);        // a relative path would search the working directory
  EXPECT_EQ(cmd_run("bin/true", {}), -1);
  EXPECT_EQ(cmd_run(nullptr, {}), -1);
  EXPECT_EQ(cmd_run("/bin/echo", {"a", nullptr}), -1);
  EXPECT_EQ(cmd_run("/no/such/tool", {}), 127);
  EXPECT_EQ(cmd_run("/bin/sh", {"-c", "kill -9 $$"}), -1);  // ended by a signal
}

TEST(CmdRun, ArgumentsReachTheToolLiterally) {
  std::string out;
  ASSERT_EQ(cmd_run("/bin/echo", {"$(id)", "a;b", "*", "two words"}, &out), 0);
  EXPECT_EQ(out, "$(id) a;b * two words\n");
}

TEST(CmdRun, CapturesOutputUpToTheLimitAndDrainsTheRest) {
  std::string out;
  ASSERT_EQ(cmd_run("/bin/sh", {"-c", "echo 'Unicast reply from 192.168.100.75'"}, &out), 0);
  EXPECT_NE(out.find("Unicast reply from"), std::string::npos);
  // 200000 bytes are far more than a pipe holds: the tool must still finish.
  ASSERT_EQ(cmd_run("/usr/bin/head", {"-c", "200000", "/dev/zero"}, &out, 100), 0);
  EXPECT_EQ(out.size(), 100u);
}

TEST(CmdRun, ToolReadsNothingFromOurInputAndGetsDefaultSigpipe) {
  std::string out;
  ASSERT_EQ(cmd_run("/bin/cat", {}, &out), 0);  // standard input is /dev/null: ends at once
  EXPECT_EQ(out, "");
  auto old = signal(SIGPIPE, SIG_IGN);  // as the program runs
  int rc = cmd_run("/bin/sh", {"-c", "sed -n 's/^SigIgn:\t//p' /proc/self/status"}, &out);
  signal(SIGPIPE, old);
  ASSERT_EQ(rc, 0);
  const unsigned long long ignored = std::stoull(out, nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << out;
}

// Nothing a tool writes reaches the program's own streams (where the start-up log goes).
TEST(CmdRun, ToolOutputNeverReachesOurStreams) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int plain = cmd_run("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
  std::string out, err;
  const int kept = cmd_run("/bin/sh", {"-c", "echo out; echo err >&2"}, &out, 4096, &err);
  const int missing = cmd_run("/no/such/tool", {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(plain, 3);
  EXPECT_EQ(kept, 0);
  EXPECT_EQ(out, "out\n");
  EXPECT_EQ(err, "err\n");
  EXPECT_EQ(missing, 127);
}

// A step logs one line of ours, with the tool's first message line, only when it fails.
TEST(CmdStep, LogsOneLineWithTheToolsMessageOnlyOnFailure) {
  const struct {
    const char* script;
    int rc;
    const char* log;
  } cases[] = {
      {"echo 'Error: ipv4: FIB table does not exist.' >&2; echo 'Flush terminated'; exit 0", 0, ""},
      {"echo noise; echo; echo 'Error: Nexthop has invalid gateway.' >&2; echo more >&2; exit 2", 2,
       "RTU: Step failed (2): sh -c S: Error: Nexthop has invalid gateway.\r\n"},
      {"echo 'only on standard output'; exit 1", 1, "RTU: Step failed (1): sh -c S: only on standard output\r\n"},
      {"printf 'tab\\there\\033[2J' >&2; exit 4", 4, "RTU: Step failed (4): sh -c S: tab?here?[2J\r\n"},
      {"exit 5", 5, "RTU: Step failed (5): sh -c S\r\n"},
  };
  openlog("RTU", LOG_PERROR, 0);
  for (const auto& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The script reaches the shell as the argument after "-c"; "S" stands for it in the log.
    const int rc = cmd_step("Step", "/bin/sh", {"-c", c.script});
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.script;
    EXPECT_EQ(rc, c.rc) << c.script;
    const std::size_t at = log.find(c.script);
    if (at != std::string::npos) log.replace(at, std::strlen(c.script), "S");
    EXPECT_EQ(log, c.log) << c.script;
  }
  testing::internal::CaptureStderr();
  EXPECT_EQ(cmd_step("Tool", "/no/such/tool", {"x"}), 127);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "RTU: Tool failed (127): tool x: cannot be executed\r\n");
  closelog();
}

}  // namespace
