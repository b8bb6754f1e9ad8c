#!/usr/bin/python3
"""Modbus RTU and ASCII slaves on the serial ports of the running program, spoken to by pymodbus
serial clients on the pseudo-terminals of the board harness, and by raw frames where a client
would not send them (bad check sums, wrong stations, requests in pieces).

Ports: 1 RTU station 1; 2 RTU station 7; 3 ASCII station 1."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import seriallib as sl  # noqa: E402

simlib, PROGRAM = sl.requirements()

from pymodbus.client import ModbusSerialClient  # noqa: E402
from pymodbus.framer.ascii_framer import ModbusAsciiFramer  # noqa: E402
from pymodbus.framer.rtu_framer import ModbusRtuFramer  # noqa: E402
from pymodbus.pdu import ExceptionResponse  # noqa: E402

PORTS = {1: dict(protocol=1, station=1), 2: dict(protocol=1, station=7), 3: dict(protocol=2, station=1)}
sim = None


def setUpModule():
    global sim
    sim = sl.start(simlib, PROGRAM, PORTS)
    sl.wait_ready(sim, 1)


def tearDownModule():
    if sim is not None:
        sim.__exit__(None, None, None)


def client(port, framer=ModbusRtuFramer, timeout=30):
    c = ModbusSerialClient(port=sim.serial_path(port), framer=framer, baudrate=9600, timeout=timeout, retries=0)
    if not c.connect():
        raise AssertionError(f"cannot open port {port}")
    return c


class Rtu(unittest.TestCase):
    def setUp(self):
        self.c = client(1)

    def tearDown(self):
        self.c.close()

    def ok(self, rr):
        self.assertFalse(rr.isError(), rr)
        return rr

    def test_registers_and_coils(self):
        self.ok(self.c.write_registers(10, [0x1234, 0xABCD, 7], slave=1))
        self.assertEqual(self.ok(self.c.read_holding_registers(10, 3, slave=1)).registers, [0x1234, 0xABCD, 7])
        self.ok(self.c.write_register(20, 0xBEEF, slave=1))
        self.assertEqual(self.ok(self.c.read_holding_registers(20, 1, slave=1)).registers, [0xBEEF])
        self.ok(self.c.write_register(9998, 0x0102, slave=1))  # the last holding register
        self.assertEqual(self.ok(self.c.read_holding_registers(9998, 1, slave=1)).registers, [0x0102])

        self.ok(self.c.write_coil(100, True, slave=1))
        self.ok(self.c.write_coils(104, [True, False, True, True], slave=1))
        bits = self.ok(self.c.read_coils(100, 8, slave=1)).bits[:8]
        self.assertEqual(bits, [True, False, False, False, True, False, True, True])
        self.ok(self.c.write_coil(100, False, slave=1))
        self.assertEqual(self.ok(self.c.read_coils(100, 1, slave=1)).bits[0], False)

        self.assertEqual(len(self.ok(self.c.read_input_registers(0, 4, slave=1)).registers), 4)
        self.assertEqual(len(self.ok(self.c.read_discrete_inputs(0, 8, slave=1)).bits), 8)

    def test_exceptions(self):
        cases = [
            ("read past the holding registers", lambda: self.c.read_holding_registers(9998, 2, slave=1), 2),
            ("125 registers", lambda: self.c.read_holding_registers(0, 125, slave=1), 2),
            ("2000 coils", lambda: self.c.read_coils(0, 2000, slave=1), 2),
            ("coil 4097", lambda: self.c.write_coil(4096, True, slave=1), 2),
            ("coils up to the last one", lambda: self.c.write_coils(4094, [True, True], slave=1), 2),
            ("124 registers written", lambda: self.c.write_registers(0, [1] * 124, slave=1), 2),
            ("input register 4097", lambda: self.c.read_input_registers(4096, 1, slave=1), 2),
        ]
        for what, call, code in cases:
            with self.subTest(what):
                rr = call()
                self.assertIsInstance(rr, ExceptionResponse, rr)
                self.assertEqual(rr.exception_code, code)

    def test_other_station_gets_no_reply(self):
        # The client gives up after a second; a late reply would then come before the next one.
        quick = client(1, timeout=1)
        try:
            rr = quick.read_holding_registers(0, 1, slave=2)
        finally:
            quick.close()
        self.assertTrue(rr.isError())
        self.assertNotIsInstance(rr, ExceptionResponse)
        self.ok(self.c.read_holding_registers(0, 1, slave=1))


class RtuRaw(unittest.TestCase):
    def setUp(self):
        self.line = sl.Line(sim, 1)
        self.line.quiet(0.1)

    def tearDown(self):
        self.line.close()

    def test_bad_crc_and_foreign_frames_are_ignored(self):
        self.assertTrue(sl.repeats(self.line.answer(sl.rtu("01 06 00 1E 55 AA"), 8), sl.rtu("01 06 00 1E 55 AA")))
        bad = bytearray(sl.rtu("01 03 00 1E 00 01"))
        bad[-1] ^= 0xFF
        # Nothing answers the ignored frame: what comes is the answer to the next request (which
        # reads one register more than the ignored ones, so that the answers differ).
        probe, reply = sl.rtu("01 03 00 1E 00 02"), sl.rtu("01 03 04 55 AA 00 00")
        for ignored in (bytes(bad), sl.rtu("02 03 00 1E 00 01"), sl.rtu("01 41 00 00 00 01"), bytes(8)):
            with self.subTest(ignored.hex(" ")):
                self.line.send(ignored)
                got = self.line.answer(probe, len(reply))
                self.assertTrue(sl.repeats(got, reply), got.hex(" "))

    def test_request_in_pieces_is_answered_once(self):
        request = sl.rtu("01 10 00 28 00 02 04 11 22 33 44")
        for cut in ((2, 7), (5, 12)):
            self.line.send(request[:cut[0]])
            time.sleep(0.1)
            self.line.send(request[cut[0]:cut[1]])
            time.sleep(0.1)
            self.line.send(request[cut[1]:])
            reply = sl.rtu("01 10 00 28 00 02")
            self.assertEqual(self.line.read(len(reply)), reply)
        # Answered once: the next bytes are the answer to the next request.
        self.assertEqual(self.line.ask(sl.rtu("01 03 00 28 00 02"), 9), sl.rtu("01 03 04 11 22 33 44"))

    def test_coil_value_other_than_on_or_off(self):
        self.assertEqual(self.line.ask(sl.rtu("01 05 00 07 12 34"), 5), sl.rtu("01 85 02"))

    def test_station_of_each_port(self):
        other = sl.Line(sim, 2)
        try:
            other.quiet(0.1)
            # Station 1 gets nothing on port 2: what comes is the answer to station 7.
            other.send(sl.rtu("01 03 00 00 00 01"))
            got = other.answer(sl.rtu("07 06 00 32 00 2A"), 8)
            self.assertTrue(sl.repeats(got, sl.rtu("07 06 00 32 00 2A")), got.hex(" "))
        finally:
            other.close()
        self.assertEqual(self.line.ask(sl.rtu("01 03 00 32 00 01"), 7), sl.rtu("01 03 02 00 2A"))


class Ascii(unittest.TestCase):
    def test_pymodbus_ascii_client(self):
        c = client(3, ModbusAsciiFramer)
        try:
            rr = c.write_registers(60, [0x0A0B, 0x0C0D], slave=1)
            self.assertFalse(rr.isError(), rr)
            rr = c.read_holding_registers(60, 2, slave=1)
            self.assertFalse(rr.isError(), rr)
            self.assertEqual(rr.registers, [0x0A0B, 0x0C0D])
            rr = c.read_holding_registers(9990, 10, slave=1)
            self.assertIsInstance(rr, ExceptionResponse, rr)
            self.assertEqual(rr.exception_code, 2)
        finally:
            c.close()
        rtu = sl.Line(sim, 1)  # one register space behind every port
        try:
            self.assertEqual(rtu.ask(sl.rtu("01 03 00 3C 00 02"), 9), sl.rtu("01 03 04 0A 0B 0C 0D"))
        finally:
            rtu.close()

    def test_raw_ascii_frames(self):
        line = sl.Line(sim, 3)
        try:
            line.quiet(0.1)
            self.assertEqual(sl.ascii_frame("01 03 00 00 00 01"), b":010300000001FB\r\n")
            self.assertEqual(line.ask(sl.ascii_frame("01 06 00 46 12 34"), 17), sl.ascii_frame("01 06 00 46 12 34"))
            # After each case the next request (two registers: an answer no case gives) is
            # answered first: nothing more came for the case.
            probe, answer = sl.ascii_frame("01 03 00 46 00 02"), sl.ascii_frame("01 03 04 12 34 00 00")
            cases = [
                (b":010300460001B5\r\n", b":0103021234B4\r\n"),
                (b"junk:010300460001B5\r\n", b":0103021234B4\r\n"),
                (b":010300460001B6\r\n", b""),  # LRC
                (b":020300460001B4\r\n", b""),  # another station
                (b":010300460001B5\n", b""),    # no CR
                (b":018800\r\n", b""),
                (b":01880077\r\n", b":01880176\r\n"),  # no online protocol in ASCII: unknown function
            ]
            for request, reply in cases:
                with self.subTest(request):
                    line.send(request)
                    self.assertEqual(line.read(len(reply)), reply)
                    got = line.answer(probe, len(answer))
                    self.assertTrue(sl.repeats(got, answer), got)
        finally:
            line.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
