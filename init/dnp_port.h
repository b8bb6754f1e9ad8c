// Keeps the DNP3 channel's port byte (byte 0 of the channel record: 0 none, 1 eth0, 2 eth1, 3-5
// serial ports 1-3) and the protocols of the system parameter block in line.
#pragma once

// Sets the port byte from the protocols of the block (the first of serial ports 1-3, then eth0,
// then eth1, whose protocol is 3; else 0) and writes that byte into the channel file. 1 on
// success, 0 when the file cannot be written (logged).
int cfg_dnp_from_sys();

// The reverse: the serial port that ran DNP3 and is no longer the port byte's one goes back to
// Modbus RTU, and the one the port byte names gets protocol 3; serial ports that ran another
// protocol keep it (their settings are not lost to a DNP3 change). Both interfaces get protocol 3
// when the port byte names them, else 0. Then the whole block is written to the system parameter
// file. Serial port 4 is never a DNP3 port. 1 on success, 0 when the file cannot be written
// (logged).
int cfg_dnp_from_dnp();
