"""Shared pieces of the DNP3 outstation's integration tests: the channel and point files written
from their record layouts, the controller started with DNP3 on an interface or a serial port, the
test master (tools/dnp3master) run in the board's LAN namespace and its output parsed, and tshark
checking captured frames."""

import contextlib
import os
import select
import struct
import subprocess
import time
import unittest

import netlib
import seriallib
from testenv import BUILD, require as env_require

MASTER = os.path.join(BUILD, "tools", "dnp3master", "dnp3master")
OUTSTATION = 10
# A class 0 read from master 1 to outstation 10 in one unconfirmed frame (transport FIR FIN).
CLASS0_READ = bytes.fromhex("05 64 0B C4 0A 00 01 00 AC D1 C0 C0 01 3C 01 06 FF 50")

# Session record fields: offset, width.
SESSION_FIELDS = {
    "master_station": (0, 2), "respondNeedTime": (4, 1), "unsolAllowed": (5, 1), "unsolMaxRetries": (6, 1),
    "deleteold": (7, 1), "clockValidPeriod": (8, 4), "unsolClassMask": (12, 1), "unsolClass1MaxEvents": (13, 1),
    "unsolClass2MaxEvents": (14, 1), "unsolClass3MaxEvents": (15, 1), "unsolResponseDelay": (16, 2),
    "binaryInputEventMode": (33, 1), "binaryInputMaxEvents": (34, 2), "binaryInputScanPeriod": (36, 4),
    "analogInputEventMode": (41, 1), "analogInputMaxEvents": (42, 2), "analogInputScanPeriod": (44, 4),
    "binaryCounterEventMode": (49, 1), "binaryCounterMaxEvents": (50, 2), "binaryCounterScanPeriod": (52, 4),
    "frozenCounterMaxEvents": (58, 2), "frozenCounterScanPeriod": (60, 4), "stringMaxEvents": (30, 2),
    "stringEventMode": (48, 1), "stringScanPeriod": (76, 4),
}
KINDS = ("di", "do", "ai", "ao", "pi", "str")  # the point list's order; counts at 64 + 2 * kind


def crc(data):
    """The DNP3 link CRC: polynomial 0x3D65 reflected, initial 0, complemented."""
    c = 0
    for b in data:
        c ^= b
        for _ in range(8):
            c = (c >> 1) ^ 0xA6BC if c & 1 else c >> 1
    return c ^ 0xFFFF


def link_frame(user, master=1, outstation=OUTSTATION, control=0xC4):
    """A link frame from the master (unconfirmed user data by default) carrying `user`, each block
    of up to 16 bytes followed by its CRC."""
    head = bytes([0x05, 0x64, 5 + len(user), control]) + struct.pack("<HH", outstation, master)
    out = head + struct.pack("<H", crc(head))
    for at in range(0, len(user), 16):
        out += user[at:at + 16] + struct.pack("<H", crc(user[at:at + 16]))
    return out


def request(apdu, **kw):
    """An application request in one link frame (transport header FIR FIN, sequence 0)."""
    return link_frame(b"\xC0" + apdu, **kw)


def link_ready(s, master=1):
    """Sends link status requests from the master on the connection until the outstation answers
    one (a request sent just after the start may come before the session is open, and a master
    repeats it); the bytes received meanwhile."""
    status = link_frame(b"", master=master, control=0xC9)
    answer = bytes([0x05, 0x64, 0x05, 0x0B]) + struct.pack("<HH", master, OUTSTATION)
    got = b""
    deadline = time.monotonic() + netlib.WAIT
    while answer not in got:
        if time.monotonic() > deadline:
            raise AssertionError(f"no link status answer, got {got.hex(' ')}")
        s.sendall(status)
        if select.select([s], [], [], 0.5)[0]:
            data = s.recv(4096)
            if not data:
                raise AssertionError(f"the connection closed after {got.hex(' ')}")
            got += data
    return got


def require(*tools):
    env_require(*tools, programs=(netlib.PROGRAM, MASTER), modules={"pymodbus": "python3-pymodbus"})


