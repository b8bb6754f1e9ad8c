#!/usr/bin/env bash
# The main job: builds the controller and starts `rtu` on the simulated board (its own network
# namespace with eth0 and eth1, pseudo-terminals as serial ports 1 to 4), says how to reach it,
# and runs until interrupted; then the board is taken down.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default

dir=$(tools/sim/sim up)
trap 'tools/sim/sim down "$dir" >/dev/null 2>&1 || true' EXIT INT TERM
tools/sim/sim start "$dir" build/default/init/rtu
cat <<INFO

The controller runs on the simulated board in $dir (log: $dir/program.log).
  eth0 192.168.100.75, eth1 192.168.100.76 (from the LAN side: lan0 192.168.100.10, lan1 .11)
  Modbus UDP on port 500, programming system on TCP 501, Modbus TCP on 502, DNP3 on TCP 505
  serial ports 1 to 4: $dir/board/ttyS1.peer .. ttyS4.peer (the line side)
Run a client in the LAN namespace, for example:
  tools/sim/sim exec $dir -- /usr/bin/python3 -c "from pymodbus.client import ModbusTcpClient as C; c = C('192.168.100.75', port=502); c.connect(); print(c.read_holding_registers(0, 4, slave=1).registers)"
Press Ctrl-C to stop the controller.
INFO
while tools/sim/sim status "$dir" >/dev/null 2>&1; do sleep 1; done
