// A variable as the programming system names it in watch, set and force commands: program,
// segment, offset, size and access type. The segment is a number of the program's segment table;
// its primary segment holds the variable.
//
//   type  the variable
//   1     one bit at (segment, offset); bits 13-15 of the segment word are the bit number
//   2     one bit by reference: the word at (segment, offset) is the target segment word (bit
//         number in bits 13-15) and the word at offset + 2 the target offset
//   3     `size` bytes at (segment, offset)
//   4     `size` bytes by reference: the word at (segment, offset) is an instance handle (segment
//         number) and the word at offset + 2 the offset in it
//
// A bit travels as one byte, 0 or 1. Every access is checked against the segment it addresses: the
// reference words and the variable itself must lie inside their segments, a write behind the
// segment's six header bytes; otherwise nothing is read or written.
#pragma once
#include "lzs/mem/lzs_mem.h"

enum tLzsAccessType : u8 { kLzsAccBit = 1, kLzsAccBitRef = 2, kLzsAccBytes = 3, kLzsAccBytesRef = 4 };

struct tLzsVarRef {
  u8 type;
  u16 pgm, seg, offs, size;
};
// Byte length of the record {type, program, segment, offset, size} at the start of watch, set and
// force parameters.
constexpr u16 kLzsVarRefLen = 9;
tLzsVarRef LzsVarRefRead(const u8* p);

inline bool LzsVarIsBit(u8 type) { return type == kLzsAccBit || type == kLzsAccBitRef; }
inline bool LzsVarTypeValid(u8 type) { return type >= kLzsAccBit && type <= kLzsAccBytesRef; }
// Data bytes a value of the variable takes: one for a bit, else its size.
inline u16 LzsVarDataLen(const tLzsVarRef& v) { return LzsVarIsBit(v.type) ? 1 : v.size; }

// The segment table of program `pgm` in the loaded resource; empty when there is no such program.
tLzsSegTable LzsVarTable(u16 pgm);

// Where a variable lies after its reference is followed.
struct tLzsVarLoc {
  tLzsSpan span;  // its segment
  u32 off;        // its first byte in the segment
  u8 mask;        // the bit, for the bit types
  u16 segNr;      // the segment's number
};
// True when the variable lies inside its segment (a write: behind the header), with `loc` filled.
bool LzsVarLocate(tLzsSegTable t, const tLzsVarRef& v, bool write, tLzsVarLoc& loc);

// Reads LzsVarDataLen(v) bytes into `out` (zeros where the variable cannot be reached).
void LzsVarRead(tLzsSegTable t, const tLzsVarRef& v, u8* out);
// Writes the value `data` (LzsVarDataLen(v) bytes; for a bit its bit 0): 0, `typeError` for an
// unknown type, 171 when the variable does not lie where it may be written (nothing is written). A write
// into the process image while user tasks are stopped is passed to the environment's process-image
// write hook.
u8 LzsVarWrite(tLzsSegTable t, const tLzsVarRef& v, const u8* data, u8 typeError);
