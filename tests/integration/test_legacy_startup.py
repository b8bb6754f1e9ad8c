#!/usr/bin/python3
"""Start-up of the earlier board's program on its simulated board: from an empty working directory
it creates its seven configuration files with their sizes and defaults and the smaller shared
parameter map, prints serial port 3's bit rate and the extension bus's settings, and runs detached;
a second start loads the files as they are. A file of the wrong kind or size ends the start-up with
status 0, a message, and the map removed."""

import os
import stat
import struct
import subprocess
import unittest

import testenv
from testenv import LEGACY_PROGRAM
import simlib

testenv.require(*testenv.BOARD_TOOLS, programs=(LEGACY_PROGRAM,))

DATA = "data_flash"
MAP = os.path.join("board", ".sys_para_map.cfg")
MAP_SIZE = 0x4800
MAP_SYS_PARA = 16

FILES = {
    ".sys_para.cfg": 256,
    ".iom_para.cfg": 2048,
    ".iom_extra_para.cfg": 2064,
    ".pid_para.cfg": 1024,
    ".sdnp_db_para.cfg": 6400,
    ".sdnp_chnl0_para.cfg": 5136,
    ".ad_para.cfg": 256,
}

# The defaults of the system parameter block, byte by byte; the MAC addresses (bytes 0-5 of each
# interface record) are built in and checked only for being the same in both sets.
SERIAL_1 = bytes([0xFF, 0x01, 0x00, 0x01, 0x00, 0xE1, 0x00, 0x00, 0x04, 0x03, 0x00, 0x01, 0x64, 0x00, 0x00, 0x00])
SERIAL_2 = bytes([0xFF, 0x01, 0x00, 0x00, 0x00, 0xE1, 0x00, 0x00, 0x04, 0x03, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00])
NET_A0 = bytes([0xC0, 0xA8, 0x64, 0x80, 0x05, 0xDD, 0x01, 0x00, 0x00, 0x00])
NET_A1 = bytes([0xC0, 0xA8, 0x01, 0x4C, 0x06, 0xA5, 0x01, 0x00, 0x00, 0x00])
NET_B0 = NET_A0
NET_B1 = bytes([0xC0, 0xA8, 0x01, 0x4E, 0x06, 0xA5, 0x01, 0x00, 0x00, 0x00])
MASKS0 = bytes([0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x64, 0x01])
MASKS1 = bytes([0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x01, 0x01])
BUS = bytes([0xFE, 0x01, 0x01, 0x00, 0x48, 0xE8, 0x01, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00])


def expected_block(macs):
    b = bytearray(256)
    b[16:32], b[32:48], b[48:64] = SERIAL_1, SERIAL_2, SERIAL_2
    for off, net, mac in ((64, NET_A0, macs[0]), (80, NET_A1, macs[1]), (96, NET_B0, macs[0]),
                          (112, NET_B1, macs[1])):
        b[off:off + 6] = mac
        b[off + 6:off + 16] = net
    b[128:136], b[144:152], b[160:176] = MASKS0, MASKS1, BUS
    return bytes(b)


def read(sim, *path):
    with open(os.path.join(sim.dir, *path), "rb") as f:
        return f.read()


def config_files(sim):
    directory = os.path.join(sim.dir, DATA)
    return {name: read(sim, DATA, name) for name in sorted(os.listdir(directory))}


def put(data):
    def make(path):
        with open(path, "wb") as f:
            f.write(data)
    return make


