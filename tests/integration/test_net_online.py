#!/usr/bin/python3
"""The online protocol's TCP listener (base port + 1) of the real controller: one session for the
whole controller. A login sent as blocks of the block transport, split across TCP segments, is
acknowledged with 0xF0 per block and answered with a receipt frame; a second connection on
either interface is closed at once while the session exists; after the client leaves, a new
connection takes the session."""

import struct
import time
import unittest

import netlib

netlib.require()

ACK = b"\xF0"
LOGIN = bytes([1, 6, 0x80, 0x08, 1, 0, 0, 0])  # command 1 with its six parameter bytes


def block(data, last=True):
    return struct.pack("<IHB", 0, len(data), 0x0F if last else 0x00) + data


def read_frame(s):
    """One outgoing frame: u16 size + 1, two zero bytes, the type, the data."""
    head = netlib.recv_exact(s, 5)
    if len(head) < 5:
        return None
    size = struct.unpack("<H", head[:2])[0]
    return head[4], netlib.recv_exact(s, size - 1)


class Online(unittest.TestCase):
    def test_one_session_blocks_across_segments(self):
        with netlib.controller() as sim:
            netlib.wait_ready(sim, (netlib.TCP_PORT, netlib.ONLINE_PORT))
            with netlib.in_lan(sim):
                # The login in two blocks, each sent in pieces with pauses between them. The
                # readiness probe's connection may still hold the session for a moment: a
                # connection the controller closes instead of acknowledging is tried again.
                first, second = block(LOGIN[:3], last=False), block(LOGIN[3:])

                taken = []

                def first_block_acknowledged():
                    s = netlib.connect(netlib.ETH[0], netlib.ONLINE_PORT)
                    try:
                        for piece in (first[:2], first[2:9], first[9:]):
                            s.sendall(piece)
                            time.sleep(0.05)
                        if netlib.recv_exact(s, 1) == ACK:
                            taken.append(s)
                            return True
                    except ConnectionError:
                        pass
                    s.close()
                    return False
                self.assertTrue(netlib.wait_until(first_block_acknowledged))
                with taken[0] as s:
                    s.sendall(second[:5])
                    time.sleep(0.1)
                    s.sendall(second[5:])
                    self.assertEqual(netlib.recv_exact(s, 1), ACK)
                    frame = read_frame(s)
                    self.assertIsNotNone(frame)
                    self.assertEqual(frame[0], 3)  # a receipt
                    self.assertGreater(len(frame[1]), 0)

                    # Any second connection is closed at once while the session exists.
                    for addr in netlib.ETH:
                        with netlib.connect(addr, netlib.ONLINE_PORT) as other:
                            self.assertTrue(netlib.closed_by_peer(other), addr)

                    # The session still works after the refusals.
                    s.sendall(block(LOGIN))
                    self.assertEqual(netlib.recv_exact(s, 1), ACK)
                    self.assertEqual(read_frame(s)[0], 3)

                # The client left: the next connection (on eth1 now) takes the session.
                def taken_again():
                    with netlib.connect(netlib.ETH[1], netlib.ONLINE_PORT) as t:
                        t.sendall(block(LOGIN))
                        t.settimeout(30)
                        try:
                            return netlib.recv_exact(t, 1) == ACK and read_frame(t)[0] == 3
                        except OSError:
                            return False
                self.assertTrue(netlib.wait_until(taken_again, step=0.2))


if __name__ == "__main__":
    unittest.main()
