/*
 * Handles the online requests of power flow and the passage of the recorded bytes. The command
 * handlers note a request in global flags, and LzsPflowApplyRequests passes it to the interpreter
 * later. wUsedPflowBuffSize_l guards the single buffer: LzsPflowOpenDataBuffer claims it,
 * LzsPflowCloseDataBuffer completes the record and signals an event, and LzsPflowCallback copies
 * it out and frees it. LzsPflowInitPowerflow has to run first, because it obtains the handle those
 * events use.
 */
#include "lzs/online/lzs_pflow_srv.h"

#include <cstring>

#include "lzs/ip/lzs_ip.h"
#include "lzs/ip/lzs_pflow.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/mem/lzs_segtab.h"
#include "lzs/online/lzs_dsv.h"
#include "lzs/sched/lzs_plc.h"
#include "lzs/sched/lzs_sys.h"

tLzsPflowRange LzsPflowRange_g{};
u8 fPflowChangeRange_g = 0;
u8 fPflowStop_g = 0;

namespace {

u8 fPflowActive_l = 0;
u8 PflowBuff_l[kLzsPflowBuffSize];
u16 wUsedPflowBuffSize_l = 0;  // 0: free
u8 handle_l = kLzsDsvNoHandle;

constexpr u16 kRangeLen = 8;

}  // namespace

void LzsPflowInstallServices() {
  LzsCsvSetCmdHandler(kLzsCmdStartPflow, LzsPflowStart);
  LzsCsvSetCmdHandler(kLzsCmdStopPflow, LzsPflowStop);
  tLzsPlcHooks& h = LzsPlcHooks_g;
  h.initPflow = LzsPflowInitPowerflow;
  h.pflowRequests = LzsPflowApplyRequests;
}

void LzsPflowInitPowerflow() {
  IpPflowStop();
  fPflowChangeRange_g = fPflowStop_g = fPflowActive_l = 0;
  wUsedPflowBuffSize_l = 0;
  handle_l = LzsDsvGetEventHandle();
}

u8 LzsPflowStart(u8, tLzsPSCmd& cmd) {
  if (cmd.m_wParamSize < kRangeLen) return kLzsParamValueError;
  const u8* p = cmd.m_pParamLst;
  tLzsPflowRange r{LeGet16(p), LeGet16(p + 2), LeGet16(p + 4), LeGet16(p + 6)};
  if (!LzsSysGetStatus(kLzsSysValidResource)) return kLzsInvalidPgm;
  if (!LzsSegCheckSegNumInPrg(r.m_hPflowInst, r.m_Pgm)) return kLzsInvalidSegNr;
  // The range is stored before the flag that announces it; a second start before the next pass
  // replaces the first.
  LzsPflowRange_g = r;
  fPflowChangeRange_g = 255;
  return kLzsSuccess;
}

u8 LzsPflowStop(u8, tLzsPSCmd&) {
  // Also cancels a start not yet applied; a start arriving after this stop leaves both flags set.
  fPflowChangeRange_g = 0;
  fPflowStop_g = 255;
  return kLzsSuccess;
}

u8 LzsPflowApplyRequests() {
  if (fPflowStop_g) {
    fPflowStop_g = 0;
    fPflowActive_l = 0;
    // A refusal here leaves a waiting range flagged for the next call, whereas a refused range has
    // lost its flag and is not retried.
    if (IpPflowStop()) return kLzsIpExecError;
  }
  if (fPflowChangeRange_g) {
    fPflowChangeRange_g = 0;
    const tLzsPflowRange& r = LzsPflowRange_g;
    if (IpPflowStart(r.m_Pgm, r.m_hPflowInst, r.m_StartOffs, r.m_EndOffs, kLzsPflowDataSize)) return kLzsIpExecError;
    fPflowActive_l = 255;
  }
  return kLzsSuccess;
}

u8* LzsPflowOpenDataBuffer() {
  if (!fPflowActive_l || wUsedPflowBuffSize_l) return nullptr;
  // Claims the buffer with the header already counted, so closing with 100 bytes gives a record of
  // 103.
  wUsedPflowBuffSize_l = kLzsPflowHeader;
  return PflowBuff_l + kLzsPflowHeader;
}

void LzsPflowCloseDataBuffer(u16 used) {
  wUsedPflowBuffSize_l = u16(wUsedPflowBuffSize_l + used);
  PflowBuff_l[0] = kLzsPflowData;
  LeSet16(PflowBuff_l + 1, used);
  if (fPflowInstanceWasReached_g)
    LzsDsvSignalEvent(0, LzsPflowCallback, handle_l);
  else
    wUsedPflowBuffSize_l = 0;
}

u16 LzsPflowCallback(u8 conn, u8* buf, u16 room, u8 mode) {
  // Nothing is copied in another mode; the event is raised again and the buffer stays claimed.
  if (mode != tLzsDataMode) {
    LzsDsvSignalEvent(conn, LzsPflowCallback, handle_l);
    return 0;
  }
  if (room < wUsedPflowBuffSize_l) return kLzsDsvNoRoom;
  u16 n = wUsedPflowBuffSize_l;
  std::memcpy(buf, PflowBuff_l, n);
  wUsedPflowBuffSize_l = 0;
  return n;
}
