// The earlier board's PID blocks on its 32 address records (in place of the current board's
// blocks that set up a loop): nothing is stored, the references are taken as given, and a loop
// number outside 0-31 changes nothing (the records' own check).
#include "common/pid.h"
#include "legacy/oem/fb_dev_early.h"
#include "lzs/mem/lzs_byteorder.h"
#include "oem/fb_dev.h"

using namespace devfb;

// In 8 loop.
u8 Close_Pid_Function() {
  close_pid(InUint(8));
  return kIecOK;
}

// In 8 loop, 10 .. 32 the twelve register references in record order.
u8 Open_Pid_Function() {
  PIDAdrConfig cfg{};
  u8* refs = reinterpret_cast<u8*>(&cfg);
  for (u16 i = 0; i < 12; ++i) LeSet16(refs + 2 * i, InUint(u16(10 + 2 * i)));
  open_pid(InUint(8), &cfg);
  return kIecOK;
}

// Out 8 BOOL; in 12 BYTE loop, the values from 14 as for the current board's block. The output is
// what set_pid_para gave (FALSE for a loop without a run-state register or outside the records).
u8 Set_Pid_Para_Function() {
  const PIDConfig cfg = InPidValues();
  return Ok(set_pid_para(InByte(12), &cfg) == 1);
}