def run_in_board(sim):
    """Runs the program in the board's namespace until it ends or detaches: (status, stderr)."""
    r = subprocess.run(["ip", "netns", "exec", sim.state["ctl"], LEGACY_PROGRAM], cwd=sim.dir,
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=600, env=dict(os.environ, PATH=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"))
    return r.returncode, r.stderr.decode(errors="replace")


class LegacyStartup(unittest.TestCase):
    def test_first_start_creates_the_files_and_a_second_start_loads_them(self):
        with simlib.Instance(LEGACY_PROGRAM, start=False) as sim:
            self.assertEqual(sim.board, "earlier")
            os.rmdir(os.path.join(sim.dir, DATA))
            pid = sim.start()
            self.assertTrue(sim.running())
            self.assertEqual(os.getsid(pid), pid)

            names = sorted(os.listdir(os.path.join(sim.dir, DATA)))
            self.assertEqual(names, sorted(FILES))  # no PID values, no time server
            for name, size in FILES.items():
                st = os.stat(os.path.join(sim.dir, DATA, name))
                self.assertTrue(stat.S_ISREG(st.st_mode), name)
                self.assertEqual(st.st_size, size, name)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(sim.dir, DATA)).st_mode), 0o700)

            sys_para = read(sim, DATA, ".sys_para.cfg")
            macs = (sys_para[64:70], sys_para[80:86])
            self.assertNotEqual(macs[0], macs[1])
            self.assertEqual(sys_para, expected_block(macs))
            iom = read(sim, DATA, ".iom_para.cfg")
            self.assertEqual([iom[16 * i] for i in range(128)], [0xFF] * 128)
            extra = read(sim, DATA, ".iom_extra_para.cfg")
            self.assertEqual(extra[:16], bytes(16))
            self.assertEqual([extra[16 + 16 * i] for i in range(128)], [0xFF] * 128)
            self.assertEqual(read(sim, DATA, ".pid_para.cfg"), bytes(1024))
            self.assertEqual(read(sim, DATA, ".sdnp_chnl0_para.cfg"), bytes(5136))

            st = os.stat(os.path.join(sim.dir, MAP))
            self.assertEqual(st.st_size, MAP_SIZE)
            self.assertEqual(stat.S_IMODE(st.st_mode), 0o600)
            self.assertEqual(read(sim, MAP)[MAP_SYS_PARA:MAP_SYS_PARA + 256], sys_para)

            # Serial port 3's bit rate, then the bus's station, protocol, state, bit rate, time-out.
            out = read(sim, simlib.PROGRAM_OUT).decode(errors="replace")
            self.assertIn("57600 254 1 1 125000 100 ", out)

            # The identification texts at the start of their zero-filled 128-byte arrays.
            with open(LEGACY_PROGRAM, "rb") as f:
                image = f.read()
            for text in (b"$$$$$$$$NET01-US03-FC01-NANDF256M-FR32K-SDR32M",
                         b"^^^^^^^^Linux2.6.30 KLT-D-V100 VEXA-V5.20 SDNP3"):
                self.assertIn(text + bytes(128 - len(text)), image)

            # A second start loads the files as they are: serial port 3 at 9600 bit/s in the file
            # is what the program prints, and a job of the serial-line table survives a missing
            # extension-module file (only that table is emptied when its file is made anew).
            sim.stop()
            with open(os.path.join(sim.dir, DATA, ".sys_para.cfg"), "r+b") as f:
                f.seek(48 + 4)
                f.write(struct.pack("<I", 9600))
            with open(os.path.join(sim.dir, DATA, ".iom_para.cfg"), "r+b") as f:
                f.write(bytes([0xA0, 0x01, 0x03]))
            os.unlink(os.path.join(sim.dir, DATA, ".iom_extra_para.cfg"))
            files = config_files(sim)
            sim.start()
            self.assertTrue(sim.running())
            self.assertIn("9600 254 1 1 125000 100 ", read(sim, simlib.PROGRAM_OUT).decode(errors="replace"))
            after = config_files(sim)
            self.assertEqual(after[".iom_extra_para.cfg"], extra)
            del after[".iom_extra_para.cfg"]
            self.assertEqual(after, files)
            self.assertEqual(read(sim, MAP)[272:275], bytes([0xA0, 0x01, 0x03]))

    def test_damaged_files_end_the_start_up_with_status_0(self):
        cases = (
            (".sys_para.cfg", put(bytes(300)), None),
            (".sdnp_db_para.cfg", os.mkdir, "sdnp db config is not file."),
            (".sdnp_db_para.cfg", put(bytes(6401)), "sdnp db size err."),
        )
        for name, make, message in cases:
            with self.subTest(file=name, message=message), \
                    simlib.Instance(LEGACY_PROGRAM, start=False) as sim:
                make(os.path.join(sim.dir, DATA, name))
                status, err = run_in_board(sim)
                self.assertEqual(status, 0)
                if message:
                    self.assertIn(message, err)
                self.assertFalse(os.path.exists(os.path.join(sim.dir, MAP)))
                self.assertFalse(simlib.board_pid(sim.dir))


if __name__ == "__main__":
    unittest.main()
