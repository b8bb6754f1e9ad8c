#include "drivers/us_driver.h"
#include "drivers/us_driver_local.h"
#include "init/param_map.h"

namespace {

UsartConfig* Record(int id) {
  if (!SYS_PARA_ADDR) return nullptr;
  return sys_para_usart(*SYS_PARA_ADDR, id);
}

}  // namespace

int us_get_config(int id, UsartConfig* config) {
  if (!us_valid_id(id) || !config) return 0;
  const UsartConfig* rec = Record(id);
  if (!rec) return 0;
  us_copy_out(*config, *rec);
  return 1;
}

int us_set_config(int id, const UsartConfig* config) {
  if (!us_valid_id(id) || !config) return 0;
  UsartConfig* rec = Record(id);
  if (!rec) return 0;
  us_copy_in(*rec, *config);
  return 1;
}
