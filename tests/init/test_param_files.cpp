// Start-up of the persistent state: the non-volatile memory, the shared parameter map and every
// configuration file, with the start-up codes.
#include <syslog.h>
#include <unistd.h>

#include "common/regspace.h"
#include "drivers/ai_para.h"
#include "drivers/board_paths.h"
#include "init/param_map.h"
#include "init_test_util.h"

namespace {

// Puts configuration files into a scratch directory, runs init_mem_steps and compares bytes in the
// files, the parameter map and the non-volatile memory with hand-written images or patterns. Start
// keeps the syslog text of its last run, so messages can be checked too. Init_State must be set
// before Start, because its bits choose what is reset to defaults. A test that starts again after
// a success calls release_mem in between; a failed start has already removed its map.
const std::string kSys = "data_flash/.sys_para.cfg";
const std::string kIom = "data_flash/.iom_para.cfg";
const std::string kIomExtra = "data_flash/.iom_extra_para.cfg";
const std::string kPid = "data_flash/.pid_para.cfg";
const std::string kPidValue = "data_flash/.pid_value.cfg";
const std::string kDb = "data_flash/.sdnp_db_para.cfg";
const std::string kChnl = "data_flash/.sdnp_chnl0_para.cfg";
const std::string kAd = "data_flash/.ad_para.cfg";
const std::string kImage = "data_flash/.vexa_program.img";
const std::string kMap = kParaMapPath;
const std::string kMram = kNvMemPath;

// A recognisable image of `n` bytes.
Bytes Pattern(std::size_t n, u8 seed) {
  Bytes b(n);
  // Byte 0 is the seed and each step adds 7 modulo 256, so Pattern(2064, 8) holds 57 at index 7
  // and 64 at index 8. Different seeds keep one file's block from matching another's.
  for (std::size_t i = 0; i < n; ++i) b[i] = u8(seed + i * 7);
  return b;
}

// `at` counts from the start of the map, 16 bytes before the system block. SYS_PARA_ADDR is null
// after release_mem, so this needs a live map; the returned copy outlives it.
Bytes MapBytes(std::size_t at, std::size_t n) { return Slice(reinterpret_cast<const u8*>(SYS_PARA_ADDR) - 16 + at, n); }

struct ParamFiles : InBoardDir {
  // Runs the start-up of the persistent state with its messages copied to `log`.
  bool Start() {
    // LOG_PERROR makes syslog write to standard error as well, where the capture below picks it
    // up.
    openlog("RTU", LOG_PERROR, 0);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    bool ok = init_mem_steps();
    log = testing::internal::GetCapturedStderr();
    // The text is thrown away, but the capture has to be closed: GoogleTest allows one per stream,
    // and the next Start would abort.
    testing::internal::GetCapturedStdout();
    closelog();
    return ok;
  }
  bool Logged(const std::string& text) const { return log.find(text) != std::string::npos; }
  std::string log;
};

TEST_F(ParamFiles, FreshStartCreatesEveryFileWithItsDefaults) {
  ASSERT_TRUE(Start()) << log;
  EXPECT_TRUE(Logged("System init succeed.")) << log;
  const std::pair<std::string, std::size_t> sizes[] = {{kSys, 256}, {kIom, 2048}, {kIomExtra, 2064},
                                                      {kPid, 512},  {kPidValue, 1024}, {kDb, 6400},
                                                      {kChnl, 5252}, {kAd, 256}};
  for (const auto& [file, size] : sizes) {
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    EXPECT_EQ(std::filesystem::file_size(file), size) << file;
    EXPECT_EQ(ModeOf(file), 0600u) << file;
  }
  EXPECT_FALSE(std::filesystem::exists("data_flash/.ntp_para.cfg"));
  EXPECT_EQ(std::filesystem::file_size(kMram), 0x20000u);
  EXPECT_EQ(std::filesystem::file_size(kMap), 24576u);
  EXPECT_EQ(ModeOf(kMap), 0600u);

  EXPECT_EQ(ReadFile(kSys), DefaultSysPara(kBuiltinMac0, kBuiltinMac1));
  EXPECT_EQ(ReadFile(kIom), DefaultIomTable());
  // The extension file is a 16-byte header and 128 jobs of 16 bytes, 2064 in total. The map
  // comparison below skips the header.
  Bytes extra(16, 0);
  Bytes table = DefaultIomTable();
  extra.insert(extra.end(), table.begin(), table.end());
  EXPECT_EQ(ReadFile(kIomExtra), extra);
  EXPECT_EQ(ReadFile(kPid), Bytes(512, 0));
  EXPECT_EQ(ReadFile(kPidValue), Bytes(1024, 0));
  EXPECT_EQ(ReadFile(kDb), Bytes(6400, 0));
  EXPECT_EQ(ReadFile(kChnl), DefaultChannel());
  EXPECT_EQ(ReadFile(kAd), DefaultAdPara());

  // The map holds what the files hold, at its fixed offsets.
  EXPECT_EQ(MapBytes(16, 256), ReadFile(kSys));
  EXPECT_EQ(MapBytes(272, 2048), ReadFile(kIom));
  EXPECT_EQ(MapBytes(2336, 2048), Slice(ReadFile(kIomExtra), 16, 2048));
  EXPECT_EQ(MapBytes(4400, 512), ReadFile(kPid));
  EXPECT_EQ(MapBytes(5424, 1024), ReadFile(kPidValue));
  EXPECT_EQ(MapBytes(7472, 6400), ReadFile(kDb));
  EXPECT_EQ(MapBytes(13872, 5252), ReadFile(kChnl));
  EXPECT_EQ(Slice(reinterpret_cast<const u8*>(Ai_Para), 256), ReadFile(kAd));
  // No configuration file fills these three areas, so they show that a new map starts out zeroed.
  EXPECT_EQ(MapBytes(0, 16), Bytes(16, 0));
  EXPECT_EQ(MapBytes(21200, 8), Bytes(8, 0));
  EXPECT_EQ(MapBytes(22528, 128), Bytes(128, 0));
}

TEST_F(ParamFiles, MapPointersAndRegisterSpaceAreWhereOthersLookForThem) {
  ASSERT_TRUE(Start()) << log;
  const u8* map = reinterpret_cast<const u8*>(SYS_PARA_ADDR) - 16;
  EXPECT_EQ(sys_para_us0_lab, map + 0);
  EXPECT_EQ(sys_para_us1_lab, map + 1);
  EXPECT_EQ(sys_para_us2_lab, map + 2);
  EXPECT_EQ(sys_para_net0_lab, map + 3);
  EXPECT_EQ(sys_para_net1_lab, map + 4);
  EXPECT_EQ(sys_para_us3_lab, map + 14);
  // This lies inside the system block, at its byte 192 (208 - 16), so it is loaded with the system
  // file.
  EXPECT_EQ(reinterpret_cast<const u8*>(EVENT_PARA_ADDR), map + 208);
  EXPECT_EQ(reinterpret_cast<const u8*>(IOM_PARA_ADDR), map + 272);
  EXPECT_EQ(reinterpret_cast<const u8*>(IOM_EXTRA_PARA_ADDR), map + 2336);
  EXPECT_EQ(PID_PARA_ADDR, map + 4400);
  EXPECT_EQ(SDNP_DB_ADDR, map + 7472);
  EXPECT_EQ(SDNP_CHNL0_ADDR, map + 13872);
  EXPECT_EQ(HARD_INFO_ADDR, map + 21200);
  EXPECT_EQ(NTP_PARA_ADDR, map + 22528);

  // Holding register 40001 is word 4608 of the register space, which starts at byte 288.
  write_reg_n(40001, 0x1234);
  write_reg_n(1, 1);  // coil 1: bit 0 of word 4352
  Bytes mram = ReadFile(kMram);
  // 40001 lands at byte 288 + 2 * 4608 = 9504, low byte first, and coil 1 at 288 + 2 * 4352 =
  // 8992. The file is read while the memory is still in use, so register writes must show in it
  // without a release.
  EXPECT_EQ(mram[288 + 2 * 4608], 0x34);
  EXPECT_EQ(mram[288 + 2 * 4608 + 1], 0x12);
  EXPECT_EQ(mram[288 + 2 * 4352], 0x01);
}

TEST_F(ParamFiles, ExistingFilesAreLoadedAndIdentityMacsReplaceTheFilesOnes) {
  Bytes sys = Pattern(256, 1), iom = Pattern(2048, 2), pid = Pattern(512, 3), value = Pattern(1024, 4);
  Bytes db = Pattern(6400, 5), chnl = Pattern(5252, 6), ad = Pattern(256, 7), extra = Pattern(2064, 8);
  for (auto& [file, bytes] : {std::pair{kSys, &sys}, {kIom, &iom}, {kPid, &pid}, {kPidValue, &value},
                              {kDb, &db}, {kChnl, &chnl}, {kAd, &ad}, {kIomExtra, &extra}})
    WriteFile(file, *bytes);
  WriteText(kIdentityPath, kIdentity);
  ASSERT_TRUE(Start()) << log;

  Bytes sys_in_map = sys;
  // Apart from the two addresses the block stays as loaded, even the eth0 protocol at 77 (1 + 77 *
  // 7 = 540, stored as 28), because the channel file exists too and nothing has to be brought into
  // line.
  Put(sys_in_map, 64, kMac0);
  Put(sys_in_map, 80, kMac1);
  EXPECT_EQ(MapBytes(16, 256), sys_in_map);
  EXPECT_EQ(ReadFile(kSys), sys);  // loading writes nothing
  EXPECT_EQ(MapBytes(272, 2048), iom);
  EXPECT_EQ(MapBytes(2336, 2048), Slice(extra, 16, 2048));
  EXPECT_EQ(IOM_EXTRA_NUM, extra[7]);
  EXPECT_EQ(IOM_EXTRA_ID, extra[8]);
  EXPECT_EQ(MapBytes(4400, 512), pid);
  EXPECT_EQ(MapBytes(5424, 1024), value);
  EXPECT_EQ(MapBytes(7472, 6400), db);
  EXPECT_EQ(MapBytes(13872, 5252), chnl);
  EXPECT_EQ(Slice(reinterpret_cast<const u8*>(Ai_Para), 256), ad);
  for (const auto& [file, bytes] : {std::pair{kIom, &iom}, {kIomExtra, &extra}, {kChnl, &chnl}})
    EXPECT_EQ(ReadFile(file), *bytes) << file;

  // The settings in force are those of the loaded block (taken before the identity file's
  // addresses, which the supervision never compares).
  EXPECT_EQ(Slice(net0_cfg_old.net_ip, 4), Slice(sys, 70, 4));
  EXPECT_EQ(Slice(net1_cfg_old.net_ip, 4), Slice(sys, 86, 4));
  EXPECT_EQ(Slice(net0_mask_old.net_ip, 4), Slice(sys, 128, 4));
  EXPECT_EQ(Slice(net1_gw_old.net_ip, 4), Slice(sys, 148, 4));
}

TEST_F(ParamFiles, NewSystemBlockTakesTheIdentityMacs) {
  WriteText(kIdentityPath, kIdentity);
  ASSERT_TRUE(Start()) << log;
  EXPECT_EQ(ReadFile(kSys), DefaultSysPara(kMac0, kMac1));
  // With a new block the identity's addresses go in before the settings in force are copied,
  // unlike with a loaded one.
  EXPECT_EQ(Slice(net1_cfg_old.net_id, 6), kMac1);
}

// A file that is longer by whole blocks loads its first block; any other size, an empty file or
// something that is not a regular file stops the start-up, which then removes the map and names
// the file and the reason.
TEST_F(ParamFiles, DamagedFilesStopTheStartUp) {
  struct Case {
    std::string file;
    std::size_t unit;
    std::size_t map_at, file_at;  // where the block lies in the map and in the file
  };
  const Case cases[] = {{kSys, 256, 16, 0},         {kIom, 2048, 272, 0}, {kIomExtra, 2064, 2336, 16},
                        {kPid, 512, 4400, 0},       {kPidValue, 1024, 5424, 0}, {kDb, 6400, 7472, 0},
                        {kChnl, 5252, 13872, 0}};
  for (const Case& c : cases) {
    // For the 256-byte system block these are 512, 300, 0 and 255 bytes, and just the first is
    // accepted. The calibration file is not among the cases because an odd length does not stop
    // its loading.
    for (std::size_t size : {2 * c.unit, c.unit + 44, std::size_t(0), c.unit - 1}) {
      std::filesystem::remove_all("data_flash");
      std::filesystem::create_directory("data_flash");
      // A present system block: a new one would bring the DNP3 port byte of the channel file into line.
      if (c.file != kSys) WriteFile(kSys, DefaultSysPara(kBuiltinMac0, kBuiltinMac1));
      // A present value file: a new one is made after all loops are closed.
      if (c.file == kPid) WriteFile(kPidValue, Bytes(1024, 0));
      Bytes bytes = Pattern(size, 9);
      WriteFile(c.file, bytes);
      const bool ok = Start();
      if (size == 2 * c.unit) {
        EXPECT_TRUE(ok) << c.file << " " << log;
        const std::size_t n = c.unit - c.file_at;
        // The pattern gives the serial ports' protocol bytes 17, 33 and 49 the values 128, 240 and
        // 96. None is 3, the DNP3 value, so the new channel file changes no serial port.
        Bytes want = Slice(bytes, c.file_at, n);
        // The new DNP3 channel file (no DNP3 port) sets both interfaces' protocols to 0.
        if (c.file == kSys) want[64 + 13] = want[80 + 13] = 0;
        EXPECT_EQ(MapBytes(c.map_at, n), want) << c.file;
        // The next pass must begin with nothing mapped; after a failed start the map is gone
        // already.
        release_mem();
        continue;
      }
      EXPECT_FALSE(ok) << c.file << " of " << size;
      EXPECT_TRUE(Logged("System init error.")) << log;
      EXPECT_TRUE(Logged(c.file)) << log;
      EXPECT_FALSE(std::filesystem::exists(kMap)) << c.file;
      EXPECT_EQ(ReadFile(c.file), bytes) << c.file;  // never replaced by defaults
    }
    std::filesystem::remove_all("data_flash");
    std::filesystem::create_directory("data_flash");
    if (c.file != kSys) WriteFile(kSys, DefaultSysPara(kBuiltinMac0, kBuiltinMac1));
    std::filesystem::create_directory(c.file);
    EXPECT_FALSE(Start()) << c.file;
    EXPECT_TRUE(Logged("not a regular file")) << log;
  }
}

TEST_F(ParamFiles, LastExtensionJobLoadsBack) {
  ASSERT_TRUE(Start());
  Bytes extra = ReadFile(kIomExtra);
  Bytes job = {0x90, 0x05, 0x03, 0x41, 0x10, 0x00, 0x20, 0x00, 0x04, 0x00, 0, 0, 0x02, 0x00, 0x01, 0x00};
  // 2048 is the 16 header bytes + 127 * 16: the last job in the file, index 127 in the map.
  Put(extra, 2048, job);
  extra[7] = 0x31;
  extra[8] = 0x07;
  WriteFile(kIomExtra, extra);
  release_mem();
  ASSERT_TRUE(Start()) << log;
  EXPECT_EQ(Slice(reinterpret_cast<const u8*>(&IOM_EXTRA_PARA_ADDR[127]), 16), job);
  EXPECT_EQ(IOM_EXTRA_NUM, 0x31);
  EXPECT_EQ(IOM_EXTRA_ID, 0x07);
}

// Files of every kind with changed contents, an image file and registers that are not zero.
struct StartupCodes : ParamFiles {
  Bytes sys = Pattern(256, 1), iom = Pattern(2048, 2), extra = Pattern(2064, 3), pid = Pattern(512, 4);
  Bytes value = Pattern(1024, 5), db = Pattern(6400, 6), chnl = Pattern(5252, 7), ad = Pattern(256, 8);
  // Starts once to have a register space to write to, releases it, then replaces the files. It
  // leaves nothing mapped and Init_State without a reset code, so a test sets its own code after
  // this call.
  void Prepare() {
    Init_State = 0;
    ASSERT_TRUE(Start());
    // These are the first and last references of four register ranges, so a clear that stops short
    // at either end leaves a 1 behind.
    for (u16 ref : {u16(1), u16(4096), u16(10001), u16(14096), u16(30001), u16(34096), u16(40001), u16(49999)})
      write_reg_n(ref, 1);
    release_mem();
    chnl[0] = 0;  // no DNP3 port: no serial port's protocol of `sys` is 3, so none changes
    for (auto& [file, bytes] : {std::pair{kSys, &sys}, {kIom, &iom}, {kIomExtra, &extra}, {kPid, &pid},
                                {kPidValue, &value}, {kDb, &db}, {kChnl, &chnl}, {kAd, &ad}})
      WriteFile(file, *bytes);
    WriteFile(kImage, Pattern(100, 1));
  }
  bool RegistersClear() {
    Bytes mram = ReadFile(kMram);
    // 14607 words run from the start of the register space through 49999: 40001 is word 4608, so
    // 49999 is word 4608 + 9998 = 14606. The 288 bytes ahead of the register space are not
    // compared.
    return Slice(mram, 288, 2 * 14607) == Bytes(2 * 14607, 0);
  }
};

TEST_F(StartupCodes, ResetAllRecreatesSettingsRemovesImageAndClearsRegisters) {
  Prepare();
  Init_State = 0x100;
  ASSERT_TRUE(Start()) << log;
  // Start-up adds 0x2, 0x4 and 0x8 to a code of 0x100, the single resets that the next test takes
  // one by one.
  EXPECT_EQ(Init_State & 0x10E, 0x10E);
  EXPECT_EQ(ReadFile(kSys), DefaultSysPara(kBuiltinMac0, kBuiltinMac1));
  EXPECT_EQ(ReadFile(kIom), DefaultIomTable());
  EXPECT_EQ(Slice(ReadFile(kIomExtra), 16, 2048), DefaultIomTable());
  EXPECT_EQ(Slice(ReadFile(kIomExtra), 0, 16), Bytes(16, 0));
  EXPECT_EQ(ReadFile(kPid), Bytes(512, 0));
  EXPECT_FALSE(std::filesystem::exists(kImage));
  EXPECT_TRUE(RegistersClear());
  EXPECT_EQ(ReadFile(kPidValue), value);
  EXPECT_EQ(ReadFile(kDb), db);
  // The new system block names no DNP3 port, which calls for port byte 0 in the channel file.
  // Prepare has set that byte to 0 already, so the file compares equal.
  EXPECT_EQ(ReadFile(kChnl), chnl);
  EXPECT_EQ(ReadFile(kAd), ad);
}

TEST_F(StartupCodes, EachBitActsAlone) {
  struct Case {
    int code;
    bool defaults, image_removed, regs_cleared, dnp_defaults;
  };
  const Case cases[] = {
      {0x000, false, false, false, false}, {0x001, false, false, false, false}, {0x002, true, false, false, false},
      {0x004, false, true, false, false},  {0x008, false, false, true, false},  {0x200, false, false, false, true},
  };
  for (const Case& c : cases) {
    Prepare();
    Init_State = c.code;
    ASSERT_TRUE(Start()) << c.code << log;
    // New DNP3 settings (no DNP3 port) set both interfaces' protocols to 0.
    Bytes want = sys;
    if (c.dnp_defaults) want[64 + 13] = want[80 + 13] = 0;
    // In a reset case this asks just that the file differs; the exact defaults are compared in the
    // reset-all test.
    EXPECT_EQ(ReadFile(kSys) == want, !c.defaults) << c.code;
    EXPECT_EQ(ReadFile(kIom) == iom, !c.defaults) << c.code;
    EXPECT_EQ(ReadFile(kIomExtra) == extra, !c.defaults) << c.code;
    EXPECT_EQ(ReadFile(kPid) == pid, !c.defaults) << c.code;
    EXPECT_EQ(ReadFile(kPidValue), value) << c.code;
    EXPECT_EQ(std::filesystem::exists(kImage), !c.image_removed) << c.code;
    EXPECT_EQ(RegistersClear(), c.regs_cleared) << c.code;
    EXPECT_EQ(ReadFile(kDb), c.dnp_defaults ? Bytes(6400, 0) : db) << c.code;
    EXPECT_EQ(ReadFile(kChnl) == chnl, !c.dnp_defaults) << c.code;
    release_mem();
  }
}

TEST_F(ParamFiles, ResetOfSystemBlockTakesTheDnp3PortAway) {
  Bytes chnl = DefaultChannel();
  chnl[0] = 4;  // DNP3 on serial port 2
  WriteFile(kChnl, chnl);
  Init_State = 0x2;
  ASSERT_TRUE(Start()) << log;
  // A default system block has protocol 1 on the serial ports and 0 on both interfaces, so the
  // port byte goes from 4 to 0. The other 5251 bytes keep the channel's settings.
  EXPECT_EQ(ReadFile(kChnl)[0], 0);
  EXPECT_EQ(SDNP_CHNL0_ADDR[0], 0);
  EXPECT_EQ(Slice(ReadFile(kChnl), 1, 5251), Slice(chnl, 1, 5251));
}

TEST_F(ParamFiles, NewDnp3ChannelTakesDnp3OffThePortThatRanIt) {
  Bytes sys = DefaultSysPara(kBuiltinMac0, kBuiltinMac1);
  sys[16 + 1] = 2;  // serial port 1: Modbus ASCII
  sys[32 + 1] = 3;  // serial port 2: DNP3
  sys[48 + 1] = 0;  // serial port 3: free mode
  sys[77] = 3;      // eth0: DNP3
  WriteFile(kSys, sys);
  // No channel file exists, so start-up makes one with port byte 0 and the system block has to
  // follow: bytes 33 and 77 lose their 3, while the ports in other modes keep theirs.
  ASSERT_TRUE(Start()) << log;
  Bytes expected = sys;
  expected[32 + 1] = 1;
  expected[77] = 0;
  EXPECT_EQ(ReadFile(kSys), expected);
  EXPECT_EQ(MapBytes(16, 256), expected);
}

TEST_F(ParamFiles, CalibrationFileIsTakenAsFarAsItGoes) {
  const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {100, 100}, {256, 256}, {300, 256}};
  for (auto [size, taken] : cases) {
    Bytes ad = Pattern(size, 3);
    WriteFile(kAd, ad);
    // The marker shows that start-up itself zeroes the rest: with a 100-byte file, bytes 100 to
    // 255 must turn from 0xEE to 0.
    std::memset(Ai_Para, 0xEE, sizeof Ai_Para);
    ASSERT_TRUE(Start()) << size << log;
    Bytes expected(256, 0);
    std::copy(ad.begin(), ad.begin() + std::ptrdiff_t(taken), expected.begin());
    EXPECT_EQ(Slice(reinterpret_cast<const u8*>(Ai_Para), 256), expected) << size;
    EXPECT_EQ(ReadFile(kAd), ad) << size;
    release_mem();
  }
}

