#!/usr/bin/python3
"""A programming-system connection that sends commands and never reads the answers must cost the
controller nothing: while such a peer owns the online session on eth0, the running program's
cycles (counted into the process image), the 10 ms timer task (its passes are the board's watchdog
count) and Modbus TCP answers to pymodbus from the LAN go on as usual, and the stalled session is
dropped: the controller closes the connection, and the next client gets the session.

The stalled peer logs in and then asks again and again for the resource's version (command 8),
each answered with a receipt of some 80 bytes, so that its unread answers pile up. Nothing is
timed: the test only checks that the counts never stand still for a whole second while the peer
stalls."""

import os
import socket
import struct
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netlib  # noqa: E402
import pglib  # noqa: E402

pglib.require()
netlib.require(pymodbus=True)

from pymodbus.client import ModbusTcpClient  # noqa: E402

LOGIN = bytes([1, 6, 0x80, 0x08, 1, 0, 0, 0])
RESOURCE_VERSION = bytes([8, 0])
BOARD_IO = os.path.join("board", "io")
WATCHDOG_OFFSET = 12  # board image: magic u32, version u16, size u16, pid u32, watchdog u32
STILL_LIMIT = 1.0  # seconds: no count may stand still this long
STALL_DEADLINE = 60.0


def block(data):
    return struct.pack("<IHB", 0, len(data), 0x0F) + data


def watchdog(sim):
    with open(os.path.join(sim.dir, BOARD_IO), "rb") as f:
        f.seek(WATCHDOG_OFFSET)
        return int.from_bytes(f.read(4), sys.byteorder)


class Stillness:
    """The longest time a count was seen standing still."""

    def __init__(self, read):
        self.read, self.value, self.since, self.longest = read, read(), time.monotonic(), 0.0

    def sample(self):
        now, value = time.monotonic(), self.read()
        if value != self.value:
            self.value, self.since = value, now
        self.longest = max(self.longest, now - self.since)


class StalledPeer(unittest.TestCase):
    def test_a_peer_that_never_reads_loses_its_session_and_nothing_else_waits(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            counter = pglib.program(sim, "counter", pglib.COUNTER)
            out = pglib.tcp(sim, "login", "download", counter, "start", "logout")
            self.assertEqual(out.returncode, 0, out)
            self.assertTrue(pglib.grows_beyond(sim, pglib.counter(sim) + 20))

            with netlib.in_lan(sim):
                mb = ModbusTcpClient(netlib.ETH[1], port=netlib.TCP_PORT, timeout=30, retries=0)
                self.assertTrue(mb.connect())
                self.assertFalse(mb.write_register(100, 0x1234, slave=1).isError())

                peer = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                peer.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)  # before connecting
                peer.settimeout(1.0)
                peer.connect((netlib.ETH[0], netlib.ONLINE_PORT))
                dropped = threading.Event()
                stop = threading.Event()

                def flood():
                    try:
                        peer.sendall(block(LOGIN))
                        while not stop.is_set():
                            try:
                                peer.sendall(block(RESOURCE_VERSION) * 4)
                            except socket.timeout:
                                pass  # the controller reads no more for now
                            time.sleep(0.01)
                    except OSError:
                        dropped.set()  # reset by the controller

                flooder = threading.Thread(target=flood)
                flooder.start()
                kernel = Stillness(lambda: pglib.counter(sim))
                timer = Stillness(lambda: watchdog(sim))
                unanswered = []
                deadline = time.monotonic() + STALL_DEADLINE
                try:
                    while not dropped.is_set() and time.monotonic() < deadline:
                        reply = mb.read_holding_registers(100, 1, slave=1)
                        if reply.isError() or reply.registers != [0x1234]:
                            unanswered.append(repr(reply))
                        kernel.sample()
                        timer.sample()
                        time.sleep(0.05)
                finally:
                    stop.set()
                    flooder.join()
                    mb.close()
                self.assertLess(kernel.longest, STILL_LIMIT, "the program's cycles stood still")
                self.assertLess(timer.longest, STILL_LIMIT, "the timer task stood still")
                self.assertEqual(unanswered, [])
                self.assertTrue(dropped.is_set(), "the stalled session was never dropped")
                peer.close()

            # The session is free again.
            self.assertTrue(pglib.wait_until(
                lambda: pglib.tcp(sim, "login", "logout").returncode == 0))


if __name__ == "__main__":
    unittest.main(verbosity=2)
