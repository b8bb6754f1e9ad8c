// Board definition tables: which interfaces, serial ports, buses and pins the board has. An entry
// whose `state` is 1 is present; only then are its device and threads set up. The host board
// simulates the same board, so both builds share these values. The earlier board (`rtu_legacy`)
// differs in its SPI buses and has no run LED; the values of each generation stand side by side
// and kLegacyGeneration chooses.
#pragma once
#include "lzs/lzs_types.h"
#include "oem/generation.h"

struct IoDefine {
  u8 state;  // pin mode
  u8 pio;    // pin number
};
struct NetDefine {
  u8 state;
};
struct UsartDefine {
  u8 state;
  IoDefine rts;
  IoDefine cts;
};
struct FcDefine {
  u8 spi_id;
  u8 state;
};
struct SpiDefine {
  u8 spi0, spi1, spi2, spi3;
};
// A digital output or input: its pin and the coil or discrete input it mirrors.
struct DoDefine {
  IoDefine pio;
  u16 reg_adr;
};
using DiDefine = DoDefine;

inline constexpr NetDefine NET0_DEF{1};
inline constexpr NetDefine NET1_DEF{1};
inline constexpr UsartDefine US0_DEF{1, {2, 0x02}, {0, 0}};
inline constexpr UsartDefine US1_DEF{1, {2, 0x5B}, {0, 0}};
inline constexpr UsartDefine US2_DEF{1, {2, 0x20}, {0x81, 0x21}};
inline constexpr UsartDefine US3_DEF{1, {2, 0x58}, {0x81, 0x59}};
inline constexpr FcDefine FC_DEF{0, 1};
inline constexpr SpiDefine kCurrentSpiDef{1, 0, 1, 1};
inline constexpr SpiDefine kEarlierSpiDef{1, 1, 0, 1};
inline constexpr SpiDefine SPI_DEF = kLegacyGeneration ? kEarlierSpiDef : kCurrentSpiDef;

// The LEDs, active low. The earlier board has the error and status LEDs only.
inline constexpr IoDefine ERR_LED_DEF{4, 0x43};
inline constexpr IoDefine STAT_LED_DEF{4, 0x1B};
#if !RTU_LEGACY
inline constexpr IoDefine RUN_LED_DEF{4, 0x1C};
#endif

// Outputs 1-4 drive coils 00001-00004, inputs 1-8 mirror discrete inputs 10001-10008; both are
// active low.
inline constexpr DoDefine Do_Define[4]{{{2, 0x54}, 1}, {{2, 0x1D}, 2}, {{2, 0x44}, 3}, {{2, 0x2C}, 4}};
inline constexpr DiDefine Di_Define[8]{{{0x81, 0x14}, 10001}, {{0x81, 0x5E}, 10002}, {{0x81, 0x30}, 10003},
                                       {{0x81, 0x04}, 10004}, {{0x81, 0x4C}, 10005}, {{0x81, 0x4B}, 10006},
                                       {{0x81, 0x4F}, 10007}, {{0x81, 0x46}, 10008}};