def session(master, points=None, **fields):
    """A 1280-byte session record: `points` maps kinds to point record numbers."""
    b = bytearray(1280)
    for name, value in dict(master_station=master, **fields).items():
        at, width = SESSION_FIELDS[name]
        b[at:at + width] = value.to_bytes(width, "little")
    at = 0
    for k, kind in enumerate(KINDS):
        recs = (points or {}).get(kind, [])
        b[64 + 2 * k:66 + 2 * k] = len(recs).to_bytes(2, "little")
        for r in recs:
            b[80 + 2 * at:82 + 2 * at] = r.to_bytes(2, "little")
            at += 1
    return bytes(b)


def channel(sessions, port=1, station=OUTSTATION, response_timeout=10000, confirm_mode=0, retries=3,
            confirm_timeout=2000):
    """The 5252-byte channel record; `sessions` maps slots 0-3 to session records."""
    b = bytearray(5252)
    b[0] = port
    b[6:16] = struct.pack("<HHBBI", response_timeout, station, confirm_mode, retries, confirm_timeout)
    for slot in range(4):
        b[16 + 1280 * slot:16 + 1280 * (slot + 1)] = sessions.get(slot, session(0xFFFF))
    other = 5136
    for at, text in ((0, b"location001"), (32, b"abc"), (64, b"00000001"), (96, b"admin"), (104, b"853")):
        b[other + at:other + at + len(text)] = text
    return bytes(b)


def points(table):
    """The 6400-byte point file: `table` maps record numbers to dicts of reg, type, swap, cls,
    deadband (an int, or a float for float points) and signal."""
    b = bytearray(6400)
    for n, p in table.items():
        dead = p.get("deadband", 0)
        dead = struct.pack("<f", dead) if isinstance(dead, float) else (dead & 0xFFFFFFFF).to_bytes(4, "little")
        b[16 * n:16 * n + 12] = struct.pack("<HBBBBBB", p["reg"], p.get("type", 0), p.get("swap", 0), p.get("cls", 0),
                                            0, p.get("signal", 0), 0) + dead
    return bytes(b)


def start(chnl, table, serial_port=None):
    """A started controller (a context manager's instance) running DNP3 on eth0, or on serial port
    `serial_port` (1-3) at 9600 baud. The DNP3 port follows the protocols of the system block."""
    sim = netlib.controller(start=False)
    sim.__enter__()
    try:
        flash = os.path.join(sim.dir, "data_flash")
        ports = {serial_port: dict(protocol=3, port_type=1 if serial_port <= 2 else 0)} if serial_port else None
        block = bytearray(seriallib.sys_para(ports))
        if not serial_port:
            block[64 + 13] = 3  # eth0 runs DNP3
        for name, data in ((".sys_para.cfg", bytes(block)), (".sdnp_chnl0_para.cfg", chnl),
                           (".sdnp_db_para.cfg", table)):
            with open(os.path.join(flash, name), "wb") as f:
                f.write(data)
        sim.start()
        if not serial_port:
            sim.wait_tcp(netlib.DNP3_PORT, timeout=netlib.WAIT)
    except BaseException:
        sim.__exit__(None, None, None)
        raise
    return sim


class Output:
    """What the master printed: its lines, and the fragments, objects and points in them."""

    def __init__(self, proc):
        self.returncode = proc.returncode
        self.text = proc.stdout
        self.lines = [line.split() for line in proc.stdout.splitlines() if line.strip()]

    def __repr__(self):
        return f"exit {self.returncode}\n{self.text}"

    @staticmethod
    def fields(words):
        return dict(w.split("=", 1) for w in words[1:] if "=" in w)

    def all(self, kind):
        return [self.fields(w) for w in self.lines if w[0] == kind]

    def points(self, group):
        return {int(p["index"]): p for p in self.all("point") if int(p["group"]) == group}

    def errors(self):
        return [" ".join(w) for w in self.lines if w[0] == "error"]


# The test master's wait for each answer: generous, as a loaded machine may be slow to answer.
TIMEOUT_MS = 30000


def master(sim, *commands, address=1, serial=None, timeout_ms=TIMEOUT_MS, extra=()):
    """Runs the test master with the commands, over TCP to eth0:505 in the LAN namespace, or on
    the far end of serial port `serial`; returns its Output."""
    opts = ["-m", str(address), "-o", str(OUTSTATION), "-t", str(timeout_ms), *extra]
    if serial:
        argv = [MASTER, *opts, "serial", sim.serial_path(serial), "9600", *commands]
        proc = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    else:
        argv = [MASTER, *opts, "tcp", netlib.ETH[0], str(netlib.DNP3_PORT), *commands]
        proc = sim.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    return Output(proc)


