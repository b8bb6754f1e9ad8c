// Upload: the programming system reads back segment information and whole segments of the loaded
// resource. Parameters of commands 15, 42 and 16: u8 segment type, u16 segment number, u16
// program number. Type 5 names the task definition table (number 0); type 255 the segment with
// that number whatever its type; any other type the first segment of that type in the program
// (the number is not used). Numbers and types are taken from the named program's table.
//
//   15  the record {10, type, u16 number, u16 size (0 for an empty slot), u16 program} in the receipt
//   42  the same 8 bytes with the result code in place of 10, sent at once as data; no receipt
//   16  the segment as it was downloaded, header included, sent as data; without one the empty
//       segment {6, 0, 255, 6, 0, 0}; no receipt, the answer is always 0
#pragma once
#include "lzs/online/lzs_csv.h"

constexpr u8 kLzsUplInfoLen = 8;

// Installs the command handlers of upload.
void LzsUplInstallServices();
u8 LzsUplGetSegInfo(u8 conn, tLzsPSCmd& cmd, u8 fFailOnError);  // 15 (255), 42 (0)
u8 LzsUplGetSegData(u8 conn, tLzsPSCmd& cmd);                   // 16
