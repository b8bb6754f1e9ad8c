#!/usr/bin/python3
"""Both programs of the board's cross build, `rtu` and `rtu_legacy` built for the ARM board, run
under the emulator on the simulated board, and their peers reach them:

- each program runs in the board's network namespace with the board's own paths made scratch
  (tools/board-root.sh): the harness's pseudo-terminals are the serial ports /dev/ttyS1 and on,
  /dev/mram is a file of the instance, /dev/log a socket whose messages the test appends to the
  instance's program.log; every other device of the board is missing, which start-up reports
  (its pin device as "Open /dev/at91io failed.") and carries on;
- each answers Modbus TCP on eth0: pymodbus writes holding registers and reads them back;
- on `rtu` the programming-system client of the same build, emulated too, logs in, downloads a
  program, starts it and sees it run, and the program counts its cycles in the process image.

Usage: at91_programs.py EMULATOR... (the cross build's emulator command line, which CTest passes).
RTU_BUILD_DIR names the cross build."""

import contextlib
import os
import socket
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testenv  # noqa: E402
from testenv import LEGACY_PROGRAM, PROGRAM  # noqa: E402
import netlib  # noqa: E402
import pglib  # noqa: E402
import simlib  # noqa: E402

EMULATOR = sys.argv[1:]
del sys.argv[1:]
BOARD_ROOT = os.path.join(testenv.SOURCE, "tools", "board-root.sh")
PGCLIENT = os.path.join(testenv.BUILD, "tools", "pgclient", "pgclient")

if not EMULATOR:
    sys.exit("usage: at91_programs.py EMULATOR...")
testenv.require(*testenv.BOARD_TOOLS, "unshare", EMULATOR[0], programs=(PROGRAM, LEGACY_PROGRAM, PGCLIENT),
                modules={"pymodbus": "python3-pymodbus"})

from pymodbus.client import ModbusTcpClient  # noqa: E402

START_LIMIT = 120.0  # seconds until a program under the emulator serves its ports


class Syslog:
    """The board's /dev/log: a datagram socket in the instance whose messages are appended to
    program.log, one a line."""

    def __init__(self, directory):
        self.path = os.path.join(directory, "board", "log")
        self.log = os.path.join(directory, simlib.PROGRAM_LOG)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(self.path)
        threading.Thread(target=self._relay, daemon=True).start()

    def _relay(self):
        while True:
            try:
                message = self.sock.recv(4096)
            except OSError:
                return
            with open(self.log, "ab") as f:
                f.write(message.rstrip(b"\r\n\0") + b"\n")

    def close(self):
        self.sock.close()


@contextlib.contextmanager
def board(program):
    """A simulated board for a program of the cross build, with the program started on it."""
    with simlib.Instance(program, start=False) as sim:
        mram = os.path.join(sim.dir, pglib.MRAM)
        open(mram, "wb").close()
        with contextlib.closing(Syslog(sim.dir)) as syslog:
            devs = [f"ttyS{port}={sim.serial_path(port, peer=False)}"
                    for port in simlib.board_info(sim.state)["ports"]]
            devs += [f"mram={mram}", f"log={syslog.path}"]
            sim.wrapper = [BOARD_ROOT, *(a for d in devs for a in ("--dev", d)), "--", *EMULATOR]
            sim.start()
            yield sim


class BoardPrograms(pglib.OnlineCase):
    def modbus_round_trip(self, sim, port):
        """pymodbus on eth0 writes four holding registers from 40101 and reads them back."""
        sim.wait_tcp(port, timeout=START_LIMIT)
        with netlib.in_lan(sim):
            c = ModbusTcpClient(sim.eth0, port=port, timeout=5, retries=2)
            self.assertTrue(c.connect())
            try:
                self.assertFalse(c.write_registers(100, [0x1234, 0, 0xFFFF, 7], slave=1).isError())
                self.assertEqual(c.read_holding_registers(100, 4, slave=1).registers, [0x1234, 0, 0xFFFF, 7])
            finally:
                c.close()

    def test_rtu(self):
        with board(PROGRAM) as sim:
            self.modbus_round_trip(sim, netlib.TCP_PORT)
            self.assertIn("Open /dev/at91io failed.", sim.log())
            counter = pglib.program(sim, "counter", pglib.COUNTER)
            r = sim.run([*EMULATOR, PGCLIENT, "-t", "20000", "tcp", sim.eth0, str(pglib.ONLINE_PORT),
                         "login", "download", counter, "start", "state", "logout"],
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
            out = pglib.Output(r.returncode, r.stdout)
            self.assertRan(out, "login", "download", "start", "state", "logout")
            self.assertTrue(out.mode() & pglib.FLAG_RUN, out)
            # The program counts its cycles in the process image, in the board's /dev/mram.
            self.assertEqual(pglib.process_image(sim)[:6], pglib.PI_HEADER)
            self.assertTrue(pglib.grows_beyond(sim, pglib.counter(sim) + 20, timeout=60))
            self.assertTrue(sim.running())

    def test_rtu_legacy(self):
        with board(LEGACY_PROGRAM) as sim:
            self.modbus_round_trip(sim, 1501 + 2)  # eth0's default base port + 2
            self.assertTrue(sim.running())


if __name__ == "__main__":
    unittest.main()
