// Feeds arbitrary text to every text parser of the conversion engine and the kernel library, and
// arbitrary values to every text form: nothing may crash, overrun or hang.
//
// Input: the first byte selects a cast code, the next eight bytes are a value, the rest is text.
#include <cstring>
#include <string>

#include "lzs/lib/lzs_conv.h"
#include "lzs/lib/lzs_lib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  u8 code = data[0];
  tIpAE value;
  std::memcpy(&value.q, data + 1, 8);
  std::string text(reinterpret_cast<const char*>(data + 9), size - 9);  // NUL-terminated copy

  u8 out[8] = {};
  tIpAE acc;
  lzs_typecast_fromstring(code, text.c_str(), out);
  lzs_typecast_fromstring(code, text.c_str(), &acc);
  lzs_typecast_numeric(code >> 4, code & 15, value, out);
  char buf[kLzsCastTextMax];
  lzs_typecast_tostring(code, value, buf);

  const char* end = nullptr;
  lzs_strtod(text.c_str(), &end);
  lzs_strtol(text.c_str(), &end, 0);
  lzs_strtoul(text.c_str(), &end, 16);
  i32 t;
  lzs_strtotime(&t, text.c_str());
  u8 b;
  lzs_strtobool(&b, text.c_str());
  return 0;
}
