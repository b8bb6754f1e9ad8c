// The register set of the execution engine. It always describes the task being run; the
// scheduler moves it between these globals and the task's save area around every run.
#pragma once
#include <atomic>
#include <bit>

#include "lzs/mem/lzs_seg.h"

// Accumulator: eight bytes with byte, word, dword, 64-bit and float views, all starting at the
// first (lowest) byte. A narrow write changes only its own low bytes.
struct tIpAE {
  u64 q = 0;
  u8 f() const { return u8(q); }
  u8 b() const { return u8(q); }
  u16 w() const { return u16(q); }
  u32 d() const { return u32(q); }
  u64 l() const { return q; }
  u32 dw1() const { return u32(q); }
  u32 dw2() const { return u32(q >> 32); }
  float r() const { return std::bit_cast<float>(d()); }
  double lr() const { return std::bit_cast<double>(q); }
  void SetB(u8 v) { q = (q & ~u64(0xFF)) | v; }
  void SetW(u16 v) { q = (q & ~u64(0xFFFF)) | v; }
  void SetD(u32 v) { q ^= u32(q) ^ v; }  // two xors: no 64-bit mask to load
  void SetL(u64 v) { q = v; }
  void SetDw2(u32 v) { q = (q & 0xFFFFFFFF) | (u64(v) << 32); }
  void SetR(float v) { SetD(std::bit_cast<u32>(v)); }
  void SetLr(double v) { q = std::bit_cast<u64>(v); }
};

// Reference register of the indirect operand mode.
struct tIpRef {
  u16 hInst;
  u16 wOffs;
};

// Memory record of the current task (MemTask_l).
struct tLzsMemTask {
  tPlchInst m_MainInst;
  u16 m_SegInstStack, m_SegAEStack, m_SegExtAE, m_SegExtAEs;
  tPlcMemPtr m_CurrCS, m_CurrDS;
  u32 m_CurrIP;
  tPlcMemPtr m_CurrInstSP, m_CurrAESP, m_CurrExtAE, m_CurrExtAEs;
  u16 m_UsedIStackEntrys, m_MaxIStackEntrys, m_UsedAStackEntrys, m_MaxAStackEntrys;
};

// Interpreter context of one task. The low 32 bits of each accumulator stand in m_CurrAE and
// m_CurrAEs as on the board; the high halves are kept beside them so that a task preempted in the
// middle of a 64-bit or LREAL calculation resumes with its whole accumulators.
struct tIpTaskData {
  tPlchInst m_MainInst;
  u16 m_SegInstStack, m_SegAEStack, m_SegExtAE, m_SegExtAEs;
  tPlchInst m_CurrInst;
  u32 m_CurrNsOffset;
  u8 m_Status;
  u32 m_CurrAE, m_CurrAEs;
  u8 m_TypeAE, m_TypeAEs;
  tPlcMemPtr m_CurrCS, m_CurrDS;
  u32 m_CurrIP;
  tPlcMemPtr m_CurrInstSP, m_CurrAESP, m_CurrExtAE, m_CurrExtAEs;
  u16 m_PgmNr;
  u16 m_UsedIStackEntrys, m_MaxIStackEntrys, m_UsedAStackEntrys, m_MaxAStackEntrys;
  u32 m_CurrAEHigh, m_CurrAEsHigh;
  // Cycle watchdog: start of the task's current cycle (monotonic ms), kept across the runs of a
  // cycle that preemption splits; m_fCycleOpen is 0 before the first run of a cycle.
  u32 m_CycleStart;
  u8 m_fCycleOpen;
};

extern tIpAE RegAE_g, RegAEs_g;
extern u8 TypeAE_g, TypeAEs_g;
extern tPlcMemPtr RegExtAE, RegExtAEs;  // the task's ANY accumulator segments; the value is at offset 8
extern tPlcMemPtr RegCS, RegDS, RegNS;  // code, data and native-code segment of the current instance
extern u32 RegIP;                       // position of the next code byte, counted from RegCS
extern tPlcMemPtr RegInstSP, RegAESP;   // behind the top entry of the instance and AE stacks
extern u16 SegAEStack;
extern u16 UsedIStackEntrys, MaxIStackEntrys, UsedAStackEntrys, MaxAStackEntrys;
extern tIpRef RegRef_g;
extern std::atomic<u8> Status_g;  // stop bits; other threads OR into it
extern u8 Error_g;
extern u16 wMaxAeLen_g;
extern tIpTaskData* pIpTaskData_g;
extern tLzsMemTask MemTask_l;

// Host view of the segments the registers name, refreshed whenever a register that names a
// segment changes. Sizes are taken from the segment headers, which no instruction can write.
struct tIpView {
  u8* cs = nullptr;
  u32 csFirst = 0;  // position of the first instruction (the code segment's header size)
  u32 csSize = 0;
  u32 csLen = 0;    // bytes of code: csSize - csFirst
  u8* ds = nullptr;
  u32 dsSize = 0;
  tPlcMemPtr isLo = 0, isHi = 0;  // instance stack payload
  tPlcMemPtr aeLo = 0, aeHi = 0;  // AE stack payload
  tPlcMemPtr ts = 0;              // AE type stack segment, 0 when the task has none
  u32 tsCap = 0;                  // tags it can hold
  u8* ae = nullptr;               // ExtAE value (segment offset 8)
  u8* aes = nullptr;              // ExtAEs value
  u32 aeCap = 0, aesCap = 0;      // bytes from offset 8 to the end of each ExtAE segment
};
extern tIpView IpView_g;

// Point the view at new code, data, stack or ExtAE segments.
void IpViewSetCode(tPlcMemPtr cs);
void IpViewSetData(tPlcMemPtr ds);
void IpViewSetStacks(const tLzsMemTask& mt);