class MasterCase(unittest.TestCase):
    """A test of a controller `self.sim` (started by the subclass's setUp) through the test master
    and a Modbus client."""

    def ask(self, *commands, **kw):
        """Runs the master; it must complete every command."""
        out = master(self.sim, *commands, **kw)
        self.assertEqual(out.returncode, 0, out)
        self.assertEqual(out.errors(), [], out)
        return out

    @contextlib.contextmanager
    def modbus(self):
        """A pymodbus client connected to the controller's Modbus TCP port, in the LAN namespace."""
        from pymodbus.client import ModbusTcpClient
        with netlib.in_lan(self.sim):
            c = ModbusTcpClient(netlib.ETH[0], port=netlib.TCP_PORT, timeout=30, retries=0)
            self.assertTrue(c.connect())
            try:
                yield c
            finally:
                c.close()

    def assert_decoded(self, cap, allowed=("IIN Abnormality",), unknown=()):
        """Every frame of the capture decodes, none malformed, no warning but the allowed ones.
        `unknown` lists objects (group << 8 | variation) that tshark's dissector does not know: a
        frame that carries one may also have its "Unknown Object\\Variation" warning."""
        frames = cap.frames(("dnp3.al.obj",))
        cap.close()
        self.assertGreater(len(frames), 10)
        for src, dst, ctl, malformed, severity, message, objects in frames:
            self.assertEqual(malformed, "", (src, dst, ctl))
            ok = set(allowed)
            if any(int(o, 16) in unknown for o in objects.split(",") if o):
                ok.add("Unknown Object\\Variation")
            self.assertTrue(set(filter(None, message.split(","))) <= ok, (src, dst, ctl, message, objects))
        return frames


class Capture(netlib.Capture):
    """tshark on the LAN side of eth0 for the DNP3 port, as a context manager; `frames()` decodes
    the capture afterwards."""

    def __init__(self, sim):
        super().__init__(sim, netlib.DNP3_PORT)

    def frames(self, fields=()):
        return decode(self.pcap, ("-d", f"tcp.port=={netlib.DNP3_PORT},dnp3"), fields)


def decode(pcap, extra=(), fields=()):
    """Every DNP3 link frame in the capture: (source, destination, control, malformed, warnings)
    and the further tshark `fields`."""
    out = subprocess.run(
        ["tshark", "-n", "-r", pcap, *extra, "-Y", "dnp3", "-T", "fields", "-E", "separator=;", "-E", "occurrence=a",
         "-e", "dnp3.src", "-e", "dnp3.dst", "-e", "dnp3.ctl", "-e", "_ws.malformed", "-e", "_ws.expert.severity",
         "-e", "_ws.expert.message", *(a for f in fields for a in ("-e", f))],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True).stdout
    return [line.split(";") for line in out.splitlines()]


def split_frames(data):
    """The link frames at the start of a byte stream, each cut by its length byte, and the bytes
    after the last whole one."""
    frames = []
    while len(data) >= 10:
        user = max(data[2] - 5, 0)
        size = 10 + user + 2 * ((user + 15) // 16)
        if len(data) < size:
            break
        frames.append(data[:size])
        data = data[size:]
    return frames, data


def decode_stream(data, tmpdir):
    """tshark's reading of a raw byte stream (the frames seen on a serial line): each frame, cut by
    its length byte, goes as the payload of a TCP segment of its own to the DNP3 port; what is
    left over goes last."""
    hexdump = os.path.join(tmpdir, "stream.txt")
    pcap = os.path.join(tmpdir, "stream.pcap")
    packets, rest = split_frames(data)
    if rest:
        packets.append(rest)
    with open(hexdump, "w") as f:
        for packet in packets:
            for at in range(0, len(packet), 16):
                f.write(f"{at:06x} " + " ".join(f"{b:02x}" for b in packet[at:at + 16]) + "\n")
    subprocess.run(["text2pcap", "-q", "-T", "20000,20000", hexdump, pcap], check=True)
    return decode(pcap, ("-d", "tcp.port==20000,dnp3"))
