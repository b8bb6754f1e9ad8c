#!/usr/bin/python3
"""The earlier board's configuration ports (TCP 500, UDP 502) refuse settings the board cannot
run with: each save is answered with the error reply of code 2 ("²Ù×÷ÀàÐÍŽíÎó!!\r\n" as UTF-8)
and nothing of it reaches the system parameter block or its file. The board takes its interface
settings at its next start, so the re-check is a restart: eth0 comes up again on its address with
its /24 and its ports, and eth1, moved to another subnet by one save of its address, mask and
gateway, comes up there.

Defaults: network set B in force (byte 4 of the block 0): eth0 192.168.100.128 base port 1501
(record at 96), eth1 192.168.1.78 base port 1701 (record at 112), masks /24 with gateways .1 at
128-135 and 144-151; set A (records at 64 and 80) holds eth0 on the same address. Frames are
written out by hand; a UDP frame's CRC comes from its definition (tools/sim/canmod.py)."""

import os
import socket
import subprocess
import sys
import unittest

import netlib
import canmod  # noqa: E402  (tools/sim, on the path through netlib's testenv)
import simlib
from testenv import LEGACY_PROGRAM

netlib.require()

BOARD = simlib.BOARDS["earlier"]
ETH0 = BOARD["eth0"]
MOVED = "10.1.1.78"
CFG_TCP, CFG_UDP = 500, 502
MODBUS_TCP = 1501 + 2  # eth0's base port + 2
# "²Ù×÷ÀàÐÍŽíÎó!!\r\n" (code 2) as UTF-8, 28 bytes.
OP_ERROR = bytes.fromhex("C2B2 C399 C397 C3B7 C380 C3A0 C390 C38D C5BD C3AD C38E C3B3 2121 0D0A")

sim = None


def setUpModule():
    global sim
    sim = simlib.Instance(LEGACY_PROGRAM).__enter__()
    try:
        sim.wait_tcp(CFG_TCP, ETH0, timeout=30)
        sim.wait_udp(CFG_UDP, ETH0, timeout=30)
    except BaseException:
        sim.__exit__(*sys.exc_info())
        raise


def tearDownModule():
    sim.__exit__(None, None, None)


def request(op, offset, data=b"", length=None):
    return bytes([0x01, 0x89, 0xFE, 0x01, op, offset >> 8, offset & 0xFF,
                  len(data) if length is None else length]) + data


def tcp(req, addr=ETH0):
    """The reply to one request on TCP 500, without its 6-byte header."""
    with netlib.in_lan(sim):
        with netlib.connect(addr, CFG_TCP) as s:
            s.sendall(bytes([0, 1, 0, 0, 0, len(req)]) + req)
            head = netlib.recv_exact(s, 6)
            return netlib.recv_exact(s, int.from_bytes(head[4:6], "big"))


def udp(req):
    """The reply to one request on UDP 502, without its CRC (which must come out right)."""
    with netlib.in_lan(sim):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(10)
            s.sendto(req + canmod.crc16(req), (ETH0, CFG_UDP))
            reply = s.recv(1024)
    assert canmod.crc16(reply[:-2]) == reply[-2:], reply.hex()
    return reply[:-2]


def block(addr=ETH0):
    return tcp(request(1, 0, length=128), addr)[8:] + tcp(request(1, 128, length=128), addr)[8:]


def sys_file():
    with open(os.path.join(sim.dir, "data_flash", ".sys_para.cfg"), "rb") as f:
        return f.read()


def ip(side, *args):
    return subprocess.run(["ip", "-n", sim.state[side], *args], stdout=subprocess.PIPE, text=True,
                          check=True).stdout


class Refusals(unittest.TestCase):
    def test_refused_settings_store_nothing_and_the_board_comes_up_again(self):
        before, file = block(), sys_file()
        cases = [
            ("eth0 mask 0.0.0.0", 128, "00000000", tcp),
            ("eth0 mask 0.0.0.0 over UDP", 128, "00000000", udp),
            ("set B eth0 base port 65535", 106, "FFFF", tcp),
            ("set B eth0 base port 65535 over UDP", 106, "FFFF", udp),
            ("set A eth0 base port 65535", 74, "FFFF", tcp),
            ("set B eth0 address alone in another subnet", 102, "0A010105", tcp),
            ("set B eth0 MAC address", 96, "112233445566", tcp),
            ("serial port 1 at 0 bit/s", 20, "00000000", tcp),
            ("serial port 2 protocol 200", 33, "C8", udp),
        ]
        for what, offset, data, channel in cases:
            with self.subTest(what):
                req = request(4, offset, bytes.fromhex(data))
                self.assertEqual(channel(req), req[:3] + b"\x80" + req[4:7] + bytes([len(OP_ERROR)]) + OP_ERROR)
        self.assertEqual(block(), before)
        self.assertEqual(sys_file(), file)

        # Set B eth1 (in force) moves to 10.1.1.78/24 via 10.1.1.1: its address at 118, the bytes
        # up to 143 as they are, its mask and gateway at 144, all in one save.
        data = bytes.fromhex("0A01014E") + before[122:144] + bytes.fromhex("FFFFFF00 0A010101")
        req = request(4, 118, data)
        self.assertEqual(tcp(req), req[:8])

        sim.stop()
        sim.start()
        sim.wait_tcp(CFG_TCP, ETH0, timeout=30)
        self.assertIn(f"inet {ETH0}/24 ", ip("ctl", "-4", "-o", "addr", "show", "eth0"))
        self.assertIn(f"inet {MOVED}/24 ", ip("ctl", "-4", "-o", "addr", "show", "eth1"))
        subprocess.run(["ip", "-n", sim.state["lan"], "addr", "add", "10.1.1.10/24", "dev", "lan1"], check=True)
        sim.wait_tcp(CFG_TCP, MOVED, timeout=30)
        after = block(MOVED)
        self.assertEqual(after[118:122], bytes.fromhex("0A01014E"))
        self.assertEqual(after[:118], before[:118])
        # eth0's Modbus TCP listener on base port + 2: 40001 of the zeroed register space.
        with netlib.in_lan(sim):
            with netlib.connect(ETH0, MODBUS_TCP) as s:
                s.sendall(bytes.fromhex("0003 0000 0006 01 03 0000 0001"))
                self.assertEqual(netlib.recv_exact(s, 11), bytes.fromhex("0003 0000 0005 01 03 02 0000"))


if __name__ == "__main__":
    unittest.main()