TEST_F(ParamFiles, DataDirectoryIsCreatedForItsOwnerOnly) {
  std::filesystem::remove_all("data_flash");
  ASSERT_TRUE(Start()) << log;
  EXPECT_EQ(ModeOf("data_flash"), 0700u);
  release_mem();
  std::filesystem::remove_all("data_flash");
  WriteText("data_flash", "a file");
  EXPECT_FALSE(Start());
  EXPECT_TRUE(Logged("System init error.")) << log;
}

TEST_F(ParamFiles, MissingDeviceStopsBeforeAnythingElse) {
  RemoveNvMemDevice();
  EXPECT_FALSE(Start());
  EXPECT_TRUE(Logged("open /dev/mram failed")) << log;
  // The device is opened before any configuration file is created, so a failure leaves the
  // directory empty.
  EXPECT_TRUE(std::filesystem::is_empty("data_flash"));
}

TEST_F(ParamFiles, MapIsAlwaysNewAndNeverFollowsALink) {
  // The link's target is a relative name, which resolves in the directory of the link, so the
  // victim has to lie beside the map.
  const std::string victim = std::filesystem::path(kMap).parent_path() / "victim";
  WriteText(victim, "keep me");
  ASSERT_EQ(symlink("victim", kMap.c_str()), 0);
  ASSERT_TRUE(Start()) << log;
  EXPECT_EQ(ReadFile(victim), Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e'}));
  EXPECT_FALSE(std::filesystem::is_symlink(kMap));
  EXPECT_EQ(std::filesystem::file_size(kMap), 24576u);
  EXPECT_EQ(ModeOf(kMap), 0600u);
  // A stale map of an earlier run is replaced, not reused.
  SYS_PARA_ADDR->reserve0[0] = 0x55;
  release_mem();
  // The stale file has the full map size, so its length cannot give it away. The checks below look
  // at areas that no configuration file overwrites, where 0xAB would survive.
  WriteFile(kMap, Bytes(24576, 0xAB));
  ASSERT_TRUE(Start()) << log;
  EXPECT_EQ(MapBytes(0, 16), Bytes(16, 0));
  EXPECT_EQ(MapBytes(21200, 8), Bytes(8, 0));
}

TEST_F(ParamFiles, ReleaseRemovesTheMap) {
  ASSERT_TRUE(Start());
  // The fixture's destructor calls release_mem once more, so a second call must do no harm.
  release_mem();
  EXPECT_FALSE(std::filesystem::exists(kMap));
  EXPECT_EQ(SYS_PARA_ADDR, nullptr);
  // A register read after the release has to give 0 instead of touching memory that is no longer
  // mapped.
  EXPECT_EQ(read_reg_n(40001), 0);
}

}  // namespace
