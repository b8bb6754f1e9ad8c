#!/usr/bin/python3
"""A PID loop's working values saved through the configuration service (area 5, operation 4)
stay saved, whether the loop is stopped or running: after each save the set-point register holds
the saved set point, and the working values in memory and in ".pid_value.cfg" hold it too. The
loop (loop 0, enabled, on holding registers 40001-40015) is set up through area 4 with the
configuration tool; registers are read with pymodbus."""

import os
import struct
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netlib  # noqa: E402
import testenv  # noqa: E402

RTUCFG = os.path.join(testenv.BUILD, "tools", "rtucfg", "rtucfg")
netlib.require(pymodbus=True)
testenv.require(programs=(testenv.PROGRAM, RTUCFG))

from pymodbus.client import ModbusTcpClient  # noqa: E402

# Loop 0's registers: run state, process value, output, error, set point, dead band, upper and
# lower limit, gains Kp, Ti, Td (floats in two registers), period; then enable = 1.
REFS = (40001, 40002, 40003, 40004, 40005, 40006, 40007, 40008, 40009, 40011, 40013, 40015)
ADDRESS_RECORD = struct.pack("<12HH6x", *REFS, 1)


def working_values(state, set_point):
    """The 64-byte working values: run state, period 1, set point, Kp 0.5, Ti 0, Td 0, dead band 0,
    limits 60000 and 0; the rest 0."""
    return struct.pack("<HH7f", state, 1, set_point, 0.5, 0.0, 0.0, 0.0, 60000.0, 0.0) + bytes(32)


class PidSave(unittest.TestCase):
    def rtucfg(self, sim, *args):
        r = sim.run([RTUCFG, "-t", "3000", "tcp", netlib.ETH[0], str(netlib.TCP_PORT), *args],
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout)
        return r.stdout.strip()

    def test_saved_set_points_are_kept_stopped_and_running(self):
        with netlib.controller() as sim:
            netlib.wait_ready(sim)
            self.rtucfg(sim, "save", "pid", "0", ADDRESS_RECORD.hex())
            with netlib.in_lan(sim):
                mb = ModbusTcpClient(netlib.ETH[0], port=netlib.TCP_PORT, timeout=3, retries=0)
                self.assertTrue(mb.connect())
            try:
                self.assertFalse(mb.write_registers(1, [500, 100], slave=1).isError())  # process value, output
                for state in (0, 1):
                    for n in range(6):
                        set_point = 1000.0 + 111 * n + 1000 * state
                        values = working_values(state, set_point)
                        self.rtucfg(sim, "save", "pidval", "0", values.hex())
                        self.assertEqual(mb.read_holding_registers(4, 1, slave=1).registers, [int(set_point)],
                                         (state, n))
                        self.assertEqual(mb.read_holding_registers(0, 1, slave=1).registers, [state])
                        got = bytes.fromhex(self.rtucfg(sim, "read", "pidval", "0", "8"))
                        self.assertEqual(got, values[:8], (state, n))
                        with open(os.path.join(sim.dir, "data_flash", ".pid_value.cfg"), "rb") as f:
                            self.assertEqual(f.read(8), values[:8], (state, n))
            finally:
                mb.close()


if __name__ == "__main__":
    unittest.main()
