// The shared parameter map: one 0x6000-byte file in shared memory that holds every configuration
// block at a fixed offset. It is rebuilt from the configuration files at every start. Other
// processes on the board may map the same file, so the offsets are part of the interface:
//
//   0-2, 14   reopen flags of serial ports 1-3 and 4        16     system parameter block (256)
//   3, 4      change bits of eth0 and eth1                    208    clock events (inside the block)
//   272       serial-line module jobs, 128 x 16               2336   extension-bus module jobs
//   4400      PID address records (+0) and values (+1024)     7472   DNP3 point table, 400 x 16
//   13872     DNP3 channel record (5252)                      21200  hardware serial number (8)
//   22528     time-server settings (128)
//
// Everything else is reserved and zero. The earlier board's map is 0x4800 bytes with fewer blocks
// (init/gen_profile.h).
#pragma once
#include <cstddef>

#include "common/iom_config.h"
#include "init/gen_profile.h"
#include "init/sys_para.h"
#include "lzs/lzs_types.h"

constexpr u32 kParaMapSize = kParaMap.size;

constexpr u32 kMapUs0Lab = kParaMap.us_lab[0];
constexpr u32 kMapUs1Lab = kParaMap.us_lab[1];
constexpr u32 kMapUs2Lab = kParaMap.us_lab[2];
constexpr u32 kMapUs3Lab = kParaMap.us_lab[3];
constexpr u32 kMapNet0Lab = kParaMap.net_lab[0];
constexpr u32 kMapNet1Lab = kParaMap.net_lab[1];
constexpr u32 kMapSysPara = kParaMap.sys_para;
constexpr u32 kMapEventPara = kParaMap.event_para;
constexpr u32 kMapIomPara = kParaMap.iom_para;
constexpr u32 kMapIomExtraPara = kParaMap.iom_extra_para;
constexpr u32 kMapPidPara = kParaMap.pid_para;
constexpr u32 kMapSdnpDb = kParaMap.sdnp_db;
constexpr u32 kMapSdnpChnl0 = kParaMap.sdnp_chnl0;
constexpr u32 kMapHardInfo = kParaMap.hard_info;
constexpr u32 kMapNtpPara = kParaMap.ntp_para;

constexpr u32 kSysParaSize = 256;
constexpr u32 kIomNum = 128;
constexpr u32 kIomTableSize = kIomNum * sizeof(IOMConfig);  // 2048
constexpr u32 kIomExtraHeader = 16;
constexpr u32 kPidAdrSize = kParaMap.pid_adr_size;
constexpr u32 kPidValueOffset = 1024;  // PID working values behind the address records
constexpr u32 kPidValueSize = 1024;
constexpr u32 kSdnpDbNum = 400;
constexpr u32 kSdnpDbSize = kSdnpDbNum * 16;  // 6400
constexpr u32 kSdnpChnlSize = 5252;
// Bytes of the channel record in the map and its file: the earlier board's record ends before the
// extra settings block.
constexpr u32 kSdnpChnlBlock = kParaMap.sdnp_chnl_size;
constexpr u32 kSdnpOtherOffset = 5136;  // extra settings block inside the channel record
constexpr u32 kSdnpOtherSize = 116;
constexpr u32 kHardInfoSize = 8;
constexpr u32 kNtpParaSize = 128;

static_assert(kMapEventPara == kMapSysPara + offsetof(SysParaConfig, event));
static_assert(kMapIomExtraPara + kIomTableSize <= kMapPidPara);
// The current board keeps the PID working values behind the address records; the earlier board's
// point table follows its address records directly.
static_assert(kMapPidPara + (kLegacyGeneration ? kPidAdrSize : 3072) == kMapSdnpDb);
static_assert(kMapSdnpDb + kSdnpDbSize <= kMapSdnpChnl0 && kMapSdnpChnl0 + kSdnpChnlBlock <= kParaMapSize);
static_assert(kLegacyGeneration || (kMapSdnpChnl0 + kSdnpChnlSize <= kMapHardInfo &&
                                    kMapNtpPara + kNtpParaSize <= kParaMapSize));

// Pointers into the map, null until it exists and for a block the generation's map has not. The flag bytes are shared between threads: access
// them with std::atomic_ref.
extern u8* sys_para_us0_lab;
extern u8* sys_para_us1_lab;
extern u8* sys_para_us2_lab;
extern u8* sys_para_us3_lab;
extern u8* sys_para_net0_lab;
extern u8* sys_para_net1_lab;
extern SysParaConfig* SYS_PARA_ADDR;
extern EventConfig* EVENT_PARA_ADDR;
extern IOMConfig* IOM_PARA_ADDR;        // 128 jobs
extern IOMConfig* IOM_EXTRA_PARA_ADDR;  // 128 jobs
extern u8* PID_PARA_ADDR;
extern u8* SDNP_DB_ADDR;
extern u8* SDNP_CHNL0_ADDR;
extern u8* HARD_INFO_ADDR;
extern u8* NTP_PARA_ADDR;

// Bytes 7 and 8 of the extension-module file's header, read at start-up.
extern u8 IOM_EXTRA_NUM;
extern u8 IOM_EXTRA_ID;

// Creates the map at `path` and points the globals at it. The file is always new: a stale file
// or link of that name is removed first, and the new one is created exclusively (never through
// an existing file or symbolic link) with mode 0600, since it holds the DNP3 password. It is
// sized, mapped shared and cleared. On failure nothing is left behind and errno tells why.
enum ParaMapResult { kParaMapOk, kParaMapOpenError, kParaMapMmapError };
ParaMapResult para_map_create(const char* path);
// Unmaps the map, removes its file and clears the pointers.
void para_map_release(const char* path);
