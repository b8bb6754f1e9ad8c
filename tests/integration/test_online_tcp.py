#!/usr/bin/python3
"""The programming system's online session with the real controller over TCP (base port + 1),
driven by the command-line client:

- a resource downloaded on eth0 whose program counts its cycles into the process image (kept in
  the retentive area of the board's non-volatile memory) runs after a cold start, stands still
  after a stop, and runs again after the daemon restarts, restored from the program image file
  without a new download; warm start and reset;
- one session for the whole controller: while a client on eth0 owns it, a second one on eth1, on
  eth0 or on a serial line gets no answer; once the owner has gone, the others get it in turn;
- a program that divides by zero stops the controller with the interpreter's run-time error, which
  the error command reports; the version records name the resource and the controller."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pglib  # noqa: E402

pglib.require()


class OnlineTcp(pglib.OnlineCase):
    def test_download_start_stop_and_restore_after_restart(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            counter = pglib.program(sim, "counter", pglib.COUNTER)
            out = pglib.tcp(sim, "login", "download", counter, "start", "state", "logout")
            self.assertRan(out, "login", "download", "start", "state", "logout")
            mode = out.mode()
            self.assertEqual(mode >> 16, pglib.ALLOWED_RUNNING, out)
            self.assertTrue(mode & pglib.FLAG_RUN and mode & pglib.FLAG_VALID, out)
            self.assertFalse(mode & pglib.FLAG_ERROR, out)

            # The process image sits in the retentive area, and the program counts into it.
            self.assertEqual(pglib.process_image(sim)[:6], pglib.PI_HEADER)
            self.assertTrue(pglib.grows_beyond(sim, pglib.counter(sim) + 20))

            # The program image file: start magic, L = 8 + 128 + 106 x 2 programs (0x15C), the TDT
            # segment {size 0x15C, type 5, header size 8}; the trailer: magic, format 2, CRC.
            self.assertEqual(pglib.crc16_xmodem(b"123456789"), 0x31C3)  # the check sum itself
            image = pglib.program_image(sim)
            self.assertEqual(image[:8], bytes.fromhex("E2CA" "5C01" "5C01" "05" "08"))
            self.assertEqual(image[-6:-2], bytes.fromhex("E2CA" "0200"))
            self.assertEqual(int.from_bytes(image[-2:], "little"), pglib.crc16_xmodem(image[:-2]))

            out = pglib.tcp(sim, "login", "stop", "state", "logout")
            self.assertRan(out, "stop", "state")
            self.assertEqual(out.mode() >> 16, pglib.ALLOWED_STOPPED, out)
            self.assertFalse(out.mode() & pglib.FLAG_RUN, out)
            before, after = pglib.stands_still(sim, lambda: self.assertRan(pglib.tcp(sim, "login", "state", "logout"), "state"))
            self.assertEqual(before, after)

            # Power cycle: the stored resource is restored and cold-started; the retentive count
            # goes on from where it stood.
            sim.stop()
            self.assertEqual(pglib.counter(sim), after)
            sim.start()
            self.assertGreaterEqual(pglib.counter(sim), after)
            self.assertTrue(pglib.grows_beyond(sim, after + 20))
            pglib.ready(sim)
            out = pglib.tcp(sim, "login", "state", "versions", "logout")
            self.assertRan(out, "state", "resource", "controller")
            self.assertEqual(out.mode() >> 16, pglib.ALLOWED_RUNNING, out)
            self.assertIn("project PGCLIENT resource RESOURCE", out.line("resource"))

            # A stop and a warm start over the same session.
            out = pglib.tcp(sim, "login", "stop", "warm", "state", "logout")
            self.assertRan(out, "stop", "warm", "state")
            self.assertTrue(out.mode() & pglib.FLAG_RUN, out)
            now = pglib.counter(sim)
            self.assertTrue(pglib.grows_beyond(sim, now + 20))

            # Reset is refused while running (wrong mode, 253) and leaves it running; stopped, it
            # is done.
            out = pglib.tcp(sim, "login", "reset")
            self.assertEqual(out.result("reset"), 253, out)
            self.assertNotEqual(out.returncode, 0, out)
            out = pglib.tcp(sim, "login", "state", "stop", "reset", "state", "logout")
            self.assertRan(out, "state", "stop", "reset", "state")
            running, stopped = out.modes()
            self.assertTrue(running & pglib.FLAG_RUN, out)
            self.assertFalse(stopped & pglib.FLAG_RUN, out)

    def test_one_session_owner_at_a_time(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            owner = pglib.Holder(sim, ["tcp", pglib.ETH0, str(pglib.ONLINE_PORT)], "login", "pause", "state", "logout")
            try:
                self.assertEqual(owner.line(), "login: 0")
                # Every other channel is turned away: TCP on either interface, serial port 2.
                for addr in (pglib.ETH1, pglib.ETH0):
                    out = pglib.tcp(sim, "login", addr=addr, timeout_ms=2000)
                    self.assertNotEqual(out.returncode, 0, out)
                    self.assertTrue(out.no_answer("login"), out)
                out = pglib.serial(sim, "login", timeout_ms=1000)
                self.assertNotEqual(out.returncode, 0, out)
                self.assertTrue(out.no_answer("login"), out)
                # The owner's session is undisturbed.
                owner.go_on()
                self.assertRegex(owner.line(), r"^state: 0 .*; mode 0x")
                self.assertEqual(owner.line(), "logout: 0")
            finally:
                self.assertEqual(owner.close(), 0)

            # The owner disconnected: a client on eth1 gets the session, then, after it, port 2.
            self.assertTrue(pglib.wait_until(
                lambda: pglib.tcp(sim, "login", "logout", addr=pglib.ETH1, timeout_ms=2000).returncode == 0))
            self.assertTrue(pglib.wait_until(
                lambda: pglib.serial(sim, "login", "logout", timeout_ms=1000).returncode == 0))

            # Nothing was loaded: no resource version, the controller's record all the same.
            out = pglib.serial(sim, "login", "versions")
            self.assertNotEqual(out.returncode, 0, out)
            self.assertEqual(out.result("resource"), 238, out)  # no valid program
            self.assertEqual(out.result("controller"), 0, out)
            self.assertIn("hardware Korvane_RTU/PLC ", out.line("controller"))

    def test_runtime_error_stops_and_is_reported(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            divide = pglib.program(sim, "divide", pglib.DIVIDE_BY_ZERO)
            out = pglib.tcp(sim, "login", "download", divide, "start", "logout")
            self.assertRan(out, "download", "start")

            def stopped():
                mode = pglib.tcp(sim, "login", "state", "logout").mode()
                return mode is not None and not mode & pglib.FLAG_RUN
            self.assertTrue(pglib.wait_until(stopped))
            out = pglib.tcp(sim, "login", "state", "error", "error", "state", "versions", "logout")
            self.assertRan(out, "state", "error", "resource", "controller")
            # Stopped with the error flag; the receipts carry the error record until it is fetched.
            states, (mode, after) = out.all("state"), out.modes()
            self.assertTrue(states[0].endswith("[error registered]"), out)
            self.assertEqual(mode & (pglib.FLAG_RUN | pglib.FLAG_ERROR | pglib.FLAG_VALID),
                             pglib.FLAG_ERROR | pglib.FLAG_VALID, out)
            self.assertEqual(mode >> 16, pglib.ALLOWED_STOPPED, out)
            self.assertEqual(out.all("error"), ["0 number 2001 RUN TIME ERROR: division by zero",
                                                "0 number 0 PLC is working normal"])
            self.assertFalse(after & pglib.FLAG_ERROR, out)
            self.assertNotIn("[error registered]", states[1])
            self.assertIn("project PGCLIENT resource RESOURCE stamp 0x00000001", out.line("resource"))
            self.assertIn("hardware Korvane_RTU/PLC versions 512 768 7 42 2 3 627", out.line("controller"))

            # Started again, it stops again with the same error.
            out = pglib.tcp(sim, "login", "start", "logout")
            self.assertRan(out, "start")
            self.assertTrue(pglib.wait_until(stopped))
            out = pglib.tcp(sim, "login", "error", "logout")
            self.assertEqual(out.line("error"), "0 number 2001 RUN TIME ERROR: division by zero", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
