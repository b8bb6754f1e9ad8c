#!/usr/bin/python3
"""The simulated board's example settings, the example program and a kept instance, as
tools/run.sh uses them, with the current board's program `rtu`:

- `sim up --example` makes an instance whose outstation (address 10, master 1) answers on eth0's
  TCP port 505 with the example point map: binary inputs 0-7 on the digital inputs, binary outputs
  0-3, analog inputs 0-7, analog outputs 0-1 and counter 0 on holding register 40001;
- examples/counter.il, downloaded with the programming-system client, counts into holding register
  40001, which Modbus and the DNP3 counter read;
- `sim up --reuse` on the same folder starts again with what the instance was left with (a changed
  outstation address, a register value, the downloaded program), and refuses a folder whose
  controller still runs or that holds other files;
- the README's first session runs, command by command as the README shows it, on such an instance
  (tests/integration/readme_session.py)."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import readme_session  # noqa: E402
import toollib  # noqa: E402
from toollib import PGCLIENT, RTU_BOARD, SIM, holding, points, run, wait_until  # noqa: E402

toollib.require(toollib.RTUCFG, toollib.DNP3MASTER, PGCLIENT, RTU_BOARD)

import simlib  # noqa: E402
from testenv import PROGRAM, SOURCE  # noqa: E402

ETH0 = simlib.ETH0
EXAMPLE = os.path.join(SOURCE, "examples", "counter.il")
# The example point map: binary inputs 0-7, binary outputs 0-3, analog inputs 0-7, analog outputs
# 0-1 and counter 0 with its frozen counter (groups 1, 10, 30, 40, 20 and 21).
EXAMPLE_POINTS = ({(1, i) for i in range(8)} | {(10, i) for i in range(4)} | {(30, i) for i in range(8)}
                  | {(40, i) for i in range(2)} | {(20, 0), (21, 0)})


class Example(unittest.TestCase):
    def master(self, directory, *commands, outstation=10):
        """The DNP3 master on eth0's port 505; its points once it completes."""
        found = {}

        def answered():
            code, out = toollib.dnp3master(directory, "-o", str(outstation), "-t", "10000", "tcp", ETH0, "505", *commands)
            found.update(points(out))
            return code == 0
        self.assertTrue(wait_until(answered), f"the outstation {outstation} does not answer")
        return found

    def test_example_settings_program_and_a_kept_instance(self):
        directory = readme_session.example_instance(self, "current")
        self.assertEqual(set(self.master(directory, "integrity")), EXAMPLE_POINTS)
        # Digital input 2 is binary input 1.
        self.assertEqual(run([RTU_BOARD, "-d", directory, "set", "di", "2", "1"]), (0, ""))
        self.assertTrue(wait_until(lambda: self.master(directory, "read", "1:1").get((1, 1)) == "1"))

        code, out = toollib.lan(directory, [PGCLIENT, "tcp", ETH0, "501", "login", "download", "--blocks", "3", EXAMPLE,
                                           "start", "logout"])
        self.assertEqual(code, 0, out)
        self.assertTrue(wait_until(lambda: (holding(directory, ETH0, 40001) or [0])[0] >= 3))
        counted = holding(directory, ETH0, 40001)[0]
        self.assertGreaterEqual(int(self.master(directory, "read", "20:0")[(20, 0)]), counted)

        # What the instance is left with: outstation 11, 4242 in holding register 40011.
        code, out = toollib.rtucfg(directory, ("tcp", ETH0, "502"), "set-dnp3", "outstation", "11")
        self.assertEqual((code, out), (0, "ok, in force now\n"))
        self.assertTrue(toollib.write_holding(directory, ETH0, 40011, 4242))
        code, out = run([SIM, "up", directory, "--reuse"])
        self.assertEqual(code, 2, out)
        self.assertIn("its controller still runs", out)
        simlib.down(directory)

        self.assertEqual(run([SIM, "up", directory, "--example", "--reuse"]), (0, directory + "\n"))
        simlib.start(directory, PROGRAM)
        self.master(directory, "integrity", outstation=11)
        self.assertEqual(holding(directory, ETH0, 40011), [4242])
        first = holding(directory, ETH0, 40001)[0]
        self.assertTrue(wait_until(lambda: holding(directory, ETH0, 40001)[0] > first))  # the program runs again

    def test_the_readme_first_session(self):
        directory = readme_session.example_instance(self, "current")
        readme_session.check_session(self, "current", directory, EXAMPLE_POINTS)

    def test_reuse_refuses_a_folder_with_other_files(self):
        directory = tempfile.mkdtemp(prefix="rtu.")
        self.addCleanup(shutil.rmtree, directory, True)
        with open(os.path.join(directory, "notes.txt"), "w") as f:
            f.write("mine\n")
        code, out = run([SIM, "up", directory, "--reuse"])
        self.assertEqual(code, 2, out)
        self.assertIn("holds other files and no instance", out)
        self.assertEqual(os.listdir(directory), ["notes.txt"])


if __name__ == "__main__":
    unittest.main()
