// Intermediate-code assembler and disassembler for tests, benchmarks and examples. Mnemonics
// and operand forms come from the interpreter's opcode table.
//
// Source: one instruction per line, `;` starts a comment, `name:` defines a label (its value is
// the code position, header included). Operands are separated by commas or blanks: numbers
// (decimal, 0x hex, negative), labels (jump targets), floats (a '.' or exponent: REAL in a 4-byte
// constant, LREAL in an 8-byte one). An ANY constant takes bytes and "text" (a NUL follows the
// text). Directives: `.byte b...` and `.word w...` emit raw bytes.
#pragma once
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct IlProgram {
  std::vector<std::uint8_t> bytes;  // code payload, without the segment header
  std::map<std::string, std::uint16_t> labels;
};

// Throws std::runtime_error naming the line on a syntax error, and for a text without any
// instruction.
IlProgram IlAssemble(std::string_view source, std::uint16_t headerSize = 8);

// One line per instruction, labels for jump targets; the text assembles back to the same bytes.
std::string IlDisassemble(std::span<const std::uint8_t> code, std::uint16_t headerSize = 8);

// The instruction at code position `pos` (header included), written as the disassembler writes it
// ("ST_FAR_4 8, 8", jump targets as numbers; ".byte N" where no whole instruction starts); "" when
// `pos` lies outside the code.
std::string IlInstructionAt(std::span<const std::uint8_t> code, std::uint16_t pos, std::uint16_t headerSize = 8);
// One line per instruction: its code position, then the instruction ("   19  ST_FAR_4 8, 8").
std::string IlListing(std::span<const std::uint8_t> code, std::uint16_t headerSize = 8);
// The code positions (header included) at which an instruction starts.
std::vector<std::uint16_t> IlInstructionStarts(std::span<const std::uint8_t> code, std::uint16_t headerSize = 8);
