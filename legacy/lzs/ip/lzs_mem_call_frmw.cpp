/*
 * Hands the packed number on as it is, leaving table and entry to the dispatcher.
 */
#include "legacy/lzs/ip/lzs_mem_call_frmw.h"

#include "lzs/ip/lzs_exec.h"

u8 LzsMemCallFrmwMod(u16 number) { return LzsExecFrmwFnct(number); }
