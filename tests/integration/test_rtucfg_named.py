#!/usr/bin/python3
"""The configuration tool's named commands against the real controller on its simulated board:
every area decoded into field names and values (from the board's default settings), changes by
field name that are in force at once (a serial port answers at its new station, an interface
moves, the DNP3 outstation answers, a PID loop's values reach its registers), a value the
controller does not take, and errors in words. Expected values and bytes are written out by hand
from the settings' layouts."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import toollib  # noqa: E402
from toollib import rtucfg, wait_until  # noqa: E402

toollib.require(toollib.RTUCFG, toollib.DNP3MASTER)

import netlib  # noqa: E402
import simlib  # noqa: E402

ETH0, ETH1 = simlib.ETH0, simlib.ETH1
TCP = ("tcp", ETH0, "502")


class Named(toollib.ToolCase):
    channel = TCP
    first_commands = ("show", "net", "show", "serial", "show", "pid")
    make = staticmethod(netlib.controller)
    ready = staticmethod(netlib.wait_ready)

    def test_defaults_decoded(self):
        code, out = self.first
        self.assertEqual(code, 0, out)
        self.assert_settings(out, {
            "eth0.address": "192.168.100.75", "eth0.mask": "255.255.255.0", "eth0.gateway": "192.168.100.1",
            "eth0.base-port": "500", "eth0.station": "1", "eth0.dnp3": "off",
            "eth0.ports": "Modbus UDP 500 (RTU frames), programming system TCP 501, Modbus TCP 502, DNP3 TCP 505",
            "serial1.protocol": "rtu", "serial1.station": "1", "serial1.role": "slave", "serial1.baud": "9600",
            "serial1.line": "8N1", "serial1.handshake": "on", "serial1.type": "rs485", "serial1.timeout-ms": "1000",
            "serial1.delay-ms": "10",
            "serial3.handshake": "off", "serial3.type": "rs232",
            "serial4.protocol": "rtu", "serial4.baud": "9600", "serial4.type": "rs232",
            "pid": "no loop is set up (set-pid N ... sets one up)"})

    def test_serial_port_takes_its_new_station_at_once(self):
        self.assert_settings(self.ok("show", "serial", "2"), {"serial2.station": "1", "serial2.baud": "9600"})
        out = self.ok("set-serial", "2", "station", "7", "baud", "19200")
        self.assertEqual(out, "ok, in force now\n")
        # Station 7, protocol RTU, slave, handshake 1, 19200 (0x4B00), no parity 4, 8 data bits 3,
        # one stop bit 0, RS-485, time-out 100 and delay 1 in 10 ms units.
        self.assertEqual(self.ok("read", "sys", "32", "16"), "07 01 00 01 00 4B 00 00 04 03 00 01 64 00 01 00\n")
        # The port is opened again with station 7: a request to it on the line is answered.
        line = ("serial", self.sim.serial_path(2))
        self.assertTrue(wait_until(lambda: rtucfg(self.sim.dir, line, "status", timeout_ms=500, unit=7)[0] == 0))

    def test_line_codes(self):
        # Parity odd 1, 7 data bits 2, two stop bits 2 (a pseudo-terminal cannot take parity: the
        # port is set back to 8N1 afterwards).
        for line, codes in (("7O2", "01 02 02"), ("8E1", "00 03 00"), ("8N1", "04 03 00")):
            with self.subTest(line=line):
                self.assertEqual(self.ok("set-serial", "3", "line", line), "ok, in force now\n")
                self.assertEqual(self.ok("read", "sys", str(48 + 8), "3"), codes + "\n")
                self.assert_settings(self.ok("show", "serial", "3"), {"serial3.line": line})

    def test_interface_moves_by_name(self):
        # Through eth1 itself: its new base port moves the connection the tool talks through.
        out = self.ok("set-net", "eth1", "base-port", "600", channel=("tcp", ETH1, "502"))
        self.assertEqual(out, "ok, in force now: eth1 moves to 192.168.100.76, base port 600\n")
        self.sim.wait_tcp(602, ETH1, timeout=30)
        # Address, mask and gateway of another subnet in one save.
        out = self.ok("set-net", "eth1", "address", "10.1.1.76", "mask", "255.255.0.0", "gateway", "10.1.1.1")
        self.assertEqual(out, "ok, in force now\n")
        self.assertTrue(wait_until(lambda: "inet 10.1.1.76/16" in subprocess.run(
            ["ip", "-n", self.sim.state["ctl"], "-4", "-o", "addr", "show", "eth1"], stdout=subprocess.PIPE, text=True).stdout))
        # A mask that is not contiguous is not taken, and the tool says so.
        code, out = rtucfg(self.sim.dir, TCP, "set-net", "eth1", "mask", "255.0.255.0")
        self.assertEqual(code, 1, out)
        self.assertTrue(out.startswith("error: "), out)
        self.assert_settings(self.ok("show", "net"), {"eth1.address": "10.1.1.76", "eth1.mask": "255.255.0.0",
                                                      "eth1.gateway": "10.1.1.1", "eth1.base-port": "600"})

    def test_dnp3_outstation_switched_on_by_name(self):
        self.assert_settings(self.ok("show", "dnp3"), {"dnp3.port": "off", "dnp3.outstation": "0",
                                                       "dnp3.response-timeout-ms": "10000", "dnp3.link-retries": "3",
                                                       "session0.master": "unused"})
        out = self.ok("set-dnp3", "port", "eth0", "outstation", "10", "master", "1", "session", "2", "master", "3")
        self.assertEqual(out, "ok, in force now\n")
        master = ("-m", "1", "-o", "10", "-t", "10000", "tcp", ETH0, "505", "integrity")
        self.assertTrue(wait_until(lambda: toollib.dnp3master(self.sim.dir, *master)[0] == 0))
        out = self.ok("show", "dnp3", "show", "net")
        self.assert_settings(out, {"dnp3.port": "eth0", "dnp3.outstation": "10", "session0.master": "1",
                                   "session0.points": "di 0, do 0, ai 0, ao 0, counters 0, strings 0",
                                   "session1.master": "unused", "session2.master": "3", "eth0.dnp3": "on"})
        # Channel bytes: port 1, response time-out 10000, outstation 10; session 2's master 3.
        self.assertEqual(self.ok("read", "dnpchnl", "0", "10"), "01 00 00 00 00 00 10 27 0A 00\n")
        self.assertEqual(self.ok("read", "dnpchnl", str(16 + 2 * 1280), "2"), "03 00\n")

    def test_pid_loop_set_up_by_name(self):
        refs = ["run-reg", "40101", "pv-reg", "40102", "output-reg", "40103", "error-reg", "40104",
                "setpoint-reg", "40105", "deadband-reg", "40106", "max-reg", "40107", "min-reg", "40108",
                "kp-reg", "40109", "ti-reg", "40111", "td-reg", "40113", "period-reg", "40115"]
        out = self.ok("set-pid", "0", *refs, "enable", "on", "kp", "2.5", "max", "5000")
        self.assertEqual(out, "ok, in force now\n")
        # The address record: twelve references, little-endian, and enable 1.
        self.assertEqual(self.ok("read", "pid", "0", "32"),
                         "A5 9C A6 9C A7 9C A8 9C A9 9C AA 9C AB 9C AC 9C AD 9C AF 9C B1 9C B3 9C 01 00 00 00 00 00 00 00\n")
        # The saved values are in the loop's registers: the upper limit as a number, the gain as a
        # float in two registers, the low word first (2.5 is 0x40200000).
        self.assertTrue(wait_until(lambda: toollib.holding(self.sim.dir, ETH0, 40107) == [5000]))
        self.assertEqual(toollib.holding(self.sim.dir, ETH0, 40109, 2), [0x0000, 0x4020])
        out = self.ok("show", "pid")
        self.assert_settings(out, {"pid0.run-reg": "40101", "pid0.kp-reg": "40109", "pid0.period-reg": "40115",
                                   "pid0.enable": "on", "pid0.kp": "2.5", "pid0.max": "5000", "pid0.run": "off"})
        self.assertNotIn("pid1.", out)

    def test_errors_in_words(self):
        cases = [
            (("raw", "5", "sys", "0", "1"), 1, "error: area 1 (sys) does not take operation 5 (load defaults)"),
            (("set-serial", "5", "baud", "9600"), 2, "rtucfg: bad serial port '5' (1 to 4)"),
            (("set-serial", "2", "line", "9X1"), 2, "rtucfg: bad line '9X1': data bits 5 to 8, parity E, O or N"),
            (("set-net", "eth0", "address", "300.1.1.1"), 2, "rtucfg: bad address '300.1.1.1': four numbers 0 to 255"),
            (("set-net", "eth0", "mac", "02:00:00:00:00:01"), 2, "rtucfg: eth0.mac cannot be set"),
            (("set-pid", "16", "kp", "1"), 2, "rtucfg: the current board has PID loops 0 to 15"),
            (("set-dnp3",), 2, "rtucfg: set-dnp3 needs at least one setting: port, outstation"),
            (("show", "bogus"), 2, "rtucfg: cannot show 'bogus'"),
        ]
        for commands, status, text in cases:
            with self.subTest(commands=commands):
                code, out = rtucfg(self.sim.dir, TCP, *commands)
                self.assertEqual(code, status, out)
                self.assertTrue(out.startswith(text), out)
        code, out = rtucfg(self.sim.dir, ("tcp", ETH0, "9"), "show", "net")
        self.assertEqual((code, out), (1, f"cannot connect to {ETH0} port 9: Connection refused\n"))


if __name__ == "__main__":
    unittest.main()
