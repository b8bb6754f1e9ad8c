#!/usr/bin/python3
"""The DNP3 outstation of the real controller over TCP on eth0 (base port + 5), driven by the test
master: link status, an integrity poll of the configured points, events after register changes
written with pymodbus (one per change beyond the deadband, none within), time write and IIN1.4,
an unsupported function, and a second master on its own connection kept apart. tshark captures
the whole exchange: every frame decodes, none is malformed or has a bad check. A link header whose
CRC does not hold is dropped without taking the frame after it along."""

import struct
import subprocess
import unittest

import dnp3lib
import netlib

dnp3lib.require("tshark")

# Point records: binary inputs on holding registers 40001 and 40002, a binary output on coil 1,
# analog inputs of 16 bits (deadband 10), 32 bits and float (deadband 0.5), an analog output and a
# 32-bit counter.
TABLE = dnp3lib.points({
    0: dict(reg=40001, cls=1), 1: dict(reg=40002, cls=1), 2: dict(reg=1),
    3: dict(reg=40010, type=3, cls=2, deadband=10), 4: dict(reg=40011, type=4, swap=1, cls=2),
    5: dict(reg=40013, type=5, swap=1, cls=2, deadband=0.5), 6: dict(reg=40020, type=3),
    7: dict(reg=40030, type=4, swap=1, cls=4),
})
SCANS = dict(binaryInputScanPeriod=100, analogInputScanPeriod=100, binaryCounterScanPeriod=100,
             binaryInputMaxEvents=100, analogInputMaxEvents=100, binaryCounterMaxEvents=100)
FIRST = dnp3lib.session(1, {"di": [0, 1], "do": [2], "ai": [3, 4, 5], "ao": [6], "pi": [7]}, respondNeedTime=1, **SCANS)
SECOND = dnp3lib.session(2, {"di": [1]}, **SCANS)
ALLOWED_WARNINGS = {"IIN Abnormality"}  # error bits of IIN2, as in the refused function below


def hi_lo(value):
    return [(value >> 16) & 0xFFFF, value & 0xFFFF]


