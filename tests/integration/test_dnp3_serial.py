#!/usr/bin/python3
"""The DNP3 outstation of the real controller on serial port 1 (a pseudo-terminal): hand-written
frames on the line are answered on the same line and nowhere else, tshark decodes every frame of
that byte stream with good checks, and the test master polls, sets the time and reads events."""

import tempfile
import time
import unittest

import dnp3lib
import netlib
import seriallib

dnp3lib.require("tshark", "text2pcap")

TABLE = dnp3lib.points({0: dict(reg=40001, cls=1), 1: dict(reg=40010, type=3, cls=2)})
SESSION = dnp3lib.session(1, {"di": [0], "ai": [1]}, binaryInputScanPeriod=100, binaryInputMaxEvents=10,
                          respondNeedTime=1)
LINK_STATUS = bytes.fromhex("05 64 05 C9 0A 00 01 00 FE DA")  # master 1 to outstation 10
CLASS0 = dnp3lib.CLASS0_READ
LINK_REPLY = bytes.fromhex("05 64 05 0B 01 00 0A 00 6D ED")  # its link status, to master 1


class Serial(unittest.TestCase):
    def test_frames_on_the_line_and_the_master(self):
        sim = dnp3lib.start(dnp3lib.channel({0: SESSION}, port=3), TABLE, serial_port=1)
        self.addCleanup(sim.__exit__, None, None, None)
        line = seriallib.Line(sim, 1)
        try:
            # The serial task may still be starting: ask again until the link status comes. Every
            # request that reached the task is answered, so one or more link status frames come.
            stream = b""
            deadline = time.monotonic() + seriallib.WAIT
            while not stream and time.monotonic() < deadline:
                line.send(LINK_STATUS)
                stream = line.until_quiet(first=2.0)
            self.assertEqual(stream, LINK_REPLY * max(len(stream) // len(LINK_REPLY), 1))
            # The class 0 read on a quiet line: its response comes after the answers to every
            # request before it.
            line.send(CLASS0)
            stream += line.until_quiet(done=lambda got: any(f[3] == 0x44 for f in dnp3lib.split_frames(got)[0]))
        finally:
            line.close()
        frames, rest = dnp3lib.split_frames(stream)
        links = next(n for n, f in enumerate(frames) if f != LINK_REPLY)
        self.assertEqual(rest, b"", stream.hex())
        self.assertGreaterEqual(links, 1)
        self.assertEqual(len(set(frames[links:])), 1, stream.hex())  # the response, perhaps repeated
        with tempfile.TemporaryDirectory() as tmp:
            frames = dnp3lib.decode_stream(stream, tmp)
        decoded = [(src, dst, ctl) for src, dst, ctl, *_ in frames]
        self.assertEqual(decoded, [("10", "1", "0x0b")] * links + [("10", "1", "0x44")] * (len(frames) - links))
        for frame in frames:
            self.assertEqual(frame[3:], ["", "", ""], frame)  # not malformed, no warning

        # The DNP3 port of eth0 keeps no master while the channel runs on the serial line.
        with netlib.in_lan(sim):
            with netlib.connect(netlib.ETH[0], netlib.DNP3_PORT) as s:
                s.sendall(LINK_STATUS)
                self.assertTrue(netlib.closed_by_peer(s))

        out = dnp3lib.master(sim, "integrity", "write-time", "clear-restart", "read-class", "0", serial=1)
        self.assertEqual(out.returncode, 0, out)
        self.assertEqual(out.errors(), [], out)
        responses = out.all("response")
        self.assertEqual([r["iin1"] for r in responses], ["0x90", "0x80", "0x00", "0x00"], out)
        self.assertEqual(sorted(int(p["group"]) for p in out.all("point") if p["index"] == "0"), [1, 1, 30, 30], out)


if __name__ == "__main__":
    unittest.main()
