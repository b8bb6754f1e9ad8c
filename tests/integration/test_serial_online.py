#!/usr/bin/python3
"""The online protocol over a serial line: the programming system's blocks travel inside Modbus
RTU frames with function 0x88 (station, 0x88, block, CRC); the kernel acknowledges each block
with the byte 0xF0 and answers with a receipt frame, both raw on the port that owns the session.
One channel owns the session at a time; a serial owner that stays quiet for 500 passes of the
10 ms timer task loses it.

Block: 4 bytes 0, length (u16 little-endian), flags 0x0F (last block), data = command code,
parameter size, parameters. Receipt frame: data size + 1 (u16), 0, 0, type 3, then the receipt:
result code, u16 size of what follows, records."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import seriallib as sl  # noqa: E402

simlib, PROGRAM = sl.requirements()

LOGIN = bytes([1, 2, 0x00, 0x02])  # login, 2 parameter bytes: receipt size 512
PLC_VERSION = bytes([9, 0])
sim = None


def setUpModule():
    global sim
    sim = sl.start(simlib, PROGRAM, {1: dict(station=1), 2: dict(station=5)})
    sl.wait_ready(sim, 1)


def tearDownModule():
    if sim is not None:
        sim.__exit__(None, None, None)


def online(station, command):
    block = bytes(4) + len(command).to_bytes(2, "little") + b"\x0f" + command
    frame = bytes([station, 0x88]) + block
    return frame + sl.crc16(frame)


def read_receipt(line, timeout=sl.WAIT):
    """The acknowledge and the receipt frame that answer one command; None when nothing came."""
    ack = line.read(1, timeout)
    if not ack:
        return None
    header = line.read(5)
    size = int.from_bytes(header[:2], "little")
    return ack, header, line.read(size - 1)


class OnlineOverSerial(unittest.TestCase):
    def assertNothingMore(self, line, station):
        """Nothing came for the frames before: the first bytes are the answer to a register read
        (of 0x63, which this test sets to 0x63)."""
        got = line.answer(sl.rtu(f"{station:02X} 03 00 63 00 01"), 7)
        self.assertTrue(sl.repeats(got, sl.rtu(f"{station:02X} 03 02 00 63")), got.hex(" "))

    def test_session_on_a_serial_port(self):
        port2 = sl.Line(sim, 2)
        port1 = sl.Line(sim, 1)
        try:
            port2.send(online(5, LOGIN))
            got = read_receipt(port2)
            self.assertIsNotNone(got, "no answer to the login")
            ack, header, receipt = got
            self.assertEqual(ack, b"\xf0")
            self.assertEqual(header[2:], b"\x00\x00\x03")  # a receipt, sent raw: no station, no CRC
            self.assertEqual(receipt[0], 0)  # login accepted
            self.assertEqual(int.from_bytes(receipt[1:3], "little"), len(receipt) - 3)

            port2.send(online(5, PLC_VERSION))
            got = read_receipt(port2)
            self.assertIsNotNone(got, "no answer to the version request")
            self.assertEqual(got[2][0], 0)

            # The owner still is a Modbus slave (the next bytes are its answer: nothing more came
            # for the version request); another station's online frame is not its.
            self.assertEqual(port2.ask(sl.rtu("05 06 00 63 00 63"), 8), sl.rtu("05 06 00 63 00 63"))
            port2.send(online(6, LOGIN))
            self.assertNothingMore(port2, 5)

            # Port 2 owns the session: port 1's frames are dropped unanswered.
            port1.send(online(1, LOGIN))
            self.assertNothingMore(port1, 1)
            self.assertNothingMore(port2, 5)

            # Quiet for 500 timer passes (at least 5 s), port 2 loses the session and port 1 gets it.
            deadline = time.monotonic() + sl.WAIT
            got = None
            while got is None and time.monotonic() < deadline:
                port1.send(online(1, LOGIN))
                got = read_receipt(port1, 2.0)
            self.assertIsNotNone(got, "port 1 never got the session")
            self.assertEqual(got[0], b"\xf0")
            self.assertEqual(got[2][0], 0)
            port2.send(online(5, PLC_VERSION))  # and now port 2 is refused
            self.assertNothingMore(port2, 5)
        finally:
            port1.close()
            port2.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
