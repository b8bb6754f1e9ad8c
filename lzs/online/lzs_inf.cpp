// Error registration, the error information record and the version and capability records.
#include "lzs/online/lzs_inf.h"

#include <cstring>
#include <string>

#include "lzs/gen_profile.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_csv.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dsv.h"
#include "lzs/sched/lzs_plc.h"
#include "lzs/sched/lzs_tdt.h"
#include "oem/lzs_env_mem.h"
#include "oem/lzs_env_nop.h"

u8 bLastPlcErr_l = 0;
static u8 bLzsInfEventHandle_l = kLzsDsvNoHandle;  // event handle of the error record (2)
u32 dwLZSCapabilities[kLzsCapWords];
const char* const g_hardware_name = kLzsHardwareName;

namespace {

constexpr u32 kMaxWatchEntries = 128;

bool LoggedIn() { return LzsSysGetStatus(kLzsSysLoggedIn) != 0; }

}  // namespace

void LzsInfInitInfoSrv() {
  bLastPlcErr_l = 0;
  bLzsInfEventHandle_l = LzsDsvGetEventHandle();
}

u8 LzsInfRegisterError(u8 conn, u8 code) {
  if (code == kLzsSuccess) return 0;
  // The first error stays until it is fetched; only a network error gives way to a later one.
  if (bLastPlcErr_l && bLastPlcErr_l != kLzsNetError && bLastPlcErr_l != kLzsNetIoError) return 0;
  if (code == kLzsInvalidPgm && !LzsSysGetStatus(kLzsSysValidResource)) return 0;
  bLastPlcErr_l = code;
  LzsSysUpdateMode();
  // Queues the callback for the connection on which the error arose; from there it keeps itself
  // queued.
  LzsDsvSignalEvent(conn, LzsInfErrCallback, bLzsInfEventHandle_l);
  return 255;
}

// Every receipt carries the error record until the error is fetched.
u16 LzsInfErrCallback(u8 conn, u8* buf, u16 room, u8) {
  if (!bLastPlcErr_l) return 0;
  if (room < 1) return kLzsDsvNoRoom;
  buf[0] = kLzsError;
  // An event is signalled anew on each call, which is what repeats the record. Once LzsInfGetError
  // has zeroed the code, the first test returns 0 without signalling and the repetition ends.
  LzsDsvSignalEvent(conn, LzsInfErrCallback, bLzsInfEventHandle_l);
  return 1;
}

u8 LzsInfGetError(u8 conn) {
  const tLzsErrTabEntry* e = LzsInfGetErrorEntry(bLastPlcErr_l);
  // The terminating zero is sent too, so "Hardware error" counts 15 bytes and its whole record
  // needs 20. A null text adds nothing and leaves the 5-byte head alone.
  u16 text = e->m_pErrStr ? u16(std::strlen(e->m_pErrStr) + 1) : 0;
  u8 head[5] = {kLzsErrInf};
  LeSet32(head + 1, e->m_dErrNum);
  // The error is only forgotten once its whole record is on its way.
  if (LzsCsvRecRoom(conn) < sizeof head + text) return kLzsNetRecSizeError;
  LzsCsvSetExtRetCode(conn, head, sizeof head);
  if (text) LzsCsvSetExtRetCode(conn, reinterpret_cast<const u8*>(e->m_pErrStr), text);
  LzsSysSetStatus(kLzsSysError, 0);
  bLastPlcErr_l = 0;
  return kLzsSuccess;
}

u8 LzsInfGetResVersion(u8 conn) {
  if (!LoggedIn()) return kLzsModeErr;
  tLzsResVersion v;
  if (!LzsGetResVersion(v)) return kLzsInvalidPgm;
  u8 rec[kLzsResVerRecLen] = {kLzsResVer};
  // The structure is copied as it lies in memory behind the id byte, so its layout is the record
  // format: 76 bytes plus 1.
  static_assert(sizeof v == kLzsResVerRecLen - 1);
  std::memcpy(rec + 1, &v, sizeof v);
  return LzsCsvSetExtRetCode(conn, rec, sizeof rec) ? kLzsSuccess : kLzsNetRecSizeError;
}

u8 LzsInfGetPlcVersion(u8 conn) {
  if (!LoggedIn()) return kLzsModeErr;
  u8 rec[kLzsPlcVerRecLen] = {};
  rec[0] = kLzsPlcVer;
  LeSet16(rec + 1, 0x0200);
  LeSet16(rec + 3, 0x0300);
  rec[5] = 7;
  rec[6] = 42;
  rec[7] = 2;
  rec[8] = 3;
  // The name field spans bytes 9 to 70. A name of at most 61 characters and its terminator fill no
  // more than these 62 bytes, so the word at 71 is not overlapped; a shorter name leaves zeros
  // behind it.
  static_assert(std::char_traits<char>::length(kLzsHardwareName) < 62);
  std::memcpy(rec + 9, g_hardware_name, std::strlen(g_hardware_name) + 1);
  LeSet16(rec + 71, 627);
  return LzsCsvSetExtRetCode(conn, rec, sizeof rec) ? kLzsSuccess : kLzsNetRecSizeError;
}

void LzsInfoEvalCapabilities() {
  // Cleared first so that words nobody fills read as zero. The environment writes from word 4 on,
  // and words 6 to 9 are set after it so that the kernel's figures prevail there.
  std::memset(dwLZSCapabilities, 0, sizeof dwLZSCapabilities);
  dwLZSCapabilities[0] = 0xC41501FF;
  dwLZSCapabilities[1] = kLzsCapWord1;
  dwLZSCapabilities[2] = 0x00000040;
  LzsEnvGetOEMCap(&dwLZSCapabilities[4]);
  // These defaults are reported when no watch hook is installed: 128 entries possible, none used.
  u32 watchMax = kMaxWatchEntries, watchUsed = 0;
  if (LzsPlcHooks_g.watchGetInfo) LzsPlcHooks_g.watchGetInfo(0, &watchMax, &watchUsed);
  dwLZSCapabilities[6] = watchMax;
  dwLZSCapabilities[7] = watchUsed;
  LzsEnvMemGetInfo(&dwLZSCapabilities[8], &dwLZSCapabilities[9]);
}

// Needs 41 bytes at rec: the id and ten words, low byte first, with word i at 1 + 4 * i, so word 6
// starts at byte 25. The caller has to provide the room.
static void CapRecord(u8* rec) {
  rec[0] = kLzsExtCap;
  for (u32 i = 0; i < kLzsCapWords; ++i) LeSet32(rec + 1 + 4 * i, dwLZSCapabilities[i]);
}

u8 LzsInfGetPlcCapabilities(u8 conn) {
  if (!LoggedIn()) return kLzsModeErr;
  LzsInfoEvalCapabilities();
  u8 rec[kLzsExtCapRecLen];
  CapRecord(rec);
  return LzsCsvSetExtRetCode(conn, rec, sizeof rec) ? kLzsSuccess : kLzsNetRecSizeError;
}

// Sends the words as LzsInfoEvalCapabilities last left them; unlike the command path it does not
// compute them again.
u16 LzsInfExtCapCallback(u8, u8* buf, u16 room, u8) {
  if (room < kLzsExtCapRecLen) return kLzsDsvNoRoom;
  CapRecord(buf);
  return kLzsExtCapRecLen;
}
