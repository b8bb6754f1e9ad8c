"""The command-line tools as the tool tests run them: the configuration tool (tools/rtucfg), the
board tool (tools/board), the DNP3 master (tools/dnp3master) and the board harness's command
(tools/sim/sim), with their "name value" output read into a dict."""

import os
import subprocess
import sys
import unittest

import testenv
from testenv import BUILD, SOURCE

RTUCFG = os.path.join(BUILD, "tools", "rtucfg", "rtucfg")
RTU_BOARD = os.path.join(BUILD, "tools", "board", "rtu_board")
DNP3MASTER = os.path.join(BUILD, "tools", "dnp3master", "dnp3master")
PGCLIENT = os.path.join(BUILD, "tools", "pgclient", "pgclient")
SIM = os.path.join(SOURCE, "tools", "sim", "sim")
RUN_SH = os.path.join(SOURCE, "tools", "run.sh")


def run(argv, **kwargs):
    """(exit status, standard output and error) of a command on the host."""
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                       text=True, timeout=120, **kwargs)
    return r.returncode, r.stdout


def lan(directory, argv):
    """(exit status, standard output and error) of a client in the instance's LAN namespace."""
    import simlib
    r = simlib.exec_lan(directory, argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                        text=True, timeout=120)
    return r.returncode, r.stdout


def rtucfg(directory, channel, *commands, timeout_ms=30000, unit=None):
    """The configuration tool in the instance's LAN namespace (a serial channel names the line
    side of a port, which needs no namespace): (exit status, output)."""
    return lan(directory, [RTUCFG, "-t", str(timeout_ms), *(["-u", str(unit)] if unit is not None else []), *channel,
                           *commands])


def settings(out):
    """The "name value" lines of a tool's output as a dict."""
    found = {}
    for line in out.splitlines():
        words = line.split(None, 1)
        if len(words) == 2:
            found[words[0]] = words[1].strip()
    return found


def dnp3master(directory, *args):
    """The DNP3 master in the instance's LAN namespace: (exit status, output)."""
    return lan(directory, [DNP3MASTER, *args])


def points(out):
    """{(group, index): value} of the DNP3 master's point lines."""
    found = {}
    for line in out.splitlines():
        words = line.split()
        if words and words[0] == "point":
            f = dict(w.split("=", 1) for w in words[1:] if "=" in w)
            found[(int(f["group"]), int(f["index"]))] = f.get("value")
    return found


def _modbus(directory, addr, port, call):
    """Runs one pymodbus client call (`c.CALL`, on unit 1) in the LAN namespace; its registers as
    a list, [] for a write, None when it fails."""
    import simlib
    code = ("from pymodbus.client import ModbusTcpClient\n"
            f"c = ModbusTcpClient({addr!r}, port={port}, timeout=3, retries=0)\n"
            f"r = c.{call} if c.connect() else None\n"
            "print('-' if r is None or r.isError() else ' '.join(map(str, getattr(r, 'registers', None) or [])) or '.')\n")
    r = simlib.exec_lan(directory, ["/usr/bin/python3", "-c", code], stdout=subprocess.PIPE, text=True, timeout=60)
    words = r.stdout.split()
    if not words or words == ["-"]:
        return None
    return [] if words == ["."] else [int(w) for w in words]


def holding(directory, addr, reference, count=1, port=502):
    """Holding registers from `reference` on, read over Modbus TCP (None when the read fails)."""
    return _modbus(directory, addr, port, f"read_holding_registers({reference - 40001}, {count}, slave=1)")


def write_holding(directory, addr, reference, value, port=502):
    """Writes one holding register over Modbus TCP; True when the write was answered."""
    return _modbus(directory, addr, port, f"write_register({reference - 40001}, {value}, slave=1)") == []


def require(*programs, legacy=False):
    testenv.require(*testenv.BOARD_TOOLS, programs=(testenv.LEGACY_PROGRAM if legacy else testenv.PROGRAM, *programs),
                    modules={"pymodbus": "python3-pymodbus"})


def started(instance, ready):
    """Enters the instance (a simlib.Instance) and runs ready(sim) on it; when that fails, the
    instance is taken down again. The entered instance."""
    sim = instance.__enter__()
    try:
        ready(sim)
    except BaseException:
        sim.__exit__(*sys.exc_info())
        raise
    return sim


def wait_until(pred, timeout=120.0):
    import simlib
    return simlib.wait_until(pred, timeout, 0.1)


class ToolCase(unittest.TestCase):
    """Tests of one instance `sim` for the whole class, made by `make()` and readied by
    `ready(sim)`, through the configuration tool on `channel`. `first` holds what the tool printed
    for `first_commands`, run before any test changes a setting."""
    channel = None
    first_commands = ("show", "net")

    @classmethod
    def setUpClass(cls):
        cls.sim = started(cls.make(), cls.ready)
        try:
            cls.first = rtucfg(cls.sim.dir, cls.channel, *cls.first_commands)
        except BaseException:
            cls.sim.__exit__(*sys.exc_info())
            raise

    @classmethod
    def tearDownClass(cls):
        cls.sim.__exit__(None, None, None)

    def ok(self, *commands, channel=None):
        """The tool's output; it must succeed."""
        code, out = rtucfg(self.sim.dir, channel or self.channel, *commands)
        self.assertEqual(code, 0, out)
        return out

    def assert_settings(self, out, expected):
        """The "name value" lines of `out` hold the expected values (None: no such line)."""
        got = settings(out)
        self.assertEqual({k: got.get(k) for k in expected}, expected, out)
