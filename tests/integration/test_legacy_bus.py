#!/usr/bin/python3
"""The earlier board's extension bus: rtu_legacy opens its bus device (./board/can, a
pseudo-terminal where the simulated modules speak the 16-byte frames of the character device)
and runs the extension-module jobs over it. A job reads holding registers 0-1 of module 1 into
40301-40302, another writes 40301-40302 into the module's holding registers 4-5, both every
10 ms: what the test puts into registers 0-1 comes back in registers 4-5 only by two whole
exchanges on the bus. A module unplugged meanwhile costs only its exchanges: plugged
again, it is served again."""

import os
import time
import unittest

import testenv
from testenv import LEGACY_PROGRAM
import canmod
import simlib

testenv.require(*testenv.BOARD_TOOLS, programs=(LEGACY_PROGRAM,))


def entry(type_, address, fn, code, local, remote, count):
    """One 16-byte job: 0-based local and remote item numbers, little-endian."""
    return bytes([type_, address, fn, code]) + local.to_bytes(2, "little") + remote.to_bytes(2, "little") \
        + count.to_bytes(2, "little") + bytes(6)


def table(*entries):
    data = b"".join(entries)
    return data + b"".join(bytes([0xFF]) + bytes(15) for _ in range(128 - len(entries)))


# Header: entry count (byte 7) and module address (byte 8); the scan takes extension entries of
# type 0xB8.
JOBS = bytes(7) + bytes([2, 1]) + bytes(7) + table(entry(0xB8, 1, 3, 0x01, 300, 0, 2), entry(0xB8, 1, 16, 0x01, 300, 4, 2))


def until(pred, timeout=120.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if pred():
            return True
        time.sleep(0.05)
    return pred()


class LegacyBus(unittest.TestCase):
    def test_module_jobs_run_over_the_bus_device(self):
        with simlib.Instance(LEGACY_PROGRAM, start=False) as sim:
            with open(os.path.join(sim.dir, "data_flash", ".iom_extra_para.cfg"), "wb") as f:
                f.write(JOBS)
            self.assertTrue(os.path.islink(canmod.device_path(sim.dir)))
            sim.start()
            self.assertTrue(sim.running())
            canmod.set_holding(sim.dir, 1, [0x1234, 0xBEEF])
            self.assertTrue(until(lambda: canmod.holding(sim.dir, 1, 2, first=4) == [0x1234, 0xBEEF]),
                            canmod.holding(sim.dir, 1, 2, first=4))

            canmod.unplug(sim.dir, 1)
            time.sleep(1.5)  # a few exchanges run into the bus time-out
            canmod.plug(sim.dir, 1)
            canmod.set_holding(sim.dir, 1, [0x0102, 0x0304])
            self.assertTrue(until(lambda: canmod.holding(sim.dir, 1, 2, first=4) == [0x0102, 0x0304]),
                            canmod.holding(sim.dir, 1, 2, first=4))
            self.assertTrue(sim.running())
            with open(os.path.join(sim.dir, simlib.PROGRAM_OUT), "rb") as f:
                out = f.read().decode(errors="replace")
            self.assertNotIn("Can't Open /dev/can device", out)
            self.assertNotIn("FC OPEN Error", out)


if __name__ == "__main__":
    unittest.main()
