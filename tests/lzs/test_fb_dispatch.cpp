// Firmware dispatch at kernel start: the four tables and their counts, the frame check that keeps
// a table-0 or table-1 entry inside the called instance's data segment, and the debug text ring.
#include <string>

#include "lzs/ip/lzs_dbglog.h"
#include "oem/generation.h"
#include "lzs/online/lzs_inf.h"
#include "tests/lzs/test_fb_kit.h"

namespace {

using namespace fbt;

// Table 0 has 27 entries, table 1 304, table 2 67 (the device blocks, some of them answering 254),
// table 3 one empty entry. The earlier generation's tables 0 and 1 end one entry sooner: 26 and
// 303 entries, without SET_PFLOW and the MOVE of BYTE; its table 2 has 55 entries, 7 of them empty.
TEST(FbDispatch, TablesRegisteredAtKernelStart) {
  struct Case {
    u16 number;
    bool exists;
    const char* text;  // the firmware error text of a refused number
  } cases[] = {
      {0x0005, true, nullptr},  // CTU
      {0x0001, true, nullptr},  // SR
      {0x001A, !kLegacyGeneration, kLegacyGeneration ? "FIRMWARE : called FB not available. Group:0,ID:26     " : nullptr},
      {0x0000, false, "FIRMWARE : called FB not available. Group:0,ID:0      "},
      {0x000B, false, "FIRMWARE : called FB not available. Group:0,ID:11     "},
      {0x001B, false, "FIRMWARE : called FB not available. Group:0,ID:27     "},
      {0x4001, true, nullptr},
      {0x412E, true, nullptr},
      {0x412F, !kLegacyGeneration, kLegacyGeneration ? "FIRMWARE : called FB not available. Group:1,ID:303    " : nullptr},
      {0x4000, false, "FIRMWARE : called FB not available. Group:1,ID:0      "},
      {0x4130, false, "FIRMWARE : called FB not available. Group:1,ID:304    "},
      {0x8017, true, nullptr},  // reg_r_uint_fb
      {0x8003, kLegacyGeneration, kLegacyGeneration ? nullptr : "FIRMWARE : called FB not available. Group:2,ID:3      "},
      {0x8007, !kLegacyGeneration, kLegacyGeneration ? "FIRMWARE : called FB not available. Group:2,ID:7      " : nullptr},
      {0x8042, false, "FIRMWARE : called FB not available. Group:2,ID:66     "},
      {0x8043, false, "FIRMWARE : called FB not available. Group:2,ID:67     "},
      {0xC000, false, "FIRMWARE : called FB not available. Group:3,ID:0      "},
  };
  Frame fr;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "number 0x" << std::hex << c.number);
    fr.Fill();
    u8 r = fr.Call(c.number);
    if (c.exists) {
      EXPECT_EQ(r, 255);
      EXPECT_EQ(Error_g, 0);
      EXPECT_EQ(LzsExecGetIecErrCode(), 0);
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(Error_g, kIpFirmwareExecError);
      EXPECT_EQ(LzsExecGetIecErrCode(), 254);
      EXPECT_STREQ(LzsGetFBErrorString(254), c.text);
    }
  }
}

// An entry whose frame does not fit the called instance's data segment is not called: the task
// stops with 250 as for any data-segment violation, and no byte of the segment changes. A frame
// that just fits runs.
TEST(FbDispatch, FrameMustFitTheInstanceSegment) {
  struct Case {
    u16 number;
    u16 frameEnd;  // first byte behind the entry's frame
  } cases[] = {
      {0x4003, 20},   // ADD_INT: two INT inputs at 16 and 18
      {0x4075, 119},  // CONCAT: STRINGs at 48 and 84
      {0x4067, 155},  // LIMIT_STRING: STRINGs at 48, 84 and 120
      {0x410A, 52},   // REAL_TO_STRING: REAL at 48
      {0x4076, 87},   // FIND: STRINGs at 16 and 52
      {0x0009, 36},   // TON: start tick at 32
      {0x0010, 43},   // String2Int: STRING at 8
      {0x0011, kLegacyGeneration ? 32 : 36},   // GetVarData: path offset at 34 (earlier kernel: 30)
  };
  for (const Case& c : cases) {
    for (u16 size : {u16(c.frameEnd - 1), c.frameEnd}) {
      SCOPED_TRACE(testing::Message() << "number 0x" << std::hex << c.number << std::dec << " segment " << size);
      Fixture fx;
      fx.Code(1, "RET");
      fx.Instance(5, 1, size);
      LzsExecInitFrmwBlcks();
      std::memset(fx.Data(5) + 8, 0x31, size - 8u);  // '1' throughout: texts without a NUL
      Error_g = 0;
      LzsMemSetInstSeg(5);
      u8 r = LzsExecFrmwFnct(c.number);
      if (size < c.frameEnd) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(Error_g, kIpArryIndexInvalid);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(fx.Data(5) + 8), size - 8u), std::string(size - 8u, '1'));
      } else {
        EXPECT_EQ(r, 255);
        EXPECT_EQ(Error_g, 0);
      }
    }
  }
}

