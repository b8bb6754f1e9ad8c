// The factory console: at every start, before the configuration files load, serial port 4 offers
// a window of one second in which a factory tool wakes the console with eight wake-up bytes. An
// awake console takes command frames, [command] [data] [Modbus CRC], each in one read of at most
// 64 bytes:
//
//   command  frame bytes  action
//   5        3            reply "\r\nRun Program!\n"; the console ends and start-up goes on
//   6        3            reply the identity and the identification texts
//   9        46           43 characters: serial number, second number and both MAC fields; written
//                         into the identity file, the MAC addresses taken into the block; reply
//                         "\r\nset ok.\r\n" ("\r\nset failed.\r\n" when the data is not valid
//                         identity data or the file cannot be written)
//   10       5            set the start-up code Init_State; reply "\r\nSystem Init Code: 0x%2x.\r\n"
//                         with its compact form
//
// A frame with a bad check, or of another length than its command has, is answered with the
// banner "US2 Download!\n"; another command byte gets no reply. An awake console that receives no
// valid command for a minute lets start-up go on, so that a tool that went away cannot hold the
// controller.
#pragma once
#include <span>
#include <string>

#include "lzs/lzs_types.h"

constexpr u8 kConsoleWake = 0xA5;  // the wake-up byte
constexpr int kConsoleWakeLen = 8;
constexpr int kConsoleWaitMs = 1000;
constexpr int kConsoleIdleMs = 60000;
constexpr int kConsoleReadMax = 64;
extern const char kConsoleBanner[];  // "US2 Download!\n"

// Runs the console window on serial port 4: writes the console's settings into the port's record
// (RS-232, 57600 bit/s, 8 data bits, no parity, 1 stop bit), opens the port, waits for the
// wake-up, serves commands until command 5 or `idle_ms` without a valid command, and closes the
// port.
void fac_console(int idle_ms = kConsoleIdleMs);

// The first read of the window: true when it ends with eight wake-up bytes.
bool fac_console_wake(std::span<const u8> read);

// What an awake console does with one read: the reply to send (empty for none) and whether it
// was a valid command and whether it ends the console.
struct ConsoleStep {
  std::string reply;
  bool valid = false;
  bool end = false;
};
ConsoleStep fac_console_frame(std::span<const u8> frame);
