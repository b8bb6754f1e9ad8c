// Error registration, the error tables, the firmware error texts and the version records.
#include <cstring>
#include <string>
#include <span>
#include <vector>

#include "oem/generation.h"
#include "lzs/ip/lzs_exec.h"
#include "lzs/online/lzs_inf.h"
#include "tests/lzs/test_sched_kit.h"
#include "tests/lzs/test_services_kit.h"

namespace {

using kit::Cat;
using kit::TextZ;

// Checks the online error path from registration through table lookup to the receipt, then the
// version and capability records. Tests act partly through command calls and partly on the kernel
// functions and globals behind them, so one pending error, one command buffer and one firmware
// table are shared state that a test has to set up or put back.
struct Inf : kit::Online {};

TEST_F(Inf, FirstErrorStaysUntilFetchedExceptANetworkError) {
  struct Case {
    const char* what;
    bool valid;
    // Codes are registered in this order, and results holds the return value for each: 255 when
    // the code was taken, 0 when it was turned away.
    std::vector<u8> codes;
    std::vector<u8> results;
    u8 registered;
  };
  const Case cases[] = {
      {"the first error stays", true, {232, 233}, {255, 0}, 232},
      {"251 gives way", true, {251, 238}, {255, 255}, 238},
      {"244 gives way", true, {244, 250}, {255, 255}, 250},
      {"238 needs a valid resource", false, {238, 232}, {0, 255}, 232},
      {"0 is no error", true, {0, 253}, {0, 255}, 253},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs an empty error slot. Without the reset, the 232 left by the first case would
    // turn away the 251 that opens the second.
    ResKernelReset();
    // With the status left unset, 238 returns 0 and does not occupy the slot, so the 232 after it
    // is still accepted.
    if (c.valid) LzsSysSetStatus(kLzsSysValidResource, 1);
    for (size_t i = 0; i < c.codes.size(); ++i) EXPECT_EQ(LzsInfRegisterError(0, c.codes[i]), c.results[i]);
    EXPECT_EQ(bLastPlcErr_l, c.registered);
  }
}

TEST_F(Inf, EveryReceiptCarriesTheErrorRecordUntilCommandFourteenFetchesIt) {
  Call(kLzsCmdLogin, {0, 8});
  LzsSysSetStatus(kLzsSysError, 1);
  ASSERT_EQ(LzsInfRegisterError(0, kLzsConfigError), 255);
  EXPECT_TRUE(Call(kLzsCmdGetPlcVer).Find(kLzsError));
  // The second identical call shows that carrying the error record in a receipt does not use it
  // up.
  EXPECT_TRUE(Call(kLzsCmdGetPlcVer).Find(kLzsError));
  // The slot is still occupied, so this later error is dropped; the fetch below returns the
  // configuration error.
  EXPECT_EQ(LzsInfRegisterError(0, kLzsDwnldError), 0);
  PgReceipt r = Call(kLzsCmdGetErrorInf);
  EXPECT_EQ(r.result, 0);
  // The record is its id, the number as four bytes with the lowest first, then the text with its
  // closing zero. 0xEE 0x03 reads as 0x03EE, which is 1006.
  EXPECT_EQ(r.Find(kLzsErrInf), Cat({0x09, 0xEE, 0x03, 0x00, 0x00}, TextZ("Configuration error/wrong program")));
  EXPECT_EQ(LzsSysGetStatus(kLzsSysError), 0);
  EXPECT_FALSE(Call(kLzsCmdGetPlcVer).Find(kLzsError));
  // The fetch emptied the slot, so the code refused above is now taken.
  EXPECT_EQ(LzsInfRegisterError(0, kLzsDwnldError), 255);
}

TEST_F(Inf, AnErrorRecordThatDoesNotFitIsKeptUntilItCanBeDelivered) {
  Call(kLzsCmdLogin, {0, 8});
  LzsSysSetStatus(kLzsSysError, 1);
  LzsInfRegisterError(0, kLzsNetErrorLastSession);
  tLzsCmdBuffer& b = pCmdBuffers_g[0];
  b.wMaxRecSize = 3 + 5 + 56;  // one byte short of number and text
  EXPECT_EQ(LzsInfGetError(0), kLzsNetRecSizeError);
  // The refused record leaves nothing behind: the fill level is still the 3 header bytes, and both
  // the error and its status bit stay for another attempt.
  EXPECT_EQ(b.wUsedRecSize, 3);
  EXPECT_EQ(bLastPlcErr_l, kLzsNetErrorLastSession);
  EXPECT_EQ(LzsSysGetStatus(kLzsSysError), 255);
  // 65 bytes fit exactly: 3 of header, 5 for the id and the four-byte number, and 57 for the 56
  // characters of the text plus its closing zero.
  b.wMaxRecSize = 3 + 5 + 57;
  EXPECT_EQ(LzsInfGetError(0), 0);
  EXPECT_EQ(b.wUsedRecSize, 3 + 5 + 57);
  EXPECT_EQ(bLastPlcErr_l, 0);
  // The buffer is global, so the fill level and the limit go back to their normal values.
  b.wUsedRecSize = 3;
  b.wMaxRecSize = kLzsRecBuffSize;
}

u8 Fw253() { return 253; }
u8 Fw127() { return 127; }
// The index is the ID part of a firmware number. Registered as group 1, 0x4000 reaches Fw253 and
// 0x4001 reaches Fw127, while 0x4005 lies behind the two entries and counts as not available.
const tLzsIecFB kFw[] = {Fw253, Fw127};

TEST_F(Inf, ErrorNumbersAndTextsByCode) {
  LzsIecSetFBTable(1, kFw, 2);
  struct Case {
    u8 code;
    // Goes into bLzsIpErr_g before the lookup. An execution error code gets its number from this
    // value: division by zero gives 2001, and 0 gives the unspecified error 2.
    u8 ipErr;
    u16 fw;  // firmware number of a failed call before the lookup, 0 none
    u32 number;
    const char* text;
  };
  const Case cases[] = {
      {kLzsSuccess, 0, 0, 0, kLegacyGeneration ? "Controler working normal" : "PLC is working normal"},
      {kLzsNoMem, 0, 0, 1002, "Out of program memory\r\nProgram execution not possible"},
      {kLzsNetErrorLastSession, 0, 0, 1103, "The previous Online Session was interrupted unexpectedly"},
      {216, 0, 0, 2, "UNSPECIFIED ERROR!"},
      {127, 0, 0, 2, "UNSPECIFIED ERROR!"},
      {kLzsIpExecError, kIpDivisionByZero, 0, 2001, "RUN TIME ERROR: division by zero"},
      {kLzsNcExecError, kIpArryIndexInvalid, 0, 2002, "RUN TIME ERROR: invalid array index"},
      {kLzsIpExecError, kLzsIStackError, 0, 1630, "Instance stack overflow"},
      {kLzsIpExecError, kLzsIStackError2, 0, 1631, "Instance stack underflow"},
      {kLzsIpExecError, kLzsCycleLengthExceeded, 0, 1101, "RUN TIME ERROR: cycle length exceeded"},
      {kLzsIpExecError, 0, 0, 2, "UNSPECIFIED ERROR!"},
      {kLzsIpExecError, kIpFirmwareExecError, 0x4000, 3003,
       "FIRMWARE : error accessing the hardware. Group:1,ID:0      "},
      {kLzsIpExecError, kIpFirmwareExecError, 0x4005, 3002, "FIRMWARE : called FB not available. Group:1,ID:5      "},
      {kLzsIpExecError, kIpFirmwareExecError, 0x4001, 2, "UNSPECIFIED ERROR!"},  // device-specific code
  };
  // The earlier kernel's table has no 159, 225 and 187.
  const Case current[] = {
      {kLzsPersSaveError, 0, 0, 1634, "Saving persistence failed!"},
      {kLzsMaintenanceModeErr, 0, 0, 1635, "No maintenance mode !"},
      {187, 0, 0, 1636, "Process image size changed"},
      {160, 0, 0, 1633, "Version mismatch between target system and persistence"},
  };
  const Case earlier[] = {
      {kLzsPersSaveError, 0, 0, 2, "UNSPECIFIED ERROR!"},
      {kLzsMaintenanceModeErr, 0, 0, 2, "UNSPECIFIED ERROR!"},
      {187, 0, 0, 2, "UNSPECIFIED ERROR!"},
      {160, 0, 0, 1633, "Version mismatch between target system and persistence"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Both arrays list the same codes with different expectations, so only the one for the
  // generation being built may be added.
  for (const Case& c : kLegacyGeneration ? std::span<const Case>(earlier) : std::span<const Case>(current)) all.push_back(c);
  for (const Case& c : all) {
    // The lookup for a firmware error depends on the most recent failed call, so that call is made
    // first. It returns 0 because it fails.
    if (c.fw) {
      EXPECT_EQ(LzsExecFrmwFnct(c.fw), 0);
    }
    // The failed call leaves its error in Error_g, which is cleared before the lookup.
    Error_g = 0;
    bLzsIpErr_g = c.ipErr;
    const tLzsErrTabEntry* e = LzsInfGetErrorEntry(c.code);
    EXPECT_EQ(e->m_dErrNum, c.number) << int(c.code) << "/" << int(c.ipErr);
    EXPECT_STREQ(e->m_pErrStr, c.text) << int(c.code) << "/" << int(c.ipErr);
  }
}

TEST_F(Inf, FirmwareTextsShowTheLatestCallWithoutDigitsOfAnEarlierOne) {
  LzsIecSetFBTable(1, kFw, 2);
  struct Case {
    u16 number;
    u8 code;
    const char* text;
  };
  // The top two bits of a number are the group and the lower 14 the ID: 0x7FFF gives group 1, ID
  // 16383. The order matters, because 0xC000 follows with ID 0 and its text must have blanks where
  // the longer ID had digits.
  const Case cases[] = {
      {0x4011, 254, "FIRMWARE : called FB not available. Group:1,ID:17     "},
      // not on this controller (the earlier board's entry 3 exists, its entry 7 is empty)
      kLegacyGeneration ? Case{0x8007, 254, "FIRMWARE : called FB not available. Group:2,ID:7      "}
                        : Case{0x8003, 254, "FIRMWARE : called FB not available. Group:2,ID:3      "},
      {0x7FFF, 254, "FIRMWARE : called FB not available. Group:1,ID:16383  "},
      {0xC000, 254, "FIRMWARE : called FB not available. Group:3,ID:0      "},
      {0x4000, 253, "FIRMWARE : error accessing the hardware. Group:1,ID:0      "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LzsExecFrmwFnct(c.number), 0);
    EXPECT_EQ(Error_g, kIpFirmwareExecError);
    Error_g = 0;
    // The code of the call is kept apart from Error_g and can still be read after that was
    // cleared.
    EXPECT_EQ(LzsExecGetIecErrCode(), c.code);
    EXPECT_STREQ(LzsGetFBErrorString(c.code), c.text);
  }
  // None of the calls above returned 255, so this text still has blanks for group and ID.
  EXPECT_STREQ(LzsGetFBErrorString(255), "FIRMWARE : general error. Group: ,ID:       ");
  EXPECT_EQ(LzsGetFBErrorString(127), nullptr);
  EXPECT_EQ(LzsExecFrmwFnct(0x4001), 0);  // a code without text leaves the texts alone
  Error_g = 0;
  EXPECT_STREQ(LzsGetFBErrorString(253), "FIRMWARE : error accessing the hardware. Group:1,ID:0      ");
  // The registration is global and would otherwise outlast this test.
  LzsIecSetFBTable(1, nullptr, 0);
}

TEST_F(Inf, VersionAndCapabilityRecords) {
  for (u8 code : {kLzsCmdGetResVer, kLzsCmdGetPlcVer, kLzsCmdGetPlcCapabilities}) {
    EXPECT_EQ(Raw(Call(code)), (Bytes{0xFA, 0x00, 0x00}));  // before login
  }
  // Called directly, the functions make the login check themselves and do not rely on the command
  // server for it.
  EXPECT_EQ(LzsInfGetPlcVersion(0), kLzsModeErr);
  EXPECT_EQ(LzsInfGetResVersion(0), kLzsModeErr);
  EXPECT_EQ(LzsInfGetPlcCapabilities(0), kLzsModeErr);
  Call(kLzsCmdLogin, {0, 8});
  // Fetches any pending error first. Its record would be added to the receipts, and the comparison
  // of the whole record area below would fail.
  Call(kLzsCmdGetErrorInf);

  Bytes plc = {0x08, 0x00, 0x02, 0x00, 0x03, 0x07, 0x2A, 0x02, 0x03};
  if constexpr (kLegacyGeneration) plc = Cat(plc, Bytes{'B', 'r', 'i', 'd', ' ', 'T', '5', '2'});
  else plc = Cat(plc, Bytes{'K', 'o', 'r', 'v', 'a', 'n', 'e', '_', 'R', 'T', 'U', '/', 'P', 'L', 'C'});
  // Nine bytes stand before the name, so filling up to 71 makes a zero-padded name field of 62
  // bytes whatever the length of the name. With the last two bytes the record has 73.
  plc.resize(71, 0);
  plc = Cat(plc, {0x73, 0x02});
  EXPECT_EQ(Call(kLzsCmdGetPlcVer).records, plc);

  // No resource exists yet; the one built next makes the same command succeed.
  EXPECT_EQ(Call(kLzsCmdGetResVer).result, kLzsInvalidPgm);
  Resource res({{"C", 1, kTaskCyclic, 0, 0, "RET"}});
  tPlcTaskDefTable* t = LzsTdtTable();
  std::memcpy(t->m_szPrjName, "Plant", 5);
  std::memcpy(t->m_szResName, "Res", 3);
  // Twelve different bytes, so that swapped or shifted fields show up in the comparison.
  const u8 stamp[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::memcpy(t->m_PlcVer, stamp, 4);
  std::memcpy(t->m_dwBuildDate, stamp + 4, 4);
  std::memcpy(t->m_dwLoadDate, stamp + 8, 4);
  // Expected layout: project name at 0, resource name at 32, and from 64 the version, build date
  // and load date with four bytes each, 76 in all. The zeros also require the rest of both name
  // fields to be empty.
  Bytes ver(76, 0);
  std::memcpy(ver.data(), "Plant", 5);
  std::memcpy(ver.data() + 32, "Res", 3);
  std::memcpy(ver.data() + 64, stamp, 12);
  PgReceipt r = Call(kLzsCmdGetResVer);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.records, Cat({0x07}, ver));
  // The capability record as the login receipt carries it: word 1 is 16#8201, with the earlier
  // kernel 16#0009.
  LzsInfoEvalCapabilities();
  u8 cap[kLzsExtCapRecLen];
  ASSERT_EQ(LzsInfExtCapCallback(0, cap, sizeof cap, 0), kLzsExtCapRecLen);
  const Bytes word1 = kLegacyGeneration ? Bytes{0x09, 0x00, 0x00, 0x00} : Bytes{0x01, 0x82, 0x00, 0x00};
  EXPECT_EQ(Bytes(cap, cap + 13), Cat(Cat({0x11, 0xFF, 0x01, 0x15, 0xC4}, word1), {0x40, 0x00, 0x00, 0x00}));

  if constexpr (kLegacyGeneration) {  // no resource-version check and no capability command
    EXPECT_EQ(Call(kLzsCmdCheckResVer, ver).result, kLzsUnknownCmd);
    EXPECT_EQ(Call(kLzsCmdGetPlcCapabilities).result, kLzsUnknownCmd);
    for (u8 code : {179, 180, 182, 183, 44}) EXPECT_EQ(Call(code).result, kLzsUnknownCmd) << int(code);
    return;
  }
  EXPECT_EQ(Call(kLzsCmdCheckResVer, ver).result, 0);
  // Changes only the first version byte from 1 to 9; the names still match, yet the check must
  // fail.
  ver[64] = 9;
  EXPECT_EQ(Call(kLzsCmdCheckResVer, ver).result, kLzsConfigError);
  EXPECT_EQ(Call(kLzsCmdCheckResVer, Bytes(ver.begin(), ver.begin() + 70)).result, kLzsConfigError);

  PgReceipt caps = Call(kLzsCmdGetPlcCapabilities);
  ASSERT_GE(caps.records.size(), 41u);
  EXPECT_EQ(Bytes(caps.records.begin(), caps.records.begin() + 13),
            (Bytes{0x11, 0xFF, 0x01, 0x15, 0xC4, 0x01, 0x82, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00}));

  // A record that does not fit turns the answer into 250.
  pCmdBuffers_g[0].wUsedRecSize = kLzsRecBuffSize - 40;
  // 40 bytes are left, too few for each record: the controller version takes 73, the resource
  // version 77 with its id, and the capabilities at least 41.
  EXPECT_EQ(LzsInfGetPlcVersion(0), kLzsNetRecSizeError);
  EXPECT_EQ(LzsInfGetResVersion(0), kLzsNetRecSizeError);
  EXPECT_EQ(LzsInfGetPlcCapabilities(0), kLzsNetRecSizeError);
  // Back to just the header, since the buffer is global.
  pCmdBuffers_g[0].wUsedRecSize = 3;
}

}  // namespace
