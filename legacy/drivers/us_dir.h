// The RS-485 direction of the earlier board's serial ports 1 and 2: a board pin per port switches
// the line driver between transmit and receive under program control (the board's serial driver
// has no RS-485 mode and the ports no RTS/CTS handshake).
#pragma once
#include "drivers/board_def.h"

// The direction pins: port 1's is driven to the direction itself, port 2's to its inverse.
inline constexpr IoDefine RS485_CTRL_DEF{2, 0x4B};
inline constexpr IoDefine COM1_RS485_CTRL_DEF{2, 0x59};

enum : int { kUsModelReceive = 0, kUsModelTransmit = 1 };

// Switches port `id` to transmit (`model` 1) or receive (0): port 1 drives RS485_CTRL_DEF to
// `model`, port 2 drives COM1_RS485_CTRL_DEF to the inverse; other ports are left alone.
void com_set_rs485_model(int id, int model);