class Tcp(dnp3lib.MasterCase):
    def setUp(self):
        self.sim = dnp3lib.start(dnp3lib.channel({0: FIRST, 1: SECOND}), TABLE)
        self.addCleanup(self.sim.__exit__, None, None, None)

    def write(self, **regs):
        """Writes holding registers (name h40010 for 40010) and coils (c1) with pymodbus."""
        with self.modbus() as c:
            for name, value in regs.items():
                ref = int(name[1:])
                if name[0] == "c":
                    c.write_coil(ref - 1, bool(value), slave=1)
                else:
                    values = value if isinstance(value, list) else [value]
                    c.write_registers(ref - 40001, values, slave=1)

    def events(self, out, group):
        return [(int(p["index"]), p.get("value")) for p in out.all("point") if int(p["group"]) == group]

    def events_until(self, commands, *last):
        """Polls with the master's `commands` until the events `last` ((group, index, value)) have
        come, which proves that the change scans ran after every write before them. Returns the
        last poll and the events of all polls (each is reported once) as (group, index, value)."""
        outs, events = [], []

        def poll():
            outs.append(self.ask(*commands))
            events.extend((int(p["group"]), int(p["index"]), p.get("value")) for p in outs[-1].all("point")
                          if int(p["group"]) in (2, 22, 32))
            return all(e in events for e in last)
        self.assertTrue(netlib.wait_until(poll, step=0.1), events)
        return outs[-1], events

    def test_polls_events_time_and_two_masters(self):
        with dnp3lib.Capture(self.sim) as cap:
            out = self.ask("link-status", "integrity")
            self.assertEqual(out.all("link-reply")[0]["func"], "LINK_STATUS")
            self.assertIn(["iin", "NEED_TIME", "DEVICE_RESTART"], out.lines)
            self.assertEqual([p["value"] for p in out.points(30).values()], ["0", "0", "0"])
            # The time write clears IIN1.4. (Events now carry their common time as synchronised;
            # tshark's dissector does not know the unsynchronised one, group 51 variation 2.)
            out = self.ask("write-time", "read-class", "0")
            self.assertEqual([int(r["iin1"], 16) & 0x10 for r in out.all("response")], [0, 0])

            self.write(h40001=1, h40010=[0xFFFB], h40011=hi_lo(74565), h40013=list(struct.unpack(">HH", struct.pack(">f", 2.5))),
                       h40020=7, h40030=hi_lo(1000), c1=1)
            # Events: binary input 0 on, analog inputs 1 and 2 (analog input 0 moved 5, within its
            # deadband; analog input 2, written after it, shows that a scan saw it), the counter;
            # then the static values.
            out, events = self.events_until(["integrity"], (2, 0, "1"), (32, 2, "3"), (22, 0, "1000"))
            self.assertEqual(sorted(events), [(2, 0, "1"), (22, 0, "1000"), (32, 1, "74565"), (32, 2, "3")])
            points = out.points(30)
            self.assertEqual([points[i]["value"] for i in range(3)], ["-5", "74565", "3"])
            self.assertEqual(out.points(10)[0]["flags"], "0x81")
            self.assertEqual(out.points(40)[0]["value"], "7")
            self.assertEqual(out.points(20)[0]["value"], "1000")
            self.assertEqual(out.points(1)[0]["value"], "1")

            # Analog input 0 was last reported at 0: 25 is beyond the deadband of 10, 30 is not
            # beyond 25 (analog input 1, written in the same request, shows that a scan saw it).
            self.write(h40010=25)
            self.assertEqual(self.events_until(["read-class", "2"], (32, 0, "25"))[1], [(32, 0, "25")])
            self.write(h40010=[30, *hi_lo(74566)])
            self.assertEqual(self.events_until(["read-class", "2"], (32, 1, "74566"))[1], [(32, 1, "74566")])
            self.assertEqual(self.events(self.ask("read-class", "1,2,3"), 32), [])

            # Restart indication cleared; a cold restart is not supported.
            out = self.ask("clear-restart", "cold-restart", "read-class", "0")
            responses = out.all("response")
            self.assertEqual(responses[1]["iin2"], "0x01")
            self.assertEqual(responses[2]["iin1"], "0x00")

            # A second master on its own connection sees its own session's points, while the first
            # polls at the same time.
            second = self.sim.popen([dnp3lib.MASTER, "-m", "2", "-o", "10", "-t", str(dnp3lib.TIMEOUT_MS), "tcp", netlib.ETH[0],
                                     str(netlib.DNP3_PORT)] + ["read-class", "0"] * 5,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            first = self.ask(*(["read-class", "0"] * 5))
            text, _ = second.communicate(timeout=600)
            self.assertEqual(second.returncode, 0, text)
            for out, bis in ((first, 2), (dnp3lib.Output(subprocess.CompletedProcess([], 0, text)), 1)):
                groups = [int(p["group"]) for p in out.all("point")]
                self.assertEqual(len(out.all("response")), 5, out)
                self.assertEqual(groups.count(1), 5 * bis, out)
            self.assertNotIn(30, [int(p["group"]) for p in dnp3lib.Output(subprocess.CompletedProcess([], 0, text)).all("point")])

        frames = cap.frames()
        cap.close()
        self.assertGreater(len(frames), 20)
        for src, dst, ctl, malformed, severity, message in frames:
            self.assertEqual(malformed, "", (src, dst, ctl))
            self.assertTrue(set(filter(None, message.split(","))) <= ALLOWED_WARNINGS, (src, dst, ctl, message))
        pairs = {(src, dst) for src, dst, *_ in frames}
        self.assertEqual(pairs, {("1", "10"), ("10", "1"), ("2", "10"), ("10", "2")})

    def test_a_header_with_a_bad_crc_does_not_swallow_the_next_frame(self):
        # A header announcing 255 bytes under a CRC that does not hold, then a class 0 read, twice
        # on one connection: each time the header is dropped and the read answered.
        head = bytes.fromhex("05 64 FF C4 0A 00 01 00")
        bad = head + struct.pack("<H", dnp3lib.crc(head) ^ 0xFFFF)
        response = bytes.fromhex("44 01 00 0A 00")  # unconfirmed user data from outstation 10 to master 1
        with netlib.in_lan(self.sim):
            with netlib.connect(netlib.ETH[0], netlib.DNP3_PORT, timeout=10) as s:
                dnp3lib.link_ready(s)
                for _ in range(2):
                    s.sendall(bad + dnp3lib.CLASS0_READ)
                    got = b""
                    while (at := got.find(response)) < 0 or len(got) < at + 10:
                        data = s.recv(4096)
                        self.assertTrue(data, f"the connection closed after {got.hex(' ')}")
                        got += data
                    self.assertEqual(got[at + 9], 0x81, got.hex(" "))  # transport, control, function

if __name__ == "__main__":
    unittest.main()
