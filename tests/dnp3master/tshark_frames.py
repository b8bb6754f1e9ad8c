#!/usr/bin/python3
"""The frames dnp3master sends, with the answers of a small scripted outstation, written to a
capture file and decoded by tshark's DNP3 dissector: no malformed frame, no CRC fault or other
warning, and the link functions, application functions and objects the commands ask for. One
session over TCP, one over a pseudo-terminal with confirmed user data, one with controls, freezes,
attributes, strings and file transfer; then the exit status of a bad CRC, of silence and of a bad
command line.

Usage: tshark_frames.py PATH_TO_DNP3MASTER. Exit status 77 (skipped) when tshark is missing,
unless CI=true."""

import os
import pty
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
from dnp3lib import crc  # noqa: E402  the link CRC

MASTER = sys.argv.pop(1) if len(sys.argv) > 1 else ""
MASTER_ADDR, OUTSTATION_ADDR = 1, 10
LIMIT = 300  # seconds a master run or the outstation's end may take before the test gives up


def frame(control, data=b""):
    """A frame from the outstation to the master."""
    head = bytes([0x05, 0x64, 5 + len(data), control]) + struct.pack("<HH", MASTER_ADDR, OUTSTATION_ADDR)
    out = head + struct.pack("<H", crc(head))
    for at in range(0, len(data), 16):
        block = data[at:at + 16]
        out += block + struct.pack("<H", crc(block))
    return out


def user_data(f):
    data, at = b"", 10
    while at < len(f):
        n = min(16, len(f) - at - 2)
        data += f[at:at + n]
        at += n + 2
    return data


class Outstation(threading.Thread):
    """Answers every frame of the master on a byte stream and records both directions in order.
    After the master's first frame it sends a null unsolicited response asking for a confirm
    (with `confirmed`, first a link reset, and all its data as confirmed user data).
    Reads are answered with a response of static data that asks for a confirm (or the attribute,
    string or file block asked for), delay measurement and restarts with a time delay object,
    controls with their echo, file commands with their file objects, everything else with a null
    response; the functions without acknowledgement get nothing."""

    def __init__(self, read, write, corrupt=False, silent=False, confirmed=False):
        super().__init__(daemon=True)
        self.read, self.write = read, write
        self.corrupt, self.silent, self.confirmed = corrupt, silent, confirmed
        self.frames = []  # (from master, bytes)
        self.tseq = 0
        self.fcb = True

    def send(self, f):
        if self.corrupt:
            f = f[:8] + bytes([f[8] ^ 0xFF]) + f[9:]
        self.frames.append((False, f))
        self.write(f)

    def send_fragment(self, apdu):
        """As unconfirmed user data, or as confirmed user data (the master's ACKs are not awaited)."""
        control = 0x44
        if self.confirmed:
            control = 0x73 if self.fcb else 0x53
            self.fcb = not self.fcb
        self.send(frame(control, bytes([0xC0 | self.tseq]) + apdu))
        self.tseq = (self.tseq + 1) & 0x3F

    def frames_in(self):
        buf = b""
        while True:
            while len(buf) < 10 or len(buf) < 10 + (buf[2] - 5) + 2 * ((buf[2] - 5 + 15) // 16):
                try:
                    chunk = self.read()
                except OSError:
                    return
                if not chunk:
                    return
                buf += chunk
            size = 10 + (buf[2] - 5) + 2 * ((buf[2] - 5 + 15) // 16)
            yield buf[:size]
            buf = buf[size:]

    def run(self):
        first = True
        for f in self.frames_in():
            self.frames.append((True, f))
            if self.silent or not f[3] & 0x40:  # the master's ACKs need no answer
                continue
            if first:
                if self.confirmed:
                    self.send(frame(0x40))  # reset link states
                self.send_fragment(bytes([0xF0, 0x82, 0x80, 0x00]))
                first = False
            func = f[3] & 0x0F
            if func in (0, 2, 3):
                self.send(frame(0x00))  # ACK
            elif func == 9:
                self.send(frame(0x0B))  # link status
            if func in (3, 4):
                apdu = user_data(f)[1:]
                seq, fc, objects = apdu[0] & 0x0F, apdu[1], apdu[2:]
                head = bytes([0xC0 | seq, 0x81, 0x00, 0x00])
                if fc == 1 and objects[:1] == b"\x00":  # g0v252, a text
                    self.send_fragment(head + bytes.fromhex("00FC00 00 00 01 03 414243"))
                elif fc == 1 and objects[:1] == b"\x6e":  # g110, "ABC"
                    self.send_fragment(head + bytes.fromhex("6E0300 00 00 414243"))
                elif fc == 1 and objects[:2] == b"\x46\x05":  # the block asked for, the last one
                    block = objects[10:14]
                    self.send_fragment(head + bytes.fromhex("46055B 01 0D00") + objects[6:10] +
                                       bytes([block[0], block[1], block[2], block[3] | 0x80]) + b"hello")
                elif fc == 1:  # g30v1 0-1 and g1v2 0-0, confirm asked
                    self.send_fragment(bytes([0xE0 | seq, 0x81, 0x00, 0x00]) +
                                       bytes.fromhex("1E0100 00 01 01 E8030000 01 18FCFFFF 010200 00 00 81"))
                elif fc in (3, 4, 5):  # controls: the objects back, every status 0
                    self.send_fragment(head + objects)
                elif fc == 2 and objects[:2] == b"\x46\x05":  # a file block taken
                    self.send_fragment(head + bytes.fromhex("46065B 01 0900") + objects[6:14] + b"\x00")
                elif fc in (25, 26, 27, 30):  # file command status: handle, size 5, block 1024, success
                    self.send_fragment(head + bytes.fromhex("46045B 01 0D00 78563412 05000000 0004 0100 00"))
                elif fc == 28:  # file descriptor of "a"
                    self.send_fragment(head + bytes.fromhex("46075B 01 1500 1400 0100 0100 05000000 000000000000 "
                                                            "FF01 0100 61"))
                elif fc == 29:  # the key
                    self.send_fragment(head + bytes.fromhex("46025B 01 0C00 0C00 0000 0C00 0000 78563412"))
                elif fc in (13, 14, 23):  # g52v2, a delay in ms (tshark 4.0 does not know g52v1)
                    self.send_fragment(bytes([0xC0 | seq, 0x81, 0x00, 0x00, 0x34, 0x02, 0x07, 0x01, 0x05, 0x00]))
                elif fc not in (0, 6, 8, 10):
                    self.send_fragment(head)


def write_pcap(path, frames):
    """Each frame in one UDP datagram between port 40000 (master) and 20000 (outstation), raw IPv4."""
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 101))
        for n, (from_master, data) in enumerate(frames):
            hosts = (bytes([10, 0, 0, 1]), bytes([10, 0, 0, 2]))
            src, dst = hosts if from_master else hosts[::-1]
            sport, dport = (40000, 20000) if from_master else (20000, 40000)
            udp = struct.pack("!HHHH", sport, dport, 8 + len(data), 0) + data
            head = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), n, 0, 64, 17, 0, src, dst)
            words = sum(struct.unpack("!10H", head))
            while words > 0xFFFF:
                words = (words & 0xFFFF) + (words >> 16)
            head = head[:10] + struct.pack("!H", ~words & 0xFFFF) + head[12:]
            packet = head + udp
            out.write(struct.pack("<IIII", n, 0, len(packet), len(packet)) + packet)


