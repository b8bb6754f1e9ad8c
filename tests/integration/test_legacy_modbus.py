#!/usr/bin/python3
"""Modbus of the earlier board's program over the network, from the LAN namespace: TCP on base port
+ 2 and UDP on base port + 4 of both interfaces, with pymodbus and libmodbus. Its slave handler is
lenient: reads are cut (2040 coils, 127 registers) instead of refused, coils read back as stored, a
request it does not serve gets no reply and ends the connection, any unit id is answered, and an RTU
frame with its CRC on the TCP port is answered in RTU framing. Each connection has a thread of its
own, at most eight per interface: a new connection takes the place of the one silent longest, and a
client stalled in the middle of a frame holds up nobody. Expected bytes are written out by hand."""

import socket
import struct
import unittest

import netlib
import simlib
from testenv import LEGACY_PROGRAM

netlib.require(pymodbus=True, libmodbus=True)

from pymodbus.client import ModbusTcpClient, ModbusUdpClient  # noqa: E402

BOARD = simlib.BOARDS["earlier"]
ETH = (BOARD["eth0"], BOARD["eth1"])
BASE = (1501, 1701)  # the default base ports of eth0 and eth1
TCP = tuple(b + 2 for b in BASE)
UDP = tuple(b + 4 for b in BASE)

sim = None


def setUpModule():
    global sim
    sim = simlib.Instance(LEGACY_PROGRAM).__enter__()
    for addr, port, udp in zip(ETH, TCP, UDP):
        sim.wait_tcp(port, addr)
        sim.wait_udp(udp, addr)


def tearDownModule():
    sim.__exit__(None, None, None)


def raw(addr, port, request, reply_len):
    """One exchange on a fresh connection; the reply bytes (fewer when the connection ends)."""
    with netlib.connect(addr, port) as s:
        s.sendall(request)
        return netlib.recv_exact(s, reply_len)


class LanTest(unittest.TestCase):
    def setUp(self):
        self.lan = netlib.in_lan(sim)
        self.lan.__enter__()

    def tearDown(self):
        self.lan.__exit__(None, None, None)


