#include "task/us_device.h"

#include "common/modbus.h"
#include "drivers/board_def.h"
#include "drivers/us_driver.h"
#include "init/param_map.h"
#include "task/us_online.h"

void us_device_init() {
  modbus_services.online_rx = us_online_rx;
  const UsartDefine* const defs[kUsPorts] = {&US0_DEF, &US1_DEF, &US2_DEF, &US3_DEF};
  for (int id = 1; id <= kUsPorts; ++id) {
    if (defs[id - 1]->state != 1) continue;
    // A port without a record in the block does not exist on this board (the earlier board's
    // port 4): it is not opened, whatever the board table or a device of its name say.
    if (!SYS_PARA_ADDR || !sys_para_usart(*SYS_PARA_ADDR, id)) continue;
    UsartConfig config{};
    if (id == 4 && (Init_State & kInitTestPort4))
      config = TEST_US3_CFG;
    else if (!us_get_config(id, &config))
      continue;
    us_open(id, &config);
  }
}
