// The earlier board's serial settings: ports 1-3 live in the system parameter block. Port 4, which
// the board does not have, is accepted and copies nothing: a read gives a record of zeros.
#include "drivers/us_driver.h"
#include "drivers/us_driver_local.h"
#include "init/param_map.h"

namespace {

constexpr int kBoardPorts = 3;

UsartConfig* Record(int id) { return SYS_PARA_ADDR && id <= kBoardPorts ? sys_para_usart(*SYS_PARA_ADDR, id) : nullptr; }

}  // namespace

int us_get_config(int id, UsartConfig* config) {
  if (!us_valid_id(id) || !config) return 0;
  if (id > kBoardPorts) {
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
  if (id > kBoardPorts) return 1;
  UsartConfig* rec = Record(id);
  if (!rec) return 0;
  us_copy_in(*rec, *config);
  return 1;
}
