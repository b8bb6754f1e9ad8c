#!/usr/bin/python3
"""Unsolicited responses of the real controller over TCP: a master that never confirms gets each
one repeated unchanged as often as the session's retries allow and no more; a repeat carries the
indications as they stand when it goes out (the restart bit cleared and the time set since the
first attempt are not reported again); the test master,
which confirms, gets the null response and then the events of register changes; with link
confirms always asked for, a frame whose confirm never comes is repeated by the link's own retry
count. tshark decodes every frame of the exchanges."""

import select
import subprocess
import threading
import time
import unittest

import dnp3lib
import netlib
from dnp3lib import Output

dnp3lib.require("tshark")

from pymodbus.client import ModbusTcpClient  # noqa: E402

TABLE = dnp3lib.points({0: dict(reg=40001, cls=1)})
UNSOL = dnp3lib.session(1, {"di": [0]}, unsolAllowed=1, unsolMaxRetries=2, unsolResponseDelay=300,
                        unsolClassMask=1, unsolClass1MaxEvents=1, binaryInputScanPeriod=100,
                        binaryInputMaxEvents=100)
PLAIN = dnp3lib.session(1, {"di": [0]})
ALLOWED_WARNINGS = {"IIN Abnormality"}


def frames(stream):
    """The frames of a byte stream, as (control, user data) with transport headers kept."""
    out = []
    while len(stream) >= 10:
        n = stream[2] - 5
        size = 10 + n + 2 * ((n + 15) // 16)
        raw, stream = stream[:size], stream[size:]
        user = b"".join(raw[10 + 18 * i:10 + 18 * i + min(16, n - 16 * i)] for i in range((n + 15) // 16))
        out.append((raw[3], user))
    return out


READ = dnp3lib.CLASS0_READ
LINK_STATUS = bytes.fromhex("05 64 05 C9 0A 00 01 00 FE DA")  # master 1 to outstation 10


def unsolicited(got):
    """The application fragments of the unsolicited responses among the frames, in order."""
    return [user[1:] for ctrl, user in got if ctrl == 0x44 and user[2] == 0x82]


class RawMaster:
    """A master that confirms nothing, on a connection of its own: it sends link frames and keeps
    every frame that arrives."""

    def __init__(self, sim):
        with netlib.in_lan(sim):
            self.s = netlib.connect(netlib.ETH[0], netlib.DNP3_PORT)
        self.stream = b""

    def close(self):
        self.s.close()

    def frames(self):
        return frames(self.stream)

    def until(self, pred, poke=None):
        """Reads until pred(frames so far) holds; sends `poke` every half second meanwhile. The
        frames."""
        deadline = time.monotonic() + netlib.WAIT
        poked = 0.0
        while not pred(self.frames()):
            if time.monotonic() > deadline:
                raise AssertionError(f"got only {self.frames()}")
            if poke and time.monotonic() - poked >= 0.5:
                self.s.sendall(poke)
                poked = time.monotonic()
            if select.select([self.s], [], [], 0.1)[0]:
                data = self.s.recv(4096)
                if not data:
                    raise AssertionError(f"connection closed after {self.frames()}")
                self.stream += data
        return self.frames()


class Lines:
    """The lines a running process prints, collected by a thread of their own."""

    def __init__(self, proc):
        self.lines = []
        self.thread = threading.Thread(target=lambda: self.lines.extend(proc.stdout), daemon=True)
        self.thread.start()

    def words(self):
        return [line.split() for line in list(self.lines)]


class Unsolicited(unittest.TestCase):
    def start(self, sesn, **channel):
        sim = dnp3lib.start(dnp3lib.channel({0: sesn}, response_timeout=500, **channel), TABLE)
        self.addCleanup(sim.__exit__, None, None, None)
        return sim

    def check_capture(self, cap):
        decoded = cap.frames()
        cap.close()
        self.assertTrue(decoded)
        for src, dst, ctl, malformed, severity, message in decoded:
            self.assertEqual(malformed, "", (src, dst, ctl))
            self.assertTrue(set(filter(None, message.split(","))) <= ALLOWED_WARNINGS, (src, dst, ctl, message))

    def test_repeats_without_confirm_then_events_to_a_confirming_master(self):
        sim = self.start(UNSOL)
        with dnp3lib.Capture(sim) as cap:
            # Reads from master 1, again and again: their responses, and the unsolicited null
            # response, which a request from a master that had stopped answering sends anew;
            # without a confirm it is repeated twice, and only once the session has given it up
            # does a new one come. (The first read may find the start-up attempt's repeats still
            # under way.)
            def given_up(got):
                unsol = unsolicited(got)
                return any(unsol[:i + 1].count(apdu) == 3 and any(a != apdu for a in unsol[i + 1:])
                           for i, apdu in enumerate(unsol))
            raw = RawMaster(sim)
            try:
                got = raw.until(given_up, poke=READ)
            finally:
                raw.close()
            counts = {}
            for apdu in unsolicited(got):
                self.assertEqual(apdu[0] & 0xF0, 0xF0, apdu.hex())  # FIR FIN CON UNS
                counts[apdu] = counts.get(apdu, 0) + 1
            self.assertIn(3, counts.values(), counts)  # the response and its two repeats
            self.assertLessEqual(max(counts.values()), 3, counts)

            # The test master confirms: the null response, then one with the binary input's event
            # (its time written first: tshark's dissector knows only the synchronised common time).
            listener = sim.popen([dnp3lib.MASTER, "-m", "1", "-o", "10", "-t", str(dnp3lib.TIMEOUT_MS), "tcp",
                                  netlib.ETH[0], str(netlib.DNP3_PORT), "write-time", "listen", "3600"],
                                 stdout=subprocess.PIPE, text=True)
            try:
                out = Lines(listener)
                self.assertTrue(netlib.wait_until(lambda: ["command", "listen", "3600"] in out.words()),
                                out.lines)
                with netlib.in_lan(sim):
                    c = ModbusTcpClient(netlib.ETH[0], port=netlib.TCP_PORT, timeout=30, retries=0)
                    self.assertTrue(c.connect())
                    c.write_register(0, 1, slave=1)
                    c.close()

                def event_confirmed():
                    words = out.words()
                    heads = [n for n, w in enumerate(words) if w[0] == "unsolicited"]
                    confirms = [w for w in words if w[0] == "confirm" and "uns=1" in w]
                    return bool(heads) and len(confirms) == len(heads) and any(
                        w[0] == "point" and "group=2" in w for w in words[heads[-1]:])
                self.assertTrue(netlib.wait_until(event_confirmed), out.lines)
            finally:
                listener.terminate()
                listener.wait(timeout=netlib.WAIT)
                out.thread.join(netlib.WAIT)
                listener.stdout.close()
            out = dnp3lib.Output(subprocess.CompletedProcess([], 0, "".join(out.lines)))
            self.assertEqual(out.errors(), [], out)
            heads = out.all("unsolicited")
            self.assertGreaterEqual(len(heads), 2, out)
            self.assertEqual([int(p["group"]) for p in out.all("point")][-1:], [2], out)
            self.assertEqual(len([c for c in out.all("confirm") if c["uns"] == "1"]), len(heads), out)
        self.check_capture(cap)

    def test_a_repeat_carries_the_indications_as_they_stand(self):
        # A master that confirms nothing clears the restart bit and sets the time in one write:
        # the null response goes on being repeated, and every repeat after the write's response
        # carries IIN1 clear.
        sim = self.start(dnp3lib.session(1, {"di": [0]}, unsolAllowed=1, respondNeedTime=1, unsolMaxRetries=255,
                                         unsolResponseDelay=200))
        now = int(time.time() * 1000).to_bytes(6, "little")
        write = dnp3lib.request(bytes.fromhex("C0 02 32 01 07 01") + now + bytes.fromhex("50 01 00 07 07 00"))

        def after_write(got):
            """The IIN1 of every unsolicited response after the write's response."""
            apdus = [user[1:] for ctrl, user in got if ctrl == 0x44]
            answered = next((i for i, a in enumerate(apdus) if a[1] == 0x81), len(apdus))
            return [a[2] for a in apdus[answered + 1:] if a[1] == 0x82]

        raw = RawMaster(sim)
        try:
            raw.stream += dnp3lib.link_ready(raw.s)
            raw.s.sendall(write)
            iin1 = after_write(raw.until(lambda got: len(after_write(got)) >= 2))
        finally:
            raw.close()
        self.assertGreaterEqual(len(iin1), 2)
        self.assertEqual(iin1, [0] * len(iin1))

    def test_link_confirm_always_repeats_a_frame_by_the_link_retries(self):
        sim = self.start(PLAIN, confirm_mode=2, retries=1, confirm_timeout=300)
        with dnp3lib.Capture(sim) as cap:
            # The master never answers the outstation's link frames: the reset before the response
            # goes out once and is repeated once, then the response is given up. The outstation
            # has had its chance to send a third once it answers two link status requests sent
            # after the 300 ms of its confirm wait have passed since the repeat.
            raw = RawMaster(sim)
            try:
                raw.s.sendall(READ)
                raw.until(lambda got: [ctrl for ctrl, _ in got].count(0x40) == 2)
                expired = time.monotonic() + 0.3
                netlib.wait_until(lambda: time.monotonic() > expired, step=0.05)
                for n in (1, 2):
                    raw.s.sendall(LINK_STATUS)
                    raw.until(lambda got: [ctrl for ctrl, _ in got].count(0x0B) == n)
                got = raw.frames()
            finally:
                raw.close()
            resets = [ctrl for ctrl, _ in got if ctrl == 0x40]
            self.assertEqual(len(resets), 2, got)
            # The test master answers them: the response comes as confirmed user data.
            out = dnp3lib.master(sim, "read-class", "0", extra=("-v",))
            self.assertEqual(out.returncode, 0, out)
            self.assertEqual(out.errors(), [], out)
            self.assertTrue(out.all("response"), out)
            received = [Output.fields(w[1:]) for w in out.lines if w[:2] == ["rx", "link"]]
            # A link reset, then the response as confirmed user data with the frame count bit set.
            self.assertEqual([(r["prm"], r["func"]) for r in received][:2], [("1", "0"), ("1", "3")], out)
            self.assertEqual((received[1]["fcb"], received[1]["fcv"]), ("1", "1"), out)
        self.check_capture(cap)


if __name__ == "__main__":
    unittest.main()
