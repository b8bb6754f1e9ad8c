// Controller status flags.
#include <gtest/gtest.h>

#include <utility>

#include "lzs/sched/lzs_sys.h"

namespace {

// The steps share one global flag word, so each expected value builds on the calls before it and
// their order matters.
TEST(SysStatus, SetWithOneClearsWithAnythingElseAndTestsAnyBit) {
  wLzsSysFlags_g = 0;
  LzsSysSetStatus(kLzsSysTdt | kLzsSysSegTabs, 1);
  EXPECT_EQ(wLzsSysFlags_g, 0x0018);
  LzsSysSetStatus(kLzsSysError, 1);
  EXPECT_EQ(wLzsSysFlags_g, 0x8018);
  LzsSysSetStatus(kLzsSysTdt, 2);  // not 1: clears
  EXPECT_EQ(wLzsSysFlags_g, 0x8010);
  // Clearing a flag that is not set must leave it clear: 0x8010 loses 0x8000, while 0x0020 was
  // never set, giving 0x0010.
  LzsSysSetStatus(kLzsSysError | kLzsSysValidResource, 0);
  EXPECT_EQ(wLzsSysFlags_g, 0x0010);

  EXPECT_EQ(LzsSysGetStatus(kLzsSysSegTabs), 255);
  // One set flag is enough: the mask 0x2010 meets the word 0x0010 in one bit, and the result is
  // 255, not the matching bits.
  EXPECT_EQ(LzsSysGetStatus(kLzsSysSegTabs | kLzsSysRun), 255);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysRun), 0);
  EXPECT_EQ(LzsSysGetStatus(0), 0);
}

// Pins each flag to its own single bit; the literal sums in the test above, such as 0x0018 for
// 0x0008 plus 0x0010, rely on these values.
TEST(SysStatus, FlagValues) {
  const std::pair<u16, u16> flags[] = {
      {kLzsSysInitialized, 0x0001}, {kLzsSysLoggedIn, 0x0002}, {kLzsSysDownload, 0x0004},
      {kLzsSysTdt, 0x0008},         {kLzsSysSegTabs, 0x0010},  {kLzsSysValidResource, 0x0020},
      {kLzsSysCmdExecuted, 0x0040}, {kLzsSysHwStop, 0x0080},   {kLzsSysPreset, 0x0100},
      {kLzsSysRestoring, 0x0200},   {kLzsSysEventTask, 0x1000}, {kLzsSysRun, 0x2000},
      {kLzsSysComError, 0x4000},    {kLzsSysError, 0x8000},
  };
  for (auto [flag, value] : flags) EXPECT_EQ(flag, value);
}

}  // namespace
