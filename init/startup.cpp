#include "init/startup.h"

#include <errno.h>
#include <pthread.h>
#include <syslog.h>

#include <cstring>

#include "common/cfg_data.h"
#include "common/modbus.h"
#include "common/module.h"
#include "dnp3/sdnp_ring.h"
#include "dnp3/sdnp_task.h"
#include "drivers/board_def.h"
#include "drivers/board_io.h"
#include "drivers/board_paths.h"
#include "drivers/host_board.h"
#include "init/init_device.h"
#include "init/param_files.h"
#include "oem/vexa.h"
#include "task/fc_pass.h"
#include "task/fc_task.h"
#include "task/net_rx_task.h"
#include "task/scan_task.h"
#include "task/sdnp_tcp_task.h"
#include "task/timer_task.h"
#include "task/us_rx_task.h"
#include "task/vexa_recv_task.h"

namespace {

// Thread creation order: per interface the network task, the online listener and the DNP3
// listener; the receive task of each serial port; the extension-bus task; the DNP3 task; the two
// scan tasks; the kernel task; the timer task. Only the threads whose units are part of the
// program are listed. The extension-bus task (joinable, made by fc_task_open) comes between the two
// tables.
const TaskDef kTasks[] = {
    {&NET0_DEF.state, net_rx_task, 0, "Net", 0, "net_rx_task"},
    {&NET0_DEF.state, vexa_recv_task, 0, "Net", 0, "vexa_tcp_task"},
    {&NET0_DEF.state, sdnp_tcp_task, 0, "Net", 0, "sdnp_tcp_task"},
    {&NET1_DEF.state, net_rx_task, 1, "Net", 1, "net_rx_task"},
    {&NET1_DEF.state, vexa_recv_task, 1, "Net", 1, "vexa_tcp_task"},
    {&NET1_DEF.state, sdnp_tcp_task, 1, "Net", 1, "sdnp_tcp_task"},
    {&US0_DEF.state, us_rx_task, 1, "US", 0, "us_rx_task"},
    {&US1_DEF.state, us_rx_task, 2, "US", 1, "us_rx_task"},
    {&US2_DEF.state, us_rx_task, 3, "US", 2, "us_rx_task"},
    {&US3_DEF.state, us_rx_task, 4, "US", 3, "us_rx_task"},
};
const TaskDef kLaterTasks[] = {
    {nullptr, sdnp_task, 0, nullptr, 0, "sdnp task"},
    {nullptr, scan_task, 0, nullptr, 0, "scan task"},
    {nullptr, scan_extra_task, 0, nullptr, 0, "scan_extra_task"},
    {nullptr, vexa_start, 0, nullptr, 0, "vexa_task_thread"},
    {nullptr, timer_task, 0, nullptr, 0, "timer_task_thread"},
};

}  // namespace

void system_init() {
  init_mem();
#if !RTU_BOARD_at91
  // The host board's devices: pins, converter, temperature sensor and battery monitor.
  if (!board_open(kBoardImagePath))
    syslog(LOG_USER | LOG_ERR, "Open board image %s failed: %s\r\n", kBoardImagePath, std::strerror(errno));
#endif
  init_device();
  init_vexa();
  module_init();
  modbus_services.exter_tx = exter_tx;
  modbus_services.cfg_data = cfg_data;
  // The board inputs and outputs, the temperature sensor and the battery monitor.
  ai_init();
  Ao_Init();
  di_init();
  do_init();
  Pi_Init();
  Po_Init();
  tmp_init();
  adc_init();
}

const TaskDef* startup_task(void* (*body)(void*), std::intptr_t arg) {
  for (std::span<const TaskDef> table : {std::span<const TaskDef>(kTasks), std::span<const TaskDef>(kLaterTasks)})
    for (const TaskDef& t : table)
      if (t.body == body && t.arg == arg) return &t;
  return nullptr;
}

void create_task() {
  sdnp_reset();  // every DNP3 link row free before a listener runs
  create_threads(kTasks);
  if (FC_DEF.state == 1) can_fd = fc_task_open(1, 512);
  create_threads(kLaterTasks);
}
