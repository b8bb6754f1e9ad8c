/*
 * Answers upload requests by first turning the parameters into one segment and then sending either
 * a short description or the segment's bytes. Resolve does the lookup for both kinds of request.
 * The description travels in the receipt or, like segment bytes, through SendData with the receipt
 * switched off.
 */
#include "lzs/online/lzs_upl.h"

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_dwl.h"
#include "lzs/online/lzs_varacc.h"
#include "lzs/sched/lzs_sys.h"
#include "lzs/v24/lzs_net.h"
#include "oem/lzs_env_state.h"

namespace {

constexpr u16 kParamLen = 5;
constexpr u8 kAnyType = kPlcSegUndef;
// Segment size and header size are both 6, so no data follows the header.
const u8 kEmptySegment[] = {6, 0, kAnyType, 6, 0, 0};

struct tWhich {
  u8 type;
  u16 nr;
  u16 pgm;
  tPlcMemPtr seg;  // 0: none
};

// The segment the parameters name: 0 with `w` filled, or the refusal.
u8 Resolve(const tLzsPSCmd& cmd, tWhich& w) {
  if (!LzsSysGetStatus(kLzsSysLoggedIn)) return kLzsModeErr;
  if (!LzsSysGetStatus(kLzsSysSegTabs)) return kLzsInvalidPgm;
  if (cmd.m_wParamSize < kParamLen) return kLzsParamValueError;
  const u8* p = cmd.m_pParamLst;
  // Refusals above this line leave the caller's zeroed `w` untouched; later ones leave the
  // requested type and program in it.
  w = {p[0], LeGet16(p + 1), LeGet16(p + 3), 0};
  // Returns before the program's table is looked up, so the program number plays no part here.
  if (w.type == kPlcSegTD) {
    w.nr = 0;
    w.seg = LzsTdtSegGetAddr();
    return kLzsSuccess;
  }
  tLzsSegTable t = LzsVarTable(w.pgm);
  if (w.type == kAnyType) {
    tPlcMemPtr s = w.nr < t.count ? t.tab[w.nr].m_pPrimarySeg : 0;
    if (s) w.type = LzsGetSegType(s);
  } else {
    w.nr = kLzsNotFound;
    for (u16 j = 0; j < t.count && w.nr == kLzsNotFound; ++j)
      if (t.tab[j].m_pPrimarySeg && LzsGetSegType(t.tab[j].m_pPrimarySeg) == w.type) w.nr = j;
  }
  // Tested before the type: with 30 slots, type 255 and number 40 are refused here, while an empty
  // slot 3 gets the type error below.
  if (w.nr >= t.count) return kLzsUplErrorNotEnabled;
  if (w.type == kAnyType) return kLzsInvalidSegType;
  w.seg = t.tab[w.nr].m_pPrimarySeg;
  return kLzsSuccess;
}

// Data to the programming system at once; 251 (and the transport restarted) when it is not sent.
u8 SendData(u8 conn, const u8* data, u32 size) {
  // With the communication error already set, the data is dropped and the transport is not
  // restarted again.
  if (LzsSysGetStatus(kLzsSysComError)) return kLzsSuccess;
  if (NetSendData(data, size, kNetTypeData, 5000) == 0) return kLzsSuccess;
  LzsRestartNetAndSetNetError(conn, kLzsNetRecSizeError);
  return kLzsNetError;
}

u8 InfoCmd(u8 conn, tLzsPSCmd& cmd) { return LzsUplGetSegInfo(conn, cmd, 255); }
u8 InfoNoErrorCmd(u8 conn, tLzsPSCmd& cmd) { return LzsUplGetSegInfo(conn, cmd, 0); }

}  // namespace

void LzsUplInstallServices() {
  LzsCsvSetCmdHandler(kLzsCmdUplGetSegInf, InfoCmd);
  LzsCsvSetCmdHandler(kLzsCmdUplGetSegInfNoError, InfoNoErrorCmd);
  LzsCsvSetCmdHandler(kLzsCmdUplGetSegData, LzsUplGetSegData);
}

u8 LzsUplGetSegInfo(u8 conn, tLzsPSCmd& cmd, u8 fFailOnError) {
  tWhich w{};
  u8 r = Resolve(cmd, w);
  u8 rec[kLzsUplInfoLen] = {kLzsSegInf, w.type};
  LeSet16(rec + 2, w.nr);
  LeSet16(rec + 4, w.seg ? LzsGetSegSegmentSize(w.seg) : 0);
  LeSet16(rec + 6, w.pgm);
  if (!fFailOnError) {
    // The record goes out even after a refusal, since this byte carries the result.
    rec[0] = r;
    cmd.m_fSendRec = 0;
    return SendData(conn, rec, sizeof rec);
  }
  if (r) return r;
  return LzsCsvSetExtRetCode(conn, rec, sizeof rec) ? u8(kLzsSuccess) : u8(kLzsNetRecSizeError);
}

u8 LzsUplGetSegData(u8 conn, tLzsPSCmd& cmd) {
  cmd.m_fSendRec = 0;
  tWhich w{};
  // A segment goes out as it was downloaded (native code with its 32-bit length), when one data
  // frame holds it.
  u32 len = Resolve(cmd, w) == kLzsSuccess && w.seg ? LzsDwlSegLength(LzsPtr(w.seg), kSegHeaderLen + 6) : 0;
  // A refused request, an absent segment (length 0) and one too long for a frame all get the same
  // empty segment.
  if (len >= kSegHeaderLen && len <= kNetMaxSendSize)
    SendData(conn, LzsPtr(w.seg), len);
  else
    SendData(conn, kEmptySegment, sizeof kEmptySegment);
  return kLzsSuccess;
}
