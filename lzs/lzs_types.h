// Basic kernel types, result codes and segment kinds shared by every kernel module.
#pragma once
#include <cstdint>

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

// A kernel address: a 32-bit offset into the kernel's own address space (see lzs_space.h).
// Whatever the kernel keeps inside segment bytes, tables or records uses this, never a host pointer.
using tPlcMemPtr = u32;
using tPlchInst = u16;   // instance handle: index into the current segment table
using tPlcSegNr = u16;   // segment number: index into the current segment table
using tPlcOffset = u16;  // offset inside a segment, header included
using tPlcPgmNr = u16;

// Interpreter result codes held in Error_g.
enum tIpErrorCode : u8 {
  kIpOK = 0,
  kIpTaskCmdInvalid = 255,
  kIpOpcodeInvalid = 254,
  kIpOpcodeNotSupported = 253,
  kIpExtensionInvalid = 252,
  kIpDivisionByZero = 251,
  kIpArryIndexInvalid = 250,
  kIpFirmwareExecError = 249,
  kIpPflowNotAvailable = 248,
  kIpInvalidBitRef = 247,
  kIpErrorRestoreData = 246,
  kIpNoValidArrElementSize = 245,
  kIpInvalidStructSize = 244,
  kIpModuloZero = 243,
  kIpArrElemNotSupported = 242,
};

// Stop bits of Status_g and of a task's m_Status.
enum tIpStatus : u8 {
  kIpCycleEnd = 1,
  kIpRecBrkReq = 2,
  kIpExecBrkCmd = 4,
  kIpStopNow = 8,
  kIpTimerTaskNow = 16,
};

// Which view of an accumulator is valid. Stored as one byte everywhere.
enum tIpAEType : u8 {
  kIpUndef = 0,
  kIpBit = 1,
  kIpByte = 2,
  kIpWord = 3,
  kIpDword = 4,
  kIpAny = 5,
  kIp64Bit = 6,
  kIp48Bit = 7,
  kIp24Bit = 8,
};

enum tIpTaskCmds : u32 {
  kIpInitTask = 0,
  kIpSaveTask = 1,
  kIpRestoreTask = 2,
  kIpRunTask = 3,
};

// Data-segment initialisation modes of LzsMemInitSegment.
enum tLzsInitMode : u8 { kLzsInitCold = 0, kLzsInitWarm = 1 };

enum tPlcSegType : u8 {
  kPlcSegCode = 0,
  kPlcSegData = 1,
  kPlcSegInit = 2,
  kPlcSegSource = 3,
  kPlcSegSource2 = 4,
  kPlcSegTD = 5,
  kPlcSegPiAndMask = 6,
  kPlcSegNiAndMask = 7,
  kPlcSegIoTable = 16,
  kPlcSegIoTable2 = 17,
  kPlcSegIoComplexTable = 18,
  kPlcSegIoComplexTable2 = 19,
  kPlcSegInstanceTable = 20,
  kPlcSegInstanceTable2 = 21,
  kPlcSegDownloadTable = 22,
  kPlcSegDownloadTable2 = 23,
  kPlcSegNativeCode = 24,
  kPlcSegInitSecond = 25,
  kPlcSegIoSegment = 32,
  kPlcSegIoInitSegment = 33,
  kPlcSegIoOldSegment = 34,
  kPlcSegParameter = 35,
  kPlcSegHardwareConfig = 36,
  kPlcSegDwlCopyTable = 37,
  kPlcSegVarTable = 38,
  kPlcOemVarInfoTable = 39,
  kPlcSegNativeCode2 = 40,
  kPlcSegVarTable2 = 41,
  kPlcSegDravoVartable = 42,
  kPlcSegDravoVartable2 = 43,
  kPlcSegCopyVarList = 44,
  kPlcSegIOMap1 = 45,
  kPlcSegIOMap2 = 46,
  kPlcSegIOMap3 = 47,
  kPlcSegErrorLog = 48,
  kPlcSegCopyVarList2 = 49,
  kPlcSegNcHelp = 56,
  kPlcSegByRefInfo = 57,
  kPlcSegPI = 128,
  kPlcSegNI = 129,
  kPlcSegNVMap = 130,
  kPlcSegInstStack = 131,
  kPlcSegAEStack = 132,
  kPlcSegExtAE = 133,
  kPlcSegExtAEs = 134,
  kPlcSegAETypeStck = 135,
  kPlcSegModTab = 240,
  kPlcSegBinDcf = 241,
  kPlcSegOemSeg = 242,
  kPlcSegBinMemImg = 243,
  kPlcSegOpcSegment = 244,
  kPlcSegSneBinCode = 245,
  kPlcSegDcfAssignment = 246,
  kPlcSegReserved7 = 247,
  kPlcSegReserved8 = 248,
  kPlcSegReserved9 = 249,
  kPlcSegUndef = 255,
};

