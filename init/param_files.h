// The configuration files under "./data_flash" and their loading at start-up. Each file is the
// disk image of one block of the shared parameter map; a missing file is created with defaults,
// a present one must be a regular file whose size is a whole multiple of its block.
//
//   .sys_para.cfg          256          system parameter block
//   .iom_para.cfg          2048         serial-line module jobs
//   .iom_extra_para.cfg    16 + 2048    last save's request header, then extension-module jobs
//   .pid_para.cfg          512          PID address records
//   .pid_value.cfg         1024         PID working values
//   .sdnp_db_para.cfg      6400         DNP3 point table
//   .sdnp_chnl0_para.cfg   5252         DNP3 channel record (holds the DNP3 password)
//   .ad_para.cfg           256          analogue calibration (no size check)
//   .ntp_para.cfg          128          time-server settings, written by the configuration service only
#pragma once

inline constexpr const char* SYS_PARA_PATH = "./data_flash";
inline constexpr const char* SYS_PARA_FILE = "./data_flash/.sys_para.cfg";
inline constexpr const char* SYS_IOM_FILE = "./data_flash/.iom_para.cfg";
inline constexpr const char* SYS_IOM_EXTRA_FILE = "./data_flash/.iom_extra_para.cfg";
inline constexpr const char* SYS_PID_FILE = "./data_flash/.pid_para.cfg";
inline constexpr const char* SYS_PID_VALUE_FILE = "./data_flash/.pid_value.cfg";
inline constexpr const char* SDNP_DB_FILE = "./data_flash/.sdnp_db_para.cfg";
inline constexpr const char* SDNP_CHNL0_FILE = "./data_flash/.sdnp_chnl0_para.cfg";
inline constexpr const char* AI_PARA_FILE = "./data_flash/.ad_para.cfg";
inline constexpr const char* NTP_PARA_FILE = "./data_flash/.ntp_para.cfg";

// Sets up all persistent state, in this order: the non-volatile memory (and with it the register
// space), the shared parameter map, the configuration directory, then every configuration file,
// applying the start-up code `Init_State`. On failure it logs the reason and "System init
// error.", releases what it set up and returns false.
bool init_mem_steps();

// init_mem_steps for start-up: returns only on success and ends the process with status 1
// otherwise.
void init_mem();

// Unmaps and removes the shared parameter map, and detaches and closes the non-volatile memory.
void release_mem();
