"""Pieces of the serial-line integration tests: the program under test on the simulated board,
a system parameter block with chosen serial settings, raw access to a port's far end, and the
Modbus check sums computed here from their definitions (never by the program under test).

A test that cannot run here (not root, no program built, Debian's python3-pymodbus or
python3-serial missing) ends through testenv.skip."""

import itertools
import os
import select
import sys
import time

import testenv
from testenv import PROGRAM

WAIT = 120.0  # seconds: how long a test waits for an answer the controller must give


def requirements():
    """(simlib, program path); ends the test through testenv.skip when it cannot run here."""
    testenv.require(*testenv.BOARD_TOOLS,
                    modules={"pymodbus": "python3-pymodbus", "serial": "python3-serial"})
    import simlib
    return simlib, PROGRAM


# --- check sums, from their definitions ---------------------------------------------------------

# Modbus CRC-16 (reflected polynomial 0xA001, initial 0xFFFF), low byte first on the wire: the
# board harness's own (tools/sim/canmod.py), which shares nothing with the program under test.
from canmod import crc16  # noqa: E402


def rtu(hex_text):
    """An RTU frame from hexadecimal text, with its CRC appended."""
    frame = bytes.fromhex(hex_text)
    return frame + crc16(frame)


def lrc(data):
    return (-sum(data)) & 0xFF


def ascii_frame(hex_text):
    """':' , the bytes and their LRC in upper-case hexadecimal, CR LF."""
    data = bytes.fromhex(hex_text)
    return b":" + (data + bytes([lrc(data)])).hex().upper().encode() + b"\r\n"


# --- the system parameter block -----------------------------------------------------------------

# Serial port records at these offsets of the block; each field's offset inside a record.
PORT_OFFSET = {1: 16, 2: 32, 3: 48, 4: 160}
FIELDS = {"station": (0, 1), "protocol": (1, 1), "state": (2, 1), "duplex": (3, 1), "baud": (4, 4),
          "parity": (8, 1), "data_bits": (9, 1), "stop_bits": (10, 1), "port_type": (11, 1),
          "time_out": (12, 2), "time_delay": (14, 2)}

RS485 = dict(station=1, protocol=1, state=0, duplex=1, baud=9600, parity=4, data_bits=3, stop_bits=0,
             port_type=1, time_out=100, time_delay=1)
RS232 = dict(RS485, duplex=0, port_type=0)


def sys_para(ports=None):
    """The 256-byte block with the controller's default settings, serial port records changed
    by `ports` ({port: {field: value}})."""
    b = bytearray(256)
    for port in (1, 2, 3, 4):
        rec = dict(RS485 if port <= 2 else RS232, **(ports or {}).get(port, {}))
        for name, value in rec.items():
            at, size = FIELDS[name]
            b[PORT_OFFSET[port] + at:PORT_OFFSET[port] + at + size] = value.to_bytes(size, "little")
    b[64:80] = bytes.fromhex("024B5800004B" "C0A8644B" "01F4" "01" "00" "0000")
    b[80:96] = bytes.fromhex("024B5800004C" "C0A8644C" "01F4" "01" "00" "0000")
    b[128:136] = bytes.fromhex("FFFFFF00" "C0A86401")
    b[144:152] = bytes.fromhex("FFFFFF00" "C0A86401")
    b[176:186] = bytes.fromhex("FE010100" "48E80100" "6400")
    return bytes(b)


def start(simlib, program, ports=None, files=None):
    """An instance (context manager) whose program starts with the given serial settings and the
    other configuration files `files` ({name in data_flash: bytes})."""
    sim = simlib.Instance(program, start=False)
    sim.__enter__()
    try:
        for name, data in dict(files or {}, **{".sys_para.cfg": sys_para(ports)}).items():
            with open(os.path.join(sim.dir, "data_flash", name), "wb") as f:
                f.write(data)
        sim.start()
    except BaseException:
        sim.__exit__(*sys.exc_info())
        raise
    return sim


# --- a port's far end ---------------------------------------------------------------------------

class Line:
    """The test's end of a serial port, raw."""

    def __init__(self, sim, port):
        self.fd = sim.open_serial(port)

    def close(self):
        os.close(self.fd)

    def send(self, data):
        os.write(self.fd, data)

    def read(self, n, timeout=WAIT):
        """Up to `n` bytes, waiting at most `timeout` seconds for them."""
        out = b""
        end = time.monotonic() + timeout
        while len(out) < n:
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                break
            out += os.read(self.fd, n - len(out))
        return out

    def quiet(self, seconds=0.5):
        """Everything that arrives within `seconds`."""
        return self.read(65536, seconds)

    def until_quiet(self, first=WAIT, quiet=1.0, done=lambda got: True):
        """Everything the far end sends: waits up to `first` seconds for `done(bytes so far)` to
        hold, then reads on until the line has been quiet for `quiet` seconds (a peer may repeat
        an answer, or answer a request that was sent again). b"" when nothing came."""
        got = b""
        end = time.monotonic() + first
        while not (got and done(got)):
            left = end - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return got
            got += os.read(self.fd, 65536)
        while select.select([self.fd], [], [], quiet)[0]:
            got += os.read(self.fd, 65536)
        return got

    def ask(self, request, n, timeout=WAIT):
        self.send(request)
        return self.read(n, timeout)

    def answer(self, request, n, gap=0.2):
        """Sends `request` until an answer of at least `n` bytes comes, then reads until the line
        is quiet; everything that came. A request that the far end took together with bytes before
        it (a frame it ignored) goes unanswered, so it is sent again; its answer may then come more
        than once. Before each try the line is silent for `gap` seconds, which ends a frame."""
        got = b""
        deadline = time.monotonic() + WAIT
        while len(got) < n and time.monotonic() < deadline:
            if not got:
                time.sleep(gap)
                self.send(request)
            got += self.until_quiet(first=2.0, done=lambda more: len(got) + len(more) >= n)
        return got


def repeats(got, reply):
    """True when `got` is `reply` once or more."""
    return len(got) >= len(reply) and got == reply * (len(got) // len(reply))


def wait_ready(sim, port=1, station=1, timeout=WAIT):
    """Waits until the slave on `port` answers a register read: the program has started its
    serial tasks. Raises when it does not within `timeout` seconds. Each try reads another number
    of registers; it ends with the answer to the last one, after which no answer to an earlier one
    can come."""
    line = Line(sim, port)
    try:
        end = time.monotonic() + timeout
        for n in itertools.cycle(range(1, 9)):
            if time.monotonic() > end:
                raise AssertionError(f"serial port {port} never answered")
            if not sim.running():
                raise AssertionError("the program is not running")
            line.send(rtu(f"{station:02X} 03 00 00 00 {n:02X}"))
            got = line.until_quiet(first=2.0, quiet=0.1,
                                   done=lambda got: n in answered_counts(got, station))
            if n in answered_counts(got, station):
                return
    finally:
        line.close()


def answered_counts(got, station):
    """The register counts of the read answers (function 3) of `station` at the end of `got`: the
    last whole answer's count, or nothing."""
    at, last = 0, None
    while at + 3 <= len(got) and got[at] == station and got[at + 1] == 3:
        size = 5 + got[at + 2]
        if at + size > len(got):
            break
        last = got[at + 2] // 2
        at += size
    return {last} if last and at == len(got) else set()
