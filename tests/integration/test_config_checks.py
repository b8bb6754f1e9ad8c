#!/usr/bin/python3
"""Settings the controller cannot run with, sent to the real controller through the configuration
tool (tools/rtucfg): each save is answered with the service's "data overflow err!" error, nothing of it reaches the
system parameter block or its file, and the controller stays reachable on its address, mask and
ports (a later change that the supervision applies proves it had its chance to apply anything).
An interface moves to another subnet when its address, mask and gateway come in one save, and the
controller then answers there. Defaults: eth0 192.168.100.75 and eth1 .76, /24 via .1, base port
500; serial ports at 9600 bit/s."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testenv  # noqa: E402

RTUCFG = os.path.join(testenv.BUILD, "tools", "rtucfg", "rtucfg")
testenv.require(*testenv.BOARD_TOOLS, programs=(testenv.PROGRAM, RTUCFG))

import netlib  # noqa: E402
import simlib  # noqa: E402

REFUSED = "or a value is out of range (data overflow)"
MOVED = "10.1.1.76"


def ip(sim, side, *args):
    return subprocess.run(["ip", "-n", sim.state[side], *args], stdout=subprocess.PIPE, text=True,
                          check=True).stdout


class OwnController(unittest.TestCase):
    """Each class runs its own controller."""

    @classmethod
    def setUpClass(cls):
        cls.sim = netlib.controller().__enter__()
        try:
            netlib.wait_ready(cls.sim)
        except BaseException:
            cls.sim.__exit__(*sys.exc_info())
            raise

    @classmethod
    def tearDownClass(cls):
        cls.sim.__exit__(None, None, None)

    def rtucfg(self, *args, channel=None):
        """Runs the tool in the LAN namespace: (exit status, output without the line end)."""
        channel = channel or ("tcp", simlib.ETH0, "502")
        r = self.sim.run([RTUCFG, "-t", "30000", *channel, *args], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, text=True, timeout=60)
        return r.returncode, r.stdout.strip()

    def sys_file(self):
        with open(os.path.join(self.sim.dir, "data_flash", ".sys_para.cfg"), "rb") as f:
            return f.read()


class Refusals(OwnController):
    def test_refused_settings_store_nothing_and_the_controller_stays_reachable(self):
        code, block = self.rtucfg("read", "sys", "0", "256")
        self.assertEqual(code, 0, block)
        file = self.sys_file()
        udp = ("udp", simlib.ETH0, "500")
        cases = [
            ("eth0 mask 0.0.0.0", "128", "00000000", None),
            ("eth0 mask 0.0.0.0 over UDP", "128", "00000000", udp),
            ("eth0 mask with a hole", "128", "FF00FF00", None),
            ("eth0 base port 65535", "74", "FFFF", None),
            ("eth0 base port 65535 over UDP", "74", "FFFF", udp),
            ("eth1 base port 0", "90", "0000", None),
            ("eth0 address 0.0.0.0", "70", "00000000", None),
            ("eth0 multicast address", "70", "E0000005", None),
            ("eth1 address alone in another subnet", "86", "0A 01 01 4C", None),
            ("eth0 gateway outside its subnet", "132", "C0A86501", None),
            ("eth0 MAC address", "64", "112233445566", None),
            ("serial port 1 at 0 bit/s", "20", "00000000", None),
            ("serial port 1 at 0xFFFFFFFF bit/s", "20", "FFFFFFFF", None),
            ("serial port 1 protocol 200", "17", "C8", None),
            ("serial port 2 stop bits code 1", "42", "01", None),
        ]
        for what, offset, data, channel in cases:
            with self.subTest(what):
                code, out = self.rtucfg("save", "sys", offset, data, channel=channel)
                self.assertEqual(code, 1, out)
                self.assertTrue(out.startswith("error: ") and out.endswith(REFUSED), out)
        self.assertEqual(self.rtucfg("read", "sys", "0", "256"), (0, block))
        self.assertEqual(self.sys_file(), file)

        # A gateway the supervision applies: once eth0 routes by it, the supervision has run on the
        # block, and eth0 still has its address with its /24 and its listeners on the base port.
        self.assertEqual(self.rtucfg("save", "sys", "132", "C0A86402"), (0, "ok"))
        self.assertTrue(netlib.wait_until(
            lambda: "default via 192.168.100.2 dev eth0" in ip(self.sim, "ctl", "route", "show", "table", "10"),
            30), ip(self.sim, "ctl", "route", "show", "table", "10"))
        self.assertIn(f"inet {simlib.ETH0}/24 ", ip(self.sim, "ctl", "-4", "-o", "addr", "show", "eth0"))
        for channel in (("tcp", simlib.ETH0, "502"), ("udp", simlib.ETH0, "500")):
            self.assertEqual(self.rtucfg("read", "sys", "128", "8", channel=channel),
                             (0, "FF FF FF 00 C0 A8 64 02"))
        log = self.sim.log()
        self.assertNotIn("bind error", log)
        self.assertIn("refused, nothing stored: eth0 mask not a network mask: 0.0.0.0", log)


class SubnetMove(OwnController):
    def test_address_mask_and_gateway_in_one_save_move_an_interface(self):
        # From eth1's address (86) to its gateway (148-151): the address, then the bytes between
        # as they are, then the mask /24 and the gateway 10.1.1.1.
        code, between = self.rtucfg("read", "sys", "90", "54")
        self.assertEqual(code, 0, between)
        data = "0A01014C" + between.replace(" ", "") + "FFFFFF00" + "0A010101"
        self.assertEqual(self.rtucfg("save", "sys", "86", data), (0, "ok"))
        subprocess.run(["ip", "-n", self.sim.state["lan"], "addr", "add", "10.1.1.10/24", "dev", "lan1"], check=True)
        self.assertTrue(netlib.wait_until(
            lambda: f"inet {MOVED}/24 " in ip(self.sim, "ctl", "-4", "-o", "addr", "show", "eth1"), 30),
            ip(self.sim, "ctl", "-4", "-o", "addr", "show", "eth1"))
        self.sim.wait_tcp(netlib.TCP_PORT, MOVED, timeout=30)
        self.assertEqual(self.rtucfg("read", "sys", "86", "4", channel=("tcp", MOVED, "502")), (0, "0A 01 01 4C"))
        self.assertEqual(self.sys_file()[144:152], bytes.fromhex("FFFFFF00 0A010101"))


if __name__ == "__main__":
    unittest.main()
