#!/usr/bin/python3
"""The programming system's online session with the real controller over a serial line, driven by
the command-line client: each block travels inside a Modbus RTU frame with function 0x88 to the
port's station (serial port 2 as the defaults set it up: Modbus RTU slave, station 1), and the
controller answers raw on the same port.

- A resource downloaded this way, whose program counts its cycles into the process image, runs
  after a cold start and stands still after a stop; blocks of any size up to the frame limit of
  the serial slave work.
- While port 2 owns the session, TCP and serial port 1 get no answer; the owner keeps it over a
  logout and loses it only when it has sent nothing for 500 passes of the timer task; then port 1
  gets it."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pglib  # noqa: E402

pglib.require()


class OnlineSerial(pglib.OnlineCase):
    def test_download_and_start_on_port_2(self):
        with pglib.controller() as sim:
            pglib.serial_ready(sim)
            counter = pglib.program(sim, "counter", pglib.COUNTER)
            out = pglib.serial(sim, "login", "download", counter, "start", "state", "versions", "logout")
            self.assertRan(out, "login", "download", "start", "state", "resource", "controller", "logout")
            self.assertEqual(out.mode() >> 16, pglib.ALLOWED_RUNNING, out)
            self.assertTrue(out.mode() & pglib.FLAG_RUN, out)
            self.assertIn("hardware Korvane_RTU/PLC ", out.line("controller"))
            self.assertEqual(pglib.process_image(sim)[:6], pglib.PI_HEADER)
            self.assertTrue(pglib.grows_beyond(sim, pglib.counter(sim) + 20))

            out = pglib.serial(sim, "login", "stop", "state", "logout")
            self.assertRan(out, "stop", "state")
            self.assertEqual(out.mode() >> 16, pglib.ALLOWED_STOPPED, out)
            before, after = pglib.stands_still(sim, lambda: self.assertRan(pglib.serial(sim, "login", "state", "logout"),
                                                                          "state"))
            self.assertEqual(before, after)

            # Four programs at once (a task definition table of 8 + 128 + 4 x 106 = 560 bytes), in
            # small blocks and in blocks that fill a frame to the slave's limit of 512 bytes
            # (station, function, 7 header bytes, 501 data bytes, CRC); all count into the image.
            for block in (16, 501):
                out = pglib.serial(sim, "login", "download", *[counter] * 4, "start", "logout", block=block)
                self.assertRan(out, "download", "start")
                self.assertIn(" programs 4 ", out.line("download"))
                self.assertTrue(pglib.grows_beyond(sim, pglib.counter(sim) + 20))
                self.assertRan(pglib.serial(sim, "login", "stop", "logout"), "stop")

    def test_serial_owner_and_idle_release(self):
        with pglib.controller() as sim:
            pglib.serial_ready(sim)
            owner = pglib.Holder(sim, ["serial", sim.serial_path(pglib.SERIAL_PORT), str(pglib.STATION)],
                                 "login", "pause", "state", "pause", "state", "logout")
            try:
                self.assertEqual(owner.line(), "login: 0")
                out = pglib.tcp(sim, "login", timeout_ms=2000)
                self.assertTrue(out.no_answer("login"), out)
                owner.go_on()
                self.assertRegex(owner.line(), r"^state: 0 .*; mode 0x")
                out = pglib.serial(sim, "login", port=1, timeout_ms=1000)
                self.assertTrue(out.no_answer("login"), out)
                owner.go_on()
                self.assertRegex(owner.line(), r"^state: 0 .*; mode 0x")
                self.assertEqual(owner.line(), "logout: 0")
            finally:
                self.assertEqual(owner.close(), 0)

            # A logout does not give the session up: port 1 is still turned away at first, and gets
            # it once port 2 has been silent for 500 timer passes (port 1's refused frames do not
            # count as traffic).
            out = pglib.serial(sim, "login", port=1, timeout_ms=1000)
            self.assertTrue(out.no_answer("login"), out)
            self.assertTrue(pglib.wait_until(
                lambda: pglib.serial(sim, "login", "state", "logout", port=1, timeout_ms=1000).returncode == 0))


if __name__ == "__main__":
    unittest.main(verbosity=2)
