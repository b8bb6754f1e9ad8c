// File transfer on real files in a scratch working directory: authentication and its keys, every
// file command, names that try to leave "dnp" (absolute, "..", a symbolic link planted in it),
// handles bound to their session, write and append, the size limit, the listing of "dnp" and of
// the virtual drive.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "dnp3/sdnp_file.h"
#include "dnp3/stack/sdnpxml.h"
#include "sdnp_test_util.h"

namespace {

namespace fs = std::filesystem;

// The clock the file code reads while a test runs. Tests move it forward by hand, so expiry is
// checked to the millisecond without waiting.
u32 now_ms = 1000;
u32 Now() { return now_ms; }

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// fails when the file is missing.
std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Replaces any earlier content. The temporary stream is closed at the end of the statement, so the
// bytes are in the file before the next call looks at it.
void WriteAll(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Runs each test in a scratch directory of its own, with two sessions, in slots 0 and 1, that
// share the one global sdnpfsim_db. Keys, the open file and the clock outlive a test, so both
// SetUp and TearDown clear them.
struct File : ::testing::Test {
  // Taken when the fixture is constructed, before SetUp changes directory, so TearDown can go
  // back.
  fs::path old = fs::current_path();
  fs::path dir;
  std::unique_ptr<SdnpSession> s0 = FakeSession(0), s1 = FakeSession(1);
  u16 block = 4;
  u16 perms = 0, type = 0;
  DnpTime time;
  // Open passes these by pointer, and Write and ReadToEnd use whatever handle it left here. A test
  // that needs an earlier handle after another Open must copy it first. The getFileInfo and
  // readFileInfo calls reuse size and type as well.
  u32 handle = 0, size = 0;

  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/sdnp_file_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    // The names under test are relative, so the directory has to change before the sdnpfsim calls
    // below. Otherwise "dnp" would be looked for in the directory the test program was started
    // from.
    fs::current_path(dir);
    sdnpfsim_now = Now;
    now_ms = 1000;
    Reset();
    sdnpfsim_initDb(&sdnpfsim_db, 0);
    ASSERT_TRUE(Load("admin", "853"));
  }
  // The order matters: sessions are closed while the scratch directory still exists, and the
  // process leaves that directory before it is removed. Putting tmwtarg_getMSTime back keeps the
  // frozen clock out of later tests in the same program.
  void TearDown() override {
    Reset();
    sdnpfsim_now = tmwtarg_getMSTime;
    fs::current_path(old);
    fs::remove_all(dir);
  }
  static void Reset() {
    for (u16 slot = 0; slot < kSdnpSlots; ++slot) sdnpfsim_closeSession(&sdnpfsim_db, slot);
  }
  // Copies each text into a zero-filled field of eight bytes. "admin" leaves three zeros behind
  // it, while a text of eight or more characters leaves none, which is how the tests build a field
  // without an end.
  static bool Load(const char* user, const char* password, u32 key = 0) {
    char u[8] = {}, p[8] = {};
    std::memcpy(u, user, std::min<std::size_t>(8, std::strlen(user)));
    std::memcpy(p, password, std::min<std::size_t>(8, std::strlen(password)));
    u8 k[4];
    LeSet32(k, key);
    return sdnpfsim_setAuthentication(&sdnpfsim_db, k, u, p);
  }
  // The call is expected to return true even for wrong credentials; refusal shows only as key 0.
  // Starting from 1 proves that the 0 was written by the call.
  static u32 Key(SdnpSession* s, const char* user = "admin", const char* password = "853") {
    u32 key = 1;
    EXPECT_TRUE(sdnpdata_getAuthentication(s, user, password, &key));
    return key;
  }
  u8 Open(SdnpSession* s, const char* name, u32 key, u16 mode) {
    // The block size is passed by pointer and may be changed by the call, so each open asks for 4
    // again.
    block = 4;
    return sdnpdata_openFile(s, name, key, mode, &block, &perms, &time, &handle, &size, &type);
  }
  u8 Write(SdnpSession* s, const std::string& data) {
    return sdnpdata_writeFile(s, handle, false, u16(data.size()), reinterpret_cast<const u8*>(data.data()));
  }
  // Reads the open file to its last block.
  std::string ReadToEnd(SdnpSession* s) {
    std::string out;
    // The bound keeps a reader that never reports its last block from hanging the test. At 4 bytes
    // a block it allows 400 bytes, far more than the 12 read here.
    for (int i = 0; i < 100; ++i) {
      u8 buf[64];
      u16 n = 0;
      bool last = false;
      EXPECT_EQ(sdnpdata_readFile(s, handle, &last, &n, buf), kDnpFileSuccess);
      out.append(reinterpret_cast<char*>(buf), n);
      if (last) break;
    }
    return out;
  }
};

TEST_F(File, AuthenticationGivesRandomPerSessionKeysThatRunOut) {
  const u32 k0 = Key(s0.get()), k1 = Key(s1.get());
  EXPECT_NE(k0, 0u);
  EXPECT_NE(k1, 0u);
  EXPECT_NE(k0, k1);
  // A key belongs to its session.
  EXPECT_EQ(Open(s1.get(), "dnp/a", k0, kDnpFileModeWrite), kDnpFilePermission);
  // Also creates the empty dnp/a that the later read with k1 needs in order to succeed.
  EXPECT_EQ(Open(s0.get(), "dnp/a", k0, kDnpFileModeWrite), kDnpFileSuccess);
  EXPECT_EQ(sdnpdata_closeFile(s0.get(), handle), kDnpFileSuccess);
  // Wrong credentials give 0 and end the session's earlier key; other sessions keep theirs.
  EXPECT_EQ(Key(s0.get(), "admin", "854"), 0u);
  // A user name that is only the beginning of the right one must not match.
  EXPECT_EQ(Key(s0.get(), "admi", "853"), 0u);
  EXPECT_EQ(Open(s0.get(), "dnp/a", k0, kDnpFileModeRead), kDnpFilePermission);
  EXPECT_EQ(Open(s1.get(), "dnp/a", 0, kDnpFileModeRead), kDnpFilePermission);
  EXPECT_EQ(Open(s1.get(), "dnp/a", k1, kDnpFileModeRead), kDnpFileSuccess);
  EXPECT_EQ(sdnpdata_closeFile(s1.get(), handle), kDnpFileSuccess);
  // A minute without use ends a key; each use restarts the minute.
  now_ms += 59999;
  // Deleting a missing file probes a key without changing anything: "not found" means the key was
  // accepted, "permission" that it was refused.
  EXPECT_EQ(sdnpdata_deleteFile(s1.get(), "dnp/missing", k1), kDnpFileNotFound);
  now_ms += 59999;
  // The clock stands at 120998, more than a minute after k1 was issued but 59999 ms after its last
  // use. The next step makes the gap exactly 60000, which already ends the key.
  EXPECT_EQ(sdnpdata_deleteFile(s1.get(), "dnp/missing", k1), kDnpFileNotFound);
  now_ms += 60000;
  EXPECT_EQ(sdnpdata_deleteFile(s1.get(), "dnp/missing", k1), kDnpFilePermission);
  // The session's close ends its key.
  const u32 k2 = Key(s1.get());
  sdnpfsim_closeSession(&sdnpfsim_db, 1);
  EXPECT_EQ(sdnpdata_deleteFile(s1.get(), "dnp/missing", k2), kDnpFilePermission);
}

TEST_F(File, EmptyOrUnloadableCredentialsNeverGiveAKey) {
  ASSERT_TRUE(Load("", ""));
  EXPECT_EQ(Key(s0.get(), "", ""), 0u);
  ASSERT_TRUE(Load("admin", ""));
  EXPECT_EQ(Key(s0.get(), "admin", ""), 0u);
  // Eight characters fill the field with no end: authentication is off.
  EXPECT_FALSE(Load("adminabc", "853"));
  EXPECT_EQ(Key(s0.get(), "adminabc", "853"), 0u);
  EXPECT_EQ(Key(s0.get(), "admin", "853"), 0u);
  // The password field has the same limit, and the first three characters of the refused password
  // do not work in its place.
  EXPECT_FALSE(Load("admin", "85312345"));
  EXPECT_EQ(Key(s0.get(), "admin", "853"), 0u);
  // A configured key opens nothing: keys come only from an authentication.
  ASSERT_TRUE(Load("admin", "853", 1234));
  EXPECT_EQ(Open(s0.get(), "dnp/a", 1234, kDnpFileModeWrite), kDnpFilePermission);
  EXPECT_EQ(Open(s0.get(), "dnp/a", 0, kDnpFileModeWrite), kDnpFilePermission);
  // New credentials end the keys given before.
  const u32 k = Key(s0.get());
  // Stops the test here if no key was given; a zero key would be refused below whatever the new
  // credentials did.
  ASSERT_NE(k, 0u);
  ASSERT_TRUE(Load("op", "x1"));
  EXPECT_EQ(Open(s0.get(), "dnp/a", k, kDnpFileModeWrite), kDnpFilePermission);
  EXPECT_NE(Key(s0.get(), "op", "x1"), 0u);
}

TEST_F(File, WriteTruncatesAppendAddsAndReadGivesTheBytesBack) {
  const u32 k = Key(s0.get());
  struct stat st;
  ASSERT_EQ(stat("dnp", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // These 24 bytes are longer than the ten written next, so an open that failed to truncate would
  // leave a visible tail.
  WriteAll("dnp/a.bin", "old content that is long");
  ASSERT_EQ(Open(s0.get(), "dnp/a.bin", k, kDnpFileModeWrite), kDnpFileSuccess);
  EXPECT_EQ(block, 4);
  EXPECT_EQ(Write(s0.get(), "abcd"), kDnpFileSuccess);
  EXPECT_EQ(Write(s0.get(), "efgh"), kDnpFileSuccess);
  EXPECT_EQ(Write(s0.get(), "ij"), kDnpFileSuccess);
  EXPECT_EQ(Write(s0.get(), "12345"), kDnpFileOverrun);  // more than a block
  EXPECT_EQ(sdnpdata_closeFile(s0.get(), handle), kDnpFileSuccess);
  // 4 + 4 + 2 bytes. The refused write of five left nothing behind, not even its first four, and
  // the file stayed open.
  EXPECT_EQ(ReadAll("dnp/a.bin"), "abcdefghij");
  ASSERT_EQ(Open(s0.get(), "dnp/a.bin", k, kDnpFileModeAppend), kDnpFileSuccess);
  EXPECT_EQ(Write(s0.get(), "KL"), kDnpFileSuccess);
  EXPECT_EQ(sdnpdata_closeFile(s0.get(), handle), kDnpFileSuccess);
  EXPECT_EQ(ReadAll("dnp/a.bin"), "abcdefghijKL");
  // Appending to a new file starts at its beginning; new files are the owner's only.
  ASSERT_EQ(Open(s0.get(), "dnp/new", k, kDnpFileModeAppend), kDnpFileSuccess);
  EXPECT_EQ(Write(s0.get(), "xy"), kDnpFileSuccess);
  EXPECT_EQ(sdnpdata_closeFile(s0.get(), handle), kDnpFileSuccess);
  EXPECT_EQ(ReadAll("dnp/new"), "xy");
  ASSERT_EQ(stat("dnp/new", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(Open(s0.get(), "dnp/a.bin", k, kDnpFileModeRead), kDnpFileSuccess);
  EXPECT_EQ(size, 12u);
  EXPECT_EQ(type, kDnpFileTypeSimple);
  // The reported permissions are not those on disk: WriteAll created this file, and a stream
  // creates files without execute bits.
  EXPECT_EQ(perms, 0777);
  EXPECT_EQ(ReadToEnd(s0.get()), "abcdefghijKL");
  EXPECT_EQ(sdnpdata_closeFile(s0.get(), handle), kDnpFileSuccess);
  EXPECT_EQ(Open(s0.get(), "dnp/a.bin", k, 4), kDnpFileInvalidMode);
  EXPECT_EQ(Open(s0.get(), "dnp/none", k, kDnpFileModeRead), kDnpFileNotFound);
  // Delete, and the names it refuses.
  EXPECT_EQ(sdnpdata_deleteFile(s0.get(), "dnp/a.bin", k), kDnpFileSuccess);
  EXPECT_FALSE(fs::exists("dnp/a.bin"));
  EXPECT_EQ(sdnpdata_deleteFile(s0.get(), "dnp/a.bin", k), kDnpFileNotFound);
  EXPECT_EQ(sdnpdata_deleteFile(s0.get(), "dnp/new", 0), kDnpFilePermission);
  // The file is really there, so the refusal comes from its name and not from a failed lookup.
  WriteAll("dnp/DProfil.xml", "x");
  EXPECT_EQ(sdnpdata_deleteFile(s0.get(), "dnp/DProfil.xml", k), kDnpFilePermission);
  EXPECT_TRUE(fs::exists("dnp/DProfil.xml"));
}

TEST_F(File, NamesNeverLeadOutsideDnp) {
  const u32 k = Key(s0.get());
  // Lies beside "dnp" in the scratch directory, where "dnp/../outside", "dnp/up/outside" and
  // "dnp/link" would all arrive if they were followed.
  WriteAll("outside", "secret");
  fs::create_directory("dnp/sub");
  fs::create_symlink(dir / "outside", "dnp/link");
  fs::create_directory_symlink(dir, "dnp/up");
  // "dnpx" would pass a check that compared only the first three letters, and "dnp/sub/x" lies in
  // a real subdirectory, which is refused too.
  const char* refused[] = {"/etc/passwd", "dnp/../outside", "../dnp/x", "dnp/./x", "dnpx", "dnp/sub/x",
                           "dnp/up/outside", "dnp\\..\\outside", "./dnp/x", "dnp/.."};
  for (const char* name : refused) {
    for (u16 mode : {kDnpFileModeRead, kDnpFileModeWrite, kDnpFileModeAppend})
      EXPECT_EQ(Open(s0.get(), name, k, mode), kDnpFilePermission) << name << " " << mode;
    EXPECT_EQ(sdnpdata_deleteFile(s0.get(), name, k), kDnpFilePermission) << name;
    // This call takes no key, so the refusal rests on the name alone.
    EXPECT_EQ(sdnpdata_getFileInfo(s0.get(), name, &type, &size, &time, &perms), kDnpFilePermission) << name;
  }
  // The planted link is not followed: nothing of its target is read, written or reported.
  EXPECT_EQ(Open(s0.get(), "dnp/link", k, kDnpFileModeRead), kDnpFileNotFound);
  EXPECT_EQ(Open(s0.get(), "dnp/link", k, kDnpFileModeWrite), kDnpFileNotFound);
  EXPECT_EQ(Open(s0.get(), "dnp/link", k, kDnpFileModeAppend), kDnpFileNotFound);
  EXPECT_EQ(sdnpdata_getFileInfo(s0.get(), "dnp/link", &type, &size, &time, &perms), kDnpFileNotFound);
  EXPECT_EQ(sdnpdata_getFileInfo(s0.get(), "dnp/sub", &type, &size, &time, &perms), kDnpFileNotFound);
  EXPECT_EQ(ReadAll("outside"), "secret");
  // Deleting it removes the link only.
  EXPECT_EQ(sdnpdata_deleteFile(s0.get(), "dnp/link", k), kDnpFileSuccess);
  EXPECT_EQ(ReadAll("outside"), "secret");
}

TEST_F(File, HandlesBelongToTheSessionThatOpened) {
  const u32 k0 = Key(s0.get()), k1 = Key(s1.get());
  WriteAll("dnp/f", "0123456789");
  ASSERT_EQ(Open(s0.get(), "dnp/f", k0, kDnpFileModeRead), kDnpFileSuccess);
  // Kept apart because the opens below write to the fixture's handle.
  const u32 h = handle;
  EXPECT_NE(h, 0u);
  // One file at a time for every session.
  EXPECT_EQ(Open(s1.get(), "dnp/g", k1, kDnpFileModeWrite), kDnpFileTooMany);
  EXPECT_EQ(Open(s0.get(), "dnp/g", k0, kDnpFileModeWrite), kDnpFileTooMany);
  u8 buf[16];
  u16 n = 0;
  bool last = false;
  EXPECT_EQ(sdnpdata_readFile(s1.get(), h, &last, &n, buf), kDnpFileBadHandle);
  EXPECT_EQ(sdnpdata_writeFile(s1.get(), h, false, 1, buf), kDnpFileBadHandle);
  EXPECT_EQ(sdnpdata_closeFile(s1.get(), h), kDnpFileBadHandle);
  // Flipping the lowest bit gives a near miss from the right session, so the whole handle has to
  // match.
  EXPECT_EQ(sdnpdata_readFile(s0.get(), h ^ 1, &last, &n, buf), kDnpFileBadHandle);
  EXPECT_EQ(sdnpdata_readFile(s0.get(), h, &last, &n, buf), kDnpFileSuccess);
  // The refused calls neither moved the read position nor closed the file: the first block still
  // comes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "0123");
  EXPECT_FALSE(last);
  EXPECT_EQ(sdnpdata_closeFile(s0.get(), h), kDnpFileSuccess);
  EXPECT_EQ(sdnpdata_readFile(s0.get(), h, &last, &n, buf), kDnpFileNotOpen);
  // Each open gets a handle of its own.
  ASSERT_EQ(Open(s0.get(), "dnp/f", k0, kDnpFileModeRead), kDnpFileSuccess);
  EXPECT_NE(handle, h);
  // A file left unused for a minute gives way to another session's open; the session that
  // closes releases its file.
  now_ms += 60000;
  // The same minute has ended both sessions' keys, so new ones are fetched here and below.
  EXPECT_EQ(Open(s1.get(), "dnp/g", Key(s1.get()), kDnpFileModeWrite), kDnpFileSuccess);
  sdnpfsim_closeSession(&sdnpfsim_db, 1);
  EXPECT_EQ(Open(s0.get(), "dnp/f", Key(s0.get()), kDnpFileModeRead), kDnpFileSuccess);
}

TEST_F(File, TheSizeLimitCountsTheFilesInDnp) {
  const u32 k = Key(s0.get());
  // Leaves exactly ten bytes below the limit of 512000.
  WriteAll("dnp/big", std::string(511990, 'b'));
  ASSERT_EQ(Open(s0.get(), "dnp/w", k, kDnpFileModeWrite), kDnpFileSuccess);
  EXPECT_EQ(Write(s0.get(), "1234"), kDnpFileSuccess);
  EXPECT_EQ(Write(s0.get(), "5678"), kDnpFileSuccess);
  EXPECT_EQ(Write(s0.get(), "9ab"), kDnpFileOverrun);  // 511990 + 8 + 3 = 512001
  EXPECT_EQ(Write(s0.get(), "9a"), kDnpFileSuccess);   // 512000
  EXPECT_EQ(sdnpdata_closeFile(s0.get(), handle), kDnpFileSuccess);
  EXPECT_EQ(ReadAll("dnp/w"), "123456789a");
  // Writing a file anew counts it from empty.
  ASSERT_EQ(Open(s0.get(), "dnp/w", k, kDnpFileModeWrite), kDnpFileSuccess);
  // The ten old bytes no longer count: 511990 + 0 + 4 = 511994. TearDown closes the file.
  EXPECT_EQ(Write(s0.get(), "abcd"), kDnpFileSuccess);
}

TEST_F(File, ListingsOfDnpAndOfTheVirtualDrive) {
  const u32 k = Key(s0.get());
  WriteAll("dnp/a", "12");
  WriteAll("dnp/bb", "345");
  WriteAll("dnp/.hidden", "x");
  fs::create_symlink("/etc/passwd", "dnp/link");
  EXPECT_EQ(sdnpdata_getFileInfo(s0.get(), "dnp/bb", &type, &size, &time, &perms), kDnpFileSuccess);
  EXPECT_EQ(type, kDnpFileTypeSimple);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(sdnpdata_getFileInfo(s0.get(), "dnp/", &type, &size, &time, &perms), kDnpFileSuccess);
  EXPECT_EQ(type, kDnpFileTypeDir);
  // For a directory the size is a number of entries: a and bb count, while the hidden file, the
  // link and the subdirectory entries "." and ".." do not.
  EXPECT_EQ(size, 2u);
  EXPECT_EQ(sdnpdata_getFileInfo(s0.get(), "", &type, &size, &time, &perms), kDnpFileNotFound);
  EXPECT_EQ(sdnpdata_getFileInfo(s0.get(), "dnp/none", &type, &size, &time, &perms), kDnpFileNotFound);

  ASSERT_EQ(Open(s0.get(), "dnp", k, kDnpFileModeRead), kDnpFileSuccess);
  EXPECT_EQ(type, kDnpFileTypeDir);
  // Each entry adds 20 to the length of its bare name: 20 + 1 for a, 20 + 2 for bb. The virtual
  // drive below follows suit, with 20 + 12 = 32 for dnpDPCfg.xml.
  EXPECT_EQ(size, 21u + 22u);
  // One more than the 64 passed as the limit, which leaves room for the closing zero.
  char other[65];
  bool other_last = false;
  EXPECT_EQ(sdnpdata_readFileInfo(s1.get(), handle, 64, other, &other_last, &type, &size, &time, &perms),
            kDnpFileBadHandle);
  // A directory has no fixed order, so the entries are compared as a set.
  std::set<std::string> seen;
  for (int i = 0; i < 2; ++i) {
    char name[65];
    bool last = false;
    ASSERT_EQ(sdnpdata_readFileInfo(s0.get(), handle, 64, name, &last, &type, &size, &time, &perms), kDnpFileSuccess);
    seen.insert(std::string(name) + ":" + std::to_string(size));
    // The flag comes with the second entry itself, not with an extra empty read after it.
    EXPECT_EQ(last, i == 1);
  }
  EXPECT_EQ(seen, (std::set<std::string>{"dnp/a:2", "dnp/bb:3"}));
  // The listing closed itself with its last entry.
  EXPECT_EQ(Open(s0.get(), "dnp/a", k, kDnpFileModeRead), kDnpFileSuccess);
  EXPECT_EQ(sdnpdata_closeFile(s0.get(), handle), kDnpFileSuccess);

  EXPECT_EQ(Open(s0.get(), "V:", k, kDnpFileModeWrite), kDnpFileInvalidMode);
  EXPECT_EQ(Open(s0.get(), "V:/DNPDeviceConfiguration.xml", k, kDnpFileModeRead), kDnpFileNotFound);
  ASSERT_EQ(Open(s0.get(), "V:", k, kDnpFileModeRead), kDnpFileSuccess);
  EXPECT_EQ(type, kDnpFileTypeDir);
  EXPECT_EQ(size, 32u);
  char name[65];
  bool last = false;
  ASSERT_EQ(sdnpdata_readFileInfo(s0.get(), handle, 64, name, &last, &type, &size, &time, &perms), kDnpFileSuccess);
  EXPECT_STREQ(name, "dnpDPCfg.xml");
  EXPECT_EQ(type, kDnpFileTypeSimple);
  EXPECT_EQ(size, sdnpxml_documentSize(s0.get()));
  // Keeps the comparison above from passing on two sizes of zero.
  EXPECT_GT(size, 1000u);
  EXPECT_TRUE(last);
  EXPECT_EQ(sdnpdata_closeFile(s0.get(), handle), kDnpFileSuccess);

  // The return value tells whether the name is the device profile's, and this flag whether the key
  // is good for the session. Hence s1 with the key of s0 gets true but not valid.
  bool valid = true;
  EXPECT_TRUE(sdnpdata_deviceProfileFile(s0.get(), "dnpDPCfg.xml", k, &valid));
  EXPECT_TRUE(valid);
  EXPECT_TRUE(sdnpdata_deviceProfileFile(s1.get(), "dnpDPCfg.xml", k, &valid));
  EXPECT_FALSE(valid);
  EXPECT_FALSE(sdnpdata_deviceProfileFile(s0.get(), "dnp/a", k, &valid));
}

}  // namespace