// Kernel result codes (0 success, errors counted down from 255).
enum tLzsErrorCode : u8 {
  kLzsSuccess = 0,
  kLzsGeneralError = 255,
  kLzsUnknownCmd = 254,
  kLzsModeErr = 253,
  kLzsNoMem = 252,
  kLzsNetError = 251,
  kLzsNetRecSizeError = 250,
  kLzsNoWatchTabEntry = 249,
  kLzsModeConflict = 248,
  kLzsNetErrorLastSession = 247,
  kLzsNetErrorInOfflineMode = 246,
  kLzsNetInitError = 245,
  kLzsNetIoError = 244,
  kLzsNetInvalidNodeID = 243,
  kLzsNetVarCfgError = 242,
  kLzsNetNIOverflow = 241,
  kLzsNetInvalidIpCfg = 240,
  kLzsNetRemoteNodeCfgError = 239,
  kLzsInvalidPgm = 238,
  kLzsInvalidPgmNr = 237,
  kLzsInvalidSegNr = 236,
  kLzsInvalidSegType = 235,
  kLzsSegDuplicate = 234,
  kLzsDwnldError = 233,
  kLzsConfigError = 232,
  kLzsInvalidModCfg = 231,
  kLzsHardwareError = 230,
  kLzsProcImgRdWrError = 229,
  kLzsTimerTaskError = 228,
  kLzsIOConfigError = 227,
  kLzsUplErrorNotEnabled = 226,
  kLzsMaintenanceModeErr = 225,
  kLzsIpVerError = 223,
  kLzsIpExecError = 222,
  kLzsNcExecError = 220,
  kLzsCycleLengthExceeded = 219,
  kLzsRtxBaseTimerLengthExceeded = 218,
  kLzsErrorCom2UI = 217,
  kLzsErrorCom2Opc = 216,
  kLzsErrorCom2Debug = 215,
  kLzsInvalidFilePath = 214,
  kLzsNotValidInRunState = 213,
  kLzsNoTargetFilePrivilege = 212,
  kLzsNoBkupMem = 211,
  kLzsNoHDMem = 210,
  kLzsHistNoFreeEntry = 209,
  kLzsHistInvalidID = 208,
  kLzsNoBreakpointError = 207,
  kLzsMaxBreakpointsError = 206,
  kLzsBreakpointNotFoundError = 205,
  kLzsDwlTDTError = 204,
  kLzsMoveSegmentError = 203,
  kLzsDwlNoLinkerTableError = 202,
  kLzsDwlAlignmentError = 201,
  kLzsDwlDSSizeError = 200,
  kLzsDwlReadSegAddrError = 199,
  kLzsDwlResourceReplaceError = 198,
  kLzsDwlNoSegTabError = 197,
  kLzsDwlProcDataError = 196,
  kLzsDwlNoCopyTableError = 195,
  kLzsHistMaxHistError = 194,
  kLzsHistSizeError = 193,
  kLzsHistMutexError = 192,
  kLzsHistMaxHistSettingError = 191,
  kLzsRawFileWriteError = 190,
  kLzsRawFileReadError = 189,
  kLzsRawFileDeleteError = 188,
  kLzsDwlPISizeMismatchError = 187,
  kLzsForceTypeError = 175,
  kLzsWatchTypeError = 174,
  kLzsWatchDeleteError = 173,
  kLzsInterpreterError = 172,
  kLzsParamValueError = 171,
  kLzsProcImgError = 170,
  kLzsLoginStatusError = 169,
  kLzsLogoutStatusError = 168,
  kLzsWriteSegAddrError = 167,
  kLzsSaveTempSegError = 166,
  kLzsNccExecFrmwFnctError = 165,
  kLzsNccStubError = 164,
  kLzsIStackError = 163,
  kLzsIStackError2 = 162,
  kLzsPersCRCFailed = 161,
  kLzsPersVersionMismatch = 160,
  kLzsPersSaveError = 159,
};
