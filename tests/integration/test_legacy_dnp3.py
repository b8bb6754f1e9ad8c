#!/usr/bin/python3
"""The earlier board's DNP3 outstation on serial port 1 (a pseudo-terminal), opened at start-up
from its 5136-byte channel record: the test master polls it and operates its outputs over the line,
through a relay that keeps every byte each way, and tshark decodes every frame of both streams.
A class 0 poll answers binary and analog inputs and outputs only and never local control; controls
act by their operation type alone (an unknown one is refused, a 32-bit value to a 16-bit output
too); device attributes and file transfer are unknown objects; the DNP3 port of eth0 takes no
connection."""

import os
import select
import socket
import struct
import subprocess
import tempfile
import threading
import tty
import unittest

import dnp3lib
import netlib
import simlib
from testenv import LEGACY_PROGRAM

dnp3lib.require("tshark", "text2pcap")

from pymodbus.client import ModbusTcpClient  # noqa: E402

BOARD = simlib.BOARDS["earlier"]
MODBUS_TCP = 1501 + 2  # eth0's default base port + 2
DNP3_TCP = 1501 + 5
BAUD = "57600"  # the earlier board's default bit rate

# Point records: a binary input on 40001, a binary output on coil 1, a 16-bit analog input on
# 40002 and a 16-bit analog output on 40003.
TABLE = dnp3lib.points({0: dict(reg=40001), 1: dict(reg=1), 2: dict(reg=40002, type=3),
                        3: dict(reg=40003, type=3)})


def session(master):
    """An earlier session record: master, one point of each kind, on point records 0 to 3."""
    b = bytearray(1280)
    b[0:2] = master.to_bytes(2, "little")
    for kind in range(4):  # binary inputs, binary outputs, analog inputs, analog outputs
        b[64 + 2 * kind:66 + 2 * kind] = (1).to_bytes(2, "little")
        b[80 + 2 * kind:82 + 2 * kind] = kind.to_bytes(2, "little")
    return bytes(b)


def channel():
    """The earlier channel record: serial port 1 (port byte 3), outstation 10, session 0 for
    master 1 and the other three slots for master 0xFFFF (unused)."""
    b = bytearray(5136)
    b[0] = 3
    b[8:16] = struct.pack("<HBBI", dnp3lib.OUTSTATION, 0, 3, 2000)
    for slot in range(4):
        b[16 + 1280 * slot:16 + 1280 * (slot + 1)] = session(1 if slot == 0 else 0xFFFF)
    return bytes(b)


class Relay:
    """A pseudo-terminal for the test master, relayed to the far end of the controller's serial
    port: `sent` and `received` hold the bytes of each direction as they passed."""

    def __init__(self, sim, port):
        self.line = sim.open_serial(port)
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.path = os.ttyname(self.slave)
        self.sent, self.received = bytearray(), bytearray()
        self.stop_r, self.stop_w = os.pipe()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while True:
            ready = select.select([self.line, self.master, self.stop_r], [], [])[0]
            if self.stop_r in ready:
                return
            for src, dst, log in ((self.master, self.line, self.sent), (self.line, self.master, self.received)):
                if src in ready:
                    try:
                        data = os.read(src, 4096)
                    except OSError:  # the test master closed its end
                        continue
                    log += data
                    os.write(dst, data)

    def close(self):
        if self.thread is None:
            return
        os.write(self.stop_w, b"x")
        self.thread.join(timeout=netlib.WAIT)
        for fd in (self.line, self.master, self.slave, self.stop_r, self.stop_w):
            os.close(fd)
        self.thread = None


