// Environment hooks that have no effect on this controller.
#include "lzs/lzs_env.h"

void LzsEnvActivateBkgTask() {}
