// The command table: every command code of the online protocol that the dispatcher runs. The
// handlers of the command server, state machine and information service are built in; the others
// are installed by their services with LzsCsvSetCmdHandler.
#include "lzs/gen_profile.h"
#include "lzs/online/lzs_csv_cmd.h"

#include <algorithm>
#include <cstring>

#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_inf.h"
#include "lzs/sched/lzs_tdt.h"
#include "oem/lzs_env_state.h"

namespace {

u8 Login(u8 conn, tLzsPSCmd& cmd) {
  // Parameters: u16 requested receipt size (not used), then with six bytes the programming
  // system's version.
  if (cmd.m_wParamSize == 6)
    LoggedInProgSysVersion = {cmd.m_pParamLst[2], cmd.m_pParamLst[3], cmd.m_pParamLst[4]};
  else
    LoggedInProgSysVersion = {};
  LzsEnvStartCmd(conn, kLzsCmdLogin);
  u8 r = LzsCtlLogin(conn);
  // The grant must precede the dispatcher's LzsCsvSendReceipt. After LzsCsvInitCmdServer the limit
  // is 0, below the 3 header bytes in use, so the receipt would carry kLzsNetRecSizeError instead
  // of r. It is made whatever LzsCtlLogin returned, so a refusal code also reaches the peer.
  LzsCsvSetMaxRecSize(conn, kLzsRecBuffSize);
  return r;
}

u8 Logout(u8 conn, tLzsPSCmd&) {
  LzsEnvStartCmd(conn, kLzsCmdLogout);
  u8 r = LzsCtlLogout(conn);
  // This just sets a flag. LzsPlcExecPSCmd shuts the transport down after it has sent the receipt,
  // so the answer to the logout still leaves over the old link.
  LzsCsvLogoutDone();
  return r;
}

u8 Reset(u8 conn, tLzsPSCmd& cmd) {
  LzsEnvStartCmd(conn, kLzsCmdReset);
  return LzsCtlReset(cmd);
}

u8 CheckResVer(u8, tLzsPSCmd& cmd) {
  // The zeroed struct and the clamped copy keep a short parameter list from being read past its
  // end. Such a list is then answered with kLzsConfigError by the size test; bytes beyond the
  // struct are ignored.
  tLzsResVersion v{};
  std::memcpy(&v, cmd.m_pParamLst, std::min<size_t>(cmd.m_wParamSize, sizeof v));
  return cmd.m_wParamSize >= sizeof v && LzsCheckResVersion(v) ? kLzsSuccess : kLzsConfigError;
}

u8 ResVer(u8 conn, tLzsPSCmd&) { return LzsInfGetResVersion(conn); }
u8 PlcVer(u8 conn, tLzsPSCmd&) { return LzsInfGetPlcVersion(conn); }
u8 ErrorInf(u8 conn, tLzsPSCmd&) { return LzsInfGetError(conn); }
u8 Capabilities(u8 conn, tLzsPSCmd&) { return LzsInfGetPlcCapabilities(conn); }

constexpr bool P = true;   // needs program mode
constexpr bool A = false;  // any mode

// Writable, because LzsCsvSetCmdHandler fills in handlers at run time. A null row answers
// kLzsUnknownCmd just like a code without a row, but the row is what allows a service to install
// its handler and fixes whether program mode is needed. The dispatcher tests for the null handler
// before it tests program mode.
tLzsCmdEntry cmdTab_l[] = {
    {kLzsCmdLogin, A, Login},
    {kLzsCmdLogout, A, Logout},
    {kLzsCmdReset, P, Reset},
    {kLzsCmdDwlResource, P, nullptr},
    {kLzsCmdDwlProgram, P, nullptr},
    {kLzsCmdDwlSegment, P, nullptr},
    {kLzsCmdSetState, P, LzsCtlSetStateCommand},
    {kLzsCmdGetResVer, A, ResVer},
    {kLzsCmdGetPlcVer, A, PlcVer},
    {kLzsCmdDiscradWatch, A, nullptr},
    {kLzsCmdEnableWatch, A, nullptr},
    {kLzsCmdAddWatchInstr, A, nullptr},
    {kLzsCmdSetVariable, P, nullptr},
    {kLzsCmdGetErrorInf, A, ErrorInf},
    {kLzsCmdUplGetSegInf, A, nullptr},
    {kLzsCmdUplGetSegData, A, nullptr},
    {kLzsCmdStartPflow, A, nullptr},
    {kLzsCmdStopPflow, A, nullptr},
    {kLzsCmdDwlSingleSegment, P, nullptr},
    {kLzsCmdForceVariable, P, nullptr},
    {kLzsCmdDisableForceVariable, A, nullptr},
    {kLzsCmdDelWatchInstr, A, nullptr},
    {kLzsCmdAddMulWatchInstr, A, nullptr},
    {kLzsCmdDwlMultiSegment, A, nullptr},
    {kLzsCmdRequestData, A, LzsCsvSendRequestedData},
    {kLzsCmdUplGetSegInfNoError, A, nullptr},
    {kLzsCmdCheckResVer, A, CheckResVer},
    {kLzsCmdDwlDcfFilesFinished, A, nullptr},
    {kLzsCmdContDwlRes, P, nullptr},
    {kLzsCmdContDwlSeg, P, nullptr},
    {kLzsCmdContDwlSingleSeg, P, nullptr},
    {kLzsCmdDwlCompletion, P, nullptr},
    {kLzsCmdAddMulWatchInstrCont, A, nullptr},
    {kLzsCmdContDwlMultiSeg, A, nullptr},
    {kLzsCmdBrPtAdd, P, nullptr},
    {kLzsCmdBrPtRemove, P, nullptr},
    {kLzsCmdBrPtRemoveAll, A, nullptr},
    {kLzsCmdBrPtSleepAll, A, nullptr},
    {kLzsCmdBrPtAwakeAll, A, nullptr},
    {kLzsCmdBrPtCtrlGo, A, nullptr},
    {kLzsCmdBrPtCtrlStepIn, A, nullptr},
    {kLzsCmdBrPtCtrlStepOut, A, nullptr},
    {kLzsCmdBrPtCtrlStepOver, A, nullptr},
    {kLzsCmdSetVariableLong, P, nullptr},
    {kLzsCmdForceVariableLong, P, nullptr},
    {kLzsCmdMultiSetVariable, P, nullptr},
    {kLzsCmdMultiSetVariableCont, A, nullptr},
    {kLzsCmdGetPlcCapabilities, A, Capabilities},
    {kLzsCmdDiscardForceTab, A, nullptr},
    {kLzsCmdOEMSendCmd, A, LzsOEMSendCmd},
};

}  // namespace

// A command this generation's kernel does not have is unknown (lzs/gen_profile.h).
tLzsCmdEntry* LzsCsvFindCmd(u8 code) {
  // Testing the generation ahead of the search hides a row from dispatch, installation and query
  // alike, since all three come through here.
  if (!LzsCmdInGeneration(code)) return nullptr;
  for (auto& e : cmdTab_l)
    if (e.code == code) return &e;
  return nullptr;
}

// Overwrites whatever the row holds, including a built-in handler, and leaves its program-mode
// mark as it is.
bool LzsCsvSetCmdHandler(u8 code, tLzsCmdHandler handler) {
  tLzsCmdEntry* e = LzsCsvFindCmd(code);
  if (!e) return false;
  e->handler = handler;
  return true;
}

// Null has two meanings here: no entry for the code in this generation, or an entry whose handler
// is not installed.
tLzsCmdHandler LzsCsvGetCmdHandler(u8 code) {
  const tLzsCmdEntry* e = LzsCsvFindCmd(code);
  return e ? e->handler : nullptr;
}
