#include "oem/lzs_env_state.h"

std::atomic<u16> Vexa_State{0};

u8 LzsEnvHardwareRun() { return 1; }
