// Interpreter throughput: fixed loops in intermediate code, timed against the same loops in
// Lua 5.4. The two sides run in alternating pairs (Lua, ours, then ours, Lua, ...), so that noise
// on a shared machine hits both alike; per loop it prints our instructions per second and the
// median of the pairs' time ratios (ours over Lua's) with their range, beside the target ratio.
//
//   bench_ip [ITERATIONS [PAIRS [LOOP]]]     (LOOP: only the loop of that name)
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lzs/ip/lzs_exec.h"
#include "tools/testkit/fixture.h"

namespace {

// Each cycle runs up to `kPerCycle` iterations of the loop; i and the limit live in the data.
constexpr u32 kPerCycle = 20000;

struct Loop {
  const char* name;
  double target;  // the time ratio to Lua aimed at; 0 for none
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
const Loop kIntArray = {"int_array", 1.0, Counted(R"(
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
const Loop kReal = {"real", 1.0, Counted(R"(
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
const Loop kLreal = {"lreal", 1.0, Counted(R"(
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
const Loop kString = {"string", 0.7, Counted(R"(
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
const Loop kFirmware = {"firmware", 1.0, Counted(R"(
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

// Processor time of this thread, as Lua's os.clock measures its own.
double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double RunSeconds(const Loop& l, u64 iterations, u8& result) {
  Setup fx(l);
  double start = CpuSeconds();
  result = 0;
  for (u64 done = 0; done < iterations && result == 0; done += kPerCycle) result = fx.Run();
  return CpuSeconds() - start;
}

// Lua's processor time for one run of one loop; negative when lua5.4 is missing or fails.
double LuaSeconds(const Loop& l, u64 iterations) {
  std::string cmd = std::string("lua5.4 ") + BENCH_DIR + "/loops.lua " + std::to_string(iterations) + " " + l.name;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char name[64];
  unsigned long long n;
  double secs = -1;
  if (fscanf(p, "%63s %llu %lf", name, &n, &secs) != 3) secs = -1;
  pclose(p);
  return secs;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  u64 iterations = argc > 1 ? strtoull(argv[1], nullptr, 10) : 10000000;
  iterations = (iterations + kPerCycle - 1) / kPerCycle * kPerCycle;
  const int pairs = argc > 2 ? std::max(1, atoi(argv[2])) : 7;
  const char* only = argc > 3 ? argv[3] : nullptr;
  printf("%d alternating pairs per loop, %llu iterations per run\n", pairs, (unsigned long long)iterations);
  printf("%-10s %14s %10s %10s %18s %8s\n", "loop", "instr/s", "ours s", "lua s", "ratio median [range]", "target");
  for (const Loop* l : {&kIntArray, &kReal, &kLreal, &kString, &kFirmware}) {
    if (only && strcmp(only, l->name) != 0) continue;
    const double perCycle = double(CountInstructions(*l));
    std::vector<double> ours, lua, ratio;
    u8 result = 0;
    for (int i = 0; i < pairs && result == 0; ++i) {
      double o, s;
      if (i % 2 == 0) {
        s = LuaSeconds(*l, iterations);
        o = RunSeconds(*l, iterations, result);
      } else {
        o = RunSeconds(*l, iterations, result);
        s = LuaSeconds(*l, iterations);
      }
      ours.push_back(o);
      if (s > 0) {
        lua.push_back(s);
        ratio.push_back(o / s);
      }
    }
    if (result) printf("%-10s stopped with interpreter result %u\n", l->name, result);
    const double secs = Median(ours);
    const double instr = perCycle * double(iterations / kPerCycle) / secs;
    char target[16] = "-";
    if (l->target > 0) snprintf(target, sizeof target, "%.1f", l->target);
    if (ratio.empty()) {
      printf("%-10s %14.3g %10.3f %10s %18s %8s\n", l->name, instr, secs, "-", "-", target);
      continue;
    }
    auto [lo, hi] = std::minmax_element(ratio.begin(), ratio.end());
    printf("%-10s %14.3g %10.3f %10.3f %6.2f [%4.2f-%4.2f] %8s\n", l->name, instr, secs, Median(lua), Median(ratio),
           *lo, *hi, target);
  }
  return 0;
}
