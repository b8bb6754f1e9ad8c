// Command server: the command pass, the command buffer, continuations, receipts and requested data.
#include "lzs/gen_profile.h"
#include "lzs/online/lzs_csv.h"

#include <algorithm>
#include <cstring>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_csv_cmd.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dsv.h"
#include "lzs/online/lzs_inf.h"
#include "lzs/sched/lzs_sys.h"
#include "lzs/v24/lzs_net.h"
#include "oem/lzs_env_nop.h"
#include "oem/lzs_env_state.h"
#include "oem/lzs_env_tick.h"
#include "oem/v24/vexa_ring.h"

tLzsCmdBuffer pCmdBuffers_g[kLzsConnections];
u32 dwLastCommandTime_g = 0;
u32 dwLockedTime_g = 0;
tLzsProgSysVersion LoggedInProgSysVersion{};

namespace {

tLzsPSCmd cmd_l{};
bool sessionLost_l = false;  // the online session changed; acted on once no data phase waits

bool HasLongSize(u8 code) { return code == kLzsCmdSetVariableLong || code == kLzsCmdForceVariableLong; }

// Decodes the command in bCmdBuff, of which `received` bytes are valid.
void Decode(tLzsPSCmd& cmd, u32 received) {
  u8* c = pCmdBuffers_g[0].bCmdBuff;
  cmd.m_bCommand = c[0];
  u32 hdr = HasLongSize(c[0]) ? 3 : 2;
  u32 declared = hdr == 3 ? LeGet16(c + 1) : c[1];
  u32 avail = received > hdr ? received - hdr : 0;
  cmd.m_wParamSize = u16(std::min(declared, avail));
  cmd.m_pParamLst = c + hdr;
}

void Send(u8 conn, u16 total) {
  tLzsCmdBuffer& b = pCmdBuffers_g[conn];
  LeSet16(b.bRecBuff + 1, u16(total - kLzsRecHeader));
  if (!LzsSysGetStatus(kLzsSysComError) && NetSendData(b.bRecBuff, total, kNetTypeReceipt, 5000) != 0)
    LzsRestartNetAndSetNetError(conn, kLzsNetRecSizeError);
  b.wUsedRecSize = kLzsRecHeader;
}

}  // namespace

u8 LzsCmdMainLoop() {
  const u8 conn = 0;
  if (NetCheckSession()) sessionLost_l = true;
  // A data phase of the lost session fails first (its handler frees its buffer), then the session
  // is closed.
  if (sessionLost_l && !pCmdBuffers_g[conn].fPrestCmd) {
    sessionLost_l = false;
    if (LzsSysGetStatus(kLzsSysLoggedIn)) {
      // A programming system that logged out and closed its link before the kernel came to the
      // logout interrupted nothing: the session ends as the logout ends it (no receipt). Other
      // commands of a link that has gone are never run.
      if (NetLeftCommand() == kLzsCmdLogout) {
        LzsEnvStartCmd(conn, kLzsCmdLogout);
        LzsCtlLogout(conn);
      } else {
        LzsEnvSessionLost(conn);
      }
    }
  }
  u8 ret = 255;
  if (LzsCsvCheckCmdReceipt(cmd_l)) {
    dwLastCommandTime_g = LzsEnvMonotonicMs();
    if (dwLockedTime_g && cmd_l.m_fSendRec == 255) dwLockedTime_g = 0;
    if (LzsPlcExecPSCmd(cmd_l) != kLzsSuccess) ret = 0;
    LzsSysSetStatus(kLzsSysCmdExecuted, 1);
  } else if (LzsSysGetStatus(kLzsSysLoggedIn)) {
    u32 elapsed = LzsEnvMonotonicMs() - dwLastCommandTime_g;  // on the monotonic clock, not the tick
    elapsed = elapsed > dwLockedTime_g ? elapsed - dwLockedTime_g : 0;
    LzsEnvCommunicationInterrupted(conn, elapsed);
  }
  // The online listener keeps a session only while a login holds it (or its peer talks).
  vexa_set_logged_in(LzsSysGetStatus(kLzsSysLoggedIn));
  return ret;
}

