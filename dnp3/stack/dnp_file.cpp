// File transfer (group 70): authentication, open, close, abort, delete and file information, and
// the blocks of a file, a directory listing or the device profile read and written. Every object
// goes in free format: one object behind its size.
#include <algorithm>
#include <cstring>

#include "dnp3/stack/dnp_appl.h"
#include "dnp3/stack/dnp_profile.h"
#include "dnp3/stack/sdnpdata.h"
#include "dnp3/stack/sdnpxml.h"
#include "dnp3/stack/tmwtarg.h"

namespace {

constexpr u8 kGroup = 70;
enum : u8 { kVarAuth = 2, kVarCommand = 3, kVarCommandStatus = 4, kVarTransport = 5, kVarTransportStatus = 6,
            kVarDescriptor = 7 };
// The top bit of a block number marks the last block, which leaves 31 bits for the number.
constexpr u32 kLastBlock = 0x80000000u;
constexpr int kDescriptorFixed = 20;  // a file descriptor without its name
constexpr int kAuthFixed = 12;
// The largest block: what a response fragment holds behind its header, the object header and the
// transport fields.
constexpr u16 kMaxBlock = kDnpMaxFragment - 4 - 6 - 8;

// The next object of the request: group 70 variation `var`, in free format.
bool TakeObject(DnpRequestParser& ps, u8 var, DnpObjHeader& h) {
  // The object is consumed even when it does not match; the callers then answer with a parameter
  // error.
  return dnp_request_next(ps, nullptr, h) == kParseOk && h.group == kGroup && h.variation == var &&
         h.qualifier == kQualFreeFormat;
}

// A name inside object `h`: `size` bytes at `offset`, copied zero-terminated into `out`; false
// when it lies outside the object, is too long or holds a zero byte.
bool Name(const DnpObjHeader& h, u16 offset, u16 size, char (&out)[kDnpFileNameMax + 1]) {
  // The sum is formed in 32 bits so that it cannot wrap: offset 65535 with size 1 gives 65536 and
  // is refused. The offset counts from the start of the object.
  if (size > kDnpFileNameMax || u32(offset) + size > h.size) return false;
  // A zero byte would end the C string early, and the callbacks would see a different name from
  // the one sent.
  if (size && std::memchr(h.data + offset, 0, size)) return false;
  std::memcpy(out, h.data + offset, size);
  out[size] = 0;
  return true;
}

// A free-format object of `size` bytes in the response; null when it does not fit.
u8* PutObject(DnpWriter& w, u8 var, int size) {
  // The 6 bytes are group, variation, qualifier, count and a 16-bit size. They are checked with
  // the object, so a refusal leaves the response untouched.
  if (!w.fits(6 + size)) return nullptr;
  w.put8(kGroup);
  w.put8(var);
  w.put8(kQualFreeFormat);
  w.put8(1);
  w.put16(u16(size));
  return w.take(size);
}

void CommandStatus(DnpWriter& w, u32 handle, u32 size, u16 block, u16 request, u8 status) {
  if (u8* o = PutObject(w, kVarCommandStatus, 13)) {
    DnpPut32(o, handle);
    DnpPut32(o + 4, size);
    DnpPut16(o + 8, block);
    DnpPut16(o + 10, request);
    o[12] = status;
  }
}

void TransportStatus(DnpWriter& w, u32 handle, u32 block, u8 status) {
  if (u8* o = PutObject(w, kVarTransportStatus, 9)) {
    DnpPut32(o, handle);
    DnpPut32(o + 4, block);
    o[8] = status;
  }
}

void PutTime(u8* out, const DnpTime& t) { DnpPut48(out, dnp_time_to_ms(t)); }

// One file descriptor at `o`: fixed part, then the name.
void Descriptor(u8* o, const char* name, u16 len, u16 type, u32 size, const DnpTime& time, u16 perms, u16 request) {
  // The caller must have reserved the 20 fixed bytes plus `len`; nothing is checked here. The name
  // is stored without a terminator.
  DnpPut16(o, kDescriptorFixed);
  DnpPut16(o + 2, len);
  DnpPut16(o + 4, type);
  DnpPut32(o + 6, size);
  PutTime(o + 10, time);
  DnpPut16(o + 16, perms);
  DnpPut16(o + 18, request);
  std::memcpy(o + kDescriptorFixed, name, len);
}

u16 Authenticate(SdnpSession& s, DnpRequestParser& ps, DnpWriter& w) {
  DnpObjHeader h;
  if (!TakeObject(ps, kVarAuth, h) || h.size < kAuthFixed) return kIinParamError;
  char user[kDnpFileNameMax + 1], password[kDnpFileNameMax + 1];
  if (!Name(h, DnpGet16(h.data), DnpGet16(h.data + 2), user) ||
      !Name(h, DnpGet16(h.data + 4), DnpGet16(h.data + 6), password))
    return kIinParamError;
  u32 key = 0;
  const bool served = sdnpdata_getAuthentication(&s, user, password, &key);
  std::memset(password, 0, sizeof password);
  // A refusal is reported as key 0 in a normal reply, not as an error bit, whatever the callback
  // left in `key`.
  if (!served) key = 0;
  if (u8* o = PutObject(w, kVarAuth, kAuthFixed)) {
    DnpPut16(o, kAuthFixed);
    DnpPut16(o + 2, 0);
    DnpPut16(o + 4, kAuthFixed);
    DnpPut16(o + 6, 0);
    DnpPut32(o + 8, key);
  }
  return 0;
}

u16 Open(SdnpSession& s, DnpRequestParser& ps, DnpWriter& w) {
  DnpObjHeader h;
  char name[kDnpFileNameMax + 1];
  // The last fixed field is the request id at bytes 24 and 25, hence the minimum of 26.
  if (!TakeObject(ps, kVarCommand, h) || h.size < 26 || !Name(h, DnpGet16(h.data), DnpGet16(h.data + 2), name))
    return kIinParamError;
  const u32 key = DnpGet32(h.data + 12);
  const u16 mode = DnpGet16(h.data + 20);
  u16 block = DnpGet16(h.data + 22);
  const u16 request = DnpGet16(h.data + 24);
  // A request for 0 or for more than fits gets the largest block. A block size of 0 would keep a
  // profile read at offset 0 for good.
  if (block == 0 || block > kMaxBlock) block = kMaxBlock;
  bool key_valid = false;
  // The callback tells whether the name is the device profile and, separately, whether the key
  // permits it. The profile is then served from memory and never reaches the file callbacks.
  if (sdnpdata_deviceProfileFile(&s, name, key, &key_valid)) {
    // The device profile, read from a copy made now.
    u8 st = kDnpFileSuccess;
    // One profile copy exists per session, so a second open is refused until the first is closed.
    if (s.file.profile)
      st = kDnpFileTooMany;
    else if (!key_valid)
      st = kDnpFilePermission;
    else if (mode != kDnpFileModeRead)
      st = kDnpFileInvalidMode;
    if (st != kDnpFileSuccess) {
      CommandStatus(w, 0, 0, 0, request, st);
      return 0;
    }
    // Later blocks are cut from this copy, so they fit together even if the configuration changes
    // during the transfer.
    s.file.doc = sdnpxml_document(&s);
    s.file.profile = true;
    // Failed opens answer with handle 0, so a random 0 is drawn again.
    do s.file.profile_handle = tmwtarg_random32();
    while (s.file.profile_handle == 0);
    s.file.profile_block = block;
    CommandStatus(w, s.file.profile_handle, u32(s.file.doc.size()), block, request, st);
    return 0;
  }
  u16 perms = DnpGet16(h.data + 10), type = kDnpFileTypeSimple;
  DnpTime time;
  u32 handle = 0, size = 0;
  const u8 st = sdnpdata_openFile(&s, name, key, mode, &block, &perms, &time, &handle, &size, &type);
  if (st == kDnpFileSuccess) {
    // The callback may have changed the block size, and ReadListing fills a buffer of kMaxBlock
    // bytes from this value.
    block = std::min(block, kMaxBlock);
    s.file.open = true;
    // ReadBlock uses this to choose between a directory listing and file data.
    s.file.dir = type == kDnpFileTypeDir;
    s.file.handle = handle;
    s.file.block = block;
  }
  CommandStatus(w, st == kDnpFileSuccess ? handle : 0, size, st == kDnpFileSuccess ? block : 0, request, st);
  return 0;
}

u16 Close(SdnpSession& s, DnpRequestParser& ps, DnpWriter& w) {
  DnpObjHeader h;
  if (!TakeObject(ps, kVarCommandStatus, h) || h.size < 13) return kIinParamError;
  const u32 handle = DnpGet32(h.data);
  const u16 request = DnpGet16(h.data + 10);
  u8 st;
  // The profile's handle was made here and means nothing to the database, so it is matched before
  // the callback is asked.
  if (s.file.profile && handle == s.file.profile_handle) {
    s.file.profile = false;
    s.file.doc.clear();
    st = kDnpFileSuccess;
  } else {
    st = sdnpdata_closeFile(&s, handle);
    // The file is forgotten only after a successful close; after a failed one the session still
    // knows the handle.
    if (st == kDnpFileSuccess && s.file.open && handle == s.file.handle) s.file.open = false;
  }
  CommandStatus(w, handle, 0, 0, request, st);
  return 0;
}

u16 Delete(SdnpSession& s, DnpRequestParser& ps, DnpWriter& w) {
  DnpObjHeader h;
  char name[kDnpFileNameMax + 1];
  if (!TakeObject(ps, kVarCommand, h) || h.size < 26 || !Name(h, DnpGet16(h.data), DnpGet16(h.data + 2), name))
    return kIinParamError;
  CommandStatus(w, 0, 0, 0, DnpGet16(h.data + 24), sdnpdata_deleteFile(&s, name, DnpGet32(h.data + 12)));
  return 0;
}

u16 Info(SdnpSession& s, DnpRequestParser& ps, DnpWriter& w) {
  DnpObjHeader h;
  char name[kDnpFileNameMax + 1];
  if (!TakeObject(ps, kVarDescriptor, h) || h.size < kDescriptorFixed ||
      !Name(h, DnpGet16(h.data), DnpGet16(h.data + 2), name))
    return kIinParamError;
  const u16 request = DnpGet16(h.data + 18);
  u16 type = 0, perms = 0;
  u32 size = 0;
  DnpTime time;
  const u8 st = sdnpdata_getFileInfo(&s, name, &type, &size, &time, &perms);
  // Success is answered with a descriptor, failure with a command status that carries the reason.
  if (st != kDnpFileSuccess) {
    CommandStatus(w, 0, 0, 0, request, st);
    return 0;
  }
  const u16 len = u16(std::strlen(name));
  if (u8* o = PutObject(w, kVarDescriptor, kDescriptorFixed + len)) Descriptor(o, name, len, type, size, time, perms, request);
  return 0;
}

// The directory's next entries as descriptors, as many as the block holds.
u8 ReadListing(SdnpSession& s, u32 handle, u8* data, u16& n, bool& last) {
  n = 0;
  last = false;
  while (!last) {
    const int room = s.file.block - n - kDescriptorFixed;
    // With a block of 100, a first entry with a 10-byte name takes 30 and leaves room for a name
    // of 50, which is under 64, so the block ends. The first entry is tried with whatever room
    // there is.
    if (room <= 0 || (n && room < 64)) break;  // leave a long name for the next block
    char name[kDnpFileNameMax + 1] = {};
    u16 type = 0, perms = 0;
    u32 size = 0;
    DnpTime time;
    const u16 max_name = u16(std::min(room, int(kDnpFileNameMax)));
    const u8 st = sdnpdata_readFileInfo(&s, handle, max_name, name, &last, &type, &size, &time, &perms);
    // An error drops the entries gathered so far, because ReadBlock then sends just the status.
    if (st != kDnpFileSuccess) return st;
    // Bounded by the same limit the callback was given, so a name that fills it needs no
    // terminator.
    const u16 len = u16(strnlen(name, max_name));
    Descriptor(data + n, name, len, type, size, time, perms, 0);
    n = u16(n + kDescriptorFixed + len);
  }
  return kDnpFileSuccess;
}

u16 ReadBlock(SdnpSession& s, DnpRequestParser& ps, DnpWriter& w) {
  DnpObjHeader h;
  if (!TakeObject(ps, kVarTransport, h) || h.size < 8) return kIinParamError;
  const u32 handle = DnpGet32(h.data);
  const u32 block = DnpGet32(h.data + 4) & ~kLastBlock;
  u8 data[kMaxBlock];
  u16 n = 0;
  bool last = false;
  u8 st;
  if (s.file.profile && handle == s.file.profile_handle) {
    // Computed in 64 bits because a large block number times the block size would overflow 32. For
    // a document of 2500 bytes in blocks of 1000, block 2 starts at 2000, holds 500 bytes and is
    // the last. A block past the end is empty and also marked last.
    const u64 at = u64(block) * s.file.profile_block;
    const std::string& doc = s.file.doc;
    n = at < doc.size() ? u16(std::min<u64>(s.file.profile_block, doc.size() - at)) : 0;
    if (n) std::memcpy(data, doc.data() + at, n);
    last = at + s.file.profile_block >= doc.size();
    st = kDnpFileSuccess;
  } else if (s.file.open && s.file.dir && handle == s.file.handle) {
    st = ReadListing(s, handle, data, n, last);
  } else {
    st = sdnpdata_readFile(&s, handle, &last, &n, data);
    // Keeps the copy into the response within `data`; the callback itself must not write more than
    // kMaxBlock bytes.
    n = std::min(n, kMaxBlock);
  }
  if (st != kDnpFileSuccess) {
    TransportStatus(w, handle, block, st);
    return 0;
  }
  if (u8* o = PutObject(w, kVarTransport, 8 + n)) {
    DnpPut32(o, handle);
    DnpPut32(o + 4, block | (last ? kLastBlock : 0));
    std::memcpy(o + 8, data, n);
  }
  return 0;
}

u16 WriteBlock(SdnpSession& s, DnpRequestParser& ps, DnpWriter& w) {
  DnpObjHeader h;
  if (!TakeObject(ps, kVarTransport, h) || h.size < 8) return kIinParamError;
  const u32 handle = DnpGet32(h.data);
  const u32 block = DnpGet32(h.data + 4);
  // Cannot go below zero, since objects shorter than 8 bytes were refused above.
  const u32 n = h.size - 8u;
  // An oversized block is refused without calling the database. The status echoes the block number
  // with its last-block bit as received.
  const u8 st = n > kMaxBlock ? u8(kDnpFileOverrun)
                              : sdnpdata_writeFile(&s, handle, block & kLastBlock, u16(n), h.data + 8);
  TransportStatus(w, handle, block, st);
  return 0;
}

}  // namespace

