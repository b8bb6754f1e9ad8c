// The earlier board's supervision: a serial port whose settings the configuration service changed
// gets them at once, on the next pass of the 10 ms cycle. New interface settings take effect at
// the next start.
#include "task/sys_changed.h"

#include <atomic>

#include "drivers/us_driver.h"
#include "init/param_map.h"

NET_LINK eth0_st{}, eth1_st{};

void sys_changed() {
  u8* const labs[3] = {sys_para_us0_lab, sys_para_us1_lab, sys_para_us2_lab};
  for (int port = 1; port <= 3; ++port) {
    u8* lab = labs[port - 1];
    if (lab && std::atomic_ref<u8>(*lab).exchange(0) != 0) us_config_valid(port);
  }
}

void sys_changed_reset() {}
