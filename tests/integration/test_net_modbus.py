#!/usr/bin/python3
"""Modbus TCP (base port + 2) and UDP (base port) of the real controller on both interfaces, from
the LAN namespace, with two independent clients: pymodbus and libmodbus. Every served function,
the exceptions for bad addresses and unknown functions, other unit ids, eight clients at once
with a new one taking the place of the one silent longest, a client that stalls in the middle of a frame while the others are served,
and blocks of several frames in one segment: each frame's unit id is checked on its own, and the
body a refused length of 255 announces is skipped, never run. Expected values and exception codes
are written out by hand; pymodbus reads back what the raw blocks must not have changed."""

import socket
import struct
import sys
import threading
import unittest

import netlib

netlib.require(pymodbus=True, libmodbus=True)

from pymodbus.client import ModbusTcpClient, ModbusUdpClient  # noqa: E402
from pymodbus.framer.rtu_framer import ModbusRtuFramer  # noqa: E402
from pymodbus.other_message import ReadExceptionStatusRequest  # noqa: E402
from pymodbus.pdu import ExceptionResponse  # noqa: E402

sim = None


def setUpModule():
    global sim
    sim = netlib.controller().__enter__()
    netlib.wait_ready(sim, udp=True)


def tearDownModule():
    sim.__exit__(None, None, None)


class LanTest(unittest.TestCase):
    def setUp(self):
        self.lan = netlib.in_lan(sim)
        self.lan.__enter__()

    def tearDown(self):
        self.lan.__exit__(None, None, None)


class Pymodbus(LanTest):
    def client(self, addr):
        c = ModbusTcpClient(addr, port=netlib.TCP_PORT, timeout=30, retries=0)
        self.assertTrue(c.connect())
        self.addCleanup(c.close)
        return c

    def test_every_function_on_both_interfaces(self):
        for n, addr in enumerate(netlib.ETH):
            with self.subTest(addr=addr):
                c = self.client(addr)
                base = 100 * (n + 1)
                # 6 and 16 write holding registers, 3 reads them back.
                self.assertFalse(c.write_register(base, 0xBEEF, slave=1).isError())
                self.assertFalse(c.write_registers(base + 1, [1, 2, 3, 0xFFFF], slave=1).isError())
                self.assertEqual(c.read_holding_registers(base, 5, slave=1).registers,
                                 [0xBEEF, 1, 2, 3, 0xFFFF])
                # 5 and 15 write coils, 1 reads them back.
                self.assertFalse(c.write_coil(base, True, slave=1).isError())
                self.assertFalse(c.write_coils(base + 1, [False, True, True, False, True], slave=1).isError())
                self.assertEqual(c.read_coils(base, 6, slave=1).bits[:6], [True, False, True, True, False, True])
                self.assertFalse(c.write_coil(base, False, slave=1).isError())
                self.assertEqual(c.read_coils(base, 1, slave=1).bits[0], False)
                # 2 and 4 read the board's inputs (nothing drives them here: all 0).
                self.assertEqual(c.read_discrete_inputs(4000, 96, slave=1).bits[:96], [False] * 96)
                self.assertEqual(c.read_input_registers(4000, 96, slave=1).registers, [0] * 96)
                # The ends of the areas.
                self.assertEqual(len(c.read_holding_registers(9998, 1, slave=1).registers), 1)
                self.assertEqual(len(c.read_coils(4095, 1, slave=1).bits), 8)
                self.assertEqual(len(c.read_holding_registers(0, 124, slave=1).registers), 124)

    def test_exceptions(self):
        c = self.client(netlib.ETH[0])
        cases = [  # (request, function of the exception reply, exception code)
            (lambda: c.read_holding_registers(9998, 2, slave=1), 0x83, 2),
            (lambda: c.read_holding_registers(0, 125, slave=1), 0x83, 2),
            (lambda: c.read_coils(0, 2000, slave=1), 0x81, 2),
            (lambda: c.read_input_registers(4000, 100, slave=1), 0x84, 2),
            (lambda: c.read_discrete_inputs(4095, 2, slave=1), 0x82, 2),
            (lambda: c.write_registers(9990, [0] * 10, slave=1), 0x90, 2),
            (lambda: c.write_coils(4095, [True], slave=1), 0x8F, 2),
            (lambda: c.write_register(9999, 1, slave=1), 0x86, 2),
            (lambda: c.write_coil(4096, True, slave=1), 0x85, 2),
            (lambda: c.execute(ReadExceptionStatusRequest(unit=1)), 0x87, 1),
        ]
        for request, function, code in cases:
            r = request()
            self.assertIsInstance(r, ExceptionResponse)
            self.assertEqual((r.function_code, r.exception_code), (function, code))
        # The connection is still good.
        self.assertEqual(len(c.read_holding_registers(0, 1, slave=1).registers), 1)

    def test_other_unit_ids_get_no_reply(self):
        for addr in netlib.ETH:
            s = netlib.connect(addr)
            with s:
                # No reply to unit 2: the first bytes that come are the reply to the next request.
                s.sendall(netlib.mbap(1, 2, bytes.fromhex("03 0000 0001")))
                s.sendall(netlib.mbap(2, 1, bytes.fromhex("03 0000 0001")))
                self.assertEqual(netlib.recv_exact(s, 11)[:9], bytes.fromhex("0002 0000 0005 01 03 02"))

    def test_udp(self):
        for n, addr in enumerate(netlib.ETH):
            with self.subTest(addr=addr):
                c = ModbusUdpClient(addr, port=netlib.UDP_PORT, framer=ModbusRtuFramer, timeout=30, retries=0)
                self.assertTrue(c.connect())
                try:
                    base = 500 + 10 * n
                    self.assertFalse(c.write_registers(base, [7, 8, 9], slave=1).isError())
                    self.assertFalse(c.write_register(base + 3, 10, slave=1).isError())
                    self.assertEqual(c.read_holding_registers(base, 4, slave=1).registers, [7, 8, 9, 10])
                    self.assertFalse(c.write_coils(base, [True, False, True], slave=1).isError())
                    self.assertEqual(c.read_coils(base, 3, slave=1).bits[:3], [True, False, True])
                    r = c.read_holding_registers(9998, 2, slave=1)
                    self.assertEqual((r.function_code, r.exception_code), (0x83, 2))
                finally:
                    c.close()
        # Another station's datagram gets nothing: the first datagram that comes is the reply to
        # the next request.
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        with u:
            u.settimeout(netlib.WAIT)
            u.sendto(bytes.fromhex("02 03 0000 0001 8439"), (netlib.ETH[0], netlib.UDP_PORT))
            u.sendto(bytes.fromhex("01 03 0000 0001 840A"), (netlib.ETH[0], netlib.UDP_PORT))
            self.assertEqual(u.recv(100)[:3], bytes.fromhex("01 03 02"))


