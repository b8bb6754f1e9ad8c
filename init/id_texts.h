// Identification texts of the program. The hardware configuration and the program line begin
// with an 8-character marker ("$$$$$$$$", "^^^^^^^^") by which a tool finds them in the firmware
// image; every reader skips the marker. The rest of each array is zero.
#pragma once

constexpr int kIdTextSize = 128;
constexpr int kIdMarkerLen = 8;

extern const char FB_VERSION[16];
extern const char CFG_NAME[kIdTextSize];
extern const char CORE_PROG_NAME[kIdTextSize];
extern const char P_DOWNLOAD[kIdTextSize];

// The texts behind the markers.
inline const char* cfg_name_text() { return CFG_NAME + kIdMarkerLen; }
inline const char* core_prog_text() { return CORE_PROG_NAME + kIdMarkerLen; }
