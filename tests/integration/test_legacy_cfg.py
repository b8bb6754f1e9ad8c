#!/usr/bin/python3
"""The earlier board's configuration ports and online listener, from the LAN namespace, on the
program's default settings (network set B: eth0 192.168.100.128 base port 1501, eth1 192.168.1.78
base port 1701).

TCP 500 takes frames with the 6-byte header and routes each by its ninth byte, whatever its
function: a Modbus read with a start address below 256 is answered by the slave handler, a
configuration frame to target 254 by the configuration service. UDP 502 takes RTU frames with
their CRC, for any station; one with a bad CRC gets nothing. The configuration service keeps what
it must: a save with a MAC address or a mask that is not contiguous is refused whole, and the DNP3
extra settings with their password are not an area of this board. The online listener is on base port + 1 of each
interface; while one connection owns the session, another is closed at once.

Frames and replies are written out by hand, check bytes included."""

import socket
import subprocess
import time
import unittest

import netlib
import pglib
import canmod  # noqa: E402  (tools/sim, on the path through netlib's testenv)
import simlib
from testenv import LEGACY_PROGRAM

netlib.require()

BOARD = simlib.BOARDS["earlier"]
ETH = (BOARD["eth0"], BOARD["eth1"])
ONLINE = (1502, 1702)  # base port + 1
CFG_TCP, CFG_UDP = 500, 502

# "接口配置:\r\n" NET01-US03-FC01-NANDF256M-FR32K-SDR32M "\r\n核心程序:\r\n"
# Linux2.6.30 KLT-D-V100 VEXA-V5.20 SDNP3 "\r\n": 111 bytes of UTF-8.
IDENTITY = ("接口配置:\r\nNET01-US03-FC01-NANDF256M-FR32K-SDR32M\r\n"
            "核心程序:\r\nLinux2.6.30 KLT-D-V100 VEXA-V5.20 SDNP3\r\n").encode()
# "ÊýŸÝÀàÐÍŽíÎó!!\r\n" (an area the board has not) as UTF-8, 28 bytes.
AREA_ERROR = bytes.fromhex("C38A C3BD C5B8 C39D C380 C3A0 C390 C38D C5BD C3AD C38E C3B3 2121 0D0A")
# "²Ù×÷ÀàÐÍŽíÎó!!\r\n" (an operation the area has not, a value refused) as UTF-8, 28 bytes.
OP_ERROR = bytes.fromhex("C2B2 C399 C397 C3B7 C380 C3A0 C390 C38D C5BD C3AD C38E C3B3 2121 0D0A")

sim = None


def setUpModule():
    global sim
    sim = simlib.Instance(LEGACY_PROGRAM).__enter__()
    for addr in ETH:
        sim.wait_tcp(CFG_TCP, addr)
        sim.wait_udp(CFG_UDP, addr)


def tearDownModule():
    sim.__exit__(None, None, None)


def crc_ok(frame):
    """True when the Modbus CRC (low byte first) over the frame comes out 0."""
    crc = 0xFFFF
    for b in frame:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc == 0


