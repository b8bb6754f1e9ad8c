// TYPECAST: conversion of the accumulator between elementary types, and between a value and the
// text in the ANY accumulator (size word at its value offset, characters behind it).
#include "lzs/lib/lzs_conv.h"
#include "lzs/ip/lzs_ip_handlers.h"
#include "lzs/ip/lzs_ip_opnd.h"
#include "lzs/lib/lzs_lib.h"

// Operands: source cast code, target cast code. The conversion's answer is not looked at; an
// unknown code has set Error_g and stops the run.
u8 IpIP_OP_TYPECAST() {
  const u8* op = LzsMemCodeRd(2);
  if (!op) return 0xFF;
  RegIP += 2;
  u8 from = op[0], to = op[1];
  u8* ae = LzsMemExtAE(0);
  u32 limit = LzsMemExtAELimit(0);

  if ((from & kLzsCastTypeMask) == kLzsCastString) {
    // The text ends at its NUL or at the accumulator's end, whichever comes first. A text longer
    // than the parsers accept is passed on long enough to be refused.
    if (!ae || limit < 2) {
      LzsMemFault(kIpArryIndexInvalid);
      return 0xFF;
    }
    char text[kLzsCastParseMax + 2];
    u32 room = limit - 2;
    if (room > kLzsCastParseMax + 1) room = kLzsCastParseMax + 1;
    lzs_strlcpy(text, reinterpret_cast<const char*>(ae + 2), room + 1);
    lzs_typecast_fromstring(to, text, &RegAE_g);
  } else if ((to & kLzsCastTypeMask) != kLzsCastString) {
    lzs_typecast_numeric(from, to, RegAE_g, &RegAE_g);
  } else {
    char text[kLzsCastTextMax];
    if (lzs_typecast_tostring(from, RegAE_g, text) != kLzsConvOK) return 0xFF;
    // Size word, characters and NUL must fit the accumulator; a longer text is cut.
    if (!ae || limit < 3) {
      LzsMemFault(kIpArryIndexInvalid);
      return 0xFF;
    }
    u32 len = lzs_strlcpy(reinterpret_cast<char*>(ae + 2), text, limit - 2);
    LeSet16(ae, u16(len + 3));
  }
  return 0xFF;
}
