#!/usr/bin/python3
"""The DNP3 listener (base port + 5) of the real controller with the DNP3 channel on eth0:
connections on eth0 carrying link frames (sent in pieces) are kept, a connection on eth1 and a
stream that is not DNP3 are closed at once."""

import time
import unittest

import netlib

netlib.require()

FRAME = bytes.fromhex("05 64 05 C0 0A 00 03 00 54 B7")  # master 3 to outstation 10


class Dnp3(unittest.TestCase):
    def test_channel_on_eth0(self):
        with netlib.controller(start=False) as sim:
            netlib.dnp3_on_eth0(sim)
            netlib.wait_ready(sim)
            with netlib.in_lan(sim):
                kept = netlib.connect(netlib.ETH[0], netlib.DNP3_PORT)
                with kept:
                    for piece in (FRAME[:1], FRAME[1:6], FRAME[6:]):
                        kept.sendall(piece)
                        time.sleep(0.05)
                    with netlib.connect(netlib.ETH[1], netlib.DNP3_PORT) as other:
                        self.assertTrue(netlib.closed_by_peer(other))
                    # The listener has dealt with a later connection on eth0 (closed, as it is not
                    # DNP3): the first is still open.
                    self.assertTrue(self.junk_closed())
                    self.assertFalse(netlib.closed_by_peer(kept, timeout=0))
                    kept.sendall(FRAME)
                    self.assertTrue(self.junk_closed())
                    self.assertFalse(netlib.closed_by_peer(kept, timeout=0))

    @staticmethod
    def junk_closed():
        with netlib.connect(netlib.ETH[0], netlib.DNP3_PORT) as junk:
            junk.sendall(b"hello")
            return netlib.closed_by_peer(junk)


if __name__ == "__main__":
    unittest.main()
