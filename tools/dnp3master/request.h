// Application requests: the header {control, function} and the object headers the master sends.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/dnp3master/bytes.h"

namespace dnp3m {

// Application control: first and final fragment, confirm asked, unsolicited; sequence in bits 0-3.
constexpr u8 kAppFir = 0x80, kAppFin = 0x40, kAppCon = 0x20, kAppUns = 0x10, kAppSeqMask = 0x0F;

// Function codes.
constexpr u8 kFcConfirm = 0, kFcRead = 1, kFcWrite = 2, kFcColdRestart = 13, kFcWarmRestart = 14,
             kFcEnableUnsolicited = 20, kFcDisableUnsolicited = 21, kFcDelayMeasure = 23,
             kFcRecordCurrentTime = 24, kFcResponse = 129, kFcUnsolicitedResponse = 130;

// False for the function codes an outstation answers with no response (confirm and the "no ack"
// forms of operate, freeze and freeze-at-time).
bool ExpectsResponse(u8 func);

// One object header of a request. The qualifier decides which range fields it carries:
// 0x00/0x01/0x02 start and stop (1, 2, 4 bytes), 0x06 none, 0x07/0x08/0x09 a count,
// 0x17/0x28/0x39 a count and one index prefix per object (1, 2, 4 bytes).
struct RequestObject {
  u8 group = 0;
  u8 variation = 0;
  u8 qualifier = 0x06;
  u32 start = 0;
  u32 stop = 0;
  u32 count = 0;
  std::vector<u32> indexes;
};

// Appends the header; false (nothing appended) when the qualifier is none of the above or a
// value does not fit its field.
bool PutObjectHeader(Bytes& out, const RequestObject& obj);

// Reads "GROUP:VAR[:RANGE[:QUALIFIER]]", where RANGE is "all", "A-B" (start and stop), "cN" (a
// count) or "iA,B,..." (indexes), and QUALIFIER (hexadecimal, "0x01") replaces the smallest one
// that fits. Sets `error` and returns false on a bad argument.
bool ParseRequestObject(std::string_view text, RequestObject& obj, std::string& error);

// Class data headers (group 60, qualifier 0x06) for the classes 0 to 3 in the order given.
Bytes ClassObjects(std::span<const int> classes);

// Group 50 variation `variation` (1: absolute time, 3: last recorded time), qualifier 0x07, count 1,
// with `ms` since 1970-01-01 UTC in 48 bits.
Bytes TimeObject(u8 variation, u64 ms);

// Group 80 variation 1 index 7 (device restart) written to 0, qualifier 0x00.
Bytes ClearRestartObject();

}  // namespace dnp3m
