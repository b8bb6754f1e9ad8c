/*
 * Holds the start-up code and the copy of the network settings in force, which is taken from the
 * mapped block, so the map must exist first.
 */
#include "init/sys_para.h"

#include <cstring>

#include "init/param_map.h"
#include "init/usart_default.h"

int Init_State = 0;

std::mutex mutex_syspara;
NetConfig net0_cfg_old, net1_cfg_old;
IPConfig net0_mask_old, net0_gw_old, net1_mask_old, net1_gw_old;

const UsartConfig TEST_US3_CFG = make_usart_default({1, 1, 0, 0, 57600, 4, 3, 0, 0, 100, 2});

// Different codes can look alike: 0x10 and 0x100 both give 0x10.
u8 init_state_code(int state) { return u8((state & 0xFF) + 16 * ((state >> 8) & 0xF)); }

void sys_para_keep_net() {
  const SysParaConfig& b = *SYS_PARA_ADDR;
  net0_cfg_old = b.net[0];
  net1_cfg_old = b.net[1];
  net0_mask_old = b.net0_mask;
  net0_gw_old = b.net0_gw;
  net1_mask_old = b.net1_mask;
  net1_gw_old = b.net1_gw;
}

void event_para_init() { std::memset(EVENT_PARA_ADDR, 0, sizeof(EventConfig)); }