class Libmodbus(LanTest):
    def test_every_function_and_exceptions(self):
        for n, addr in enumerate(netlib.ETH):
            with self.subTest(addr=addr), netlib.LibModbus(addr) as m:
                base = 2000 + 100 * n
                self.assertEqual(m.write_register(base, 0x1234), 1)
                self.assertEqual(m.write_registers(base + 1, [5, 6, 7]), 3)
                self.assertEqual(m.read_registers(base, 4), [0x1234, 5, 6, 7])
                self.assertEqual(m.write_bit(base, True), 1)
                self.assertEqual(m.write_bits(base + 1, [1, 0, 1]), 3)
                self.assertEqual(m.read_bits(base, 4), [1, 1, 0, 1])
                self.assertEqual(m.read_input_bits(0, 16), [0] * 16)
                self.assertEqual(m.read_input_registers(0, 8), [0] * 8)
                for call, code in ((lambda: m.read_registers(9990, 10), 2),
                                   (lambda: m.write_bits(4091, [1] * 5), 2),
                                   (lambda: m.read_bits(4096, 1), 2)):
                    with self.assertRaises(netlib.LibModbus.Error) as e:
                        call()
                    self.assertEqual(e.exception.exception, code)
        # What libmodbus wrote, pymodbus reads.
        c = ModbusTcpClient(netlib.ETH[1], port=netlib.TCP_PORT, timeout=30, retries=0)
        self.assertTrue(c.connect())
        self.assertEqual(c.read_holding_registers(2100, 4, slave=1).registers, [0x1234, 5, 6, 7])
        c.close()


