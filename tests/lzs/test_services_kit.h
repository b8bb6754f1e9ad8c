// Shared by the tests of the online services (watch, set, force, breakpoints, power flow, upload):
// a kernel started as the controller starts it, with every service installed, a programming system
// on the byte channel, and helpers for hand-written command bytes.
#pragma once
#include <cstring>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_csv.h"
#include "lzs/sched/lzs_plc.h"
#include "oem/lzs_env_mem.h"
#include "tests/lzs/test_sched_kit.h"

namespace kit {

inline Bytes Le16(u16 v) { return {u8(v), u8(v >> 8)}; }
// A text with its terminating NUL, as records carry it.
inline Bytes TextZ(const char* s) { return Bytes(s, s + std::strlen(s) + 1); }
inline Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The variable record {type, program, segment, offset, size} of watch, set and force commands.
inline Bytes VarRef(u8 type, u16 pgm, u16 seg, u16 offs, u16 size) {
  return Cat(Cat(Cat(Cat({type}, Le16(pgm)), Le16(seg)), Le16(offs)), Le16(size));
}

struct Services : Online {
  void SetUp() override {
    for (int code = 0; code < 256; ++code) handlers[code] = LzsCsvGetCmdHandler(u8(code));
    Online::SetUp();
    // Scheduler passes run only when a test asks for them; the client's waits serve commands.
    lb->pump = [] { LzsCmdMainLoop(); };
    LzsPlcInstallServices();
    LzsPlcStart(kLzsInitColdStart);
  }
  // The command table as it was before the services were installed.
  void TearDown() override {
    Online::TearDown();
    for (int code = 0; code < 256; ++code) LzsCsvSetCmdHandler(u8(code), handlers[code]);
  }
  // Logs in and runs one more command, so that the mode change of the login is reported.
  void LogIn() {
    ASSERT_EQ(Call(kLzsCmdLogin, {0, 8}).result, 0);
    Call(kLzsCmdGetPlcVer);
  }
  // A command, then its data phase; the receipt of the data.
  PgReceipt CallWithData(u8 code, const Bytes& params, const Bytes& data) {
    PgReceipt r = Call(code, params);
    EXPECT_EQ(r.result, 0) << "command " << int(code);
    EXPECT_TRUE(pg->SendMessage(data));
    auto f = pg->ReadFrame();
    auto rec = f ? PgParseReceipt(*f) : std::nullopt;
    EXPECT_TRUE(rec) << "no receipt for the data of command " << int(code);
    return rec.value_or(PgReceipt{0xEE, {}});
  }
  tLzsCmdHandler handlers[256] = {};
  static u32 ArenaUsed() {
    u32 max = 0, used = 0;
    LzsEnvMemGetInfo(&max, &used);
    return used;
  }
};

}  // namespace kit
