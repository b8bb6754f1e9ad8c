#!/usr/bin/python3
"""A peer that vanishes without closing (a crashed or unplugged PC) must not hold a connection of
the real controller for ever (nor the online session, nor the DNP3 link rows): every connection
its network tasks accept (Modbus TCP on base port + 2, the online protocol on base port + 1, DNP3
on base port + 5 with the DNP3 channel on eth0) carries TCP keepalive with a first probe after at
most 60 s of silence. The kernel's socket table in the controller's namespace (ss) shows the
keepalive timer of each accepted socket; the exact settings (60 s, 5 s, 3 probes) are checked
on the accepted sockets themselves by the task tests."""

import re
import subprocess
import unittest

import netlib

netlib.require("ss")

PORTS = (netlib.TCP_PORT, netlib.ONLINE_PORT, netlib.DNP3_PORT)


def keepalive_timers(sim, port):
    """The keepalive timer (seconds left) of each established socket of the controller on `port`,
    None for a socket without one."""
    out = subprocess.run(["ip", "netns", "exec", sim.state["ctl"], "ss", "-tnoH", "state", "established",
                          f"( sport = :{port} )"], stdout=subprocess.PIPE, text=True, check=True).stdout
    timers = []
    for line in out.splitlines():
        m = re.search(r"timer:\(keepalive,(?:(\d+)min)?(\d+)(?:\.\d+)?(m?s)", line)
        if not m:
            timers.append(None)
            continue
        seconds = int(m.group(1) or 0) * 60 + int(m.group(2))
        timers.append(seconds if m.group(3) == "sec" else 0)
    return timers


class Keepalive(unittest.TestCase):
    def test_every_accepted_connection_has_keepalive(self):
        with netlib.controller(start=False) as sim:
            netlib.dnp3_on_eth0(sim)
            netlib.wait_ready(sim, PORTS)
            with netlib.in_lan(sim):
                clients = [netlib.connect(netlib.ETH[0], port) for port in PORTS]
            try:
                for port in PORTS:
                    with self.subTest(port=port):
                        timers = []
                        self.assertTrue(netlib.wait_until(
                            lambda: timers.append(keepalive_timers(sim, port)) or timers[-1], step=0.1))
                        self.assertEqual(len(timers[-1]), 1, timers[-1])
                        self.assertIsNotNone(timers[-1][0], f"no keepalive on port {port}")
                        self.assertLessEqual(timers[-1][0], 60)
            finally:
                for c in clients:
                    c.close()


if __name__ == "__main__":
    unittest.main()