class LegacyDnp3(dnp3lib.MasterCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = simlib.Instance(LEGACY_PROGRAM, start=False).__enter__()
        try:
            flash = os.path.join(cls.sim.dir, "data_flash")
            for name, data in ((".sdnp_chnl0_para.cfg", channel()), (".sdnp_db_para.cfg", TABLE)):
                with open(os.path.join(flash, name), "wb") as f:
                    f.write(data)
            cls.sim.start()
            cls.sim.wait_tcp(MODBUS_TCP, BOARD["eth0"])
        except BaseException:
            cls.sim.__exit__(None, None, None)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.sim.__exit__(None, None, None)

    def setUp(self):
        self.relay = Relay(self.sim, 1)
        self.addCleanup(self.relay.close)

    def run_master(self, *commands):
        """The test master on the relay's pseudo-terminal, as master 1 of outstation 10."""
        argv = [dnp3lib.MASTER, "-m", "1", "-o", str(dnp3lib.OUTSTATION), "-t", str(dnp3lib.TIMEOUT_MS), "serial",
                self.relay.path, BAUD, *commands]
        proc = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
        return dnp3lib.Output(proc)

    def ask(self, *commands):
        out = self.run_master(*commands)
        self.assertEqual(out.returncode, 0, out)
        self.assertEqual(out.errors(), [], out)
        return out

    def registers(self, *writes):
        """Writes holding registers (address, value) and returns a connected Modbus client."""
        with netlib.in_lan(self.sim):
            c = ModbusTcpClient(BOARD["eth0"], port=MODBUS_TCP, timeout=30, retries=0)
            self.assertTrue(c.connect())
            self.addCleanup(c.close)
            for addr, value in writes:
                self.assertFalse(c.write_register(addr, value, slave=1).isError())
        return c

    def coil(self, c):
        with netlib.in_lan(self.sim):
            return c.read_coils(0, 1, slave=1).bits[0]

    def holding(self, c, addr):
        with netlib.in_lan(self.sim):
            return c.read_holding_registers(addr, 1, slave=1).registers[0]

    def decoded(self):
        """Both directions' frames as tshark reads them, all well formed and without warnings."""
        self.relay.close()
        with tempfile.TemporaryDirectory() as tmp:
            requests = dnp3lib.decode_stream(bytes(self.relay.sent), tmp)
        with tempfile.TemporaryDirectory() as tmp:
            responses = dnp3lib.decode_stream(bytes(self.relay.received), tmp)
        for frame in requests + responses:
            self.assertEqual(frame[3], "", frame)  # not malformed
            self.assertTrue(set(filter(None, frame[5].split(","))) <= {"IIN Abnormality"}, frame)
        return requests, responses

    def test_integrity_poll_has_inputs_and_outputs_only(self):
        c = self.registers((0, 1), (1, 1234), (2, 77))  # 40001, 40002, 40003
        out = self.ask("integrity", "clear-restart", "read-class", "0")
        responses = out.all("response")
        self.assertEqual([r["iin1"] for r in responses][1:], ["0x00", "0x00"], out)
        for r in responses:
            self.assertEqual(int(r["iin1"], 16) & 0x20, 0, out)  # never local control
            self.assertEqual(r["iin2"], "0x00", out)
        groups = [int(o["group"]) for o in out.all("object")]
        self.assertEqual(groups, [1, 10, 30, 40, 1, 10, 30, 40], out)
        self.assertEqual(out.points(1)[0]["value"], "1", out)
        self.assertEqual(out.points(30)[0]["value"], "1234", out)
        self.assertEqual(out.points(40)[0]["value"], "77", out)
        self.assertFalse(self.coil(c))

        requests, responses = self.decoded()
        self.assertEqual({(src, dst) for src, dst, *_ in requests}, {("1", "10")})
        self.assertEqual({(src, dst) for src, dst, *_ in responses}, {("10", "1")})
        self.assertEqual(len(responses), 3)

    def test_controls_by_operation_type(self):
        c = self.registers((2, 0))
        cases = (  # control code, status, coil as stored afterwards
            ("41", "0", True),   # close, pulse on
            ("02", "0", False),  # pulse off
            ("81", "0", True),   # trip, pulse on: the trip is ignored
            ("04", "0", False),  # latch off
            ("05", "4", False),  # no such operation: refused, nothing written
        )
        for code, status, stored in cases:
            with self.subTest(code=code):
                out = self.ask("direct-operate", f"crob:0:{code}")
                self.assertEqual([p["status"] for p in out.all("point")], [status], out)
                self.assertEqual(self.coil(c), stored)

        # Analog outputs take a value of their own type only: 32 bits to a 16-bit point is refused.
        out = self.ask("direct-operate", "ao:1:0:70000")
        self.assertEqual([p["status"] for p in out.all("point")], ["4"], out)
        self.assertEqual(self.holding(c, 2), 0)
        out = self.ask("select-operate", "ao:2:0:1234")
        self.assertEqual([p["status"] for p in out.all("point")], ["0", "0"], out)
        self.assertEqual(self.holding(c, 2), 1234)
        self.decoded()

    def test_attributes_and_files_are_unknown_objects(self):
        out = self.ask("read", "0:252", "raw", "C01D46025B010C000C0000000C00000000000000")
        responses = out.all("response")
        self.assertEqual(len(responses), 2, out)
        for r in responses:
            self.assertEqual(int(r["iin2"], 16) & 0x02, 0x02, out)  # object unknown
        self.assertEqual(out.all("point"), [], out)
        self.decoded()

    def test_no_dnp3_listener_on_the_network(self):
        with netlib.in_lan(self.sim):
            with self.assertRaises(OSError):
                socket.create_connection((BOARD["eth0"], DNP3_TCP), timeout=2).close()


if __name__ == "__main__":
    unittest.main()
