#!/usr/bin/python3
"""The factory console of the real controller: at start-up a factory tool on the far end of serial
port 4 wakes the console with eight wake-up bytes (0xA5), writes the identity (serial numbers and
both MAC addresses) and lets start-up go on; the controller then runs with that identity, as the
configuration service shows (identity text, MAC addresses in the system parameter block). Frames
and replies are written out by hand; check sums come from their definitions (tools/sim/canmod.py)."""

import os
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import seriallib as sl  # noqa: E402
import testenv  # noqa: E402

RTUCFG = os.path.join(testenv.BUILD, "tools", "rtucfg", "rtucfg")
testenv.require(*testenv.BOARD_TOOLS, programs=(testenv.PROGRAM, RTUCFG))

import canmod  # noqa: E402
import netlib  # noqa: E402
import simlib  # noqa: E402

BANNER = b"US2 Download!\n"
IDENTITY = b"SN123456RN654321-001122334455-66778899AABB#"


def frame(data):
    return data + canmod.crc16(data)


class Tool(sl.Line):
    """The factory tool on the far end of port 4; `log` keeps each request and its reply."""

    def __init__(self, sim):
        super().__init__(sim, 4)
        self.log = []

    def ask(self, data, n, timeout=5.0):
        reply = super().ask(data, n, timeout)
        self.log.append((data, reply))
        return reply

    def session(self):
        """Wakes the console within its window, then sets the identity, shows it and runs."""
        end = time.monotonic() + 60
        while time.monotonic() < end:
            self.send(bytes([0xA5] * 8))
            if BANNER in self.read(64, 0.05):
                break
        time.sleep(0.3)
        self.quiet(0.3)  # banners for wake-up bytes that came after the first eight
        self.ask(frame(b"\x09" + IDENTITY), 11)
        self.ask(frame(b"\x06"), 4 + 8)
        self.quiet(0.3)
        self.ask(frame(b"\x05"), 15)


class Console(unittest.TestCase):
    def test_identity_set_at_start_up_is_the_controllers(self):
        with simlib.Instance(testenv.PROGRAM, start=False) as sim:
            tool = Tool(sim)
            t = threading.Thread(target=tool.session, daemon=True)
            t.start()
            sim.start()
            t.join(30)
            replies = [reply for _, reply in tool.log]
            self.assertEqual(replies[0], b"\r\nset ok.\r\n")
            self.assertEqual(replies[1], b"Sn: SN123456")
            self.assertEqual(replies[2], b"\r\nRun Program!\n")
            with open(os.path.join(sim.dir, "board", ".def_Sn_Rn_Hn.cfg"), "rb") as f:
                self.assertEqual(f.read(), b"SN123456RN654321-00:11:22:33:44:55-66:77:88:99:AA:BB:#")

            netlib.wait_ready(sim)
            r = sim.run([RTUCFG, "tcp", simlib.ETH0, "502", "read", "sys", "64", "6", "read", "sys", "80", "6",
                         "identity"], stdout=subprocess.PIPE, text=True, timeout=30)
            self.assertEqual(r.returncode, 0, r.stdout)
            lines = r.stdout.splitlines()
            self.assertEqual(lines[0], "00 11 22 33 44 55")
            self.assertEqual(lines[1], "66 77 88 99 AA BB")
            self.assertEqual(lines[2:8], ["Sn:", "SN123456", "Rn:", "RN654321", "Hn:",
                                          "-00:11:22:33:44:55-66:77:88:99:AA:BB"])


if __name__ == "__main__":
    unittest.main()
