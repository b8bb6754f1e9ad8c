// For interpreter tests that write instructions byte by byte: the assembler line of those bytes.
#pragma once
#include <string>
#include <vector>

#include "lzs/lzs_types.h"

namespace ip_kit {

inline std::string ByteLine(const std::vector<u8>& code) {
  std::string s = ".byte";
  for (u8 b : code) s += " " + std::to_string(b);
  return s;
}

}  // namespace ip_kit
