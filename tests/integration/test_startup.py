#!/usr/bin/python3
"""Start-up of the real controller on the simulated board: from an empty working directory it
creates every configuration file with its size and defaults and the shared parameter map, makes
the identity file, carries its identification texts, starts the kernel (a login on the online
port is answered) and runs detached; a second start loads the files as they are. A configuration
file of the wrong size stops the start-up with a nonzero status, a log naming the file and the
reason, and nothing else created; a file of two whole blocks loads."""

import os
import re
import stat
import struct
import unittest

import netlib
import simlib

netlib.require()

DATA = "data_flash"
MAP = os.path.join("board", ".sys_para_map.cfg")
IDENTITY = os.path.join("board", ".def_Sn_Rn_Hn.cfg")
MAP_SIZE = 0x6000
MAP_SYS_PARA = 16  # offset of the system parameter block in the map

# Every file the start-up creates, with its size.
FILES = {
    ".sys_para.cfg": 256,
    ".iom_para.cfg": 2048,
    ".iom_extra_para.cfg": 2064,
    ".pid_para.cfg": 512,
    ".pid_value.cfg": 1024,
    ".sdnp_db_para.cfg": 6400,
    ".sdnp_chnl0_para.cfg": 5252,
    ".ad_para.cfg": 256,
}
NTP_FILE = ".ntp_para.cfg"  # written by the configuration service only

# The identification texts: 128-byte arrays, marker, text, zeros.
CFG_NAME = b"$$$$$$$$" + b"NET0/NET1/CAN/RS485-0/RS485-1/COM2/COM3/AI6/DI8/DO4"
CORE_PROG_NAME = b"^^^^^^^^" + b"KorvaneX K430 v1.40 Linux2.6.39 VEXA-V6.20 SDNP3"

LOGIN = bytes([1, 6, 0x80, 0x08, 1, 0, 0, 0])  # command 1 with its six parameter bytes
ACK = b"\xF0"
RECEIPT = 3


def block(data):
    return struct.pack("<IHB", 0, len(data), 0x0F) + data


def login(addr):
    """A login as one block on the online port: the receipt's bytes (result, count, records), or
    None when the block is not acknowledged or no receipt frame comes."""
    try:
        with netlib.connect(addr, netlib.ONLINE_PORT, timeout=30.0) as s:
            s.sendall(block(LOGIN))
            if netlib.recv_exact(s, 1) != ACK:
                return None
            head = netlib.recv_exact(s, 5)  # u16 size + 1, two zero bytes, the frame type
            if len(head) < 5 or head[4] != RECEIPT:
                return None
            size = struct.unpack("<H", head[:2])[0]
            return netlib.recv_exact(s, size - 1)
    except OSError:
        return None


def read(sim, *path):
    with open(os.path.join(sim.dir, *path), "rb") as f:
        return f.read()


def write(sim, data, *path):
    with open(os.path.join(sim.dir, *path), "wb") as f:
        f.write(data)


def config_files(sim):
    directory = os.path.join(sim.dir, DATA)
    return {name: read(sim, DATA, name) for name in sorted(os.listdir(directory))
            if not name.startswith(".vexa_program")}


