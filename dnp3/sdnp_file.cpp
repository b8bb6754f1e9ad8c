/*
 * Serves the stack's file requests from one shared state, sdnpfsim_db. A master first
 * authenticates and gets a key; opening or deleting a file checks that key and renews it. An open
 * returns a handle, which the later reads, writes, listing steps and the close must present from
 * the same session. Names are reduced to a single component and used relative to a descriptor of
 * "dnp", while "V:" is listed from a fixed pair of names with an owner and handle of its own. The
 * functions take no lock on the shared state, so calls to them must not overlap.
 */
#include "dnp3/sdnp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "dnp3/stack/dnp_sesn.h"
#include "dnp3/stack/sdnpxml.h"
#include "dnp3/stack/tmwtarg.h"
#include "lzs/mem/lzs_byteorder.h"

SDNPFSIM_DATABASE sdnpfsim_db;
u32 (*sdnpfsim_now)() = tmwtarg_getMSTime;

namespace {

SDNPFSIM_DATABASE& Db() { return sdnpfsim_db; }

constexpr std::string_view kVirtualDrive = "V:";
constexpr std::string_view kVirtualSecond = "DNPDeviceConfiguration.xml";
constexpr std::string_view kProtected = "DProfil.xml";
constexpr u32 kDriveListingSize = 32;  // the profile's name length + 20

u32 Random32() { return tmwtarg_random32(); }

bool Contains(std::string_view name, std::string_view part) { return name.find(part) != std::string_view::npos; }

// The descriptor of "dnp" (created with mode 0700 when missing); -1 when it cannot be opened.
int DirFd() {
  // O_NOFOLLOW makes the open fail when "dnp" itself is a symbolic link. The caller owns the
  // descriptor and must close it.
  int fd = open(kSdnpFileDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && mkdir(kSdnpFileDir, 0700) == 0)
    fd = open(kSdnpFileDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  return fd;
}

// A directory stream of its own on the directory `dirfd` (a duplicate would share its position).
DIR* OpenDir(int dirfd) {
  const int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // On success the stream owns the descriptor and closedir releases both; only when fdopendir
  // fails must it be closed here.
  DIR* d = fdopendir(fd);
  if (!d) close(fd);
  return d;
}

// Closes the descriptor on every way out of a function, which the many early returns below rely
// on. A negative value means there is nothing to close.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// A name the master gives: "dnp" itself (entry empty) or "dnp/ENTRY" with ENTRY one component
// that is neither "." nor "..". A trailing "/" or "\" is ignored when `trailing` allows it.
// False for any other name.
bool Entry(std::string_view name, std::string& entry, bool trailing) {
  // With `trailing`, "dnp/" becomes "dnp" and yields an empty entry; without it, "dnp/" is
  // refused, as nothing follows the prefix. "dnp/a.txt" yields "a.txt", and "dnp/a/b" is refused
  // for its second separator.
  if (trailing && !name.empty() && (name.back() == '/' || name.back() == '\\')) name.remove_suffix(1);
  if (name == kSdnpFileDir) {
    entry.clear();
    return true;
  }
  if (name.substr(0, 4) != "dnp/") return false;
  name.remove_prefix(4);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos)
    return false;
  entry = std::string(name);
  return true;
}

// Modification time as a calendar time in UTC, day of week 1 to 7 with Sunday 7.
void FileTime(const struct stat& st, DnpTime* t) {
  struct tm tm {};
  const time_t secs = st.st_mtime;
  gmtime_r(&secs, &tm);
  t->mSecsAndSecs = u16(tm.tm_sec * 1000);
  t->minutes = u8(tm.tm_min);
  t->hour = u8(tm.tm_hour);
  t->dayOfMonth = u8(tm.tm_mday);
  t->month = u8(tm.tm_mon + 1);
  t->year = u16(tm.tm_year + 1900);
  t->dayOfWeek = u8(tm.tm_wday == 0 ? 7 : tm.tm_wday);
}

bool Hidden(const char* name) { return name[0] == '.'; }

// Regular files and directories of "dnp", without the dot entries: their count, the bytes of a
// listing of them (name + 20 each) and the bytes of the regular files.
struct DirSums {
  u32 entries = 0, listing = 0;
  u64 bytes = 0;
};
// Walks the directory afresh on each call, so the sums reflect what it holds at that moment. If it
// cannot be opened, all sums are 0.
DirSums Sums(int dirfd) {
  DirSums s;
  DIR* d = OpenDir(dirfd);
  if (!d) return s;
  while (dirent* e = readdir(d)) {
    struct stat st;
    // Entries are examined without following links, so a link is neither a regular file nor a
    // directory here and is left out of the sums. An entry that vanishes between readdir and
    // fstatat is skipped.
    if (Hidden(e->d_name) || fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    ++s.entries;
    s.listing += u32(std::strlen(e->d_name)) + 20;
    if (S_ISREG(st.st_mode)) s.bytes += u64(st.st_size);
  }
  closedir(d);
  return s;
}

// Type, size and time of "dnp" (entry empty) or of a regular file in it (or of a directory in it,
// for a listing).
u8 Info(int dirfd, const std::string& entry, u16* type, u32* size, DnpTime* time, bool subdirs = false) {
  struct stat st;
  if (fstatat(dirfd, entry.empty() ? "." : entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return kDnpFileNotFound;
  // Without `subdirs`, a directory inside "dnp" falls through to "not found"; only the listing
  // asks for such entries.
  if (S_ISDIR(st.st_mode) && (entry.empty() || subdirs)) {
    *type = kDnpFileTypeDir;
    *size = Sums(dirfd).entries;
  } else if (S_ISREG(st.st_mode)) {
    *type = kDnpFileTypeSimple;
    *size = u64(st.st_size) > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(st.st_size);
  } else {
    return kDnpFileNotFound;  // no links, devices or directories below "dnp"
  }
  FileTime(st, time);
  return kDnpFileSuccess;
}

bool KeyValid(SDNPFSIM_DATABASE& db, SdnpSession* s, u32 key) {
  if (!s || s->sens_num >= kSdnpSlots || key == 0) return false;
  SDNPFSIM_DATABASE::Key& k = db.keys[s->sens_num];
  const u32 now = sdnpfsim_now();
  // The unsigned difference stays right when the millisecond clock wraps: last used at 0xFFFFFF00
  // and now 0x100 gives 512 ms. Each successful check restarts the idle time, while a wrong key
  // leaves the stored one as it was.
  if (k.key == 0 || now - k.usedAt >= kSdnpKeyIdleMs) {
    k.key = 0;
    return false;
  }
  if (k.key != key) return false;
  k.usedAt = now;
  return true;
}

// Works for an open file, an open listing or neither, as each is closed only when present.
// Resetting the descriptor and the stream pointer is what makes Busy false again and prevents a
// second close.
void CloseFile(SDNPFSIM_DATABASE& db) {
  if (db.pCurrentFile >= 0) close(db.pCurrentFile);
  if (db.findDir) closedir(db.findDir);
  db.pCurrentFile = -1;
  db.findDir = nullptr;
  db.findValid = false;
  db.owner = nullptr;
  db.handle = 0;
}

void EndDrive(SDNPFSIM_DATABASE& db) {
  db.bInternalDriveInfo = false;
  db.driveOwner = nullptr;
  db.driveHandle = 0;
}

// A listing of the virtual drive does not count, so it never keeps a file from being opened.
bool Busy(SDNPFSIM_DATABASE& db) { return db.pCurrentFile >= 0 || db.findDir; }

// The handle is the open file's or listing's, and the session the one that opened it.
bool Mine(SDNPFSIM_DATABASE& db, SdnpSession* s, u32 handle) { return db.handle == handle && db.owner == s; }

// Keeps the listing's next regular file or directory; false at its end.
bool NextEntry(SDNPFSIM_DATABASE& db) {
  // The listing runs one entry ahead, so that the call reporting an entry already knows whether it
  // is the last. With files a and b, the open fetches a; reporting a fetches b; reporting b finds
  // nothing more and sets `last`.
  db.findValid = false;
  while (dirent* e = readdir(db.findDir)) {
    struct stat st;
    if (Hidden(e->d_name) || fstatat(dirfd(db.findDir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
    const std::size_t n = strnlen(e->d_name, sizeof db.findFilename);
    if (n >= sizeof db.findFilename) continue;  // longer than any name the listing reports
    std::memcpy(db.findFilename, e->d_name, n + 1);
    db.findValid = true;
    return true;
  }
  return false;
}

void DnpTimeNow(DnpTime* t) { tmwtarg_getDateTime(t); }

bool CopyName(char* out, u16 max, std::string_view name) {
  // `max` does not count the terminator, so `out` must have room for max + 1 bytes.
  if (name.size() > max) return false;
  std::memcpy(out, name.data(), name.size());
  out[name.size()] = 0;
  return true;
}

}  // namespace

void sdnpfsim_initDb(SDNPFSIM_DATABASE* db, u16 slot) {
  sdnpfsim_closeSession(db, slot);
  // The directory is opened only to have DirFd create it; each later request opens its own
  // descriptor.
  const int fd = DirFd();
  if (fd >= 0) close(fd);
}

void sdnpfsim_closeSession(SDNPFSIM_DATABASE* db, u16 slot) {
  if (slot >= kSdnpSlots) return;
  db->keys[slot] = {};
  // The owner is recognised by its slot number, so this must run while the owning session object
  // still exists.
  if (db->owner && db->owner->sens_num == slot) CloseFile(*db);
  if (db->driveOwner && db->driveOwner->sens_num == slot) EndDrive(*db);
}

bool sdnpfsim_setAuthentication(SDNPFSIM_DATABASE* db, const u8 (&)[4], const char (&user)[8],
                                const char (&password)[8]) {
  // Drops the keys of all sessions, not just one: a session opened through sdnp_db_services_open
  // makes the masters of the others authenticate again.
  for (auto& k : db->keys) k = {};
  const std::size_t nu = strnlen(user, sizeof user), np = strnlen(password, sizeof password);
  // Clearing all 8 bytes first leaves zeros behind a shorter name, which the byte-by-byte
  // comparison in sdnpdata_getAuthentication depends on.
  std::memset(db->fileUserName, 0, sizeof db->fileUserName);
  std::memset(db->filePassword, 0, sizeof db->filePassword);
  db->authOn = false;
  // strnlen returns 8 when the field has no terminator, so a field that fills all 8 bytes is
  // refused.
  if (nu >= sizeof user || np >= sizeof password) {
    syslog(LOG_USER | LOG_ERR, "DNP3 file transfer: the %s is longer than 7 characters; authentication is off.\r\n",
           nu >= sizeof user ? "user name" : "password");
    return false;
  }
  std::memcpy(db->fileUserName, user, nu);
  std::memcpy(db->filePassword, password, np);
  db->authOn = true;
  return true;
}

void SetPassWord() {
  SdnpChnlCfg* c = sdnp_chnl_cfg();
  if (!c) return;
  // The lock is held until the fields have been copied, so that a user name and password are taken
  // from the same state of the record.
  std::lock_guard<std::mutex> lk(sdnp_cfg_lock);
  sdnpfsim_setAuthentication(&sdnpfsim_db, c->OTHER.AuthenticationKey, c->OTHER.UserName, c->OTHER.PassWord);
}

bool sdnpdata_getAuthentication(SdnpSession* s, const char* user, const char* password, u32* key) {
  SDNPFSIM_DATABASE& db = Db();
  *key = 0;
  // The result is true in every case; the outcome is in *key, where 0 means refused.
  if (!s || s->sens_num >= kSdnpSlots) return true;
  SDNPFSIM_DATABASE::Key& k = db.keys[s->sens_num];
  // The old key goes before anything is compared, so a failed attempt also ends the session's
  // earlier authentication.
  k = {};
  // Empty credentials never match; every byte is compared, whatever the first difference.
  const std::size_t nu = std::strlen(user), np = std::strlen(password);
  if (!db.authOn || nu == 0 || np == 0 || nu >= sizeof db.fileUserName || np >= sizeof db.filePassword) return true;
  // Differences are gathered with OR, and the loop runs over all 8 bytes without stopping early.
  // Positions past the end of a given string count as 0, matching the zero padding of the stored
  // fields.
  u8 diff = u8(nu != std::strlen(db.fileUserName)) | u8(np != std::strlen(db.filePassword));
  for (std::size_t i = 0; i < sizeof db.fileUserName; ++i) {
    diff |= u8((i < nu ? user[i] : 0) ^ db.fileUserName[i]);
    diff |= u8((i < np ? password[i] : 0) ^ db.filePassword[i]);
  }
  if (diff) return true;
  k.key = Random32();
  k.usedAt = sdnpfsim_now();
  *key = k.key;
  return true;
}

u8 sdnpdata_openFile(SdnpSession* s, const char* name, u32 key, u16 mode, u16* maxBlockSize, u16* permissions,
                     DnpTime* time, u32* handle, u32* size, u16* type) {
  SDNPFSIM_DATABASE& db = Db();
  const std::string_view n(name);
  *handle = 0;
  *size = 0;
  // A file left open and unused for a minute (its master gone) gives way.
  if (Busy(db) && sdnpfsim_now() - db.lastUse >= kSdnpFileIdleMs) CloseFile(db);
  if (Busy(db)) return kDnpFileTooMany;
  if (!KeyValid(db, s, key)) return kDnpFilePermission;
  if (Contains(n, kVirtualSecond)) return kDnpFileNotFound;
  // "V:" alone or a name starting with it and ending in a separator opens the virtual listing. It
  // returns before the handle of a real file or listing is set, and keeps to driveOwner and
  // driveHandle.
  if (n.substr(0, 2) == kVirtualDrive && (n == kVirtualDrive || n.back() == '/' || n.back() == '\\')) {
    if (mode != kDnpFileModeRead) return kDnpFileInvalidMode;
    db.bInternalDriveInfo = true;
    db.driveOwner = s;
    db.driveHandle = *handle = Random32();
    std::strcpy(db.findFilename, kSdnpProfileName);
    *type = kDnpFileTypeDir;
    DnpTimeNow(time);
    *permissions = kSdnpPermissions;
    *size = kDriveListingSize;
    return kDnpFileSuccess;
  }
  std::string entry;
  if (!Entry(n, entry, mode == kDnpFileModeRead)) return kDnpFilePermission;
  Fd dir{DirFd()};
  if (dir.fd < 0) return kDnpFileNotFound;
  int fd = -1;
  if (mode == kDnpFileModeRead) {
    if (const u8 st = Info(dir.fd, entry, type, size, time); st != kDnpFileSuccess) return st;
    *permissions = kSdnpPermissions;
    if (*type == kDnpFileTypeDir) {
      // The listing gets a stream of its own, because `dir` closes its descriptor when this
      // function returns.
      db.findDir = OpenDir(dir.fd);
      if (!db.findDir) return kDnpFileNotFound;
      if (!NextEntry(db)) {
        CloseFile(db);
        return kDnpFileNotFound;
      }
      *size = Sums(dir.fd).listing;
    } else {
      // O_NONBLOCK keeps the open from waiting if the name turns out to be a FIFO; the type is
      // checked on the descriptor afterwards.
      fd = openat(dir.fd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return kDnpFileNotFound;
    }
  } else if (mode == kDnpFileModeWrite || mode == kDnpFileModeAppend) {
    if (entry.empty()) return kDnpFileNotFound;
    // Write mode starts the file anew; append keeps what it holds and adds at its end.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC |
                      (mode == kDnpFileModeWrite ? O_TRUNC : O_APPEND);
    fd = openat(dir.fd, entry.c_str(), flags, 0600);
    if (fd < 0) return kDnpFileNotFound;
    *type = kDnpFileTypeSimple;
    *permissions = kSdnpPermissions;
  } else {
    return kDnpFileInvalidMode;
  }
  if (fd >= 0) {
    struct stat st;
    // The check is made on the opened descriptor, not on the name, so it holds for the very file
    // that will be read or written.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return kDnpFileNotFound;
    }
    // Only a regular file gets this far, so the flag needed for the open is taken off again.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    db.pCurrentFile = fd;
    db.CurrentFileSize = u64(st.st_size) > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(st.st_size);
    *size = db.CurrentFileSize;
    FileTime(st, time);
    // Counted after the open, so a file that write mode has just emptied adds nothing: rewriting a
    // 300000-byte file frees its 300000 bytes first. The cap at the limit keeps the total within
    // 32 bits.
    const u64 bytes = Sums(dir.fd).bytes;
    db.dnpdir_length = bytes > kSdnpFileLimit ? kSdnpFileLimit : u32(bytes);
  }
  db.owner = s;
  db.handle = *handle = Random32();
  db.blockNumber = 0;
  // Each read asks for this many bytes, so the buffer given to sdnpdata_readFile must hold the
  // block size agreed here.
  db.blockSize = *maxBlockSize;
  db.lastUse = sdnpfsim_now();
  return kDnpFileSuccess;
}

u8 sdnpdata_closeFile(SdnpSession* s, u32 handle) {
  SDNPFSIM_DATABASE& db = Db();
  // A real file or listing takes precedence: while one is open, the handle of the virtual drive is
  // answered as a bad handle. With nothing open at all, closing succeeds.
  if (Busy(db)) {
    if (!Mine(db, s, handle)) return kDnpFileBadHandle;
    CloseFile(db);
    return kDnpFileSuccess;
  }
  if (db.bInternalDriveInfo) {
    if (db.driveOwner != s || db.driveHandle != handle) return kDnpFileBadHandle;
    EndDrive(db);
  }
  return kDnpFileSuccess;
}

u8 sdnpdata_readFile(SdnpSession* s, u32 handle, bool* last, u16* bytesRead, u8* buf) {
  SDNPFSIM_DATABASE& db = Db();
  *bytesRead = 0;
  *last = false;
  if (db.pCurrentFile < 0) return kDnpFileNotOpen;
  if (!Mine(db, s, handle)) return kDnpFileBadHandle;
  const ssize_t n = read(db.pCurrentFile, buf, db.blockSize);
  if (n < 0) return kDnpFileFatal;
  *bytesRead = u16(n);
  // The position shows the end even when the last block is full. With blocks of 400, a file of 800
  // bytes ends with its second block, as position 800 reaches the size; one of 1000 bytes ends
  // with its third, which brings only 200.
  const off_t at = lseek(db.pCurrentFile, 0, SEEK_CUR);
  *last = n < db.blockSize || at < 0 || u64(at) >= db.CurrentFileSize;
  if (!*last) ++db.blockNumber;
  db.lastUse = sdnpfsim_now();
  return kDnpFileSuccess;
}

u8 sdnpdata_writeFile(SdnpSession* s, u32 handle, bool, u16 numBytes, const u8* buf) {
  SDNPFSIM_DATABASE& db = Db();
  if (db.pCurrentFile < 0) return kDnpFileNotOpen;
  if (!Mine(db, s, handle)) return kDnpFileBadHandle;
  // A block is refused whole before any byte is written: with 511900 bytes counted, a block of 200
  // would give 512100, over 512000. The sum is taken in 64 bits so that it cannot wrap.
  if (numBytes > db.blockSize || u64(db.dnpdir_length) + numBytes > kSdnpFileLimit) return kDnpFileOverrun;
  db.lastUse = sdnpfsim_now();
  for (u16 done = 0; done < numBytes;) {
    const ssize_t n = write(db.pCurrentFile, buf + done, numBytes - done);
    // An interrupted write is tried again from the same place. On any other failure the bytes
    // already written are still counted, since they are in the file.
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      db.dnpdir_length += done;
      return kDnpFileFatal;
    }
    done = u16(done + n);
  }
  db.dnpdir_length += numBytes;
  return kDnpFileSuccess;
}

u8 sdnpdata_readFileInfo(SdnpSession* s, u32 handle, u16 maxNameSize, char* name, bool* last, u16* type, u32* size,
                         DnpTime* time, u16* permissions) {
  SDNPFSIM_DATABASE& db = Db();
  *last = false;
  *permissions = kSdnpPermissions;
  // The virtual drive answers only when no real listing is open, because both keep their next name
  // in findFilename.
  if (!db.findDir && db.bInternalDriveInfo && db.driveOwner == s && db.driveHandle == handle) {
    // The virtual drive: the device profile, then the second name; each the last of its block.
    const bool first = std::string_view(db.findFilename) == kSdnpProfileName;
    if (!CopyName(name, maxNameSize, db.findFilename)) return kDnpFileUndefined;
    *type = kDnpFileTypeSimple;
    *size = first ? sdnpxml_documentSize(s) : 0;
    DnpTimeNow(time);
    *last = true;
    // The view was made from a string literal, so its data ends with the zero byte that strcpy
    // needs.
    if (first) std::strcpy(db.findFilename, kVirtualSecond.data());
    return kDnpFileSuccess;
  }
  if (!db.findDir || !db.findValid) return kDnpFileNotOpen;
  if (!Mine(db, s, handle)) return kDnpFileBadHandle;
  const std::string full = std::string(kSdnpFileDir) + "/" + db.findFilename;
  if (full.size() > 64) return kDnpFileNotOpen;
  // This descriptor belongs to the stream and must not be closed here.
  const int dfd = dirfd(db.findDir);
  const u8 st = Info(dfd, db.findFilename, type, size, time, true);
  if (st != kDnpFileSuccess) return st;
  if (*type == kDnpFileTypeDir) *size = Sums(dfd).entries;
  // The name must be copied out before NextEntry runs. A name too long for the caller leaves the
  // listing where it was.
  if (!CopyName(name, maxNameSize, full)) return kDnpFileUndefined;
  db.lastUse = sdnpfsim_now();
  if (!NextEntry(db)) {
    *last = true;
    CloseFile(db);
  }
  return kDnpFileSuccess;
}

// Answers from the directory alone and leaves the open file or listing untouched. A directory
// inside "dnp" is reported as not found.
u8 sdnpdata_getFileInfo(SdnpSession*, const char* name, u16* type, u32* size, DnpTime* time, u16* permissions) {
  const std::string_view n(name);
  if (n.empty()) return kDnpFileNotFound;
  std::string entry;
  if (!Entry(n, entry, true)) return kDnpFilePermission;
  Fd dir{DirFd()};
  if (dir.fd < 0) return kDnpFileNotFound;
  *permissions = kSdnpPermissions;
  return Info(dir.fd, entry, type, size, time);
}

u8 sdnpdata_deleteFile(SdnpSession* s, const char* name, u32 key) {
  SDNPFSIM_DATABASE& db = Db();
  std::string entry;
  // The protected name is matched anywhere in the given one, so "dnp/DProfil.xml.bak" cannot be
  // deleted either. A valid key is renewed even if the name is then refused.
  if (!KeyValid(db, s, key) || !Entry(name, entry, false) || Contains(name, kProtected)) return kDnpFilePermission;
  if (entry.empty()) return kDnpFileNotFound;
  Fd dir{DirFd()};
  // Without AT_REMOVEDIR, unlinkat does not remove directories, and for a link it removes the link
  // itself, not its target.
  if (dir.fd < 0 || unlinkat(dir.fd, entry.c_str(), 0) != 0) return kDnpFileNotFound;
  return kDnpFileSuccess;
}

bool sdnpdata_deviceProfileFile(SdnpSession* s, const char* name, u32 key, bool* keyValid) {
  *keyValid = false;
  // The result tells whether the name is the device profile, and `keyValid` separately whether the
  // key allows it. For other names the key is neither checked nor renewed.
  if (!Contains(name, kSdnpProfileName)) return false;
  *keyValid = KeyValid(Db(), s, key);
  return true;
}

bool sdnpdata_fileAssignClass(void*, u8 classMask) {
  // One class serves all sessions: the latest assignment replaces the one before, whichever
  // session made it.
  Db().fileEventClass = classMask;
  return true;
}