class LegacyModbusTcp(LanTest):
    def test_pymodbus_and_libmodbus_on_both_interfaces(self):
        for n, (addr, port) in enumerate(zip(ETH, TCP)):
            with self.subTest(addr=addr):
                base = 100 * (n + 1)
                c = ModbusTcpClient(addr, port=port, timeout=30, retries=0)
                self.assertTrue(c.connect())
                self.addCleanup(c.close)
                self.assertFalse(c.write_register(base, 0xBEEF, slave=1).isError())
                self.assertFalse(c.write_registers(base + 1, [1, 2, 3], slave=7).isError())  # any unit
                self.assertEqual(c.read_holding_registers(base, 4, slave=1).registers, [0xBEEF, 1, 2, 3])
                self.assertFalse(c.write_coils(base, [True, False, True], slave=1).isError())
                self.assertEqual(c.read_coils(base, 3, slave=1).bits[:3], [True, False, True])

                m = netlib.LibModbus(addr, port=port)
                self.addCleanup(m.close)
                self.assertEqual(m.read_registers(base, 4), [0xBEEF, 1, 2, 3])
                m.write_registers(base + 10, [0x1234, 0x5678])
                m.write_bit(base + 10, True)
                self.assertEqual(c.read_holding_registers(base + 10, 2, slave=1).registers, [0x1234, 0x5678])
                self.assertEqual(m.read_bits(base + 10, 1), [1])
                # Input registers beyond 31024 are not in use: they read 0, not an exception.
                self.assertEqual(m.read_input_registers(1020, 8), [0] * 8)

    def test_lenient_reads_and_requests_without_reply(self):
        addr, port = ETH[0], TCP[0]
        # 3000 coils: 2040 of them in 255 bytes.
        reply = raw(addr, port, netlib.mbap(1, 1, bytes.fromhex("01 0000 0BB8")), 264)
        self.assertEqual(reply[:9], bytes.fromhex("0001 0000 0102 01 01 FF"))
        self.assertEqual(len(reply), 264)
        # 200 holding registers: 127.
        reply = raw(addr, port, netlib.mbap(2, 1, bytes.fromhex("03 0000 00C8")), 263)
        self.assertEqual(reply[:9], bytes.fromhex("0002 0000 0101 01 03 FE"))
        # A write of a single coil with a value other than on or off, and function 7: no reply, the
        # connection ends.
        for pdu in ("05 0000 1234", "07"):
            with netlib.connect(addr, port) as s:
                s.sendall(netlib.mbap(3, 1, bytes.fromhex(pdu)))
                self.assertTrue(netlib.closed_by_peer(s))

    def test_rtu_frame_on_the_tcp_port(self):
        c = ModbusTcpClient(ETH[1], port=TCP[1], timeout=30, retries=0)
        self.assertTrue(c.connect())
        self.addCleanup(c.close)
        self.assertFalse(c.write_register(0, 0, slave=1).isError())
        self.assertEqual(raw(ETH[1], TCP[1], bytes.fromhex("01 03 0000 0001 840A"), 7),
                         bytes.fromhex("01 03 02 0000 B844"))

    def test_split_frames_eight_connections_and_a_stalled_client(self):
        addr, port = ETH[0], TCP[0]
        read = bytes.fromhex("03 0000 0001")
        # Eight connections that never send anything hold every place; each new connection is
        # served all the same, and answered before the next one connects.
        silent = [netlib.connect(addr, port) for _ in range(8)]
        others = []
        for s in silent:
            self.addCleanup(s.close)
        for i in range(7):
            others.append(netlib.connect(addr, port))
            self.addCleanup(others[i].close)
            others[i].sendall(netlib.mbap(i, 1, read))
            self.assertEqual(netlib.recv_exact(others[i], 9), bytes.fromhex(f"{i:04X} 0000 0005 01 03 02"))
            netlib.recv_exact(others[i], 2)
        stalled = netlib.connect(addr, port)
        self.addCleanup(stalled.close)
        stalled.sendall(netlib.mbap(9, 1, read)[:7])
        # Seven of the silent ones made room; the last one goes for the next newcomer, as the
        # one silent longest: the first of the others speaks again before.
        self.assertTrue(all(netlib.closed_by_peer(s) for s in silent[:7]))
        others[0].sendall(netlib.mbap(20, 1, read))
        self.assertEqual(netlib.recv_exact(others[0], 11)[:2], bytes.fromhex("0014"))
        newcomer = netlib.connect(addr, port)
        self.addCleanup(newcomer.close)
        newcomer.sendall(netlib.mbap(10, 1, read))
        self.assertEqual(netlib.recv_exact(newcomer, 11)[:2], bytes.fromhex("000A"))
        self.assertTrue(netlib.closed_by_peer(silent[7]))
        # The stalled frame's rest arrives: it is answered whole.
        stalled.sendall(netlib.mbap(9, 1, read)[7:])
        self.assertEqual(netlib.recv_exact(stalled, 9), bytes.fromhex("0009 0000 0005 01 03 02"))
        # The other interface has eight of its own.
        self.assertEqual(len(raw(ETH[1], TCP[1], netlib.mbap(1, 1, read), 11)), 11)


class LegacyModbusUdp(LanTest):
    def test_tcp_framing_on_both_interfaces(self):
        for n, (addr, port) in enumerate(zip(ETH, UDP)):
            with self.subTest(addr=addr):
                c = ModbusUdpClient(addr, port=port, timeout=30, retries=0)
                self.assertTrue(c.connect())
                self.addCleanup(c.close)
                base = 500 + 10 * n
                self.assertFalse(c.write_registers(base, [7, 8, 9], slave=1).isError())
                self.assertEqual(c.read_holding_registers(base, 3, slave=1).registers, [7, 8, 9])
                # Unit 9 is answered too, with its transaction id.
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                    s.settimeout(netlib.WAIT)
                    s.sendto(netlib.mbap(7, 9, struct.pack(">BHH", 3, base, 1)), (addr, port))
                    self.assertEqual(s.recv(64), bytes.fromhex("0007 0000 0005 09 03 02 0007"))


if __name__ == "__main__":
    unittest.main()