class Startup(unittest.TestCase):
    def assertAnswersLogin(self, sim):
        netlib.wait_ready(sim, (netlib.ONLINE_PORT,))
        receipt = {}
        with netlib.in_lan(sim):
            def answered():
                receipt["r"] = login(netlib.ETH[0])
                return receipt["r"] is not None
            self.assertTrue(netlib.wait_until(answered, step=0.3), "no receipt for a login")
        r = receipt["r"]
        self.assertGreaterEqual(len(r), 3)
        self.assertEqual(r[0], 0, "login result")
        self.assertEqual(struct.unpack("<H", r[1:3])[0], len(r) - 3, "record count of the receipt")

    def assertDetached(self, sim, pid, launched):
        self.assertTrue(launched, "no launched process recorded")
        self.assertNotIn(pid, launched)
        self.assertTrue(sim.running())
        self.assertEqual(os.getsid(pid), pid, "the program is not the leader of a session of its own")
        self.assertNotEqual(os.getsid(pid), os.getsid(0))
        # The working directory is kept.
        self.assertEqual(os.path.realpath(f"/proc/{pid}/cwd"), os.path.realpath(sim.dir))

    @staticmethod
    def start(sim):
        """Starts the program: its detached pid and the pids of the processes the start launched."""
        before = set(simlib._children)
        pid = sim.start()
        return pid, [p for p in simlib._children if p not in before]

    def test_first_start_creates_the_files_and_a_second_start_loads_them(self):
        with netlib.controller(start=False) as sim:
            os.rmdir(os.path.join(sim.dir, DATA))  # only the board's links are there
            pid, launched = self.start(sim)
            self.assertDetached(sim, pid, launched)
            self.assertAnswersLogin(sim)
            self.assertIn("System init succeed.", sim.log())

            # The configuration files with their sizes; the time-server file is not made here.
            self.assertTrue(os.path.isdir(os.path.join(sim.dir, DATA)))
            for name, size in FILES.items():
                st = os.stat(os.path.join(sim.dir, DATA, name))
                self.assertTrue(stat.S_ISREG(st.st_mode), name)
                self.assertEqual(st.st_size, size, name)
            self.assertFalse(os.path.exists(os.path.join(sim.dir, DATA, NTP_FILE)))

            # The system parameter block's defaults.
            sys_para = read(sim, DATA, ".sys_para.cfg")
            port1 = bytes([1, 1, 0, 1]) + struct.pack("<I", 9600) + bytes([4, 3, 0, 1]) + struct.pack("<HH", 100, 1)
            port3 = bytes([1, 1, 0, 0]) + struct.pack("<I", 9600) + bytes([4, 3, 0, 0]) + struct.pack("<HH", 100, 1)
            self.assertEqual(sys_para[16:32], port1)
            self.assertEqual(sys_para[32:48], port1)
            self.assertEqual(sys_para[48:64], port3)
            self.assertEqual(sys_para[64 + 6:64 + 13], bytes([192, 168, 100, 75, 0x01, 0xF4, 1]))
            self.assertEqual(sys_para[80 + 6:80 + 13], bytes([192, 168, 100, 76, 0x01, 0xF4, 1]))
            self.assertEqual(sys_para[128:136], bytes([255, 255, 255, 0, 192, 168, 100, 1]))
            self.assertEqual(sys_para[144:152], bytes([255, 255, 255, 0, 192, 168, 100, 1]))
            self.assertEqual(sys_para[176:184], bytes([254, 1, 1, 0]) + struct.pack("<I", 125000))
            self.assertEqual(sys_para[184:186], struct.pack("<H", 100))
            self.assertEqual(sys_para[188], 0)  # control module
            self.assertEqual(sys_para[192:224], bytes(32))  # clock events
            self.assertEqual(read(sim, DATA, ".iom_extra_para.cfg")[:16], bytes(16))

            # The shared parameter map, owner-only, holding the loaded block.
            st = os.stat(os.path.join(sim.dir, MAP))
            self.assertTrue(stat.S_ISREG(st.st_mode))
            self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
            self.assertEqual(st.st_size, MAP_SIZE)
            self.assertEqual(read(sim, MAP)[MAP_SYS_PARA:MAP_SYS_PARA + 256], sys_para)
            self.assertTrue(os.path.isfile(os.path.join(sim.dir, IDENTITY)))

            # The identification texts, each at the start of its zero-filled 128-byte array.
            with open(netlib.PROGRAM, "rb") as f:
                image = f.read()
            for text in (CFG_NAME, CORE_PROG_NAME):
                self.assertIn(text + bytes(128 - len(text)), image, text[:8])

            # A second start loads the files as they are: a mark in a reserved byte of the system
            # parameter block stays in the file and reaches the map.
            sim.stop()
            self.assertFalse(sim.running())
            self.assertEqual(sys_para[5], 0)
            with open(os.path.join(sim.dir, DATA, ".sys_para.cfg"), "r+b") as f:
                f.seek(5)
                f.write(b"\xA5")
            files = config_files(sim)
            pid2, launched = self.start(sim)
            self.assertNotEqual(pid2, pid)
            self.assertDetached(sim, pid2, launched)
            self.assertAnswersLogin(sim)
            self.assertEqual(config_files(sim), files)
            self.assertEqual(read(sim, MAP)[MAP_SYS_PARA + 5], 0xA5)

    def test_damaged_file_stops_the_start_up(self):
        with netlib.controller(start=False) as sim:
            damaged = bytes(range(256)) + bytes(44)  # 300 bytes: not a whole number of blocks
            write(sim, damaged, DATA, ".sys_para.cfg")
            logged = len(sim.log())
            with self.assertRaises(simlib.SimError) as failed:
                sim.start()
            status = re.search(r"status (-?\d+)", str(failed.exception))
            self.assertIsNotNone(status, str(failed.exception))
            self.assertNotEqual(int(status.group(1)), 0)
            self.assertFalse(sim.running())
            log = sim.log()[logged:]
            named = [line for line in log.splitlines() if ".sys_para.cfg" in line]
            self.assertTrue(any("300" in line for line in named), log)
            self.assertIn("System init error.", log)
            # The damaged file stays as it was, nothing after it was created, the map is gone.
            self.assertEqual(read(sim, DATA, ".sys_para.cfg"), damaged)
            self.assertEqual(sorted(os.listdir(os.path.join(sim.dir, DATA))), [".sys_para.cfg"])
            self.assertFalse(os.path.exists(os.path.join(sim.dir, MAP)))

            # Two whole blocks load: the first is the block in force.
            os.unlink(os.path.join(sim.dir, DATA, ".sys_para.cfg"))
            sim.start()
            sim.stop()
            first = read(sim, DATA, ".sys_para.cfg")
            doubled = first[:5] + b"\x5A" + first[6:] + bytes(range(256))
            write(sim, doubled, DATA, ".sys_para.cfg")
            sim.start()
            self.assertAnswersLogin(sim)
            self.assertEqual(read(sim, DATA, ".sys_para.cfg"), doubled)
            self.assertEqual(read(sim, MAP)[MAP_SYS_PARA:MAP_SYS_PARA + 256], doubled[:256])


if __name__ == "__main__":
    unittest.main()
