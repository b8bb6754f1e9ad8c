#!/usr/bin/python3
"""The configuration tool's named commands against the earlier board's program `rtu_legacy` on its
simulated board, through that board's configuration ports: its settings decoded (network set B in
force on a new block), interface and DNP3 changes that go into the set in force and take effect at
the next start, a serial port that takes its new station at once, PID records that only name
registers, and the earlier board's errors in words. Expected values and bytes are written out by
hand from the earlier board's defaults and layouts."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import toollib  # noqa: E402
from toollib import rtucfg, wait_until  # noqa: E402

toollib.require(toollib.RTUCFG, toollib.DNP3MASTER, legacy=True)

import simlib  # noqa: E402
from testenv import LEGACY_PROGRAM  # noqa: E402

BOARD = simlib.BOARDS["earlier"]
ETH0, ETH1 = BOARD["eth0"], BOARD["eth1"]
TCP = ("tcp", ETH0, "500")  # the configuration port


class Named(toollib.ToolCase):
    channel = TCP
    first_commands = ("show", "net", "show", "serial", "show", "dnp3", "show", "pid")

    @staticmethod
    def make():
        return simlib.Instance(LEGACY_PROGRAM)

    @staticmethod
    def ready(sim):
        sim.wait_tcp(500, ETH0, timeout=30)

    def test_defaults_decoded(self):
        code, out = self.first
        self.assertEqual(code, 0, out)
        self.assert_settings(out, {
            "network-set": "B",
            "eth0.address": "192.168.100.128", "eth0.mask": "255.255.255.0", "eth0.gateway": "192.168.100.1",
            "eth0.base-port": "1501", "eth0.station": "1",
            "eth0.ports": "programming system TCP 1502, Modbus TCP 1503, Modbus UDP 1505 (TCP framing); "
                          "configuration TCP 500, UDP 502 (RTU frames)",
            "eth1.address": "192.168.1.78", "eth1.gateway": "192.168.1.1", "eth1.base-port": "1701",
            "serial1.protocol": "rtu", "serial1.station": "255", "serial1.baud": "57600", "serial1.line": "8N1",
            "serial1.handshake": "on", "serial1.type": "rs485", "serial1.timeout-ms": "1000", "serial1.delay-ms": "0",
            "serial2.handshake": "off", "serial2.type": "rs232", "serial4.protocol": None,
            "dnp3.port": "off", "dnp3.outstation": "0", "session0.master": "0",
            "session0.points": "di 0, do 0, ai 0, ao 0",
            "pid.running": "never: the earlier board runs no PID loops, its records name registers only"})

    def test_network_and_dnp3_in_the_set_in_force_from_the_next_start(self):
        # Set B is in force (byte 4 is 0): eth1's new base port goes into set B's record (base port
        # at 122) and set A's (at 90) keeps 1701.
        self.assertEqual(self.ok("set-port", "eth1", "1801"), "ok, in force from the next start\n")
        self.assertEqual(self.ok("read", "sys", "122", "2", "read", "sys", "90", "2"), "07 09\n06 A5\n")
        out = self.ok("set-dnp3", "port", "serial1", "outstation", "10", "master", "1",
                      "session", "1", "master", "unused", "session", "2", "master", "unused", "session", "3", "master", "unused")
        self.assertEqual(out, "ok, in force from the next start\n")
        self.sim.stop()
        self.sim.start()
        self.sim.wait_tcp(1803, ETH1, timeout=30)  # Modbus TCP on the new base port + 2
        master = [toollib.DNP3MASTER, "-t", "10000", "serial", self.sim.serial_path(1), "57600", "integrity"]
        self.assertTrue(wait_until(lambda: toollib.run(master)[0] == 0))
        self.assert_settings(self.ok("show", "serial", "1"), {"serial1.dnp3": "on: the DNP3 channel runs here from the start"})
        # With byte 4 at 1 set A is in force: eth0's base port goes to 74, set B's eth0 (106) keeps 1501.
        self.assertEqual(self.ok("save", "sys", "4", "01"), "ok\n")
        self.assertEqual(self.ok("set-port", "eth0", "1601"), "ok, in force from the next start\n")
        self.assertEqual(self.ok("read", "sys", "74", "2", "read", "sys", "106", "2"), "06 41\n05 DD\n")
        self.assert_settings(self.ok("show", "net"), {"network-set": "A", "eth0.base-port": "1601",
                                                      "eth1.address": "192.168.1.76"})

    def test_serial_port_takes_its_new_station_at_once(self):
        self.assertEqual(self.ok("set-serial", "2", "station", "7"), "ok, in force now\n")
        line = ("serial", self.sim.serial_path(2))
        self.assertTrue(wait_until(lambda: rtucfg(self.sim.dir, line, "status", timeout_ms=500, unit=7)[0] == 0))

    def test_pid_records_name_registers_only(self):
        udp = ("udp", ETH0, "502")  # the configuration port for RTU frames
        self.assertEqual(self.ok("set-pid", "3", "run-reg", "40001", channel=udp), "ok, saved (the earlier board runs no PID loops)\n")
        self.assertEqual(self.ok("read", "pid", "96", "2"), "41 9C\n")
        self.assert_settings(self.ok("show", "pid"), {"pid3.run-reg": "40001", "pid3.pv-reg": "none"})

    def test_errors_in_words(self):
        cases = [
            (("read", "9", "0", "1"), 1, "error: the controller has no area 9\n"),
            (("read", "dnpchnl", "5000", "200"), 1,
             "error: area 18 (dnpchnl) does not take operation 1 (read), or offset and length reach beyond its end\n"),
            (("set-pid", "3", "kp", "1"), 2, "rtucfg: the earlier board keeps no working values for its PID loops"),
            (("set-serial", "4", "station", "1"), 2, "rtucfg: the earlier board has serial ports 1 to 3"),
        ]
        for commands, status, text in cases:
            with self.subTest(commands=commands):
                code, out = rtucfg(self.sim.dir, TCP, *commands)
                self.assertEqual(code, status, out)
                self.assertTrue(out.startswith(text), out)


if __name__ == "__main__":
    unittest.main()
