#!/usr/bin/env bash
# The main job: builds the controller and the tools it names, starts the program on its simulated
# board with example settings, says how to reach it, and runs until interrupted; then the board
# is taken down. `tools/run.sh --help` describes the options.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
usage: tools/run.sh [--legacy] [--keep DIR]

Builds `rtu` (or `rtu_legacy`) and the tools rtucfg, rtu_board, dnp3master and pgclient, starts
the controller on its simulated board and keeps it running until Ctrl-C. Needs root (the board
lives in network namespaces).

  --legacy      the earlier board's program `rtu_legacy` on the earlier board
  --keep DIR    keep the instance in DIR between runs: its settings, downloaded program and
                register space are there again at the next run with the same DIR (a new
                temporary folder, removed at the end, without it)
  --help        this text

A new instance starts with example settings: the DNP3 outstation 10 for master 1 on eth0's TCP
port 505 (the earlier board: on serial port 1) with a point map of the board's I/O.
USAGE
}

board=current
keep=""
while [ $# -gt 0 ]; do
  case "$1" in
    --legacy) board=earlier ;;
    --keep)
      [ $# -ge 2 ] && [ -n "$2" ] || { echo "run.sh: --keep needs a folder" >&2; exit 2; }
      keep=$2
      shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
if [ "$(id -u)" -ne 0 ]; then
  echo "run.sh: needs root, as the simulated board lives in network namespaces: sudo tools/run.sh" >&2
  exit 1
fi

program=rtu
[ "$board" = earlier ] && program=rtu_legacy
build=build/default
tools=$PWD/$build/tools  # absolute, so that the commands below run from any folder

# One build of the tree at a time: a second run waits here until the first one's build is done,
# instead of building the same files at the same time.
mkdir -p "$build"
exec 9<"$build"
if ! flock -n 9; then
  echo "run.sh: another build of $build is running; waiting for it to finish" >&2
  flock 9
fi
tools/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target "$program" rtucfg rtu_board dnp3master pgclient
exec 9<&-

if [ -n "$keep" ]; then
  dir=$(tools/sim/sim up "$keep" --board "$board" --example --reuse)
else
  dir=$(tools/sim/sim up --board "$board" --example)
fi
cleanup() {
  tools/sim/sim down "$dir" >/dev/null 2>&1 || true
  if [ -z "$keep" ]; then
    case "$dir" in "${TMPDIR:-/tmp}"/rtu.*) rm -rf -- "$dir" ;; esac
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
tools/sim/sim start "$dir" "$build/init/$program" >/dev/null
exec_lan="$PWD/tools/sim/sim exec $dir --"

if [ "$board" = current ]; then
  cat <<INFO

The controller rtu runs on the simulated board in $dir
  messages: $dir/program.log; settings and program image: $dir/data_flash
  eth0 192.168.100.75, eth1 192.168.100.76 (/24); the LAN side: lan0 192.168.100.10, lan1 .11
  ports of each interface (base port 500):
    UDP 500   Modbus and configuration in RTU frames with their CRC (not Modbus TCP's header)
    TCP 501   programming system
    TCP 502   Modbus TCP and configuration
    TCP 505   DNP3 outstation 10 for master 1 (on eth0)
  serial ports 1 to 4, line side $dir/board/ttyS1.peer to ttyS4.peer: Modbus RTU slave,
    station 1, 9600 bit/s 8N1 (ports 1 and 2 RS-485, 3 and 4 RS-232); port 4 offers the factory
    console for one second at every start
  (a kept instance has the settings it was left with: rtucfg's show net and show serial list them)
Clients run in the LAN namespace:
  $exec_lan $tools/rtucfg/rtucfg tcp 192.168.100.75 502 show net
  $exec_lan $tools/dnp3master/dnp3master tcp 192.168.100.75 505 integrity
  $exec_lan $tools/pgclient/pgclient tcp 192.168.100.75 501 login state logout
  $exec_lan /usr/bin/python3 -c "from pymodbus.client import ModbusTcpClient as C; c = C('192.168.100.75', port=502); c.connect(); print(c.read_holding_registers(0, 4, slave=1).registers)"
The board's inputs and outputs:
  $tools/board/rtu_board -d $dir show
Press Ctrl-C to stop the controller.
INFO
else
  cat <<INFO

The earlier board's controller rtu_legacy runs on its simulated board in $dir
  messages: $dir/program.out and $dir/program.log; settings and program image: $dir/data_flash
  eth0 192.168.100.128, eth1 192.168.1.78 (network set B); the LAN side: lan0 192.168.100.10,
  lan1 192.168.1.10
  ports of each interface (base port 1501 on eth0, 1701 on eth1):
    TCP base + 1   programming system (1502, 1702)
    TCP base + 2   Modbus TCP, or RTU frames with their CRC (1503, 1703)
    UDP base + 4   Modbus with Modbus TCP's header (1505, 1705)
    TCP 500        configuration (and Modbus) with Modbus TCP's header
    UDP 502        configuration and Modbus in RTU frames with their CRC
  serial ports 1 to 3, line side $dir/board/ttyS1.peer to ttyS3.peer: Modbus RTU slave,
    station 255, 57600 bit/s 8N1 (port 1 RS-485, 2 and 3 RS-232); serial port 1 runs the DNP3
    outstation 10 for master 1
  (a kept instance has the settings it was left with: rtucfg's show net and show serial list them)
Clients run in the LAN namespace:
  $exec_lan $tools/rtucfg/rtucfg tcp 192.168.100.128 500 show net
  $exec_lan $tools/pgclient/pgclient tcp 192.168.100.128 1502 login state logout
  $exec_lan /usr/bin/python3 -c "from pymodbus.client import ModbusTcpClient as C; c = C('192.168.100.128', port=1503); c.connect(); print(c.read_holding_registers(0, 4, slave=1).registers)"
DNP3 on the line side of serial port 1:
  $tools/dnp3master/dnp3master serial $dir/board/ttyS1.peer 57600 integrity
The board's inputs and outputs:
  $tools/board/rtu_board -d $dir show
Press Ctrl-C to stop the controller.
INFO
fi
# (grep reads the whole status: stopping at the first match would break the pipe under pipefail)
while tools/sim/sim status "$dir" 2>/dev/null | grep '^program: .* pid [0-9]* running$' >/dev/null; do sleep 1; done
echo "run.sh: the controller has ended; its messages are in $dir/program.log" >&2
exit 1
