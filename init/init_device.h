// Device set-up at start-up: pins and LEDs, serial ports, the CAN interface, and the addresses and routes
// of both Ethernet interfaces. Each part logs its own failures; start-up carries on.
#pragma once

void init_device();

// The network part: for eth0 and then eth1 (each when the board has it) the address from the
// system parameter block, and when that was set, the mask, the gateway and an announcement of the
// address; with both interfaces, the policy routes of both.
void net_device_init();
