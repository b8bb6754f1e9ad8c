"""The simulated board as the board tests see it: the board tool (tools/board/rtu_board) on an
instance's device image, direct reads of that image, writes into the shared parameter map as the
configuration service makes them, Modbus TCP from the LAN namespace, and the tools the controller
runs in its namespace.

Offsets come from the board image's and the parameter map's definitions (drivers/host_board.h,
init/param_map.h, init/sys_para.h), written out here by hand."""

import os
import socket
import struct
import subprocess
import time

import testenv
from testenv import BUILD, PROGRAM
import simlib  # noqa: E402

RTU_BOARD = os.path.join(BUILD, "tools", "board", "rtu_board")
RTUCFG = os.path.join(BUILD, "tools", "rtucfg", "rtucfg")
ETH0, ETH1 = simlib.ETH0, simlib.ETH1
LAN0, LAN1 = simlib.LAN0, simlib.LAN1
MODBUS_TCP = 502

# Board image ./board/io: watchdog count (u32) at 12, the error word (u32) at 336, pin levels
# from 64 (one byte per pin).
IMAGE = os.path.join("board", "io")
WATCHDOG, SYS_ERR, PIN_LEVEL = 12, 336, 64
ERR_LED, RUN_LED = 0x43, 0x1C

# Shared parameter map ./board/.sys_para_map.cfg: the change flags of eth0 and eth1 at 3 and 4,
# the system parameter block from 16 (eth1's NetConfig at 80 within it, its address at 86), the
# clock-event settings from 208, the PID address records from 4400.
MAP = os.path.join("board", ".sys_para_map.cfg")
NET0_LAB, NET1_LAB = 3, 4
ETH1_IP = 16 + 86
EVENTS = 208
RTC_SEC_LAB, RTC_TIMEV_LAB, RTC_TIMEV_TYPE = EVENTS + 2, EVENTS + 14, EVENTS + 15
PID_ADR = 4400

CONFLICT_BIT = 0x1000  # address conflict on eth0


def require():
    """Ends the test through testenv.skip unless it can run here."""
    testenv.require(*testenv.BOARD_TOOLS, programs=(PROGRAM, RTU_BOARD, RTUCFG),
                    modules={"pymodbus": "python3-pymodbus"})


WAIT = 120.0  # seconds: how long a test waits for something the controller must do


def wait_until(pred, timeout=WAIT, step=0.02):
    return simlib.wait_until(pred, timeout, step)


# --- the board image and the tool ---------------------------------------------------------------

def board(sim, *args):
    """Runs the board tool on the instance's image; its output without the line end."""
    r = subprocess.run([RTU_BOARD, "-f", os.path.join(sim.dir, IMAGE), *map(str, args)],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
    return r.stdout.strip()


def image_u32(sim, offset):
    with open(os.path.join(sim.dir, IMAGE), "rb") as f:
        f.seek(offset)
        return struct.unpack("=I", f.read(4))[0]


def pin(sim, number):
    with open(os.path.join(sim.dir, IMAGE), "rb") as f:
        f.seek(PIN_LEVEL + number)
        return f.read(1)[0]


def watchdog(sim):
    return image_u32(sim, WATCHDOG)


def sys_err(sim):
    return image_u32(sim, SYS_ERR)


def passes_go_on(sim, count, timeout=WAIT):
    """True once the timer task has run `count` more passes."""
    start = watchdog(sim)
    return wait_until(lambda: watchdog(sim) >= start + count, timeout)


def blinks(sim, led, timeout=WAIT):
    """True once the LED's pin has been seen at both levels."""
    seen = set()
    return wait_until(lambda: seen.add(pin(sim, led)) or len(seen) == 2, timeout, 0.02)


def stays(sim, led, level, passes=100):
    """True when the LED's pin keeps `level` while the timer task runs `passes` passes."""
    start = watchdog(sim)
    while watchdog(sim) < start + passes:
        if pin(sim, led) != level:
            return False
        time.sleep(0.02)
    return True


def rtucfg(sim, addr, *commands):
    """The configuration tool over Modbus TCP from the LAN namespace; its output lines as a dict
    of "name: value" (the status command's form), with the whole text under ""."""
    r = sim.run([RTUCFG, "-t", "30000", "tcp", addr, str(MODBUS_TCP), *commands], stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, text=True, timeout=600)
    lines = dict(line.split(": ", 1) for line in r.stdout.splitlines() if ": " in line)
    lines[""] = r.stdout
    return lines


# --- the shared parameter map -------------------------------------------------------------------

def map_read(sim, offset, size):
    with open(os.path.join(sim.dir, MAP), "rb") as f:
        f.seek(offset)
        return f.read(size)


def map_write(sim, offset, data):
    with open(os.path.join(sim.dir, MAP), "r+b") as f:
        f.seek(offset)
        f.write(data)


# --- the namespaces ----------------------------------------------------------------------------

def ip(sim, side, *args):
    return subprocess.run(["ip", "-n", sim.state[side], *args], stdout=subprocess.PIPE, text=True,
                          check=True).stdout


def tools_running(sim, name):
    """(pid, argument list) of each process `name` in the controller's namespace."""
    found = []
    pids = subprocess.run(["ip", "netns", "pids", sim.state["ctl"]], stdout=subprocess.PIPE,
                          text=True).stdout.split()
    for pid in pids:
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except OSError:
            continue
        if argv and os.path.basename(argv[0]).decode() == name:
            found.append((int(pid), [a.decode() for a in argv[1:] if a]))
    return found


def settled(sim, timeout=WAIT, quiet=30):
    """True once the supervision is idle after start-up: the initial tests (the links coming up
    at the first query, the 41st pass) have been served, and for `quiet` passes in a row no change
    flag has been set and no tool (arping, ip) has run in the controller's namespace."""
    since = []

    def idle():
        busy = (map_read(sim, NET0_LAB, 2) != b"\0\0" or tools_running(sim, "arping")
                or tools_running(sim, "ip"))
        now = watchdog(sim)
        if busy or now < 60:
            since.clear()
            return False
        since[:] = since or [now]
        return now >= since[0] + quiet
    return wait_until(idle, timeout, 0.005)


def process_state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def answers(addr, port=MODBUS_TCP):
    """True when a Modbus TCP read of holding register 40001 at addr gets an answer (to be run in
    the LAN namespace)."""
    from pymodbus.client import ModbusTcpClient
    c = ModbusTcpClient(addr, port=port, timeout=10, retries=0)
    try:
        return c.connect() and not c.read_holding_registers(0, 1, slave=1).isError()
    except Exception:  # noqa: BLE001 - no answer is an outcome here
        return False
    finally:
        c.close()


def inet(addr):
    return socket.inet_aton(addr)
