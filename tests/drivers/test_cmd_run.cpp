// The command runner: absolute path, argument vector, no shell, exit status back.
#include <gtest/gtest.h>
#include <signal.h>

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

}  // namespace
