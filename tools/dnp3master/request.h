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
constexpr u8 kFcConfirm = 0, kFcRead = 1, kFcWrite = 2, kFcSelect = 3, kFcOperate = 4, kFcDirectOperate = 5,
             kFcDirectOperateNoAck = 6, kFcFreeze = 7, kFcFreezeNoAck = 8, kFcFreezeClear = 9,
             kFcFreezeClearNoAck = 10, kFcColdRestart = 13, kFcWarmRestart = 14, kFcEnableUnsolicited = 20,
             kFcDisableUnsolicited = 21, kFcDelayMeasure = 23, kFcRecordCurrentTime = 24, kFcOpenFile = 25,
             kFcCloseFile = 26, kFcDeleteFile = 27, kFcGetFileInfo = 28, kFcAuthenticateFile = 29,
             kFcAbortFile = 30, kFcResponse = 129, kFcUnsolicitedResponse = 130;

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

// A control for select, operate and direct operate, read from its text:
//   crob:INDEX:CODE[:COUNT[:ON[:OFF]]]          control relay output block (g12v1)
//   pattern:FIRST-LAST:MASK:CODE[:COUNT[:ON[:OFF]]]  pattern control block and mask (g12v2, g12v3)
//   ao:VAR:INDEX:VALUE                           analog output block (g41v1 to v4)
// CODE and MASK in hex ("41", "0502": mask bytes, first point in bit 0 of the first byte), times in
// ms (COUNT 1, ON and OFF 0 when left out). Appends the objects with status 0; sets `error` and
// returns false on a bad text.
bool ParseControl(std::string_view text, Bytes& out, std::string& error);

// Group 0 variation `variation`, point 0 (qualifier 0x00), for a read.
Bytes AttributeRead(u8 variation);
// The same with a value: data type (1 visible string, 2 unsigned, 3 signed, 4 float, 5 octet
// string) and its bytes.
Bytes AttributeWrite(u8 variation, u8 type, std::span<const u8> value);

// Group 110 with the string's length as variation, at `index`.
Bytes OctetStringWrite(u16 index, std::span<const u8> text);

// File transfer objects (group 70), each in free format (qualifier 0x5B, count 1, its size).
Bytes FileAuthentication(std::string_view user, std::string_view password);
// File command (g70v3): open (mode 1 read, 2 write, 3 append) or delete (mode 0).
Bytes FileCommand(std::string_view name, u16 mode, u16 block_size, u16 request, u32 key, u16 permissions);
// File command status (g70v4) naming a handle: close and abort.
Bytes FileCommandStatus(u32 handle, u16 request);
// File transport (g70v5): a block to write, or (no data) the block to read.
Bytes FileTransport(u32 handle, u32 block, bool last, std::span<const u8> data);
// File descriptor (g70v7) naming a file, for get file information.
Bytes FileDescriptor(std::string_view name, u16 request);

}  // namespace dnp3m
