#include "init/id_texts.h"

// The identification texts live in this unit, which every program that starts up links, so that
// a tool searching the firmware image always finds them behind their markers.
const char FB_VERSION[16] = "7.3.2";
const char CFG_NAME[kIdTextSize] = "$$$$$$$$NET0/NET1/CAN/RS485-0/RS485-1/COM2/COM3/AI6/DI8/DO4";
const char CORE_PROG_NAME[kIdTextSize] = "^^^^^^^^KorvaneX K430 v1.40 Linux2.6.39 VEXA-V6.20 SDNP3";
const char P_DOWNLOAD[kIdTextSize] = "KorvaneX K430 HB27_DLoad_v1.40";