bool dnp_file_request(const u8* frag, u32 len) {
  if (!kDnpStack.files) return false;  // group 70 is then an unknown object like any other
  u8 ac, fc;
  DnpRequestParser ps;
  DnpObjHeader h;
  // Works on its own parser, so the request can still be parsed from the start afterwards. The
  // first object alone decides.
  return dnp_request_begin(frag, len, ac, fc, ps) && dnp_request_next(ps, nullptr, h) == kParseOk &&
         h.group == kGroup;
}

// The result holds indication bits for malformed or unsupported requests. Failures of the file
// operation itself travel in status objects, with 0 returned.
u16 dnp_file(SdnpSession& s, u8 fc, DnpRequestParser& ps, DnpWriter& w) {
  switch (fc) {
    case kFcAuthenticateFile: return Authenticate(s, ps, w);
    case kFcOpenFile: return Open(s, ps, w);
    case kFcCloseFile:
    // Abort takes the same path as close, so the callback cannot tell them apart.
    case kFcAbortFile: return Close(s, ps, w);
    case kFcDeleteFile: return Delete(s, ps, w);
    case kFcGetFileInfo: return Info(s, ps, w);
    case kFcRead: return ReadBlock(s, ps, w);
    case kFcWrite: return WriteBlock(s, ps, w);
    default: return kIinFuncUnknown;
  }
}

void dnp_file_close(SdnpSession& s) {
  // Resets the session's own state and frees the profile copy; the database is not told about a
  // file still open.
  s.file.open = s.file.profile = false;
  s.file.doc.clear();
}