// Through the interpreter: a CAL of a table-1 function on an instance too small for its frame, or
// on a handle without a segment, stops the run with 250.
TEST(FbDispatch, CallOnASmallInstanceStopsTheTask) {
  for (u16 child : {u16(5), u16(9)}) {
    Fixture fx;
    fx.Code(1, "CAL 0x20\nRET");
    fx.Instance(4, 1);
    fx.Instance(5, 1, 40);  // CONCAT needs 119 bytes
    fx.TaskStacks({});
    fx.Init();
    LzsExecInitFrmwBlcks();
    LeSet16(fx.Data(4) + 0x20, child);
    LeSet16(fx.Data(4) + 0x22, 0x4075);
    EXPECT_EQ(fx.Run(), kIpArryIndexInvalid) << child;
  }
}

std::string Ring(u16 from, u16 n) {
  std::string s;
  for (u16 i = 0; i < n; ++i) s += char(DbgLogBuffer_g[(from + i) % kDbgLogSize]);
  return s;
}

const std::string kMarker = "############################END_OF_OUTPUT";

TEST(FbDispatch, DebugRing) {
  std::memset(DbgLogBuffer_g, 0, sizeof DbgLogBuffer_g);
  Bufferidx = 0;
  DbgLogEnable(255);
  DbgLogString("ab");
  EXPECT_EQ(Bufferidx, 2);
  EXPECT_EQ(Ring(0, 2 + u16(kMarker.size())), "ab" + kMarker);
  DbgLogHexByte(0x0F);
  DbgLogHexWord(0xBEEF);
  DbgLogHexDword(0x0012ABCD);
  DbgLogHexPointer("p=", 0xFFFFFFFF);
  EXPECT_EQ(Ring(0, Bufferidx), "ab<0F><BEEF><0012ABCD>p=<FFFFFFFF>");
  u16 at = Bufferidx;
  const u8 dump[] = {0x41, 0x0A, 0x7E, 0x7F};
  DbgLogHexDump("D", dump, 4);
  EXPECT_EQ(Ring(at, u16(Bufferidx - at) + u16(kMarker.size())), "D[41A 0A. 7E~ 7F. ]" + kMarker);

  // Inactive: characters are dropped, the marker is still written at the index.
  DbgLogEnable(0);
  at = Bufferidx;
  DbgLogString("zz");
  EXPECT_EQ(Bufferidx, at);
  EXPECT_EQ(Ring(at, u16(kMarker.size())), kMarker);

  // The index wraps from the last byte to the first; the marker wraps with it.
  DbgLogEnable(255);
  Bufferidx = kDbgLogSize - 2;
  DbgLogString("xyz");
  EXPECT_EQ(Bufferidx, 1);
  EXPECT_EQ(Ring(kDbgLogSize - 2, 3 + u16(kMarker.size())), "xyz" + kMarker);
}

TEST(FbDispatch, DebugHexDumpToMemory) {
  struct Case {
    const char* title;
    std::vector<u8> data;
    u32 size;
    std::vector<u8> expect;  // the bytes written; the rest of the buffer keeps 0xEE
  } cases[] = {
      // the second group does not fit, the closing bracket does
      {"AB", {0x41, 0x0A}, 10, {'A', 'B', '[', '4', '1', 'A', ' ', ']', 0}},
      {"AB", {0x41, 0x0A}, 13, {'A', 'B', '[', '4', '1', 'A', ' ', '0', 'A', '.', ' ', ']', 0}},
      {"TITLE", {0x41}, 4, {'T', 'I', 'T', 0}},  // the title is cut, nothing else fits
      {"", {0x41}, 1, {0}},
      {"X", {0x41}, 0, {}},  // a size of 0 writes nothing
  };
  for (const Case& c : cases) {
    char buf[32];
    std::memset(buf, 0xEE, sizeof buf);
    DbgLogHexDumpToMem(c.title, c.data.data(), u32(c.data.size()), buf, c.size);
    std::vector<u8> got(buf, buf + c.expect.size());
    EXPECT_EQ(got, c.expect) << c.title << " " << c.size;
    EXPECT_EQ(u8(buf[c.expect.size()]), 0xEE) << c.title << " " << c.size;
  }
}

}  // namespace
