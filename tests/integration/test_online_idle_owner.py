#!/usr/bin/python3
"""Nobody holds the online session by saying nothing:

- a TCP connection to base port + 1 that owns the session and sends nothing, without a login,
  loses it after 30 s of silence: meanwhile every login over TCP and on the serial line is turned
  away; then the controller closes the connection and the next client logs in;
- a serial port that took the session with one 0x88 frame and then stays quiet loses it after its
  idle time (500 passes of the timer task) even while a TCP client keeps trying to log in: only
  the owner's own frames keep its session, and the client then gets it."""

import os
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netlib  # noqa: E402
import pglib  # noqa: E402

pglib.require()
netlib.require("ss")

SILENCE = 30  # seconds a session without a login may stay silent


def taken(sim, port):
    """True once the controller has accepted the one connection on `port` and set up its
    keepalive, the step right before the connection takes the session."""
    out = subprocess.run(["ip", "netns", "exec", sim.state["ctl"], "ss", "-tnoH", "state", "established",
                          f"( sport = :{port} )"], stdout=subprocess.PIPE, text=True, check=True).stdout
    return len(out.splitlines()) == 1 and "timer:(keepalive" in out


class IdleOwner(unittest.TestCase):
    def test_a_silent_connection_without_login_loses_the_session(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            with netlib.in_lan(sim):
                silent = netlib.connect(netlib.ETH[0], netlib.ONLINE_PORT)
            try:
                # The handshake ends in the kernel; the session is the silent connection's once
                # the controller has accepted it.
                self.assertTrue(pglib.wait_until(lambda: taken(sim, netlib.ONLINE_PORT), step=0.05))
                out = pglib.tcp(sim, "login", addr=pglib.ETH1, timeout_ms=2000)
                self.assertTrue(out.no_answer("login"), out)
                out = pglib.serial(sim, "login", timeout_ms=1000)
                self.assertTrue(out.no_answer("login"), out)
                self.assertTrue(netlib.closed_by_peer(silent, timeout=SILENCE + netlib.WAIT),
                                "the silent connection kept the session")
            finally:
                silent.close()
            out = pglib.tcp(sim, "login", "logout")
            self.assertEqual(out.returncode, 0, out)

    def test_a_quiet_serial_owner_is_released_while_tcp_keeps_trying(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            # One frame on the serial line and port 2 owns the session: a TCP login is turned
            # away. A loaded machine may start the TCP client only after the port's idle time;
            # then that login gets in, and the serial line takes the session again.
            seen = []

            def serial_owner_turns_tcp_away():
                out = pglib.serial(sim, "login")
                self.assertEqual(out.returncode, 0, out)
                seen.append(pglib.tcp(sim, "login", "logout", timeout_ms=5000))
                return seen[-1].no_answer("login")
            self.assertTrue(pglib.wait_until(serial_owner_turns_tcp_away, step=0.2), seen[-1] if seen else "")
            tries = []

            def tcp_login():
                tries.append(pglib.tcp(sim, "login", "logout", timeout_ms=5000))
                return tries[-1].returncode == 0
            self.assertTrue(pglib.wait_until(tcp_login, step=0.2), tries[-1] if tries else "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