class LanTest(unittest.TestCase):
    def setUp(self):
        self.lan = netlib.in_lan(sim)
        self.lan.__enter__()

    def tearDown(self):
        self.lan.__exit__(None, None, None)

    def tcp(self, request, reply_len, addr=ETH[0]):
        with netlib.connect(addr, CFG_TCP) as s:
            s.sendall(request)
            return netlib.recv_exact(s, reply_len)

    def udp(self, *requests, addr=ETH[0]):
        """The first datagram that answers the datagrams `requests`, sent one after the other."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(netlib.WAIT)
            for request in requests:
                s.sendto(request, (addr, CFG_UDP))
            return s.recv(1024)


class ConfigTcp(LanTest):
    def test_routes_set_up_without_failure(self):
        self.assertNotIn("Route Config failed", sim.log())

    def test_identity_system_block_and_modbus_by_target_byte(self):
        for addr in ETH:
            with self.subTest(addr=addr):
                # Area 128, read: the identification text, 111 bytes.
                reply = self.tcp(bytes.fromhex("0001 0000 0008 01 89 FE 80 01 0000 00"), 6 + 8 + 111, addr)
                self.assertEqual(reply[:14], bytes.fromhex("0001 0000 0077 01 89 FE 80 01 0000 6F"))
                self.assertEqual(reply[14:], IDENTITY)
        # Area 1, read 16 bytes at 96: set B's eth0 record, after its MAC address the address
        # 192.168.100.128, the base port 1501 big-endian and station 1.
        reply = self.tcp(bytes.fromhex("0002 0000 0008 01 89 FE 01 01 0060 10"), 6 + 8 + 16)
        self.assertEqual(reply[:14], bytes.fromhex("0002 0000 0018 01 89 FE 01 01 0060 10"))
        self.assertEqual(reply[20:], bytes.fromhex("C0A86480 05DD 01 00 0000"))
        # A Modbus read of 40001 (start address 0: ninth byte 0) goes to the slave handler, whatever
        # the unit id; the register space starts zeroed.
        self.assertEqual(self.tcp(bytes.fromhex("0003 0000 0006 07 03 0000 0001"), 11),
                         bytes.fromhex("0003 0000 0005 07 03 02 0000"))

    def test_write_that_is_checked_and_refused_whole(self):
        # Area 1, write and save 16 bytes at 128: eth0's mask 255.0.255.0 (not contiguous) and
        # gateway 192.168.100.2. The save is refused with code 2: neither is taken.
        data = bytes.fromhex("FF00FF00 C0A86402 00000000 00000000")
        reply = self.tcp(bytes.fromhex("0004 0000 0018 01 89 FE 01 04 0080 10") + data, 6 + 8 + 28)
        self.assertEqual(reply, bytes.fromhex("0004 0000 0024 01 89 FE 80 04 0080 1C") + OP_ERROR)
        reply = self.tcp(bytes.fromhex("0005 0000 0008 01 89 FE 01 01 0080 08"), 6 + 8 + 8)
        self.assertEqual(reply[14:], bytes.fromhex("FFFFFF00 C0A86401"))
        # A MAC address written into set A's eth0 record is refused too.
        before = self.tcp(bytes.fromhex("0006 0000 0008 01 89 FE 01 01 0040 06"), 6 + 8 + 6)[14:]
        reply = self.tcp(bytes.fromhex("0007 0000 000E 01 89 FE 01 04 0040 06 0A0B0C0D0E0F"), 6 + 8 + 28)
        self.assertEqual(reply, bytes.fromhex("0007 0000 0024 01 89 FE 80 04 0040 1C") + OP_ERROR)
        after = self.tcp(bytes.fromhex("0008 0000 0008 01 89 FE 01 01 0040 06"), 6 + 8 + 6)[14:]
        self.assertEqual(after, before)

    def test_no_secret_is_reachable(self):
        # The DNP3 extra settings (user name, password, key) are no area of this board (code 1),
        # and the channel record ends before them: a read reaching beyond its 5136 bytes is refused
        # whole (code 2).
        reply = self.tcp(bytes.fromhex("0009 0000 0008 01 89 FE 14 01 0060 14"), 6 + 8 + 28)
        self.assertEqual(reply, bytes.fromhex("0009 0000 0024 01 89 FE 80 01 0060 1C") + AREA_ERROR)
        reply = self.tcp(bytes.fromhex("000A 0000 0008 01 89 FE 12 01 1400 20"), 14)
        self.assertEqual(reply[:14], bytes.fromhex("000A 0000 0024 01 89 FE 80 01 1400 1C"))

    def test_frames_split_across_sends_and_two_in_one(self):
        request = bytes.fromhex("0011 0000 0006 01 03 0000 0001" "0012 0000 0008 01 89 FE 01 01 0004 01")
        with netlib.connect(ETH[1], CFG_TCP) as s:
            s.sendall(request[:5])
            s.sendall(request[5:])
            # 40001, then byte 4 of the block (network set select 0: set B).
            self.assertEqual(netlib.recv_exact(s, 11 + 15),
                             bytes.fromhex("0011 0000 0005 01 03 02 0000" "0012 0000 0009 01 89 FE 01 01 0004 01 00"))

    def test_frame_for_an_extension_module_goes_over_the_bus(self):
        # Module 3 holds DE AD BE EF at the start of its configuration area. A read of 4 bytes of
        # area 5 from target 3 reaches it on the bus and its answer comes back behind the
        # request's header, its own station byte left as it came.
        canmod.plug(sim.dir, 3)
        self.addCleanup(canmod.unplug, sim.dir, 3)
        canmod._rw(sim.dir, 3, canmod.CONFIG, bytes.fromhex("DEADBEEF"))
        # The module's reply (12 bytes and its CRC) comes back with its first byte the target's
        # address and the header's length 12.
        self.assertEqual(self.tcp(bytes.fromhex("0021 0000 0008 01 89 03 05 01 0000 04"), 18),
                         bytes.fromhex("0021 0000 000C 03 89 03 05 01 0000 04 DEADBEEF"))

    def test_a_stalled_client_holds_up_nobody(self):
        stalled = netlib.connect(ETH[0], CFG_TCP)
        self.addCleanup(stalled.close)
        stalled.sendall(bytes.fromhex("0001 0000 0008 01 89"))
        self.assertEqual(self.tcp(bytes.fromhex("0002 0000 0006 01 03 0000 0001"), 11),
                         bytes.fromhex("0002 0000 0005 01 03 02 0000"))


class ConfigUdp(LanTest):
    def test_configuration_frames(self):
        # An area the board has not: code 1, its text without the zero.
        reply = self.udp(bytes.fromhex("01 89 FE 09 01 00 00 00 51 2C"))
        self.assertEqual(reply[:8], bytes.fromhex("01 89 FE 80 01 00 00 1C"))
        self.assertEqual(reply[8:-2], AREA_ERROR)
        self.assertTrue(crc_ok(reply))
        # Set B's eth0 record, on eth1 too (no station check).
        for addr in ETH:
            with self.subTest(addr=addr):
                reply = self.udp(bytes.fromhex("01 89 FE 01 01 00 60 10 99 21"), addr=addr)
                self.assertEqual(reply[:8], bytes.fromhex("01 89 FE 01 01 00 60 10"))
                self.assertEqual(reply[14:24], bytes.fromhex("C0A86480 05DD 01 00 0000"))
                self.assertTrue(crc_ok(reply))

    def test_modbus_through_the_configuration_port(self):
        self.assertEqual(self.udp(bytes.fromhex("01 03 0000 0001 840A")), bytes.fromhex("01 03 02 0000 B844"))
        self.assertEqual(self.udp(bytes.fromhex("09 03 0000 0001 8542")), bytes.fromhex("09 03 02 0000 5985"))
        # A bad check gets nothing: the first answer is the next request's.
        self.assertEqual(self.udp(bytes.fromhex("01 03 0000 0001 840B"), bytes.fromhex("09 03 0000 0001 8542")),
                         bytes.fromhex("09 03 02 0000 5985"))


class OnlineListener(LanTest):
    def client(self, addr, port, *commands):
        return pglib.Holder(sim, ["tcp", addr, str(port)], *commands)

    def test_a_connection_takes_the_session_from_a_serial_port(self):
        # Serial port 2 gets station 1 (area 1, write and save byte 32), which the program
        # client can address; the port takes it at the next cycle.
        self.assertEqual(self.udp(bytes.fromhex("01 89 FE 01 04 00 20 01 01 E1 2E")),
                         bytes.fromhex("01 89 FE 01 04 00 20 01 68 21"))
        serial = None
        deadline = time.monotonic() + netlib.WAIT
        while serial is None and time.monotonic() < deadline:
            serial = pglib.Holder(sim, ["serial", sim.serial_path(2), "1"], "login", "pause", "state",
                                  timeout_ms=5000)
            if not serial.line().startswith("login: 0"):
                serial.close()
                serial = None
        self.assertIsNotNone(serial, "serial port 2 never took a session")
        net = self.client(ETH[0], ONLINE[0], "login", "pause", "logout")
        try:
            # The kernel registers the serial session's interruption ("The previous Online Session
            # was interrupted unexpectedly"), which the new session's login reports.
            self.assertEqual(net.line(), "login: 0 [error registered]")
            # The serial port's programming system has lost the session: no answer.
            serial.go_on()
            self.assertFalse(serial.line().startswith("state: 0"))
            self.assertNotEqual(serial.close(), 0)
            net.go_on()
            self.assertTrue(net.line().startswith("logout: 0"))
        finally:
            net.close()

    def test_session_on_base_port_plus_one_and_a_second_connection_refused(self):
        first = self.client(ETH[0], ONLINE[0], "login", "pause", "state", "logout")
        try:
            self.assertTrue(first.line().startswith("login: 0"))
            other = netlib.connect(ETH[1], ONLINE[1])
            self.addCleanup(other.close)
            self.assertTrue(netlib.closed_by_peer(other))
            first.go_on()
            self.assertTrue(first.line().startswith("state: 0"))
        finally:
            self.assertEqual(first.close(), 0)
        # Free again: eth1's listener takes the next one.
        r = sim.run([pglib.PGCLIENT, "-t", "30000", "tcp", ETH[1], str(ONLINE[1]), "login", "logout"],
                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
        self.assertEqual(r.returncode, 0, r.stdout)


if __name__ == "__main__":
    unittest.main()
