/*
 * Receives the bulk data of a command across several kernel passes without blocking. Starting a
 * phase allocates a buffer, arms the transport and presets a continuation; each later pass steps
 * that continuation until the data is complete, lost or refused. The one static record phase_l
 * owns the buffer meanwhile: taking it passes ownership to the caller, dropping it frees it.
 */
#include "lzs/online/lzs_csv_phase.h"

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/v24/lzs_net.h"
#include "oem/lzs_env_mem.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_state.h"

namespace {

constexpr u16 kListContOffset = 2;  // u16 size, then the buffer address

struct tPhase {
  tPlcMemPtr buf;
  u32 size;
  u8 cont;
};
tPhase phase_l{};

}  // namespace

tPlcMemPtr LzsCsvPhaseAlloc(u32 size) {
  LzsCsvPhaseDrop();
  return LzsEnvMemAlloc(size);
}

void LzsCsvPhaseArm(u8 conn, tLzsPSCmd& cmd, u8 cont, u16 offset, tPlcMemPtr buf, u32 size) {
  phase_l = {buf, size, cont};
  NetRecData(LzsPtr(buf), size, kNetTypeData, kLzsDataPhaseTimeout);
  // With offset 2 the address fills parameter bytes 2 to 5 and the continuation's size becomes 6.
  // LzsCsvPresetCmd writes just code and size, so these bytes stay in place for the next pass.
  LeSet32(cmd.m_pParamLst + offset, buf);
  LzsCsvPresetCmd(conn, tLzsPSCmd{cont, u16(offset + 4), cmd.m_pParamLst, 0}, 0);
}

tLzsPhase LzsCsvPhaseStep(u8 conn, tLzsPSCmd& cmd, u8 cont, u16 offset) {
  // A command from the network arrives with m_fSendRec 255 and fails the first test.
  if (cmd.m_fSendRec || phase_l.cont != cont || !phase_l.buf || cmd.m_wParamSize < offset + 4u ||
      LeGet32(cmd.m_pParamLst + offset) != phase_l.buf)
    return tLzsPhase::kRefused;
  u8 s = NetGetRxStatus();
  if (s == kNetRxPending) {
    // LzsCsvCheckCmdReceipt clears the preset mark when it delivers a continuation, so waiting
    // means presetting it again.
    LzsCsvPresetCmd(conn, cmd, 0);
    return tLzsPhase::kWaiting;
  }
  cmd.m_fSendRec = 255;
  if (s == kNetRxComplete) return tLzsPhase::kDone;
  LzsCsvPhaseDrop();
  LzsRestartNetAndSetNetError(conn, kLzsNetRecSizeError);
  return tLzsPhase::kLost;
}

bool LzsCsvPhaseFinish(u8 conn, tLzsPSCmd& cmd, u8 cont, u16 offset, tPlcMemPtr& buf, u32& size, u32& received,
                       u8& code) {
  code = kLzsSuccess;
  switch (LzsCsvPhaseStep(conn, cmd, cont, offset)) {
    case tLzsPhase::kRefused:
      code = kLzsModeErr;
      return false;
    case tLzsPhase::kWaiting:
      return false;
    case tLzsPhase::kLost:
      code = kLzsNetError;
      return false;
    case tLzsPhase::kDone:
      buf = LzsCsvPhaseTake(&size, &received);
      return true;
  }
  return false;
}

tPlcMemPtr LzsCsvPhaseTake(u32* size, u32* received) {
  tPlcMemPtr buf = phase_l.buf;
  if (size) *size = phase_l.size;
  if (received) *received = NetGetRxCount();
  // Clearing without freeing completes the handover; a later LzsCsvPhaseDrop can no longer release
  // the caller's buffer.
  phase_l = {};
  return buf;
}

void LzsCsvPhaseDrop() {
  LzsEnvMemFree(phase_l.buf);
  phase_l = {};
}

void LzsCsvPhaseForget() { phase_l = {}; }

u8 LzsCsvPhaseStart(u8 conn, tLzsPSCmd& cmd, u8 cont, u16 offset, u32 size) {
  tPlcMemPtr buf = LzsCsvPhaseAlloc(size);
  if (!buf) {
    LzsSysSetStatus(kLzsSysError, 1);
    return kLzsNoMem;
  }
  LzsCsvPhaseArm(conn, cmd, cont, offset, buf, size);
  return kLzsSuccess;
}

u8 LzsCsvListArm(u8 conn, tLzsPSCmd& cmd, u8 cont, u16 size) {
  return LzsCsvPhaseStart(conn, cmd, cont, kListContOffset, size);
}

bool LzsCsvListTake(u8 conn, tLzsPSCmd& cmd, u8 cont, tPlcMemPtr& buf, u32& len, u8& code) {
  u32 size = 0, received = 0;
  if (!LzsCsvPhaseFinish(conn, cmd, cont, kListContOffset, buf, size, received, code)) {
    // LzsCsvPhaseStep asked for a receipt, but the transport has just been restarted, so the
    // request is withdrawn.
    if (code == kLzsNetError) cmd.m_fSendRec = 0;
    return false;
  }
  len = received < size ? received : size;
  return true;
}
