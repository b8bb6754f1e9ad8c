#!/usr/bin/python3
"""The earlier board's example settings as tools/run.sh --legacy uses them: `sim up --board
earlier --example` makes an instance whose program `rtu_legacy` runs the DNP3 outstation 10 for
master 1 on serial port 1 (57600 bit/s, the board's default) from its first start, with the
example point map of binary and analog inputs and outputs (the earlier board has no counters):
binary inputs 0-7 on the digital inputs, binary outputs 0-3, analog inputs 0-7, analog outputs
0-1."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import toollib  # noqa: E402
from toollib import DNP3MASTER, RTU_BOARD, SIM, points, run  # noqa: E402

toollib.require(DNP3MASTER, RTU_BOARD, legacy=True)

import simlib  # noqa: E402
from testenv import LEGACY_PROGRAM  # noqa: E402

EXAMPLE_POINTS = ({(1, i) for i in range(8)} | {(10, i) for i in range(4)} | {(30, i) for i in range(8)}
                  | {(40, i) for i in range(2)})


class Example(unittest.TestCase):
    def test_dnp3_on_serial_port_1(self):
        directory = tempfile.mkdtemp(prefix="rtu.")
        self.addCleanup(shutil.rmtree, directory, True)
        self.addCleanup(simlib.down, directory)
        self.assertEqual(run([SIM, "up", directory, "--board", "earlier", "--example"]), (0, directory + "\n"))
        simlib.start(directory, LEGACY_PROGRAM)
        self.assertEqual(run([RTU_BOARD, "-d", directory, "set", "di", "2", "1"]), (0, ""))
        found = {}

        def polled():
            code, out = run([DNP3MASTER, "-o", "10", "-t", "1000", "serial", simlib.serial_path(directory, 1), "57600",
                             "integrity"])
            found.clear()
            found.update(points(out))
            return code == 0 and found.get((1, 1)) == "1"  # digital input 2 is binary input 1
        self.assertTrue(simlib.wait_until(polled, 30, 0.1), found)
        self.assertEqual(set(found), EXAMPLE_POINTS)


if __name__ == "__main__":
    unittest.main()