class Clients(LanTest):
    def test_a_new_client_takes_the_place_of_the_one_silent_longest(self):
        read = bytes.fromhex("03 0000 0001")
        for addr in netlib.ETH:
            with self.subTest(addr=addr):
                silent = [netlib.connect(addr) for _ in range(8)]
                clients = []
                try:
                    # Eight connections that never send anything hold every place; each new
                    # client is served all the same, and answered before the next one connects.
                    for i in range(8):
                        clients.append(netlib.connect(addr))
                        clients[i].sendall(netlib.mbap(i, 1, read))
                        self.assertEqual(netlib.recv_exact(clients[i], 11)[:2], struct.pack(">H", i))
                    for s in silent:
                        self.assertTrue(netlib.closed_by_peer(s))
                    # The first client speaks again: the second is now the one silent longest.
                    clients[0].sendall(netlib.mbap(20, 1, read))
                    self.assertEqual(netlib.recv_exact(clients[0], 11)[:2], struct.pack(">H", 20))
                    ninth = netlib.connect(addr)
                    clients.append(ninth)
                    ninth.sendall(netlib.mbap(9, 1, read))
                    self.assertEqual(netlib.recv_exact(ninth, 11)[:2], struct.pack(">H", 9))
                    self.assertTrue(netlib.closed_by_peer(clients[1]))
                    for i in (0, 2, 3, 4, 5, 6, 7):  # the others are still served
                        clients[i].sendall(netlib.mbap(100 + i, 1, read))
                        self.assertEqual(netlib.recv_exact(clients[i], 11)[:2], struct.pack(">H", 100 + i))
                finally:
                    for s in silent + clients:
                        s.close()
                # The places come free again.
                self.assertTrue(netlib.wait_until(lambda: self._served(addr)))

    def _served(self, addr):
        try:
            with netlib.connect(addr, timeout=10) as s:
                s.sendall(netlib.mbap(9, 1, bytes.fromhex("03 0000 0001")))
                return len(netlib.recv_exact(s, 11)) == 11
        except OSError:
            return False

    def test_half_a_frame_stalls_only_its_own_client(self):
        request = netlib.mbap(77, 1, bytes.fromhex("03 0000 0002"))
        staller = netlib.connect(netlib.ETH[0])
        with staller:
            staller.sendall(request[:7])
            errors = []

            def busy(k):
                try:
                    c = ModbusTcpClient(netlib.ETH[0], port=netlib.TCP_PORT, timeout=30, retries=0)
                    c.connect()
                    for i in range(200):
                        if c.write_register(3000 + k, i, slave=1).isError() or \
                                c.read_holding_registers(3000 + k, 1, slave=1).registers != [i]:
                            errors.append((k, i))
                            break
                    c.close()
                except Exception as e:  # noqa: BLE001 - reported below
                    errors.append((k, repr(e)))

            threads = [threading.Thread(target=busy, args=(k,)) for k in range(4)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            self.assertEqual(errors, [])
            staller.sendall(request[7:])
            reply = netlib.recv_exact(staller, 13)
            self.assertEqual(reply[:9], bytes.fromhex("004D 0000 0007 01 03 04"))


class Blocks(LanTest):
    REG = 40  # holding register and coil the refused writes aim at; nothing else writes them

    def assertUntouched(self):
        c = ModbusTcpClient(netlib.ETH[0], port=netlib.TCP_PORT, timeout=30, retries=0)
        self.assertTrue(c.connect())
        try:
            self.assertEqual(c.read_holding_registers(self.REG, 1, slave=1).registers, [0])
            self.assertEqual(c.read_coils(self.REG, 1, slave=1).bits[0], False)
        finally:
            c.close()

    def read_reply(self, tid):
        """The reply to a read of holding register REG, which holds 0."""
        return struct.pack(">HHHBBB", tid, 0, 5, 1, 3, 2) + bytes(2)

    def test_each_frame_of_a_block_is_checked_against_the_station(self):
        write7 = netlib.mbap(2, 7, struct.pack(">BHH", 6, self.REG, 0xBEEF))
        coil7 = netlib.mbap(3, 7, struct.pack(">BHH", 5, self.REG, 0xFF00))
        read = lambda tid: netlib.mbap(tid, 1, struct.pack(">BHH", 3, self.REG, 1))  # noqa: E731
        with netlib.connect(netlib.ETH[0]) as s:
            s.sendall(read(1) + write7 + coil7 + read(4))  # one segment
            self.assertEqual(netlib.recv_exact(s, 22), self.read_reply(1) + self.read_reply(4))
            s.sendall(write7 + read(5))
            self.assertEqual(netlib.recv_exact(s, 11), self.read_reply(5))
        self.assertUntouched()

    def test_body_of_a_refused_length_is_skipped(self):
        # The length 255 announces 254 bytes after the unit id: 2 filler bytes and 21 well-formed
        # writes for this station, sent in two pieces around the refusal.
        writes = [netlib.mbap(0x30 + i, 1, struct.pack(">BHH", 6 if i % 2 else 5, self.REG,
                                                       0xBEEF if i % 2 else 0xFF00)) for i in range(21)]
        body = b"\x00\x00" + b"".join(writes)
        self.assertEqual(len(body), 254)
        head = bytes.fromhex("0021 0000 00FF 01")
        read = netlib.mbap(0x22, 1, struct.pack(">BHH", 3, self.REG, 1))
        with netlib.connect(netlib.ETH[0]) as s:
            s.sendall(head + body[:122])
            self.assertEqual(netlib.recv_exact(s, 9), bytes.fromhex("0021 0000 0003 01 83 03"))
            s.sendall(body[122:])
            s.sendall(read)
            self.assertEqual(netlib.recv_exact(s, 11), self.read_reply(0x22))
            # The whole refused frame in one segment, then a read behind it.
            s.sendall(bytes.fromhex("0023 0000 00FF 05") + body + netlib.mbap(0x24, 1, struct.pack(">BHH", 3, self.REG, 1)))
            self.assertEqual(netlib.recv_exact(s, 20), bytes.fromhex("0023 0000 0003 05 83 03") + self.read_reply(0x24))
        self.assertUntouched()


if __name__ == "__main__":
    unittest.main()
