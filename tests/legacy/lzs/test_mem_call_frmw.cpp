// The earlier kernel's direct firmware call: it runs the numbered function through the dispatcher
// and answers as the dispatcher does.
#include "legacy/lzs/ip/lzs_mem_call_frmw.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_inf.h"
#include "tests/lzs/test_fb_kit.h"

namespace {

using namespace fbt;

TEST(LegacyMemCallFrmwMod, CallsTheNumberedFunctionThroughTheDispatcher) {
  Frame fr;
  fr.Fill();
  LeSet16(fr.Data() + 16, 1200);
  LeSet16(fr.Data() + 18, 34);
  Error_g = 0;
  LzsMemSetInstSeg(5);
  EXPECT_EQ(LzsMemCallFrmwMod(0x4003), 255);  // ADD_INT: the sum at 12
  EXPECT_EQ(LeGet16(fr.Data() + 12), 1234);
  EXPECT_EQ(Error_g, 0);

  // Table 0 entry 26 does not exist in this kernel.
  EXPECT_EQ(LzsMemCallFrmwMod(0x001A), 0);
  EXPECT_EQ(Error_g, kIpFirmwareExecError);
  EXPECT_EQ(LzsExecGetIecErrCode(), 254);
  EXPECT_STREQ(LzsGetFBErrorString(254), "FIRMWARE : called FB not available. Group:0,ID:26     ");
}

}  // namespace
