/*
 * Builds the resource image in memory. PgMakeResource turns each input file into one program of
 * code, init and linker segments and gathers the variables it declares into a table shared by the
 * files. That table can only be written when the last file has been read, so program 0, which
 * holds it, is kept aside until then and placed in front at the end. Errors in a file's source or
 * declarations leave as std::runtime_error with the file's path in front.
 */
#include "tools/pgclient/pg_resource.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "lzs/mem/lzs_byteorder.h"
#include "tools/testkit/il_vars.h"

namespace {

constexpr u8 kSegSource = 3;
constexpr u16 kPiSize = 256;
constexpr u16 kGlobalsMaxSeg = 8, kSourceSlot = 4, kVarTableSlot = 8;
constexpr u16 kCodeSlot = 5, kBothCodeSlot = 4, kInitSlot = 6;
// Block instances: a POU of their own (code "RET", init segment beside it), so that a data restore
// gives them their own zeroed values.
constexpr u16 kBlockCode = 9, kBlockInit = 10, kFirstBlock = 11, kBlockBytes = 160;
// The main instance's data: the process image's handle at offset 8, the program's own bytes from
// 10 on.
constexpr u16 kHeader = 8, kOwnFrom = 10, kMainBytes = 64;

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Without a '/' find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken. The
// cut is at the first dot and then at 31 characters: "il/pump.v2.il" becomes "PUMP".
std::string PgProgramName(const std::string& path) {
  std::string s = path.substr(path.find_last_of('/') + 1);
  return Upper(s.substr(0, s.find('.'))).substr(0, 31);
}

RiResource PgMakeResource(const std::vector<PgProgramFile>& files, size_t* varCount) {
  RiResource res;
  res.project = "PGCLIENT";
  res.resource = "RESOURCE";
  res.version = 1;
  res.piSize = kPiSize;
  // One file that asks for both layouts switches the whole resource, because the programs share
  // the process image of program 0.
  bool both = std::any_of(files.begin(), files.end(), [](const PgProgramFile& f) { return f.bothLayouts; });
  RiProgram p0;
  p0.name = "GLOBALS";
  p0.number = 0;
  p0.maxSeg = kGlobalsMaxSeg;
  if (both) p0.piSeg = 2, p0.niSeg = 5;
  // Its one segment of its own (a source, never shared) lets it complete.
  p0.Seg(kSourceSlot, RiSegment(kSegSource, {0}));
  std::vector<RiVar> table;
  std::vector<RiProgram> programs;
  u16 number = 1;
  for (const PgProgramFile& f : files) {
    RiProgram p;
    p.name = PgProgramName(f.path);
    p.number = number++;
    p.taskType = f.type;
    p.period = f.period;
    p.priority = f.priority;
    p.mainInst = kPgMainInstance;
    if (both) p.piSeg = 2, p.niSeg = 5;
    std::vector<IlVar> vars;
    try {
      vars = IlDeclaredVars(f.source);
      RiInit init;
      // Offsets count from the start of the instance, but init.inOut starts behind the 8 header
      // bytes, hence the - kHeader below. A DINT at offset 80 moves the end from 72 to 84 and
      // makes 76 data bytes.
      u16 end = kHeader + kMainBytes;
      for (const IlVar& v : vars) {
        if (v.offset < kOwnFrom)
          throw std::runtime_error(v.name + " at offset " + std::to_string(v.offset) +
                                   ": the program's own bytes start at offset 10");
        end = std::max<u16>(end, u16(v.offset + v.type.size));
      }
      init.inOut.assign(end - kHeader, 0);
      LeSet16(init.inOut.data(), p0.piSeg);
      for (const IlVar& v : vars) {
        // The size word is the one part of a STRING that is not zero at start; its characters stay
        // zero, so the text is empty.
        if (IecIsString(v.type)) LeSet16(init.inOut.data() + v.offset - kHeader, v.type.size);
        table.push_back({Upper(v.name), p.name, v.type.code, v.type.size, p.number, kPgMainInstance, v.offset, 0, 0});
      }
      // The code and init segments name each other's slot, so both calls must get the same number.
      u16 code = both ? kBothCodeSlot : kCodeSlot;
      p.Seg(code, RiCode(f.source, kInitSlot)).Seg(kInitSlot, RiInitSegment(init, code));
    } catch (const std::exception& e) {
      throw std::runtime_error(f.path + ": " + e.what());
    }
    // Each link pairs an instance's handle with the init segment that fills it. Without blocks the
    // linker table takes the free slot 9; with 3 blocks the instances are 11 to 13 and the table
    // goes to 14, which is also the highest slot.
    std::vector<RiLink> links{{kPgMainInstance, kInitSlot, {}}};
    u16 linker = kBlockCode;
    if (f.blocks) {
      // The block instances are made by the same linker table as the main instance.
      for (u16 b = 0; b < f.blocks; ++b) links.push_back({u16(kFirstBlock + b), kBlockInit, {}});
      RiInit block;
      block.inOut.assign(kBlockBytes, 0);
      p.Seg(kBlockCode, RiCode("RET", kBlockInit));
      p.Seg(kBlockInit, RiInitSegment(block, kBlockCode));
      linker = u16(kFirstBlock + f.blocks);
    }
    p.Seg(linker, RiLinkerTable(links));
    p.maxSeg = linker;
    programs.push_back(p);
  }
  // The table spans the files, so this message names none of them.
  try {
    p0.Seg(kVarTableSlot, RiVarTable(table));
  } catch (const std::length_error&) {
    throw std::runtime_error("too many variables for one variable table");
  }
  // With program 0 in front, a program's number is also its index in res.programs.
  res.programs.push_back(p0);
  res.programs.insert(res.programs.end(), programs.begin(), programs.end());
  if (varCount) *varCount = table.size();
  return res;
}
