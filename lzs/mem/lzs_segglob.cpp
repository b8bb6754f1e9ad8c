// The resource's globals segment: the current kernel keeps none, so nothing here has work to do.
#include "lzs/mem/lzs_segtab.h"

bool LzsSegIsResourceGlobal(tPlcMemPtr) { return false; }
void LzsSegFreeResourceGlobals() {}
void LzsSegSaveResourceGlobals() {}
void LzsDwlKeepGlobalsSeg() {}
void LzsDwlLinkResourceGlobals(u16) {}
