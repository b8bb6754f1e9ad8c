// Start-up of the serial ports, called by the device start-up before the threads exist.
#pragma once

// Installs the online service of the serial lines (function 0x88) and opens each serial port that
// the board has with its stored settings; port 4 takes the test settings when the start-up code
// asks for them.
void us_device_init();
