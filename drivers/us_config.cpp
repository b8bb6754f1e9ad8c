// A port's settings in the system parameter block. The earlier board has no port 4, and its block
// no settings for it: they are accepted and copy nothing, and a read gives a record of zeros.
#include "drivers/us_driver.h"
#include "drivers/us_driver_local.h"
#include "init/param_map.h"

namespace {

template <class Block>
constexpr bool kHoldsPort4 = requires(Block& b) { b.us3; };

// A port of the driver that the board does not have.
constexpr bool Absent(int id) { return id == 4 && !kHoldsPort4<SysParaConfig>; }

UsartConfig* Record(int id) {
  if (!SYS_PARA_ADDR) return nullptr;
  return sys_para_usart(*SYS_PARA_ADDR, id);
}

}  // namespace

int us_get_config(int id, UsartConfig* config) {
  if (!us_valid_id(id) || !config) return 0;
  if (Absent(id)) {
    *config = UsartConfig{};
    return 1;
  }
  const UsartConfig* rec = Record(id);
  if (!rec) return 0;
  us_copy_out(*config, *rec);
  return 1;
}

int us_set_config(int id, const UsartConfig* config) {
  if (!us_valid_id(id) || !config) return 0;
  if (Absent(id)) return 1;
  UsartConfig* rec = Record(id);
  if (!rec) return 0;
  us_copy_in(*rec, *config);
  return 1;
}
