/*
 * Records the accumulators and their types while a chosen range of instruction offsets runs in one
 * instance. IpPflowRegisterSection sets the range; each run then calls IpPflowStartSession,
 * IpPflowWorkSession in two steps per instruction, and IpPflowStopSession. A buffer holds the
 * instance handle, the records and an end mark of two zero bytes. The state is global, and
 * fPflowOK_g tells whether the open buffer still accepts records.
 */
#include "lzs/ip/lzs_pflow.h"

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/mem/lzs_regs.h"
#include "lzs/online/lzs_pflow_srv.h"

u8 fPflowEnable_g = 0;
u16 wPflowPgmNr_g = 0;
u16 hPflowInst_g = 0;
u16 wPflowStartOffs_g = 0, wPflowEndOffs_g = 0, wPflowDataBuffSize_g = 0;
u8 fPflowAllowUCode_g = 255;
u8 fPflowOK_g = 0, fPflowBuffOK_g = 0;
u8 fPflowInstanceWasReached_g = 0;
u16 wIPOffs_g = 0;
u16 wUsedBuffSize_g = 0;

namespace {

u8* pDataBuff_g = nullptr;  // write position in this run step's buffer
u32 depth_l = 0;            // runs nested in the one that opened the session

constexpr u16 kEndMark = 2;
constexpr u16 kRecordHead = 3;  // offset and types

// An unknown type has width 0, so its record shows the type but no value.
u16 Width(u8 type) {
  switch (type) {
    case kIpBit:
    case kIpByte:
      return 1;
    case kIpWord:
      return 2;
    case kIpDword:
      return 4;
    case kIp64Bit:
      return 8;
    default:
      return 0;
  }
}

// Does not check for room; DepositDataRecord does so before it calls.
void Put(const void* p, u16 n) {
  const u8* b = static_cast<const u8*>(p);
  for (u16 i = 0; i < n; ++i) *pDataBuff_g++ = b[i];
  wUsedBuffSize_g = u16(wUsedBuffSize_g + n);
}

void PutValue(const tIpAE& v, u8 type) {
  u8 le[8];
  // Little-endian order puts the low bytes first, so cutting at the width keeps the value: a WORD
  // 0x1234 is stored as 34 12.
  LeSet64(le, v.l());
  Put(le, Width(type));
}

void DepositStopSequence() {
  const u8 end[kEndMark] = {0, 0};
  Put(end, kEndMark);
  LzsPflowCloseDataBuffer(wUsedBuffSize_g);
}

void DepositDataRecord(u16 offset) {
  u16 len = u16(kRecordHead + Width(TypeAE_g) + Width(TypeAEs_g));
  // The buffer is closed at once when a record does not fit. Clearing fPflowOK_g then stops
  // further records and keeps IpPflowStopSession from closing it again.
  if (len > IpPflowGetAvailableBufferSize()) {
    DepositStopSequence();
    fPflowOK_g = 0;
    return;
  }
  u8 head[kRecordHead];
  LeSet16(head, offset);
  // Four bits for each type: AEs high, AE low.
  head[2] = u8(TypeAEs_g * 16 + TypeAE_g);
  Put(head, kRecordHead);
  PutValue(RegAE_g, TypeAE_g);
  PutValue(RegAEs_g, TypeAEs_g);
}

}  // namespace

u8 IpPflowRegisterSection(u16 program, u16 inst, u16 start, u16 end, u16 size) {
  bool ok = size >= kRecordHead + kEndMark;
  wPflowPgmNr_g = program;
  hPflowInst_g = inst;
  wPflowStartOffs_g = start;
  wPflowEndOffs_g = end;
  wPflowDataBuffSize_g = ok ? size : 0;
  pDataBuff_g = nullptr;
  wUsedBuffSize_g = 0;
  return ok ? 255 : 0;
}

u16 IpPflowGetAvailableBufferSize() {
  // Room for the end mark is always held back: size 20 with 8 used leaves 10.
  u32 taken = u32(wUsedBuffSize_g) + kEndMark;
  return wPflowDataBuffSize_g > taken ? u16(wPflowDataBuffSize_g - taken) : 0;
}

void IpPflowStartSession() {
  // Only the outermost run opens a buffer. The depth is counted even when nothing is recorded, so
  // that each stop matches its start.
  if (depth_l++) return;
  fPflowInstanceWasReached_g = 0;
  fPflowOK_g = fPflowBuffOK_g = 0;
  wUsedBuffSize_g = 0;
  u16 pgm = pIpTaskData_g ? pIpTaskData_g->m_PgmNr : 0;
  // Program number 0 matches any program.
  if (wPflowPgmNr_g && pgm != wPflowPgmNr_g) return;
  // Nothing is recorded until the previous buffer has been sent.
  pDataBuff_g = LzsPflowOpenDataBuffer();
  if (!pDataBuff_g) return;
  u8 inst[2];
  LeSet16(inst, hPflowInst_g);
  Put(inst, sizeof inst);
  fPflowOK_g = fPflowBuffOK_g = 255;
}

void IpPflowWorkSession(u8 step) {
  if (step == 1) {
    // Step 1 keeps the offset of the instruction, because the other step records under it when
    // RegIP may have moved on.
    wIPOffs_g = u16(RegIP);
    return;
  }
  if (!fPflowOK_g || !fPflowBuffOK_g || !pIpTaskData_g || pIpTaskData_g->m_CurrInst != hPflowInst_g) return;
  // Both ends of the range are included.
  if (wIPOffs_g < wPflowStartOffs_g || wIPOffs_g > wPflowEndOffs_g) return;
  fPflowInstanceWasReached_g = 255;
  DepositDataRecord(wIPOffs_g);
}

void IpPflowStopSession() {
  // The first test keeps an unmatched stop from wrapping the depth below 0.
  if (!depth_l || --depth_l) return;
  if (fPflowOK_g && fPflowBuffOK_g) DepositStopSequence();
  fPflowOK_g = fPflowBuffOK_g = 0;
}
