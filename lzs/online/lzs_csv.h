// Command server: turns the messages of the block transport into commands of the programming
// system, runs each through one dispatcher and answers it with one receipt (the result code, the
// records the handler appended, then the records of pending events in handle order). There is one
// connection, id 0, served by the kernel thread once per kernel pass.
//
// Only a logged-in programming system is served: a command other than login that arrives before
// login is not run; it is answered with the receipt {250, 0, 0} and registered as 253. When the
// online session ends (its link closes, or another link takes it), whatever was half received is
// dropped, a data phase fails, and a logged-in programming system loses its login as it does on
// the session watchdog. A data phase without a byte for kLzsDataPhaseTimeout fails as well.
//
// Handlers of commands that live in other kernel services are installed with LzsCsvSetCmdHandler
// (see the command table in lzs_csv_cmd.cpp); a command without a handler answers 254.
#pragma once
#include "lzs/lzs_types.h"

constexpr u16 kLzsCmdBuffSize = 512;
constexpr u16 kLzsRecBuffSize = 2176;
constexpr u16 kLzsRecHeader = 3;            // result code and the u16 count that follows
constexpr u32 kLzsDataPhaseTimeout = 5000;  // ms without a byte before a data phase fails
constexpr u8 kLzsConnections = 1;

// Record codes: the first byte of every record of a receipt.
enum tLzsRecordCode : u8 {
  kLzsNoChange = 0,
  kLzsStateChg = 1,
  kLzsError = 2,
  kLzsPflowData = 3,
  kLzsWatchID = 5,
  kLzsWatchData = 6,
  kLzsResVer = 7,
  kLzsPlcVer = 8,
  kLzsErrInf = 9,
  kLzsSegInf = 10,
  kLzsBreakPointReached = 11,
  kLzsBreakPointData = 12,
  kLzsSysID = 13,
  kLzsLockTime = 14,
  // 15 kLzsDump: lzs_ip.h
  kLzsWatchIDList = 16,
  kLzsExtCap = 17,
  kLzsOEMVers = 18,
  kLzsOnlineEditChangesApplied = 19,
  kLzsSaveSystemCmdFinished = 20,
  kLzsOEMData = 160,
  kLzsRemovedWatchID = 165,
  kLzsRawFileInf = 166,
  kLzsForceID = 167,
};

// Callback modes of the event data server (lzs_dsv.h): into a receipt, or answering command 32.
enum tLzsRecDataMode : u8 { tLzsRecMode = 0, tLzsDataMode = 1 };

enum tLzsCmdCode : u8 {
  kLzsCmdLogin = 1,
  kLzsCmdLogout = 2,
  kLzsCmdReset = 3,
  kLzsCmdDwlResource = 4,
  kLzsCmdDwlProgram = 5,
  kLzsCmdDwlSegment = 6,
  kLzsCmdSetState = 7,
  kLzsCmdGetResVer = 8,
  kLzsCmdGetPlcVer = 9,
  kLzsCmdDiscradWatch = 10,
  kLzsCmdEnableWatch = 11,
  kLzsCmdAddWatchInstr = 12,
  kLzsCmdSetVariable = 13,
  kLzsCmdGetErrorInf = 14,
  kLzsCmdUplGetSegInf = 15,
  kLzsCmdUplGetSegData = 16,
  kLzsCmdStartPflow = 17,
  kLzsCmdStopPflow = 18,
  kLzsCmdDwlSingleSegment = 19,
  kLzsCmdForceVariable = 20,
  kLzsCmdDisableForceVariable = 21,
  kLzsCmdDelWatchInstr = 22,
  kLzsCmdAddMulWatchInstr = 23,
  kLzsCmdDwlMultiSegment = 24,
  kLzsCmdRequestData = 32,
  kLzsCmdDwlWithoutStop = 33,
  kLzsCmdUplGetSegInfNoError = 42,
  kLzsCmdSaveSystem = 43,
  kLzsCmdCheckResVer = 44,
  kLzsCmdDwlDcfFilesFinished = 56,
  kLzsCmdContDwlRes = 131,
  kLzsCmdContDwlSeg = 133,
  kLzsCmdContDwlSingleSeg = 134,
  kLzsCmdDwlCompletion = 135,
  kLzsCmdAddMulWatchInstrCont = 136,
  kLzsCmdContDwlMultiSeg = 137,
  kLzsCmdDwlWithoutStopCont = 138,
  kLzsCmdBrPtAdd = 160,
  kLzsCmdBrPtRemove = 161,
  kLzsCmdBrPtRemoveAll = 162,
  kLzsCmdBrPtSleepAll = 163,
  kLzsCmdBrPtAwakeAll = 164,
  kLzsCmdBrPtCtrlGo = 165,
  kLzsCmdBrPtCtrlStepIn = 166,
  kLzsCmdBrPtCtrlStepOut = 167,
  kLzsCmdBrPtCtrlStepOver = 168,
  kLzsCmdSetParameter = 176,
  kLzsCmdSetVariableLong = 177,
  kLzsCmdForceVariableLong = 178,
  kLzsCmdMultiSetVariable = 179,
  kLzsCmdMultiSetVariableCont = 180,
  kLzsCmdMakeHotSwapLayer = 181,
  kLzsCmdGetPlcCapabilities = 182,
  kLzsCmdDiscardForceTab = 183,
  kLzsCmdOEMSendCmd = 200,
  kLzsCmdTerminate = 240,
};

