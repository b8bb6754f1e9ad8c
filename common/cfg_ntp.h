// The time synchronisation that the configuration service starts: the script "ntp.sh" of the
// working directory, run in the background with the time server as its one argument. Only the
// script process started here (with the processes it starts) is ever stopped.
#pragma once
#include "lzs/lzs_types.h"

constexpr int kNtpServerMax = 126;  // bytes 0-125 of the time-server block: the server, zero-ended
constexpr int kNtpEnable = 126;     // byte 126: not 0 when the synchronisation is to run

// A server name the script may get: a host name or an IPv4 address (letters, digits, '.', '-',
// ':'), not empty and not starting with '-'.
bool ntp_server_valid(const char* server);

// Stops the script started before (if any) and, when the block enables it and names a valid
// server, starts it anew. False when it was to run but could not be started (logged).
bool ntp_sync_restart(const u8* block);
// The script's process id while it runs, else 0.
int ntp_sync_pid();
