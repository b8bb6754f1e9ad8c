#!/usr/bin/python3
"""Controls, counter freeze and string points of the real controller over TCP, driven by the test
master and checked with pymodbus on the register space: a coil operated by select and operate, by
direct operate with and without acknowledgement; a select whose time runs out refuses its operate;
a local output refuses every control; analog output commands are converted or refused; a counter
frozen and cleared reports its frozen value and one frozen-counter event; a string point written
and read by DNP3 and by Modbus, with its event. tshark decodes every frame without a malformed one."""

import time
import unittest

import dnp3lib
import netlib

dnp3lib.require("tshark")

# Binary outputs on coils 1 and 2 (the second under local control), an analog output of 16 bits,
# a 32-bit counter (high word first) whose frozen events are class 1, a string point of at most
# 10 bytes (earlier byte high) whose events are class 2.
TABLE = dnp3lib.points({
    0: dict(reg=1), 1: dict(reg=2, signal=0x80), 2: dict(reg=40020, type=3),
    3: dict(reg=40030, type=4, swap=1, cls=1), 4: dict(reg=40040, type=10, swap=1, cls=2),
})
SESSION = dnp3lib.session(1, {"do": [0, 1], "ao": [2], "pi": [3], "str": [4]},
                          frozenCounterMaxEvents=10, stringMaxEvents=5, stringScanPeriod=100)


class Control(dnp3lib.MasterCase):
    def setUp(self):
        self.sim = dnp3lib.start(dnp3lib.channel({0: SESSION}), TABLE)
        self.addCleanup(self.sim.__exit__, None, None, None)

    def coils(self):
        with self.modbus() as c:
            return c.read_coils(0, 2, slave=1).bits[:2]

    def registers(self, ref, n):
        with self.modbus() as c:
            return c.read_holding_registers(ref - 40001, n, slave=1).registers

    def write_registers(self, ref, values):
        with self.modbus() as c:
            c.write_registers(ref - 40001, values, slave=1)

    def iin1(self, out):
        return int(out.all("response")[-1]["iin1"], 16)

    def statuses(self, out, group):
        return [int(p["status"]) for p in out.all("point") if int(p["group"]) == group]

    def test_controls_freeze_and_strings(self):
        with dnp3lib.Capture(self.sim) as cap:
            # Select and operate sets coil 1; trip clears it; latch on without acknowledgement sets
            # it again (answered by nothing).
            out = self.ask("select-operate", "crob:0:41")
            self.assertEqual(self.statuses(out, 12), [0, 0])
            self.assertEqual(self.coils(), [True, False])
            self.assertEqual(self.statuses(self.ask("direct-operate", "crob:0:81"), 12), [0])
            self.assertEqual(self.coils(), [False, False])
            self.assertEqual(len(self.ask("direct-operate-nr", "crob:0:03").all("response")), 0)
            self.assertTrue(netlib.wait_until(lambda: self.coils() == [True, False]))

            # A select whose five seconds ran out: the operate with the next sequence number is
            # refused with status 1 and the coil stays.
            self.ask("direct-operate", "crob:0:04")
            out = self.ask("select", "crob:0:41", "listen", "5.5", "operate", "crob:0:41")
            self.assertEqual(self.statuses(out, 12), [0, 1])
            self.assertEqual(self.coils(), [False, False])

            # The local output refuses; the status flags show it and IIN1.5 is set.
            out = self.ask("direct-operate", "crob:1:41", "read", "10:0")
            self.assertEqual(self.statuses(out, 12), [7])
            self.assertEqual(out.points(10)[1]["flags"], "0x11")
            self.assertIn("LOCAL_CONTROL", out.lines[2])
            self.assertEqual(self.coils(), [False, False])

            # Analog output: a float command cut to the 16-bit register; a value beyond it refused.
            out = self.ask("direct-operate", "ao:3:0:1234.7", "direct-operate", "ao:1:0:40000")
            self.assertEqual(self.statuses(out, 41), [0, 12])
            self.assertEqual(self.registers(40020, 1), [1234])

            # Freeze and clear of the 32-bit counter: the frozen value and one event, registers 0.
            self.write_registers(40030, [0, 1000])
            out = self.ask("freeze-clear", "read", "21:5", "read-class", "1")
            frozen = out.points(21)[0]
            self.assertEqual(frozen["value"], "1000")
            self.assertAlmostEqual(int(frozen["time"]) / 1000, time.time() + 8 * 3600, delta=30)  # local time
            self.assertEqual([(p["index"], p["value"]) for p in out.all("point") if p["group"] == "23"],
                             [("0", "1000")])
            self.assertEqual(self.registers(40030, 2), [0, 0])
            self.assertEqual([p for p in self.ask("read-class", "1").all("point") if p["group"] == "23"], [])

            # String point: written by DNP3, read by Modbus and DNP3; each change is an event. The
            # string scan has seen "hello" once a class 2 event waits (IIN1.2), before Modbus
            # changes the point.
            self.ask("write-string", "0", "hello")
            self.assertTrue(netlib.wait_until(lambda: self.iin1(self.ask("read", "110:0")) & 0x04, step=0.1))
            self.assertEqual(self.registers(40040, 3), [0x6865, 0x6C6C, 0x6F00])
            self.assertEqual(self.ask("read", "110:0").points(110)[0]["hex"], "68656C6C6F")
            self.write_registers(40040, [0x4142, 0x4300])
            events = []

            def polled():
                events.extend((p["group"], p["hex"]) for p in self.ask("read-class", "2").all("point"))
                return ("111", "414243") in events
            self.assertTrue(netlib.wait_until(polled, step=0.1), events)
            self.assertEqual(events, [("111", "68656C6C6F"), ("111", "414243")])

        self.assert_decoded(cap)


if __name__ == "__main__":
    unittest.main()