// The buffers of one connection.
struct tLzsCmdBuffer {
  u8 bCmdBuff[kLzsCmdBuffSize];  // received command; the receive target of the block transport
  u8 bRecBuff[kLzsRecBuffSize];  // receipt under construction
  u16 wUsedRecSize;              // bytes of bRecBuff in use; 3 when empty
  u16 wMaxRecSize;               // receipt size granted to the peer: 0 until login, then 2176
  u8 fPrestCmd;                  // 255 while a preset continuation waits in bCmdBuff
  u8 fRecEnabled;                // 255 while bCmdBuff is armed
};
extern tLzsCmdBuffer pCmdBuffers_g[kLzsConnections];

// The command being run. Layout in bCmdBuff: code, u8 parameter size, parameters from byte 2;
// for codes 177 and 178 a u16 size and the parameters from byte 3. m_wParamSize never exceeds
// the parameter bytes actually received (bytes behind them in bCmdBuff read as 0).
struct tLzsPSCmd {
  u8 m_bCommand;
  u16 m_wParamSize;
  u8* m_pParamLst;
  u8 m_fSendRec;  // 255: a receipt is due; 0: preset continuation, or the handler answers itself
};

// A command handler returns the receipt's result code (tLzsErrorCode).
using tLzsCmdHandler = u8 (*)(u8 conn, tLzsPSCmd& cmd);
// Installs the handler of a command code of the table; false for a code the table does not hold.
// Commands marked for program mode are refused with 225 (earlier kernel: 253) before their handler runs while program
// mode is off. The handler of 4 clears the force table and removes the breakpoints once it has
// accepted the download. A null handler makes the code answer 254 again.
bool LzsCsvSetCmdHandler(u8 code, tLzsCmdHandler handler);
tLzsCmdHandler LzsCsvGetCmdHandler(u8 code);

extern u32 dwLastCommandTime_g;  // monotonic ms of the last executed command
extern u32 dwLockedTime_g;       // extra ms granted to the session watchdog; 0 none
struct tLzsProgSysVersion {
  u8 bVerMajor, bVerMinor, bVerRevision;
};
extern tLzsProgSysVersion LoggedInProgSysVersion;

// One pass of the command server: 255, or 0 when the executed command failed.
u8 LzsCmdMainLoop();
// 255 when `cmd` holds a command (preset continuation or a complete message).
u8 LzsCsvCheckCmdReceipt(tLzsPSCmd& cmd);
u8 LzsPlcExecPSCmd(tLzsPSCmd& cmd);

void LzsCsvInitCmdServer(u8 conn);
void LzsCsvSetMaxRecSize(u8 conn, u16 size);
void LzsCsvEnableCmdReceipt(u8 conn);
void LzsCsvUnlockCmdReceipt(u8 conn);
// Writes code and size of `cmd` into bCmdBuff (parameters stay where they are) and marks the
// continuation pending; mode 255 also sets the preset-pending status flag 0x100.
void LzsCsvPresetCmd(u8 conn, const tLzsPSCmd& cmd, u8 mode);
// Appends to the receipt: 255, or 0 when the room granted to the peer does not hold `size` bytes.
u8 LzsCsvSetExtRetCode(u8 conn, const u8* data, u16 size);
// Free bytes of the receipt under construction.
u16 LzsCsvRecRoom(u8 conn);
void LzsCsvSendReceipt(u8 conn, u8 code);
u8 LzsCsvSendRequestedData(u8 conn, tLzsPSCmd& cmd);
// Appends the lock-time record {14, ms} and grants the watchdog `ms` more; 255 when set.
u8 LzsCsvSendLockTime(u8 conn, u32 ms);
u8 LzsOEMSendCmd(u8 conn, tLzsPSCmd& cmd);
