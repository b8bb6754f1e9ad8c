// Command 7: the state command for the controller state machine.
#include "lzs/online/lzs_ctl.h"

u8 LzsCtlSetStateCommand(u8, tLzsPSCmd& cmd) {
  if (cmd.m_wParamSize < 1) return kLzsParamValueError;
  return LzsCtlSetState(cmd.m_pParamLst[0]);
}
