// Environment functions the kernel calls; the environment layer (oem/) provides them.
#pragma once
#include "lzs/lzs_types.h"

// Background hook, called between interpreter run steps. No effect on this controller.
void LzsEnvActivateBkgTask();
