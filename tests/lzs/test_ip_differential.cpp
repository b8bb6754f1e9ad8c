// The threaded run loop against the single step: programs of the fuzz corpus, the examples and
// random valid programs run on both, and after every task run the registers, the segments
// (data, stacks, ANY accumulators) and the queued records must be the same.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tools/testkit/fixture.h"
#include "tools/testkit/il_asm.h"
#include "tools/testkit/instruction_budget.h"

namespace {

namespace fs = std::filesystem;

constexpr u16 kInstances[] = {4, 5, 7};
constexpr u32 kDataSize = 256;

// Data words the random programs address through: handle words (FAR), {handle, offset} pairs
// (BYREF) and call pairs (CAL).
constexpr u16 kHandleWords = 0x20;  // 5 at 0x20, 7 at 0x22
constexpr u16 kRefPairs = 0x24;     // {5, o} at 0x24, {7, o} at 0x28
constexpr u16 kCallPairs = 0x2C;    // {5, 0} at 0x2C, {7, 0} at 0x30, {5, firmware 1} at 0x34

struct Program {
  std::string name;
  std::vector<u8> main, callee;
  std::vector<u8> data[3];
  tIpRef ref{0, 0};
};

struct Snapshot {
  std::vector<u8> regs, memory, records;
  bool operator==(const Snapshot&) const = default;
};

template <class T>
void Put(std::vector<u8>& out, const T& v) {
  const u8* p = reinterpret_cast<const u8*>(&v);
  out.insert(out.end(), p, p + sizeof v);
}

Snapshot Take(Fixture& fx) {
  Snapshot s;
  for (u64 v : {u64(RegIP), RegAE_g.q, RegAEs_g.q, u64(TypeAE_g), u64(TypeAEs_g), u64(RegRef_g.hInst),
                u64(RegRef_g.wOffs), u64(RegInstSP), u64(RegAESP), u64(UsedIStackEntrys), u64(UsedAStackEntrys),
                u64(Error_g), u64(fx.task.m_Status), u64(fx.task.m_CurrInst), u64(Status_g.load())})
    Put(s.regs, v);
  for (const tLzsSegTabEntry& e : fx.table)
    for (tPlcMemPtr seg : {e.m_pPrimarySeg, e.m_pSecundarySeg})
      if (seg) {
        const u8* p = fx.Ptr(seg);
        s.memory.insert(s.memory.end(), p, p + LzsGetSegSegmentSize(seg));
      }
  s.records = fx.Events();
  return s;
}

// The program in the fixture, its task initialised.
void Load(Fixture& fx, const Program& p) {
  fx.Code(1, p.main);
  fx.Code(2, p.callee);
  for (int i = 0; i < 3; ++i) {
    fx.Instance(kInstances[i], kInstances[i] == 4 ? 1 : 2, kDataSize);
    if (!p.data[i].empty())
      std::memcpy(fx.Data(kInstances[i]) + 8, p.data[i].data(), std::min<size_t>(p.data[i].size(), kDataSize - 8));
  }
  fx.TaskStacks({.instEntries = 6, .aeBytes = 32, .extAeBytes = 40, .tags = 8});
  fx.Init();
  RegRef_g = p.ref;
}

// Runs the program for up to three task runs; a snapshot after each.
std::vector<Snapshot> RunProgram(const Program& p, bool stepwise) {
  Fixture fx;
  Load(fx, p);
  // An endless loop ends by the watchdog after a budget of instructions. (Both ways stop such a
  // loop at a jump, where the state is the same.)
  UseInstructionBudget();
  IpSetStepwise(stepwise);
  std::vector<Snapshot> out;
  for (int run = 0; run < 3; ++run) {
    u8 r = fx.Run();
    out.push_back(Take(fx));
    if (r) break;
  }
  IpSetStepwise(false);
  return out;
}

// ---- the programs ----

std::vector<u8> ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A fuzz input: code length, code, then the data of instances 4, 5 and 7 and the reference
// register. Callees run the same code, as in the fuzz target.
Program FromCorpus(const fs::path& file) {
  std::vector<u8> b = ReadFile(file);
  Program p;
  p.name = file.filename().string();
  size_t n = b.empty() ? 0 : std::min<size_t>(b[0], b.size() - 1);
  p.main.assign(b.begin() + 1, b.begin() + 1 + n);
  p.callee = p.main;
  size_t at = 1 + n;
  for (auto& d : p.data) {
    size_t k = std::min(b.size() - at, size_t(kDataSize - 8));
    d.assign(b.begin() + at, b.begin() + at + k);
    at += k;
  }
  if (b.size() - at >= 4) p.ref = {u16(b[at] | b[at + 1] << 8), u16(b[at + 2] | b[at + 3] << 8)};
  return p;
}

Program FromExample(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  Program p;
  p.name = file.filename().string();
  p.main = IlAssemble(text.str()).bytes;
  p.callee = {0x07};
  return p;
}

// The instructions of the opcode map that this kernel carries out: those that stop with 253
// (not supported) whatever their operands are left out, so that random programs get far.
std::vector<tIpOpInfo> Supported() {
  std::vector<tIpOpInfo> out;
  for (const tIpOpInfo& op : IpOpTable()) {
    if (!IpOpFind(op.set, op.code)) continue;  // not in this generation's kernel
    std::vector<u8> code;
    if (op.set != kIpSetMain) code.push_back(op.set == kIpSetExt1 ? 0xFC : 0xFD);
    code.push_back(op.code);
    code.resize(code.size() + IpOperandBytes(op.form) + 16, 0);
    Fixture fx;
    Program probe;
    probe.main = code;
    probe.callee = {0x07};
    Load(fx, probe);
    IpExecCommand();
    if (Error_g != kIpOpcodeNotSupported && op.form != tIpOperand::kExt) out.push_back(op);
  }
  return out;
}

// Random valid code: instructions of the opcode map with operands that address the data the
// program sets up; jumps only forward, so that every program ends; a RET at the end.
std::vector<u8> RandomCode(std::mt19937& rng, int count) {
  static const std::vector<tIpOpInfo> table = Supported();
  auto pick = [&](u32 n) { return u32(rng() % n); };
  struct Instr {
    std::vector<u8> bytes;
    int jumpAt = -1;  // index of a code position operand to fill in
  };
  std::vector<Instr> code;
  for (int i = 0; i < count; ++i) {
    Instr in;
    // Now and then an array element of the current data (CREATE_REFERENCE, SELCT_ARRAY_IND), which
    // the threaded loop runs as one step: the random data make some of the selections valid.
    if (pick(16) == 0) {
      const u16 at = u16(8 + 4 * pick(60));
      code.push_back({{0x60, u8(at), u8(at >> 8), 0xEB}});
      continue;
    }
    const tIpOpInfo& op = table[pick(u32(table.size()))];
    if (op.set == kIpSetExt1) in.bytes.push_back(0xFC);
    if (op.set == kIpSetExt2) in.bytes.push_back(0xFD);
    in.bytes.push_back(op.code);
    auto word = [&](u32 v) {
      in.bytes.push_back(u8(v));
      in.bytes.push_back(u8(v >> 8));
    };
    auto nearOff = [&] { return 8 + 4 * pick(60); };
    switch (op.form) {
      case tIpOperand::kNear:
        word(nearOff());
        break;
      case tIpOperand::kFar:
        word(kHandleWords + 2 * pick(2));
        word(nearOff());
        break;
      case tIpOperand::kByref:
        word(kRefPairs + 4 * pick(2));
        break;
      case tIpOperand::kNearBit:
        word(nearOff());
        in.bytes.push_back(u8(pick(34)));
        break;
      case tIpOperand::kFarBit:
        word(kHandleWords + 2 * pick(2));
        word(nearOff());
        in.bytes.push_back(u8(pick(34)));
        break;
      case tIpOperand::kByrefBit:
        word(kRefPairs + 4 * pick(2));
        in.bytes.push_back(u8(pick(34)));
        break;
      case tIpOperand::kIndBit:
        in.bytes.push_back(u8(pick(34)));
        break;
      case tIpOperand::kConst1:
      case tIpOperand::kConst2:
      case tIpOperand::kConst4:
      case tIpOperand::kConst8:
        for (u32 k = 0; k < IpOperandBytes(op.form); ++k) in.bytes.push_back(u8(rng()));
        break;
      case tIpOperand::kConstAny: {
        u32 len = pick(12);
        word(len + 2);
        for (u32 k = 0; k < len; ++k) in.bytes.push_back(u8('A' + pick(26)));
        break;
      }
      case tIpOperand::kCodePos:
        in.jumpAt = int(in.bytes.size());
        word(0);
        break;
      case tIpOperand::kCall:
        word(kCallPairs + 4 * pick(3));
        break;
      case tIpOperand::kTypePair: {
        static const u8 kTypes[] = {0x01, 0x02, 0x03, 0x04, 0x06, 0x81, 0x82, 0x83, 0x10};
        in.bytes.push_back(kTypes[pick(std::size(kTypes))]);
        in.bytes.push_back(kTypes[pick(std::size(kTypes))]);
        break;
      }
      case tIpOperand::kWord:
        word(pick(16));
        break;
      default:
        break;
    }
    code.push_back(in);
  }
  code.push_back({{0x07}});
  std::vector<u16> starts;
  u16 pos = 8;
  for (const Instr& in : code) {
    starts.push_back(pos);
    pos = u16(pos + in.bytes.size());
  }
  std::vector<u8> out;
  for (size_t i = 0; i < code.size(); ++i) {
    Instr in = code[i];
    if (in.jumpAt >= 0) {
      u16 to = starts[i + 1 + pick(u32(code.size() - i - 1))];
      in.bytes[in.jumpAt] = u8(to);
      in.bytes[in.jumpAt + 1] = u8(to >> 8);
    }
    out.insert(out.end(), in.bytes.begin(), in.bytes.end());
  }
  return out;
}

Program Random(u32 seed) {
  std::mt19937 rng(seed);
  Program p;
  p.name = "random " + std::to_string(seed);
  p.main = RandomCode(rng, 10 + int(rng() % 50));
  p.callee = RandomCode(rng, int(rng() % 10));
  for (int i = 0; i < 3; ++i) {
    std::vector<u8>& d = p.data[i];
    d.resize(kDataSize - 8);
    for (u8& b : d) b = u8(rng() % 8 == 0 ? rng() : rng() % 4);
    auto set16 = [&](u16 at, u16 v) { LeSet16(&d[at - 8], v); };
    set16(kHandleWords, 5);
    set16(kHandleWords + 2, 7);
    set16(kRefPairs, 5);
    set16(kRefPairs + 2, u16(8 + 4 * (rng() % 60)));
    set16(kRefPairs + 4, 7);
    set16(kRefPairs + 6, u16(8 + 4 * (rng() % 60)));
    set16(kCallPairs, 5);
    set16(kCallPairs + 2, 0);
    set16(kCallPairs + 4, 7);
    set16(kCallPairs + 6, 0);
    set16(kCallPairs + 8, 5);
    set16(kCallPairs + 10, 0x4001);
  }
  p.ref = {u16(rng() % 2 ? 5 : 7), u16(8 + 4 * (rng() % 60))};
  return p;
}

TEST(Differential, ThreadedLoopAndSingleStepsLeaveTheSameStateAfterEveryRun) {
  std::vector<Program> programs;
  for (const auto& e : fs::directory_iterator(fs::path(RTU_SOURCE_DIR) / "fuzz/corpus/ip")) programs.push_back(FromCorpus(e));
  ASSERT_FALSE(programs.empty()) << "no fuzz corpus";
  size_t corpus = programs.size();
  for (const auto& e : fs::directory_iterator(fs::path(RTU_SOURCE_DIR) / "examples"))
    if (e.path().extension() == ".il") programs.push_back(FromExample(e));
  ASSERT_GT(programs.size(), corpus) << "no examples";
  for (u32 seed = 1; seed <= 1000; ++seed) programs.push_back(Random(seed));
  for (const Program& p : programs) {
    std::vector<Snapshot> threaded = RunProgram(p, false);
    std::vector<Snapshot> steps = RunProgram(p, true);
    ASSERT_EQ(threaded.size(), steps.size()) << p.name;
    for (size_t run = 0; run < steps.size(); ++run) {
      EXPECT_EQ(threaded[run].regs, steps[run].regs) << p.name << ", run " << run << "\n" << IlDisassemble(p.main);
      EXPECT_TRUE(threaded[run].memory == steps[run].memory) << p.name << ", run " << run;
      EXPECT_EQ(threaded[run].records, steps[run].records) << p.name << ", run " << run;
    }
  }
}

}  // namespace
