// Where the board's devices and the platform's files live. The board is chosen at build time: on
// the AT91 board these are the real device paths; on the host board every device lives under
// "./board/" in the working directory, beside "./data_flash", so that parallel instances started
// in different directories never collide. (The non-volatile memory's path is in oem/nvmem.h.)
#pragma once

#if RTU_BOARD_at91
inline constexpr const char* kParaMapPath = "/dev/shm/.sys_para_map.cfg";
inline constexpr const char* kIdentityPath = "/etc/init.d/.def_Sn_Rn_Hn.cfg";
inline constexpr const char* kSerialPath[4] = {"/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3", "/dev/ttyS4"};
inline constexpr const char* kGpioPath = "/dev/gpio";
inline constexpr const char* kSpiPath = "/dev/spi0";
inline constexpr const char* kTmpPath = "/dev/tmp100";
inline constexpr const char* kAdcPath = "/dev/adc";
inline constexpr const char* kRtcPath = "/dev/rtc";
#else
inline constexpr const char* kParaMapPath = "./board/.sys_para_map.cfg";
inline constexpr const char* kIdentityPath = "./board/.def_Sn_Rn_Hn.cfg";
// The harness links these to pseudo-terminals.
inline constexpr const char* kSerialPath[4] = {"./board/ttyS1", "./board/ttyS2", "./board/ttyS3", "./board/ttyS4"};
// Pins, analogue raw values, temperature, battery, LEDs and watchdog (drivers/host_board.h).
inline constexpr const char* kBoardImagePath = "./board/io";
// The extension bus: a seqpacket socket where the harness's simulated module listens.
inline constexpr const char* kCanBusPath = "./board/can0";
#endif

// The configuration files' directory, relative to the working directory, which never changes.
inline constexpr const char* kDataFlashDir = "./data_flash";
