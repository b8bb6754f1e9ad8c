// For interpreter and memory tests: the assembler line of instructions written byte by byte, and
// the bytes at a place in the arena.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "lzs/lzs_types.h"

namespace ip_kit {

inline std::string ByteLine(const std::vector<u8>& code) {
  std::string s = ".byte";
  for (u8 b : code) s += " " + std::to_string(b);
  return s;
}

inline std::vector<u8> BytesAt(const u8* p, size_t n) { return {p, p + n}; }

}  // namespace ip_kit
