// Byte strings of the test master, their hexadecimal form, and the two ways a session fails.
#pragma once
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lzs/lzs_types.h"

namespace dnp3m {

using Bytes = std::vector<u8>;

// The peer broke the protocol: a bad CRC, a malformed or unexpected frame, segment or fragment.
struct ProtocolError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// No answer came within the time allowed.
struct Timeout : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "C0 01 3C0206" -> {0xC0, 0x01, 0x3C, 0x02, 0x06}; spaces may separate the bytes. Empty on an odd
// number of digits or any other character.
std::optional<Bytes> ParseHex(std::string_view text);

// Upper-case digits without separators.
std::string ToHex(std::span<const u8> bytes);

}  // namespace dnp3m
