// Runs an intermediate-code program for a number of cycles on the kernel's interpreter and
// prints the variables it declares.
//
//   lzsrun FILE.il [CYCLES]
//
// The file is assembler source (tools/testkit/il_asm.h) for the main instance of program 1, whose
// data segment has 256 bytes, header included. Lines of the form `;@var NAME TYPE OFFSET`
// (tools/testkit/il_vars.h) name variables of that segment to print afterwards.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_inf.h"
#include "tools/testkit/fixture.h"
#include "tools/testkit/il_vars.h"

namespace {

constexpr long kDefaultCycles = 10, kMaxCycles = 1000000000;
constexpr unsigned kInstanceBytes = 256;  // StdFixture's data segments, header included
constexpr u16 kMainInstance = 4;

const char* const kUsage =
    "usage: lzsrun FILE.il [CYCLES]\n"
    "Runs the program in FILE.il (assembler source for the intermediate code) as the main instance\n"
    "of program 1 on the kernel's interpreter for CYCLES cycles (10 by default, at most 1000000000)\n"
    "and prints the variables the file declares with lines such as\n"
    "  ;@var level DINT 0x14\n"
    "(NAME TYPE OFFSET: BOOL, SINT, INT, DINT, USINT, UINT, UDINT, BYTE, WORD, DWORD, REAL, LREAL,\n"
    "TIME or STRING[N] at OFFSET of the instance's 256-byte data segment, header included).\n"
    "A run stops at the first run-time error, which it names; the exit status is then 1.\n"
    "Example: lzsrun examples/blend.il 100\n";

// The text of an interpreter result: the interpreter's own codes, then the kernel's (instance
// stack, cycle watchdog).
std::string ResultText(u8 code) {
  const tLzsErrTabEntry* e = LzsInfIpEntry(code);
  if (e == LzsInfIpEntry(0)) e = LzsInfKernelEntry(code);  // the default entry: not the interpreter's
  return std::to_string(e->m_dErrNum) + " " + (e->m_pErrStr ? e->m_pErrStr : "");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> a(argv + 1, argv + argc);
  for (const std::string& x : a)
    if (x == "--help" || x == "-h") {
      printf("%s", kUsage);
      return 0;
    }
  if (a.empty() || a.size() > 2) {
    fprintf(stderr, "%s", kUsage);
    return 2;
  }
  const std::string& path = a[0];
  long cycles = kDefaultCycles;
  if (a.size() == 2) {
    const std::string& c = a[1];
    auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), cycles);
    if (c.empty() || ec != std::errc() || end != c.data() + c.size() || cycles < 0 || cycles > kMaxCycles) {
      fprintf(stderr, "lzsrun: the number of cycles must be a whole number from 0 to %ld, not '%s'\n", kMaxCycles,
              c.c_str());
      return 2;
    }
  }
  std::ifstream in(path);
  if (!in) {
    fprintf(stderr, "lzsrun: cannot read %s: %s\n", path.c_str(), strerror(errno));
    return 2;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string src = ss.str();

  try {
    std::vector<IlVar> vars = IlDeclaredVars(src);
    for (const IlVar& v : vars)
      if (v.offset + v.type.size > kInstanceBytes)
        throw std::runtime_error(v.name + " (offset " + std::to_string(v.offset) + ", " + std::to_string(v.type.size) +
                                 " bytes) lies beyond the instance's " + std::to_string(kInstanceBytes) + " bytes");
    StdFixture fx(src);
    u8* data = fx.Data(kMainInstance);
    // A STRING's size word is the programming system's to write: its capacity + 3.
    for (const IlVar& v : vars)
      if (IecIsString(v.type)) LeSet16(data + v.offset, v.type.size);
    u8 result = 0;
    long done = 0;
    for (; done < cycles && result == 0; ++done) result = fx.Run();
    printf("program 1 ran %ld cycle(s), result %u%s\n", done, result,
           result ? (" (run-time error " + ResultText(result) + ")").c_str() : "");
    for (const IlVar& v : vars) {
      const u8* p = data + v.offset + (IecIsString(v.type) ? 2 : 0);
      printf("  %-14s %-6s %s\n", v.name.c_str(), IecTypeName(v.type).c_str(),
             IecFormat(v.type, std::span<const u8>(p, v.type.size - (IecIsString(v.type) ? 2 : 0))).c_str());
    }
    return result ? 1 : 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "lzsrun: %s: %s\n", path.c_str(), e.what());
    return 2;
  }
}
