// DNP3 file-transfer requests: the input's objects go to the outstation (stand-in target and a
// database holding one file and a directory) as the function its first byte picks: authenticate,
// open, close, delete, file information, abort, or a block read or write. Every answer is a null
// response or a null response with one group 70 object in free format whose size is the rest of
// the fragment; a block read never carries more than the agreed block size.
//
// Input: one byte picking the function, then the request objects, at most 240 bytes: one link
// frame.
#include <cstdio>
#include <cstdlib>

#include "tests/dnp3stack/stack_fake.h"

namespace {

void Check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check at line %d failed\n", line);
  std::abort();
}

constexpr u8 kFunctions[] = {kFcAuthenticateFile, kFcOpenFile, kFcCloseFile, kFcDeleteFile, kFcGetFileInfo,
                             kFcAbortFile,        kFcRead,     kFcWrite};

void Send(Outstation& o, u8 seq, u8 fc, const u8* objects, std::size_t len) {
  Bytes apdu = {u8(0xC0 | seq), fc};
  apdu.insert(apdu.end(), objects, objects + len);
  o.Request(apdu);
  const std::vector<Bytes> r = o.Responses();
  Check(r.size() == 1);
  const Bytes& f = r[0];
  Check(f.size() >= 4 && f[0] == u8(0xC0 | seq) && f[1] == kFcResponse);
  if (f.size() == 4 || (fc == kFcRead && f[4] != 70)) return;  // a read of other objects answers as usual
  Check(f.size() >= 10 && f[4] == 70 && f[6] == 0x5B && f[7] == 1);
  Check(DnpGet16(&f[8]) == f.size() - 10);
  if (f[5] == 5) Check(f.size() - 18 <= 2048);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 240) return 0;
  Outstation o;
  o.db.fs.files = {{"f", Bytes(10, 0x41)}, {"g", {}}};
  const u8 fc = kFunctions[data[0] % sizeof kFunctions];
  Send(o, 0, fc, data + 1, size - 1);
  // Again with a file open for reading (block size 4), whose handle the input may name.
  o.db.fs.open = "f";
  o.db.fs.block = 4;
  Send(o, 1, fc, data + 1, size - 1);
  return 0;
}
