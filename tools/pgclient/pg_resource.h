// The resource the client downloads: one program per assembler file, and the variable table of
// what the files declare (`;@var` lines, tools/testkit/il_vars.h).
//
// Layout. Program 0 (GLOBALS) holds the resource's globals: the process image (slot 1), a source
// segment (slot 4) and the variable table (slot 8); the other programs see its slots 0 to 8 in
// their own tables. Each program, numbered 1, 2, ... in the order of the files and named after its
// file in upper case:
//   slot 5  code (the file, assembled)
//   slot 6  its init segment: the main instance's values
//   slot 7  the main instance: 64 data bytes from offset 8 (more when a declared variable lies
//           further), all zero but the u16 at offset 8, which holds the process image's handle (so
//           `LD_FAR_4 8, 8` reads the first dword of the process image), and the size words of
//           declared STRINGs; near offsets from 10 on are the program's own
//   slots 9, 10 and 11 ...  with --blocks N: a block POU (code "RET" in 9, init in 10) and N block
//           instances of 160 zeroed data bytes each, handles 11, 12, ...
//   then    the linker table that makes the instances
// Every variable is named PROGRAM.NAME, lies in the program's main instance and carries the
// kernel's cast code of its type as its type word.
//
// With `bothLayouts` the process image moves to slot 2, every program's network-image number is 5
// and its code lies in slot 4: the program images of both board generations then leave out the
// same slots (the current kernel's 2 and 3, the earlier one's 3 and 5), so that the earlier
// board's program restores the image that the current board's program writes.
#pragma once
#include <string>
#include <vector>

#include "tools/testkit/resource_image.h"

struct PgProgramFile {
  std::string path;    // names the program
  std::string source;  // assembler text
  u16 type = 1;        // cyclic
  u32 period = 0;
  u16 priority = 0;
  u16 blocks = 0;
  bool bothLayouts = false;
};

constexpr u16 kPgMainInstance = 7;
constexpr u16 kPgMaxBlocks = 16;

// The program's name: the file's base name without extension, in upper case.
std::string PgProgramName(const std::string& path);
// Throws std::runtime_error "FILE: line N: ..." for an assembler or declaration error, and for a
// variable that does not fit the main instance or a table that does not fit a segment. `vars`
// receives the number of variables declared.
RiResource PgMakeResource(const std::vector<PgProgramFile>& files, size_t* vars = nullptr);
