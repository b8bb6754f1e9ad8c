#include "init/id_texts.h"

// The earlier board's hardware configuration and program line. It has no function-block version
// and no download program name: both are empty.
const char FB_VERSION[16] = "";
const char CFG_NAME[kIdTextSize] = "$$$$$$$$NET01-US03-FC01-NANDF256M-FR32K-SDR32M";
const char CORE_PROG_NAME[kIdTextSize] = "^^^^^^^^Linux2.6.30 KLT-D-V100 VEXA-V5.20 SDNP3";
const char P_DOWNLOAD[kIdTextSize] = "";