u8 LzsCsvCheckCmdReceipt(tLzsPSCmd& cmd) {
  tLzsCmdBuffer& b = pCmdBuffers_g[0];
  if (b.fPrestCmd) {
    b.fPrestCmd = 0;
    LzsSysSetStatus(kLzsSysPreset, 0);
    cmd.m_fSendRec = 0;
    Decode(cmd, kLzsCmdBuffSize);
    return 255;
  }
  u8 r = NetGetRxStatus();
  cmd.m_fSendRec = 255;
  if (r != kNetRxComplete) {
    if (r != kNetRxPending) LzsRestartNetAndSetNetError(0, r);
    return 0;
  }
  if (LzsSysGetStatus(kLzsSysComError)) LzsSysSetStatus(kLzsSysComError, 0);
  // Whatever the message did not fill reads as 0, never as an earlier command's bytes.
  u32 received = std::min<u32>(NetGetRxCount(), kLzsCmdBuffSize);
  std::memset(b.bCmdBuff + received, 0, kLzsCmdBuffSize - received);
  Decode(cmd, received);
  b.fRecEnabled = 0;
  return 255;
}

void LzsCsvInitCmdServer(u8 conn) {
  tLzsCmdBuffer& b = pCmdBuffers_g[conn];
  b.fRecEnabled = b.fPrestCmd = 0;
  if (!LzsSysGetStatus(kLzsSysComError)) LzsCsvEnableCmdReceipt(conn);
  b.wUsedRecSize = kLzsRecHeader;
  b.wMaxRecSize = 0;
  sessionLost_l = false;
}

void LzsCsvSetMaxRecSize(u8 conn, u16) { pCmdBuffers_g[conn].wMaxRecSize = kLzsRecBuffSize; }

void LzsCsvEnableCmdReceipt(u8 conn) {
  tLzsCmdBuffer& b = pCmdBuffers_g[conn];
  if (b.fPrestCmd || b.fRecEnabled) return;
  NetRecData(b.bCmdBuff, kLzsCmdBuffSize, kNetTypeCommand, 0);
  b.fRecEnabled = 255;
}

// Drops a preset continuation of the link. A preset download completion stays: it is the
// kernel's own step, and without it the downloaded resource would never be completed and saved.
void LzsCsvUnlockCmdReceipt(u8 conn) {
  tLzsCmdBuffer& b = pCmdBuffers_g[conn];
  b.fRecEnabled = 0;
  if (b.fPrestCmd && b.bCmdBuff[0] == kLzsCmdDwlCompletion) return;
  if (b.fPrestCmd) LzsSysSetStatus(kLzsSysPreset, 0);
  b.fPrestCmd = 0;
}

void LzsCsvPresetCmd(u8 conn, const tLzsPSCmd& cmd, u8 mode) {
  tLzsCmdBuffer& b = pCmdBuffers_g[conn];
  b.bCmdBuff[0] = cmd.m_bCommand;
  if (HasLongSize(cmd.m_bCommand))
    LeSet16(b.bCmdBuff + 1, cmd.m_wParamSize);
  else
    b.bCmdBuff[1] = u8(cmd.m_wParamSize);
  b.fPrestCmd = 255;
  if (mode == 255) LzsSysSetStatus(kLzsSysPreset, 1);
}

u16 LzsCsvRecRoom(u8 conn) {
  const tLzsCmdBuffer& b = pCmdBuffers_g[conn];
  u16 limit = std::min(b.wMaxRecSize, kLzsRecBuffSize);
  return limit > b.wUsedRecSize ? u16(limit - b.wUsedRecSize) : 0;
}

u8 LzsCsvSetExtRetCode(u8 conn, const u8* data, u16 size) {
  tLzsCmdBuffer& b = pCmdBuffers_g[conn];
  if (LzsCsvRecRoom(conn) < size) return 0;
  if (size) std::memcpy(b.bRecBuff + b.wUsedRecSize, data, size);
  b.wUsedRecSize = u16(b.wUsedRecSize + size);
  return 255;
}

void LzsCsvSendReceipt(u8 conn, u8 code) {
  tLzsCmdBuffer& b = pCmdBuffers_g[conn];
  b.bRecBuff[0] = code;
  u16 limit = std::min(b.wMaxRecSize, kLzsRecBuffSize);
  u16 total = kLzsRecHeader;
  if (limit < b.wUsedRecSize) {
    b.bRecBuff[0] = kLzsNetRecSizeError;  // the handler's records are dropped
  } else {
    total = u16(b.wUsedRecSize +
                LzsDsvExecEventHdlr(conn, b.bRecBuff + b.wUsedRecSize, u16(limit - b.wUsedRecSize), tLzsRecMode));
  }
  Send(conn, total);
}

