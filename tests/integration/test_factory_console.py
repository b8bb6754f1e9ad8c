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


SHOW_END = b"Net_Driver   : KSZ8851\r\n"  # the last line of the identity the console shows


class Tool(sl.Line):
    """The factory tool on the far end of port 4; `log` keeps each request and its reply."""

    def __init__(self, sim):
        super().__init__(sim, 4)
        self.log = []

    def ask(self, data, n=None, end=None):
        """Sends a frame; its reply of `n` bytes, or up to and with `end`."""
        self.send(data)
        reply = self.read(n) if n else self.until_quiet(done=lambda got: got.endswith(end), quiet=0)
        self.log.append((data, reply))
        return reply

    def session(self):
        """Wakes the console within its window, then sets the identity, shows it and runs."""
        end = time.monotonic() + 60
        while time.monotonic() < end:
            self.send(bytes([0xA5] * 8))
            if BANNER in self.read(64, 0.05):
                break
        # Wake-up bytes that came after the first eight are read by the console as frames of their
        # own, each answered with the banner; a frame that came together with some is lost the
        # same way. Once a request to show the identity is answered, the console has read all of
        # them and the line is the tool's.
        while not self.until_quiet(first=2.0).endswith(SHOW_END):
            self.send(frame(b"\x06"))
        self.ask(frame(b"\x09" + IDENTITY), 11)
        self.ask(frame(b"\x06"), end=SHOW_END)
        self.ask(frame(b"\x05"), 15)


class Console(unittest.TestCase):
    def test_identity_set_at_start_up_is_the_controllers(self):
        with simlib.Instance(testenv.PROGRAM, start=False) as sim:
            tool = Tool(sim)
            t = threading.Thread(target=tool.session, daemon=True)
            t.start()
            sim.start()
            t.join(sl.WAIT)
            self.assertFalse(t.is_alive(), tool.log)
            replies = [reply for _, reply in tool.log]
            self.assertEqual(replies[0], b"\r\nset ok.\r\n")
            self.assertTrue(replies[1].startswith(b"Sn: SN123456\r\n"), replies[1])
            self.assertEqual(replies[2], b"\r\nRun Program!\n")
            with open(os.path.join(sim.dir, "board", ".def_Sn_Rn_Hn.cfg"), "rb") as f:
                self.assertEqual(f.read(), b"SN123456RN654321-00:11:22:33:44:55-66:77:88:99:AA:BB:#")

            netlib.wait_ready(sim)
            r = sim.run([RTUCFG, "-t", "30000", "tcp", simlib.ETH0, "502", "read", "sys", "64", "6", "read", "sys", "80", "6",
                         "identity"], stdout=subprocess.PIPE, text=True, timeout=600)
            self.assertEqual(r.returncode, 0, r.stdout)
            lines = r.stdout.splitlines()
            self.assertEqual(lines[0], "00 11 22 33 44 55")
            self.assertEqual(lines[1], "66 77 88 99 AA BB")
            self.assertEqual(lines[2:8], ["Sn:", "SN123456", "Rn:", "RN654321", "Hn:",
                                          "-00:11:22:33:44:55-66:77:88:99:AA:BB"])


if __name__ == "__main__":
    unittest.main()
