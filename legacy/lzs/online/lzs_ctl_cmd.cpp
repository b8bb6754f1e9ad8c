// Command 7 of the earlier kernel: the command goes to the state machine, which checks for a valid
// resource before it reads the state byte.
#include "lzs/online/lzs_ctl.h"

static u8 LzsCtlSetState(tLzsPSCmd& cmd) {
  if (!LzsSysGetStatus(kLzsSysValidResource)) return kLzsInvalidPgm;
  if (cmd.m_wParamSize < 1) return kLzsParamValueError;
  return LzsCtlSetState(cmd.m_pParamLst[0]);
}

u8 LzsCtlSetStateCommand(u8, tLzsPSCmd& cmd) { return LzsCtlSetState(cmd); }
