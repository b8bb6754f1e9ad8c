#!/usr/bin/python3
"""A programming system that logs out and ends its link at once (a FIN right behind the logout),
without waiting for the logout's receipt, interrupted nothing: the next session finds no error ("PLC is working normal"),
however far the controller got with the logout before the link went. A logged-in session whose
link closes is reported to the next one as interrupted (error 1103)."""

import os
import socket
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netlib  # noqa: E402
import pglib  # noqa: E402
import simlib  # noqa: E402
import testenv  # noqa: E402

pglib.require()

LOGIN = bytes([1, 6, 0x80, 0x08, 1, 0, 0, 0])  # command 1, the programming system's version 1.0.0
LOGOUT = bytes([2, 0])
INTERRUPTED = "0 number 1103 The previous Online Session was interrupted unexpectedly"


def block(data):
    """One block: 4 bytes not evaluated, the length, flags 0x0F (last block), the data."""
    return bytes(4) + struct.pack("<H", len(data)) + b"\x0f" + data


def receipt(s):
    """The acknowledge of a block and the receipt frame that follows it; the receipt's result."""
    def exact(n):
        data = b""
        while len(data) < n:
            chunk = s.recv(n - len(data))
            if not chunk:
                raise AssertionError("the controller closed the link")
            data += chunk
        return data
    ack, head = exact(1), exact(5)
    assert ack == b"\xf0" and head[4] == 3, (ack, head)
    return exact(struct.unpack("<H", head[:2])[0] - 1)[0]


class Logout(unittest.TestCase):
    PROGRAM = testenv.PROGRAM
    PORT = pglib.ONLINE_PORT
    NORMAL = "0 number 0 PLC is working normal"

    def client(self, sim, *commands):
        return pglib.tcp(sim, *commands, addr=sim.eth0, port=self.PORT)

    def session(self, sim, logout):
        """A raw session: login, then (with `logout`) a logout sent as the link closes."""
        with netlib.in_lan(sim):
            s = socket.create_connection((sim.eth0, self.PORT), timeout=10)
        with s:
            s.sendall(block(LOGIN))
            self.assertEqual(receipt(s), 0)
            if logout:
                # The logout and the end of the link right behind it, without waiting for the
                # receipt. The link ends with a FIN, and the client then reads until the controller
                # closes too: closing with the logout's acknowledge unread would reset the link
                # instead, and a reset makes the controller's network stack drop the logout it
                # had not read yet, which no controller can tell from an interruption.
                s.sendall(block(LOGOUT))
                s.shutdown(socket.SHUT_WR)
                s.settimeout(60)
                try:
                    while s.recv(4096):
                        pass
                except ConnectionResetError:
                    pass

    def test_a_logout_then_a_closed_link_interrupts_nothing(self):
        with simlib.Instance(self.PROGRAM) as sim:
            self.assertTrue(pglib.wait_until(lambda: self.client(sim, "login", "logout").returncode == 0))
            for logout, error in ((True, self.NORMAL),) * 5 + ((False, INTERRUPTED), (True, self.NORMAL)):
                self.session(sim, logout)
                out = self.client(sim, "login", "error", "logout")
                self.assertEqual(out.returncode, 0, out)
                self.assertEqual(out.line("error"), error, out)


if __name__ == "__main__":
    unittest.main()
