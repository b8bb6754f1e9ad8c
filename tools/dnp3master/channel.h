// The byte stream to the outstation: a TCP connection or a serial line.
#pragma once
#include <string>

#include "lzs/lzs_fd.h"

namespace dnp3m {

// Connects to HOST:PORT (TCP_NODELAY set). Throws std::system_error or std::runtime_error.
UniqueFd ConnectTcp(const std::string& host, const std::string& port);

// Opens a serial line raw, 8 data bits, no parity, one stop bit, at `baud` (1200 to 115200),
// dropping what an earlier user left unread. Throws std::system_error or std::runtime_error.
UniqueFd OpenSerial(const std::string& path, unsigned baud);

}  // namespace dnp3m
