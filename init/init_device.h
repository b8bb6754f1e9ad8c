// Device set-up at start-up: pins and LEDs, serial ports, the CAN interface, and the addresses and routes
// of both Ethernet interfaces. Each part logs its own failures; start-up carries on.
#pragma once
#include "init/sys_para.h"

void init_device();

// The network part: for eth0 and then eth1 (each when the board has it) the address from the
// system parameter block, and when that was set, the mask, the gateway and an announcement of the
// address; with both interfaces, the policy routes of both.
void net_device_init();

// The earlier board (rtu_legacy) only. Its interfaces take their settings from the set that byte 4
// of the system parameter block chooses (1: set A, any other value set B); start-up applies that
// set, and the network tasks take their address and base port from here.
const NetConfig& net_config_in_force(int id);  // id 0 eth0, 1 eth1
// Base port of each interface, filled by init_device from the set in force.
extern int NET_PORT[2];
