// The variables a program written for the assembler declares for people, one per line:
//
//   ;@var NAME TYPE OFFSET
//
// NAME is an identifier, TYPE an IEC type (iec_value.h: BOOL, INT, DINT, REAL, STRING[20], ...)
// and OFFSET the variable's place in the main instance's data segment, counted from the segment's
// first byte as the near operands count (decimal or 0x hex). To the assembler the lines are
// comments; lzsrun prints the variables, pgclient's download writes them into the resource's
// variable table, named PROGRAM.NAME.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/testkit/iec_value.h"

struct IlVar {
  std::string name;
  IecType type;
  std::uint16_t offset = 0;
};

// Throws std::runtime_error "line N: ..." for a declaration it cannot read or a name declared
// twice (names compare without regard to case).
std::vector<IlVar> IlDeclaredVars(std::string_view source);
