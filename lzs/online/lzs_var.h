// Variable lookup: a dotted variable path ("MAIN.COUNTER") is found in the resource's variable
// table, a chain of segments the programming system downloads into program 0: the first is
// slot 8 (type 38), each names the next in its header's secondary number (type 41), and 0xCDCD
// ends the chain. Every table but the last holds its own entry count, the last the total of the
// chain. Behind the segment header: u16 count, then the entries
//   u16 entry size, u16 name length + name, u16 instance-path length + path, seven u16 (tVarDes).
// Every size and count is checked against the segment that holds it.
#pragma once
#include "lzs/lzs_types.h"

struct tVarDes {
  u16 wTyp, wSize, wProg, wSeg, wOff, wBit, wScope;
};

// 255 when found (the description copied to `out`), else 0. The letters a-z of `path` are changed
// to upper case in place; the path matches the text "instance path" "." "name".
u8 LzsVarGetVarInfo(char* path, tVarDes* out);
// Kernel address of the variable (segment wSeg of program wProg plus wOff); 0 when it is not
// found, its segment does not exist, or it does not lie wholly inside that segment.
tPlcMemPtr LzsVarGetVarAddress(char* path);