def tshark_rows(pcap):
    fields = ["dnp3.ctl.dir", "dnp3.ctl.prm", "dnp3.ctl.prifunc", "dnp3.ctl.secfunc", "dnp3.al.func", "dnp3.al.obj",
              "dnp3.al.objq.range", "dnp3.al.objq.prefix",
              "dnp.hdr.CRC.status", "dnp.data_chunk.CRC.status", "_ws.malformed", "_ws.expert.severity"]
    cmd = ["tshark", "-n", "-r", pcap, "-T", "fields", "-E", "separator=;"]
    for f in fields:
        cmd += ["-e", f]
    text = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True).stdout
    return [dict(zip(fields, line.split(";"))) for line in text.splitlines()]


class Frames(unittest.TestCase):
    def run_master(self, args, outstation_for, serial=False):
        """Runs dnp3master against a fresh scripted outstation; returns (status, output, frames)."""
        if serial:
            # The test keeps the terminal side open until the master has ended, so that the
            # outstation's reads wait for the master instead of failing before it opens the line.
            ptm, pts = pty.openpty()
            path = os.ttyname(pts)
            out = Outstation(lambda: os.read(ptm, 4096), lambda b: os.write(ptm, b), **outstation_for)
            link = ["serial", path, "9600"]
        else:
            lsock = socket.socket()
            lsock.bind(("127.0.0.1", 0))
            lsock.listen(1)
            link = ["tcp", "127.0.0.1", str(lsock.getsockname()[1])]
        # A generous wait for each answer (a loaded machine may be slow to run the outstation's
        # thread); a test's own -t comes later and wins.
        proc = subprocess.Popen([MASTER, "-m", str(MASTER_ADDR), "-o", str(OUTSTATION_ADDR), "-t", "60000"] + args[:-1] +
                                link + args[-1], stdout=subprocess.PIPE, text=True)
        if not serial:
            conn, _ = lsock.accept()
            out = Outstation(lambda: conn.recv(4096), conn.sendall, **outstation_for)
        out.start()
        stdout, _ = proc.communicate(timeout=LIMIT)
        if serial:
            os.close(pts)  # now the outstation's read fails and its thread ends
            out.join(LIMIT)
            os.close(ptm)
        else:
            out.join(LIMIT)  # the master closed the connection: the outstation's read ends
            conn.close()
            lsock.close()
        self.assertFalse(out.is_alive(), "the scripted outstation did not end")
        return proc.returncode, stdout, out.frames

    def decode(self, frames, unknown_to_tshark=()):
        """tshark's rows of the frames; none may be malformed or carry a warning, except that a frame
        with only the objects of `unknown_to_tshark` (which tshark 4.0 does not decode) may be
        flagged as holding an unknown object."""
        with tempfile.TemporaryDirectory() as tmp:
            pcap = os.path.join(tmp, "dnp3.pcap")
            write_pcap(pcap, frames)
            rows = tshark_rows(pcap)
            flagged = subprocess.run(["tshark", "-n", "-r", pcap, "-Y",
                                      "_ws.malformed || _ws.expert.severity >= warning", "-T", "fields",
                                      "-E", "separator=;", "-e", "dnp3.al.obj", "-e", "_ws.malformed",
                                      "-e", "_ws.expert.message"],
                                     stdout=subprocess.PIPE, text=True, check=True).stdout
        for line in flagged.splitlines():
            obj, malformed, message = line.split(";")
            self.assertEqual(malformed, "", line)
            self.assertTrue(obj and set(obj.split(",")) <= set(unknown_to_tshark), line)
            self.assertEqual(set(message.split(",")), {"Unknown Object\\Variation"}, line)
        self.assertEqual(len(rows), len(frames))
        for row in rows:
            self.assertEqual(row["_ws.malformed"], "", row)
            self.assertEqual(row["dnp.hdr.CRC.status"], "1", row)  # 1: good
            for status in filter(None, row["dnp.data_chunk.CRC.status"].split(",")):
                self.assertEqual(status, "1", row)
        return rows

    def master_rows(self, rows):
        return [r for r in rows if r["dnp3.ctl.dir"] == "1"]

    def test_tcp_session(self):
        # No test-link: tshark 4.0 takes a test link frame for one that carries data and marks it
        # malformed; the unit tests check that frame.
        commands = ["link-status", "reset-link", "integrity", "read-class", "1,2", "read", "30:1:0-4",
                    "1:2:i1,5,7", "32:0:c3", "write-time", "1700000000123", "record-time", "1700000000456", "delay",
                    "cold-restart", "warm-restart", "enable-unsol", "1,2,3", "disable-unsol", "2", "clear-restart",
                    "raw", "C9013C0206"]
        status, stdout, frames = self.run_master([commands], {})
        self.assertEqual(status, 0, stdout)
        self.assertIn("point group=30 var=1 index=1 value=-1000 flags=0x01", stdout)
        self.assertIn("point group=52 var=2 index=0 value=5", stdout)
        rows = self.master_rows(self.decode(frames))
        # Link functions: request link status, reset, then unconfirmed user data.
        self.assertEqual([r["dnp3.ctl.prifunc"] for r in rows[:3]], ["9", "0", "4"])
        self.assertTrue(all(r["dnp3.ctl.prifunc"] == "4" and r["dnp3.ctl.prm"] == "1" for r in rows[2:]))
        # Application functions: the unsolicited response is confirmed on the integrity poll, the
        # responses to reads (which ask for it) after each read.
        funcs = [r["dnp3.al.func"] for r in rows[2:]]
        self.assertEqual(funcs, ["1", "0", "0", "1", "0", "1", "0", "2", "24", "2", "23", "13", "14", "20", "21", "2",
                                 "1", "0"])
        # Objects (group, variation) of the requests that carry some.
        objects = [r["dnp3.al.obj"] for r in rows[2:] if r["dnp3.al.obj"]]
        self.assertEqual(objects, [
            "0x3c02,0x3c03,0x3c04,0x3c01",  # class 1, 2, 3, 0
            "0x3c02,0x3c03",                # class 1, 2
            "0x1e01,0x0102,0x2000",         # g30v1, g1v2, g32v0
            "0x3201",                       # g50v1
            "0x3203",                       # g50v3
            "0x3c02,0x3c03,0x3c04",         # enable class 1, 2, 3
            "0x3c03",                       # disable class 2
            "0x5001",                       # g80v1
            "0x3c02"])                      # raw read of class 1
        # The read's qualifiers: 0x00 (start-stop), 0x17 (count, 1-byte indexes), 0x07 (count).
        read = next(r for r in rows if r["dnp3.al.obj"] == "0x1e01,0x0102,0x2000")
        self.assertEqual((read["dnp3.al.objq.range"], read["dnp3.al.objq.prefix"]), ("0,7,7", "0,1,0"))

    def test_serial_session_with_confirmed_user_data(self):
        status, stdout, frames = self.run_master(["-c", ["integrity", "write-time", "1700000000123", "raw", "C5013C0106"]],
                                                 {"confirmed": True}, serial=True)
        self.assertEqual(status, 0, stdout)
        rows = self.master_rows(self.decode(frames))
        # Reset first, then confirmed user data; the master acknowledges the outstation's reset and
        # its four data frames (the unsolicited response and three responses).
        primary = [r["dnp3.ctl.prifunc"] for r in rows if r["dnp3.ctl.prm"] == "1"]
        self.assertEqual(primary, ["0", "3", "3", "3", "3", "3", "3"])
        secondary = [r["dnp3.ctl.secfunc"] for r in rows if r["dnp3.ctl.prm"] == "0"]
        self.assertEqual(secondary, ["0"] * 5)
        funcs = [r["dnp3.al.func"] for r in rows if r["dnp3.al.func"]]
        self.assertEqual(funcs, ["1", "0", "0", "2", "1", "0"])

    def test_controls_freezes_attributes_strings_and_files(self):
        commands = ["select", "crob:0:41", "operate", "crob:0:41", "select-operate", "crob:300:81:1:500:0",
                    "direct-operate", "ao:1:0:-5", "ao:2:1:1234", "ao:3:2:1.5", "ao:4:3:2.5", "pattern:0-9:0502:03",
                    "direct-operate-nr", "crob:1:04", "freeze", "freeze-nr", "0-3", "freeze-clear", "1-2",
                    "freeze-clear-nr", "c2", "read-attr", "252", "write-attr", "245", "vstr", "plant-7",
                    "write-attr", "240", "uint", "2048", "write-string", "3", "hello", "read", "110:0",
                    "file-auth", "admin", "853", "file-put", "dnp/a.bin", "68656c6c6f", "file-get", "dnp/a.bin",
                    "file-open", "dnp/a.bin", "append", "file-abort", "file-info", "dnp/a.bin",
                    "file-delete", "dnp/a.bin"]
        status, stdout, frames = self.run_master([commands], {})
        self.assertEqual(status, 0, stdout)
        self.assertIn("point group=12 var=1 index=300 status=0 code=129 count=1 on=500 off=0", stdout)
        self.assertIn("point group=0 var=252 index=0 type=1 hex=414243", stdout)
        self.assertIn("file-data size=5 hex=68656C6C6F", stdout)
        rows = self.master_rows(self.decode(frames, {"0x4602", "0x4607"}))
        funcs = [r["dnp3.al.func"] for r in rows if r["dnp3.al.func"] not in ("", "0")]
        self.assertEqual(funcs, ["3", "4", "3", "4", "5", "6", "7", "8", "9", "10", "1", "2", "2", "2", "1",
                                 "29", "25", "2", "26", "25", "1", "26", "25", "30", "28", "27"])
        objects = [r["dnp3.al.obj"] for r in rows if r["dnp3.al.obj"]][:14]
        self.assertEqual(objects, ["0x0c01", "0x0c01", "0x0c01", "0x0c01", "0x2901,0x2902,0x2903,0x2904,0x0c02,0x0c03",
                                   "0x0c01", "0x1400", "0x1400", "0x1400", "0x1400", "0x00fc", "0x00f5", "0x00f0",
                                   "0x6e00"])  # tshark names every string length 0x6e00

    def test_exit_status(self):
        status, stdout, _ = self.run_master([["link-status"]], {"corrupt": True})
        self.assertEqual(status, 1, stdout)
        self.assertIn("error bad link header CRC", stdout)
        status, stdout, _ = self.run_master(["-t", "100", ["read-class", "0"]], {"silent": True})
        self.assertEqual(status, 3, stdout)
        self.assertIn("error timeout: no response to function 1", stdout)
        bad = subprocess.run([MASTER, "tcp", "127.0.0.1", "1", "read", "30"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
        self.assertEqual(bad.returncode, 2)
        self.assertEqual(bad.stdout, "")


if __name__ == "__main__":
    if not os.access(MASTER, os.X_OK):
        print(f"usage: {sys.argv[0]} PATH_TO_DNP3MASTER")
        sys.exit(2)
    # Without tshark: skipped, or failed under CI (the integration tests' rule).
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "integration"))
    import testenv
    testenv.require("tshark", programs=(), root=False)
    unittest.main()
