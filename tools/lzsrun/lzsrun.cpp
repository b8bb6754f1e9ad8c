// Runs an intermediate-code program for a number of cycles on the kernel's interpreter and
// prints the variables it names.
//
//   lzsrun FILE.il [CYCLES]
//
// The file is assembler source (tools/testkit/il_asm.h) for the main instance of program 1.
// Lines of the form `;@var NAME TYPE OFFSET` name variables of its data segment to print
// afterwards; TYPE is BOOL, SINT, INT, DINT, USINT, UINT, UDINT, REAL or LREAL.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lzs/mem/lzs_byteorder.h"
#include "tools/testkit/fixture.h"

namespace {

struct Var {
  std::string name, type;
  unsigned offset;
};

std::string Show(const u8* p, const std::string& type) {
  char b[64];
  if (type == "BOOL") return (p[0] & 1) ? "TRUE" : "FALSE";
  if (type == "SINT") snprintf(b, sizeof b, "%d", int(int8_t(p[0])));
  else if (type == "USINT") snprintf(b, sizeof b, "%u", unsigned(p[0]));
  else if (type == "INT") snprintf(b, sizeof b, "%d", int(int16_t(LeGet16(p))));
  else if (type == "UINT") snprintf(b, sizeof b, "%u", unsigned(LeGet16(p)));
  else if (type == "DINT") snprintf(b, sizeof b, "%d", int32_t(LeGet32(p)));
  else if (type == "UDINT") snprintf(b, sizeof b, "%u", LeGet32(p));
  else if (type == "REAL") snprintf(b, sizeof b, "%.9g", double(std::bit_cast<float>(LeGet32(p))));
  else if (type == "LREAL") snprintf(b, sizeof b, "%.17g", std::bit_cast<double>(LeGet64(p)));
  else return "?";
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: lzsrun FILE.il [CYCLES]\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    fprintf(stderr, "lzsrun: cannot read %s\n", argv[1]);
    return 2;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::string src = ss.str();
  long cycles = argc > 2 ? strtol(argv[2], nullptr, 10) : 10;

  std::vector<Var> vars;
  std::istringstream lines(src);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(";@var ", 0) != 0) continue;
    std::istringstream f(line.substr(6));
    Var v;
    f >> v.name >> v.type >> std::hex >> v.offset;
    vars.push_back(v);
  }

  try {
    StdFixture fx(src);
    u8 result = 0;
    long done = 0;
    for (; done < cycles && result == 0; ++done) result = fx.Run();
    printf("program 1 ran %ld cycle(s), result %u%s\n", done, result, result ? " (run-time error)" : "");
    for (const auto& v : vars) printf("  %-14s %-6s %s\n", v.name.c_str(), v.type.c_str(), Show(fx.Data(4) + v.offset, v.type).c_str());
    return result ? 1 : 0;
  } catch (const std::exception& e) {
    fprintf(stderr, "lzsrun: %s\n", e.what());
    return 2;
  }
}