u8 LzsCsvSendRequestedData(u8 conn, tLzsPSCmd& cmd) {
  tLzsCmdBuffer& b = pCmdBuffers_g[conn];
  cmd.m_fSendRec = 0;
  u16 want = cmd.m_wParamSize >= 2 ? std::min(LeGet16(cmd.m_pParamLst), kLzsRecBuffSize) : 0;
  if (want < b.wUsedRecSize) {
    b.bRecBuff[0] = kLzsNetRecSizeError;
    Send(conn, kLzsRecHeader);
    return kLzsNetRecSizeError;
  }
  u16 total = u16(b.wUsedRecSize +
                  LzsDsvExecEventHdlr(conn, b.bRecBuff + b.wUsedRecSize, u16(want - b.wUsedRecSize), tLzsDataMode));
  b.bRecBuff[0] = kLzsSuccess;
  Send(conn, total);
  return kLzsSuccess;
}

u8 LzsCsvSendLockTime(u8 conn, u32 ms) {
  if (!ms) return 0;
  u8 rec[5] = {kLzsLockTime};
  LeSet32(rec + 1, ms);
  LzsCsvSetExtRetCode(conn, rec, sizeof rec);
  dwLockedTime_g = ms;
  return 255;
}

u8 LzsOEMSendCmd(u8 conn, tLzsPSCmd& cmd) {
  if (cmd.m_wParamSize < 6) return kLzsParamValueError;
  u32 value = LeGet32(cmd.m_pParamLst);
  i16 command = i16(LeGet16(cmd.m_pParamLst + 4));
  return LzsEnvOEMCommand(conn, command, value);
}

static u8 fLogoutDone_l = 0;  // the command being run was a logout

void LzsCsvLogoutDone() { fLogoutDone_l = 1; }

u8 LzsPlcExecPSCmd(tLzsPSCmd& cmd) {
  const u8 conn = 0;
  LzsEnvSchedule();
  // Nothing but a login is run for a programming system that has not logged in.
  if (cmd.m_fSendRec == 255 && cmd.m_bCommand != kLzsCmdLogin && !LzsSysGetStatus(kLzsSysLoggedIn)) {
    LzsInfRegisterError(conn, kLzsModeErr);
    pCmdBuffers_g[conn].bRecBuff[0] = kLzsNetRecSizeError;
    Send(conn, kLzsRecHeader);
    LzsCsvEnableCmdReceipt(conn);
    return kLzsModeErr;
  }
  const tLzsCmdEntry* e = LzsCsvFindCmd(cmd.m_bCommand);
  u8 r;
  if (!e || !e->handler) {
    r = kLzsUnknownCmd;
  } else if (e->program && !bProgramModeSet) {
    r = kLzsProgramModeRefusal;
  } else {
    r = e->handler(conn, cmd);
    if (cmd.m_bCommand == kLzsCmdDwlCompletion && !cmd.m_fSendRec) {
      // A failed save keeps the resource in the current kernel; the earlier one's completion
      // reports its states itself.
      if (r == kLzsSuccess || (kLzsCsvSaveFailureKeepsResource && r == kLzsPersSaveError)) {
        if (kLzsCsvReportsCompletion) LzsEnvRegisterSysState(conn, kLzsStateDwlComplete);
      } else {
        if (kLzsCsvReportsCompletion) LzsEnvRegisterSysState(conn, kLzsStateDwlFailed);
        LzsSysSetStatus(kLzsSysError, 1);
        LzsSysSetStatus(kLzsSysValidResource, 0);
      }
    }
  }
  LzsInfRegisterError(conn, r);
  if (cmd.m_fSendRec == 255) LzsCsvSendReceipt(conn, r);
  if (fLogoutDone_l) {
    NetShutDown(255);
    NetInitialize(1);
    // The restart dropped the armed command buffer, also one that a failed receipt's transport
    // restart had armed again: it is armed anew below.
    pCmdBuffers_g[conn].fRecEnabled = 0;
    fLogoutDone_l = 0;
  }
  LzsCsvEnableCmdReceipt(conn);
  return r;
}
