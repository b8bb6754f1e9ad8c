// Interpreter throughput: fixed loops in intermediate code, timed against the same loops in
// Lua 5.4 run in the same invocation. Prints instructions per second and the ratio of the median
// processor times (ours over Lua's).
//
//   bench_ip [ITERATIONS]
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "lzs/ip/lzs_exec.h"
#include "tools/testkit/fixture.h"

namespace {

// Each cycle runs up to `kPerCycle` iterations of the loop; i and the limit live in the data.
constexpr u32 kPerCycle = 20000;

struct Loop {
  const char* name;
  std::string il;
};

// One cycle runs `body` kPerCycle times, counting with i at 0x10 against the limit at 0x14.
std::string Counted(const std::string& body) {
  return R"(
    LD_NEAR_4 0x10
    LDS_CONST_4 )" + std::to_string(kPerCycle) + R"(
    ADD_4
    ST_NEAR_4 0x14
  loop:
    LD_NEAR_4 0x10
    LDS_NEAR_4 0x14
    LT_4_SGN
    JMPCN done)" + body + R"(
    LD_NEAR_4 0x10
    LDS_CONST_4 1
    ADD_4
    ST_NEAR_4 0x10
    JMP loop
  done:
    RET)";
}

// i at 0x10, the cycle's limit at 0x14, a 16-element DINT array at 0x40 (elements at 0x4C).
const Loop kIntArray = {"int_array", Counted(R"(
    LD_NEAR_4 0x10
    LDS_CONST_4 15
    AND_4
    ST_NEAR_2 0x4A
    CREATE_REFERENCE 0x40
    SELCT_ARRAY_IND
    LD_IND_4
    LDS_NEAR_4 0x10
    ADD_4
    ST_IND_4
  )")};

// i at 0x10, limit at 0x14, x at 0x18, y at 0x1C (REAL).
const Loop kReal = {"real", Counted(R"(
    LD_NEAR_4 0x18
    LDS_CONST_4 0.5
    MUL_FLOAT
    LDS_NEAR_4 0x1C
    ADD_FLOAT
    ST_NEAR_4 0x18
    LD_NEAR_4 0x1C
    LDS_CONST_4 0.25
    ADD_FLOAT
    ST_NEAR_4 0x1C
  )")};

// i at 0x10, limit at 0x14, x at 0x20, y at 0x28 (LREAL).
const Loop kLreal = {"lreal", Counted(R"(
    LD_NEAR_8 0x20
    LDS_CONST_8 0.5
    MUL_DOUBLE
    LDS_NEAR_8 0x28
    ADD_DOUBLE
    ST_NEAR_8 0x20
    LD_NEAR_8 0x28
    LDS_CONST_8 0.25
    ADD_DOUBLE
    ST_NEAR_8 0x28
  )")};

// i at 0x10, limit at 0x14, STRING[20] variables "HELLO" at 0x90 and "WORLD" at 0xB0, the position
// found at 0x18: each iteration concatenates the two and finds the second in the result.
const Loop kString = {"string", Counted(R"(
    LD_NEAR_ANY 0x90
    LDS_NEAR_ANY 0xB0
    CONCAT
    LDS_NEAR_ANY 0xB0
    FIND
    ST_NEAR_2 0x18
  )")};

// i at 0x10, limit at 0x14, the sum at 0x18: each iteration calls the firmware function ADD_DINT
// (i + 7) on instance 5 and the block TON (IN TRUE, PT 1000 ms) on instance 7. Instance 5's handle
// word stands at 0x60, the call pairs at 0x64 and 0x68.
const Loop kFirmware = {"firmware", Counted(R"(
    LD_NEAR_4 0x10
    ST_FAR_4 0x60, 16
    CAL 0x64
    LD_FAR_4 0x60, 12
    ST_NEAR_4 0x18
    CAL 0x68
  )")};

struct Setup : StdFixture {
  explicit Setup(const Loop& l) : StdFixture(l.il) {
    u8* d = Data(4);
    LeSet16(d + 0x40, 12 + 16 * 4);  // array descriptor: size, element size 4, one dimension 0..15
    LeSet16(d + 0x42, 4);
    d[0x45] = 1;
    LeSet16(d + 0x48, 15);
    LeSet32(d + 0x1C, 0x3F800000);          // REAL y = 1.0
    LeSet64(d + 0x28, 0x3FF0000000000000);  // LREAL y = 1.0
    for (auto [at, text] : {std::pair{0x90, "HELLO"}, std::pair{0xB0, "WORLD"}}) {
      LeSet16(d + at, 23);  // STRING[20]
      std::memcpy(d + at + 2, text, 6);
    }
    LzsExecInitFrmwBlcks();
    LeSet16(d + 0x60, 5);
    LeSet16(d + 0x64, 5);
    LeSet16(d + 0x66, 0x4010);  // ADD_DINT
    LeSet16(d + 0x68, 7);
    LeSet16(d + 0x6A, 0x0009);  // TON
    LeSet32(Data(5) + 20, 7);
    Data(7)[16] = 1;
    LeSet32(Data(7) + 20, 1000);
    IpSetCycleWatchdog(60000, nullptr);
  }
};

// Instructions one cycle executes, counted by stepping.
u64 CountInstructions(const Loop& l) {
  Setup fx(l);
  u64 n = 0;
  while (IpExecCommand()) ++n;
  return n + 1;  // the final RET
}

// Processor time of this process, as Lua's os.clock measures its own.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double RunSeconds(const Loop& l, u64 iterations, u8& result) {
  Setup fx(l);
  double start = CpuSeconds();
  result = 0;
  for (u64 done = 0; done < iterations && result == 0; done += kPerCycle) result = fx.Run();
  return CpuSeconds() - start;
}

// Per loop, Lua's processor time in each of `runs` separate runs of the script.
std::map<std::string, std::vector<double>> RunLua(u64 iterations, int runs) {
  std::map<std::string, std::vector<double>> out;
  std::string cmd = std::string("lua5.4 ") + BENCH_DIR + "/loops.lua " + std::to_string(iterations);
  for (int r = 0; r < runs; ++r) {
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) break;
    char name[64];
    unsigned long long n;
    double secs;
    while (fscanf(p, "%63s %llu %lf", name, &n, &secs) == 3) out[name].push_back(secs);
    pclose(p);
  }
  return out;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  u64 iterations = argc > 1 ? strtoull(argv[1], nullptr, 10) : 10000000;
  iterations = (iterations + kPerCycle - 1) / kPerCycle * kPerCycle;
  // Both sides are timed several times and their medians compared: single runs on a shared
  // machine vary by tens of percent.
  constexpr int kRuns = 5;
  auto lua = RunLua(iterations, kRuns);
  printf("median of %d runs each\n", kRuns);
  printf("%-10s %12s %10s %14s %10s %8s\n", "loop", "iterations", "seconds", "instr/s", "lua s", "ratio");
  for (const Loop* l : {&kIntArray, &kReal, &kLreal, &kString, &kFirmware}) {
    u64 perCycle = CountInstructions(*l);
    u8 result = 0;
    std::vector<double> runs;
    for (int r = 0; r < kRuns && result == 0; ++r) runs.push_back(RunSeconds(*l, iterations, result));
    double secs = Median(runs);
    double instr = double(perCycle) * double(iterations / kPerCycle);
    auto it = lua.find(l->name);
    if (result) printf("%-10s stopped with interpreter result %u\n", l->name, result);
    if (it == lua.end() || it->second.empty())
      printf("%-10s %12llu %10.3f %14.3g %10s %8s\n", l->name, (unsigned long long)iterations, secs, instr / secs, "-", "-");
    else {
      double luaSecs = Median(it->second);
      printf("%-10s %12llu %10.3f %14.3g %10.3f %8.2f\n", l->name, (unsigned long long)iterations, secs, instr / secs,
             luaSecs, secs / luaSecs);
    }
  }
  return 0;
}
