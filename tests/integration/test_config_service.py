#!/usr/bin/python3
"""The configuration service of the real controller on the simulated board, through the
configuration tool (tools/rtucfg) over Modbus TCP, UDP and a serial line, and through raw frames:
reads and writes of the parameter areas, the DNP3 password that reads back as zeros, the error
word in the status block, configuration frames passed through to the simulated extension module
at address 1 and its answer coming back on every channel, and a new base port of eth1 on which the
controller then answers. Expected bytes are written out by hand; check sums come from their
definitions (tools/sim/canmod.py)."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import seriallib as sl  # noqa: E402
import testenv  # noqa: E402

RTUCFG = os.path.join(testenv.BUILD, "tools", "rtucfg", "rtucfg")
testenv.require(*testenv.BOARD_TOOLS, "ss", programs=(testenv.PROGRAM, RTUCFG))

import canmod  # noqa: E402
import netlib  # noqa: E402
import simlib  # noqa: E402

sim = None


def setUpModule():
    global sim
    sim = sl.start(simlib, testenv.PROGRAM)  # port 1: RTU slave, station 1
    try:
        with open(canmod.image_path(sim.dir, 1), "r+b") as f:
            f.seek(canmod.CONFIG + 16)
            f.write(bytes.fromhex("A1 A2 A3 A4"))
        netlib.wait_ready(sim)
    except BaseException:
        sim.__exit__(*sys.exc_info())
        raise


def tearDownModule():
    if sim is not None:
        sim.__exit__(None, None, None)


def rtucfg(*args, channel=("tcp", simlib.ETH0, "502")):
    """Runs the tool in the LAN namespace; (exit status, output)."""
    r = sim.run([RTUCFG, "-t", "30000", *channel, *args], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                text=True, timeout=600)
    return r.returncode, r.stdout


class Areas(unittest.TestCase):
    def ok(self, *args, **kw):
        code, out = rtucfg(*args, **kw)
        self.assertEqual(code, 0, out)
        return out

    def test_read_and_write_over_every_channel(self):
        eth0 = "02 4B 58 00 00 4B C0 A8 64 4B 01 F4 01 00 00 00"
        self.assertEqual(self.ok("read", "sys", "64", "16").strip(), eth0)
        self.assertEqual(self.ok("read", "sys", "64", "16", channel=("udp", simlib.ETH0, "500")).strip(), eth0)
        self.assertEqual(self.ok("read", "sys", "64", "16", channel=("serial", sim.serial_path(1))).strip(), eth0)
        # A clock-event setting saved through UDP reads back through TCP and is in the file.
        self.ok("save", "event", "2", "01", channel=("udp", simlib.ETH0, "500"))
        self.assertEqual(self.ok("read", "event", "0", "4").strip(), "00 00 01 00")
        with open(os.path.join(sim.dir, "data_flash", ".sys_para.cfg"), "rb") as f:
            self.assertEqual(f.read()[194], 1)
        code, out = rtucfg("read", "iom", "2000", "100")
        self.assertEqual((code, out.strip()), (1, "error: offset 2000 and length 100 reach beyond the end of area 2 (iom), or a value is out of range (data overflow)"))
        code, out = rtucfg("read", "9", "0", "4")
        self.assertEqual((code, out.strip()), (1, "error: the controller has no area 9"))

    def test_dnp3_password_is_write_only(self):
        self.ok("set-dnp-password", "Pw42")
        self.assertEqual(self.ok("read", "dnpother", "96", "20").strip(), " ".join(["00"] * 20))
        self.assertEqual(self.ok("read", "dnpchnl", "5240", "8").strip(), " ".join(["00"] * 8))
        with open(os.path.join(sim.dir, "data_flash", ".sdnp_chnl0_para.cfg"), "rb") as f:
            self.assertEqual(f.read()[5240:5248], b"Pw42\0\0\0\0")

    def test_status_block_shows_and_sets_the_error_word(self):
        out = self.ok("status")
        self.assertIn("sys_state: 1", out)
        status = bytearray(64)
        status[0] = 2  # t_state: set the error word and counter
        # A bit no channel owns (the scan task clears the serial master bits while it has no jobs).
        status[32:36] = bytes.fromhex("0800 0500")  # 0x0008 and 5, little-endian
        self.ok("raw", "2", "status", "0", "64", status.hex())
        out = self.ok("status")
        self.assertIn("sys_err: 0x0008", out)
        self.assertIn("sys_err_save: 5", out)
        self.ok("raw", "2", "status", "0", "64", bytes([2] + [0] * 63).hex())
        self.assertIn("sys_err: 0x0000", self.ok("status"))


class PassThrough(unittest.TestCase):
    """Configuration frames for module 1 travel over the extension bus and its answer returns with
    the module's address in front (serial, TCP) or in the target byte (UDP)."""

    READ = "A1 A2 A3 A4"  # the module's configuration bytes 16-19

    def test_every_channel_gets_the_module_answer(self):
        for channel in (("tcp", simlib.ETH0, "502"), ("udp", simlib.ETH0, "500"), ("serial", sim.serial_path(1))):
            with self.subTest(channel=channel[0]):
                code, out = rtucfg("target", "1", "raw", "1", "0", "16", "4", channel=channel)
                self.assertEqual((code, out.strip()), (0, self.READ))
        # A write to the module through TCP reaches its configuration area.
        code, out = rtucfg("target", "1", "raw", "4", "0", "32", "2", "BEEF")
        self.assertEqual(code, 0, out)
        self.assertEqual(canmod.config_area(sim.dir, 1, 2, first=32), bytes.fromhex("BEEF"))

    def test_raw_tcp_frame_and_a_missing_module(self):
        with netlib.in_lan(sim):
            s = netlib.connect(simlib.ETH0)
            try:
                s.sendall(bytes.fromhex("00 21 00 00 00 08 09 89 01 00 01 00 10 04"))
                reply = netlib.recv_exact(s, 18)
                # Transaction and protocol identifiers, length 12, the module's answer without its check.
                self.assertEqual(reply.hex(" ").upper(), "00 21 00 00 00 0C 01 89 01 00 01 00 10 04 A1 A2 A3 A4")
                # Module 9 is not on the bus: no answer (the next bytes are the answer to the next
                # request, served again). A frame for a module ends what was read with it, so the
                # next one goes only once the controller has read this one.
                s.sendall(bytes.fromhex("00 22 00 00 00 08 09 89 09 00 01 00 10 04"))
                self.assertTrue(netlib.wait_until(lambda: netlib.read_by_controller(sim, s)))
                s.sendall(bytes.fromhex("00 23 00 00 00 06 01 03 00 00 00 01"))
                self.assertEqual(netlib.recv_exact(s, 11)[:9].hex(" ").upper(), "00 23 00 00 00 05 01 03 02")
            finally:
                s.close()


class BasePort(unittest.TestCase):
    def test_eth1_moves_to_its_new_base_port(self):
        code, out = rtucfg("set-port", "1", "600")
        self.assertEqual(code, 0, out)
        sim.wait_tcp(602, simlib.ETH1)
        code, out = rtucfg("read", "sys", "90", "2", channel=("tcp", simlib.ETH1, "602"))
        self.assertEqual((code, out.strip()), (0, "02 58"))
        code, out = rtucfg("read", "sys", "90", "2", channel=("udp", simlib.ETH1, "600"))
        self.assertEqual((code, out.strip()), (0, "02 58"))
        # eth0 stays where it was.
        code, out = rtucfg("read", "sys", "74", "2")
        self.assertEqual((code, out.strip()), (0, "01 F4"))


if __name__ == "__main__":
    unittest.main()
