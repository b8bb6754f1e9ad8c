#!/usr/bin/env bash
# The main job: builds the controller and starts a program on its simulated board, says how to
# reach it, and runs until interrupted; then the board is taken down.
#   tools/run.sh            `rtu` on the current board: eth0 and eth1, serial ports 1 to 4
#   tools/run.sh --legacy   `rtu_legacy` on the earlier board: eth0 and eth1 of its set B
#                           settings, serial ports 1 to 3
set -euo pipefail
cd "$(dirname "$0")/.."
board=current
case "${1:-}" in
  "") ;;
  --legacy) board=earlier ;;
  *) echo "usage: tools/run.sh [--legacy]" >&2; exit 2 ;;
esac
tools/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default

dir=$(tools/sim/sim up --board "$board")
trap 'tools/sim/sim down "$dir" >/dev/null 2>&1 || true' EXIT INT TERM
if [ "$board" = current ]; then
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
else
  tools/sim/sim start "$dir" build/default/init/rtu_legacy
  cat <<INFO

The earlier board's controller runs on its simulated board in $dir
(messages: $dir/program.out and $dir/program.log).
  eth0 192.168.100.128, eth1 192.168.1.78 (from the LAN side: lan0 192.168.100.10, lan1 192.168.1.10)
  base ports 1501 (eth0) and 1701 (eth1): programming system on base + 1, Modbus TCP on base + 2,
  Modbus UDP on base + 4; the configuration protocol on TCP 500 and UDP 502
  serial ports 1 to 3: $dir/board/ttyS1.peer .. ttyS3.peer (the line side)
Run a client in the LAN namespace, for example:
  tools/sim/sim exec $dir -- /usr/bin/python3 -c "from pymodbus.client import ModbusTcpClient as C; c = C('192.168.100.128', port=1503); c.connect(); print(c.read_holding_registers(0, 4, slave=1).registers)"
Press Ctrl-C to stop the controller.
INFO
fi
while tools/sim/sim status "$dir" >/dev/null 2>&1; do sleep 1; done
