#!/usr/bin/python3
"""Connections that say nothing keep no DNP3 master out of the real controller: with all ten DNP3
connections of eth0 held silent by one host, the test master connects and is served, and the
connection silent longest is the one closed; a master whose earlier connection was left half-open
(as after a crash of its PC) connects again from the same host and is served, and the controller
closes the earlier connection."""

import unittest

import dnp3lib
import netlib

dnp3lib.require()

TABLE = dnp3lib.points({0: dict(reg=40001)})
CHANNEL = dnp3lib.channel({0: dnp3lib.session(1, {"di": [0]})})


class Lockout(dnp3lib.MasterCase):
    def setUp(self):
        self.sim = dnp3lib.start(CHANNEL, TABLE)
        self.addCleanup(self.sim.__exit__, None, None, None)

    def connect(self):
        with netlib.in_lan(self.sim):
            s = netlib.connect(netlib.ETH[0], netlib.DNP3_PORT)
        self.addCleanup(s.close)
        return s

    def test_ten_silent_connections_keep_no_master_out(self):
        silent = [self.connect() for _ in range(10)]
        out = self.ask("link-status", "integrity")
        self.assertEqual(len(out.all("response")), 1, out)
        self.assertTrue(netlib.closed_by_peer(silent[0]))

    def test_a_master_that_connects_again_takes_over_from_its_half_open_connection(self):
        earlier = self.connect()
        dnp3lib.link_ready(earlier)
        earlier.sendall(dnp3lib.CLASS0_READ)
        got = b""
        while b"\x44\x01\x00\x0a\x00" not in got:  # the outstation's answer to master 1
            data = earlier.recv(4096)
            self.assertTrue(data, got.hex(" "))
            got += data
        # The earlier connection is left as it is; the master connects anew.
        out = self.ask("integrity")
        self.assertEqual(len(out.all("response")), 1, out)
        earlier.settimeout(10)
        try:
            while earlier.recv(4096):  # the rest of what was sent before, then the end
                pass
        except ConnectionResetError:
            pass


if __name__ == "__main__":
    unittest.main()
