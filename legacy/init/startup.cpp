// Start-up of the earlier board's program: its start-up steps, and its threads with the 10 ms
// cycle first.
#include "init/startup.h"

#include <errno.h>
#include <pthread.h>
#include <syslog.h>

#include <cstdio>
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
#include "legacy/task/fc_task_bus.h"
#include "legacy/task/net_cfg.h"
#include "legacy/task/net_modbus.h"
#include "legacy/task/us_tx_task.h"
#include "oem/vexa.h"
#include "task/fc_task.h"
#include "task/scan_task.h"
#include "task/timer_task.h"
#include "task/us_rx_task.h"
#include "task/vexa_recv_task.h"

namespace {

// The 10 ms cycle runs on a thread of its own that a monotonic timer wakes every 10 ms: a signal
// would cut short the blocking calls and sleeps of every other thread.
const TaskDef kTicker[] = {{nullptr, timer_task, 0, nullptr, 0, "set_ticker: "}};

// The rest, in creation order. A failure is reported on standard error with the thread's text.
const TaskDef kTasks[] = {
    {&NET0_DEF.state, vexa_recv_task, 0, nullptr, 0, "can not create vexa recv task: "},
    {&NET1_DEF.state, vexa_recv_task, 1, nullptr, 1, "can not create vexa recv task: "},
    {&NET0_DEF.state, cfg_tcp_task, 0, nullptr, 0, "can not create cfg task: "},
    {&NET1_DEF.state, cfg_tcp_task, 1, nullptr, 1, "can not create cfg task: "},
    {&NET0_DEF.state, modbus_tcp_task, 0, nullptr, 0, "can not create modbus tcp thread: "},
    {&NET1_DEF.state, modbus_tcp_task, 1, nullptr, 1, "can not create modbus tcp thread: "},
    {&NET0_DEF.state, modbus_udp_task, 0, nullptr, 0, "can not create modbus udp task: "},
    {&NET1_DEF.state, modbus_udp_task, 1, nullptr, 1, "can not create modbus udp task: "},
    {&NET0_DEF.state, cfg_udp_task, 0, nullptr, 0, "can not create cfg task: "},
    {&NET1_DEF.state, cfg_udp_task, 1, nullptr, 1, "can not create cfg task: "},
    {&US0_DEF.state, us_rx_task, 1, nullptr, 0, "can not create us rx task:"},
    {&US1_DEF.state, us_rx_task, 2, nullptr, 1, "can not create us rx task:"},
    {&US2_DEF.state, us_rx_task, 3, nullptr, 2, "can not create us rx task:"},
    {&US0_DEF.state, us_tx_task, 1, nullptr, 0, "can not create us tx task:"},
    {&US1_DEF.state, us_tx_task, 2, nullptr, 1, "can not create us tx task:"},
    {&US2_DEF.state, us_tx_task, 3, nullptr, 2, "can not create us tx task:"},
    {&FC_DEF.state, fc_rx_task, 0, nullptr, 0, "can not create fc rx task:"},
    {&FC_DEF.state, fc_tx_task, 0, nullptr, 0, "can not create fc rx task:"},
    {nullptr, sdnp_task, 0, nullptr, 0, "can not create sdnp task:"},
    {nullptr, scan_task, 0, nullptr, 0, "can not create scan task:"},
    {nullptr, scan_extra_task, 0, nullptr, 0, "can not create scan extra task:"},
    {nullptr, vexa_start, 0, nullptr, 0, "can not create vexa task thread: "},
};

}  // namespace

void system_init() {
  init_mem();
#if !RTU_BOARD_at91
  // The host board's devices: pins and converter.
  if (!board_open(kBoardImagePath))
    std::fprintf(stderr, "Open board image %s failed: %s\n", kBoardImagePath, std::strerror(errno));
#endif
  init_device();
  init_vexa();
  sdnp_init();  // the DNP3 task only polls the stack opened here
  module_init();
  modbus_services.exter_tx = cfg_exter_tx;
  modbus_services.cfg_data = cfg_data;
  ai_init();
  di_init();
  do_init();
}

void create_task() {
  sdnp_reset();
  create_threads(kTicker);
  create_threads(kTasks);
}
