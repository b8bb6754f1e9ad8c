#include "init/param_defaults.h"

#include <cstring>

#include "common/shared_bytes.h"
#include "init/param_map.h"
#include "lzs/mem/lzs_byteorder.h"
#include "oem/generation.h"

#ifndef RTU_DNP3_USER
#define RTU_DNP3_USER "admin"
#endif
#ifndef RTU_DNP3_PASSWORD
#define RTU_DNP3_PASSWORD "853"
#endif
#ifndef RTU_DNP3_AUTH_KEY
#define RTU_DNP3_AUTH_KEY 0
#endif

namespace {

constexpr char kDnpUser[] = RTU_DNP3_USER;
static_assert(sizeof(kDnpUser) <= 8, "the DNP3 user name holds at most 7 characters");
constexpr char kDnpPassword[] = RTU_DNP3_PASSWORD;
static_assert(sizeof(kDnpPassword) <= 8, "the DNP3 password holds at most 7 characters");
constexpr u32 kDnpAuthKey = RTU_DNP3_AUTH_KEY;

// The tables are cleared while the scan tasks and masters read them (a program's device block, the
// configuration service): byte by byte with the shared-byte stores; nothing without a map.
void ClearTable(IOMConfig* table) {
  if (!table) return;
  for (u32 i = 0; i < kIomNum; ++i) SharedSet8(&table[i].module_type, 0xFF);
}
void ClearErrors(IOMConfig* table) {
  if (!table) return;
  for (u32 i = 0; i < kIomNum; ++i) {
    SharedSet8(&table[i].state, 0);
    SharedSet16(table[i].err_count, 0);
  }
}

// A text field copied with its terminating zero; the rest of the field keeps its bytes.
template <std::size_t N>
void SetText(u8* field, const char (&text)[N]) {
  std::memcpy(field, text, N);
}

}  // namespace

void clear_all_module() {
  ClearTable(IOM_PARA_ADDR);
  if (kLegacyGeneration) ClearTable(IOM_EXTRA_PARA_ADDR);
}
void clear_all_module_err() {
  ClearErrors(IOM_PARA_ADDR);
  if (kLegacyGeneration) ClearErrors(IOM_EXTRA_PARA_ADDR);
}
void clear_all_extra_module() { ClearTable(IOM_EXTRA_PARA_ADDR); }
void clear_all_extra_module_err() { ClearErrors(IOM_EXTRA_PARA_ADDR); }

int sdnp_db_init(int fd) {
  for (u32 i = 0; i < kSdnpDbNum; ++i) {
    u8* rec = SDNP_DB_ADDR + 16 * i;
    std::memset(rec, 0, 5);  // modbus_reg, data_type, swap_type, event_class
    rec[7] = 0;              // frz_val_changed
  }
  return fd;
}

void sdnp_chnl_init() {
  u8* c = SDNP_CHNL0_ADDR;
  c[0] = 0;                  // port
  LeSet16(c + 6, 10000);     // channelResponseTimeout
  LeSet16(c + 8, 0);         // slaver_station
  c[10] = 0;                 // confirmMode
  c[11] = 3;                 // maxRetries
  LeSet32(c + 12, 2000);     // confirmTimeout
  for (int s = 0; s < 4; ++s) LeSet16(c + 16 + 1280 * s, 0xFFFF);  // master_station
  u8* other = c + kSdnpOtherOffset;
  SetText(other + 0, "location001");  // LocationName
  SetText(other + 32, "abc");         // OutStationName
  SetText(other + 64, "00000001");    // OutStationID
  SetText(other + 96, kDnpUser);      // UserName
  SetText(other + 104, kDnpPassword);  // PassWord
  LeSet32(other + 112, kDnpAuthKey);   // AuthenticationKey
}
