#!/usr/bin/python3
"""The earlier board's example settings as tools/run.sh --legacy uses them: `sim up --board
earlier --example` makes an instance whose program `rtu_legacy` runs the DNP3 outstation 10 for
master 1 on serial port 1 (57600 bit/s, the board's default) from its first start, with the
example point map of binary and analog inputs and outputs (the earlier board has no counters):
binary inputs 0-7 on the digital inputs, binary outputs 0-3, analog inputs 0-7, analog outputs
0-1. The README's first session runs on such an instance, command by command as the README shows it
for the earlier board (tests/integration/readme_session.py)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readme_session  # noqa: E402
import toollib  # noqa: E402
from toollib import DNP3MASTER, PGCLIENT, RTU_BOARD, RTUCFG, points, run  # noqa: E402

toollib.require(DNP3MASTER, PGCLIENT, RTUCFG, RTU_BOARD, legacy=True)

import simlib  # noqa: E402

EXAMPLE_POINTS = ({(1, i) for i in range(8)} | {(10, i) for i in range(4)} | {(30, i) for i in range(8)}
                  | {(40, i) for i in range(2)})


class Example(unittest.TestCase):
    def test_dnp3_on_serial_port_1(self):
        directory = readme_session.example_instance(self, "earlier")
        self.assertEqual(run([RTU_BOARD, "-d", directory, "set", "di", "2", "1"]), (0, ""))
        found = {}

        def polled():
            code, out = run([DNP3MASTER, "-o", "10", "-t", "10000", "serial", simlib.serial_path(directory, 1), "57600",
                             "integrity"])
            found.clear()
            found.update(points(out))
            return code == 0 and found.get((1, 1)) == "1"  # digital input 2 is binary input 1
        self.assertTrue(simlib.wait_until(polled, 120, 0.1), found)
        self.assertEqual(set(found), EXAMPLE_POINTS)

    def test_the_readme_first_session(self):
        directory = readme_session.example_instance(self, "earlier")
        readme_session.check_session(self, "earlier", directory, EXAMPLE_POINTS)
        # A serial port answers the programming system at the board's default station 255.
        code, out = run([PGCLIENT, "serial", simlib.serial_path(directory, 3), "255", "login", "state", "logout"])
        self.assertEqual(code, 0, out)
        self.assertIn("\nstate: 0 RUN, valid resource;", out)


if __name__ == "__main__":
    unittest.main()
