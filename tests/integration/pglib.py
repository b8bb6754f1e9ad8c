"""Pieces of the online-session integration tests: the programming-system client (tools/pgclient)
run against the real program on the simulated board, over TCP from the board's LAN namespace or on
a serial line; the programs it downloads; and the process image read straight from the board's
non-volatile memory file.

Every expectation here is written from the protocol's and the board's definitions (mode-word bits,
error numbers and texts, the layout of the retentive area and of the program image file), never
taken from the program under test. A test that cannot run here ends through testenv.skip."""

import os
import select
import subprocess
import time
import unittest

import testenv
from testenv import BUILD, PROGRAM
import simlib  # noqa: E402

PGCLIENT = os.path.join(BUILD, "tools", "pgclient", "pgclient")
ETH0, ETH1 = simlib.ETH0, simlib.ETH1
ONLINE_PORT = 501  # base port 500 + 1
SERIAL_PORT, STATION = 2, 1  # serial port 2 as the defaults set it up: Modbus RTU slave, station 1

# Mode word (as the kernel reports it to a logged-in programming system): status flags in the low
# 16 bits, the operations the state allows above them.
FLAG_VALID = 0x0020
FLAG_RUN = 0x2000
FLAG_ERROR = 0x8000
ALLOWED_RUNNING = 0x0004  # mode >> 16 while user tasks run
ALLOWED_STOPPED = 0x0039  # mode >> 16 logged in, a valid resource, stopped (0x10000 + 0x380000)

# The board's non-volatile memory file: the kernel's retentive area from offset 32 holds the
# process image: its segment header {u16 size 256, type 128, header size 8, u16 secondary 0}, two
# bytes to fill the header to 8, then the data.
MRAM = os.path.join("board", "mram")
PI_OFFSET = 32
PI_HEADER = bytes.fromhex("0001" "80" "08" "0000")
IMAGE = os.path.join("data_flash", ".vexa_program.img")

# Programs. Handle 7 is each program's main instance; the word at its data offset 8 holds the
# handle of the process image (the client's resource layout), so FAR operands "8, o" reach the
# process image at offset o, header included: offset 8 is its first data dword.
COUNTER = """; counts its cycles in the first dword of the process image
    LD_FAR_4 8, 8
    LDS_CONST_4 1
    ADD_4
    ST_FAR_4 8, 8
    RET
"""
DIVIDE_BY_ZERO = """; 7 / 0 in 16 bits
    LD_CONST_2 7
    LDS_CONST_2 0
    DIV_2
    ST_NEAR_2 10
    RET
"""


def require():
    """Ends the test through testenv.skip when it cannot run here."""
    testenv.require(*testenv.BOARD_TOOLS, programs=(PROGRAM, PGCLIENT))


def controller():
    """The real program on a fresh simulated board (a context manager)."""
    return simlib.Instance(PROGRAM)


def program(sim, name, source):
    """Writes IL source into the instance directory; the path of the file."""
    path = os.path.join(sim.dir, name + ".il")
    with open(path, "w") as f:
        f.write(source)
    return path


# --- the client -------------------------------------------------------------------------------

def _mode(rest):
    words = rest.split()
    return int(words[words.index("mode") + 1], 16) if "mode" in words else None


class Output:
    """What one client run printed: one line "NAME: RESULT ..." per command."""

    def __init__(self, returncode, text):
        self.returncode, self.text = returncode, text
        self.lines = [line.split(": ", 1) for line in text.splitlines() if ": " in line]

    def line(self, name):
        """The rest of the first line of `name` ("" when there is none)."""
        return next((rest for n, rest in self.lines if n == name), "")

    def no_answer(self, name):
        """`name` got no answer ("no answer within ... ms", "no answer (connection closed ...)")."""
        return self.line(name).startswith("no answer")

    def result(self, name):
        """The result code printed for `name`; None when it got no answer."""
        word = self.line(name).split(" ", 1)[0]
        return int(word) if word.isdigit() else None

    def all(self, name):
        """The rest of every line of `name`, in order."""
        return [rest for n, rest in self.lines if n == name]

    def mode(self, name="state"):
        """The mode word of the first line of `name`; None when it shows none."""
        return _mode(self.line(name))

    def modes(self):
        """The mode words of all state lines, in order."""
        return [_mode(rest) for rest in self.all("state")]

    def __repr__(self):
        return f"exit {self.returncode}:\n{self.text}"


def _argv(transport, commands, timeout_ms, block=None):
    return [PGCLIENT, "-t", str(timeout_ms), *(["-b", str(block)] if block else []), *transport, *commands]


# The client's wait for each answer: generous, as a loaded machine may be slow to answer. A test
# that expects no answer says how long it listens.
TIMEOUT_MS = 30000


def tcp(sim, *commands, addr=ETH0, port=ONLINE_PORT, timeout_ms=TIMEOUT_MS):
    """Runs the client over TCP from the LAN namespace and waits for it to end."""
    r = sim.run(_argv(["tcp", addr, str(port)], commands, timeout_ms), stdout=subprocess.PIPE,
                stderr=subprocess.STDOUT, text=True, timeout=600)
    return Output(r.returncode, r.stdout)


def serial(sim, *commands, port=SERIAL_PORT, station=STATION, timeout_ms=TIMEOUT_MS, block=None):
    """Runs the client on the test's end of a serial port and waits for it to end; `block`: data
    bytes per block."""
    r = subprocess.run(_argv(["serial", sim.serial_path(port), str(station)], commands, timeout_ms, block),
                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=600)
    return Output(r.returncode, r.stdout)


class Holder:
    """A client that goes on running: it owns the session while the test does other things. Its
    script uses `pause`; go_on() lets it past one pause, line() reads what it prints."""

    def __init__(self, sim, transport, *commands, timeout_ms=TIMEOUT_MS):
        argv = _argv(transport, commands, timeout_ms)
        kw = dict(stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, bufsize=0)
        self.proc = sim.popen(argv, **kw) if transport[0] == "tcp" else subprocess.Popen(argv, **kw)
        self.pending = b""

    def line(self, timeout=120.0):
        """The next line it prints; "" when none comes in time or it ended."""
        deadline = time.monotonic() + timeout
        fd = self.proc.stdout.fileno()
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return ""
            chunk = os.read(fd, 4096)
            if not chunk:
                return ""
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode(errors="replace")

    def go_on(self):
        self.proc.stdin.write(b"\n")

    def close(self):
        """Lets it run to its end (every pause passed); its exit status."""
        try:
            self.proc.stdin.close()
            return self.proc.wait(timeout=600)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            return self.proc.wait()
        finally:
            self.proc.stdout.close()


class OnlineCase(unittest.TestCase):
    def assertRan(self, out, *names):
        """The client ended well and every named command answered 0."""
        self.assertEqual(out.returncode, 0, out)
        for name in names:
            self.assertEqual(out.result(name), 0, f"{name}: {out}")


def wait_until(pred, timeout=120.0, step=0.2):
    return simlib.wait_until(pred, timeout, step)


def ready(sim):
    """Waits until an online session over TCP on eth0 can be opened (and closes it again, with a
    logout, so that the next session starts clean)."""
    if not wait_until(lambda: tcp(sim, "login", "logout", timeout_ms=10000).returncode == 0):
        raise AssertionError("the online listener never took a session\n" + sim.log()[-4000:])


def serial_ready(sim):
    """The same on serial port 2."""
    if not wait_until(lambda: serial(sim, "login", "logout", timeout_ms=5000).returncode == 0):
        raise AssertionError("serial port 2 never took a session\n" + sim.log()[-4000:])


# --- the board --------------------------------------------------------------------------------

def process_image(sim):
    """The process image's 256 bytes in the retentive area, header included."""
    with open(os.path.join(sim.dir, MRAM), "rb") as f:
        f.seek(PI_OFFSET)
        return f.read(256)


def counter(sim):
    """The first data dword of the process image (offset 8), little-endian."""
    return int.from_bytes(process_image(sim)[8:12], "little")


def grows_beyond(sim, value, timeout=120.0):
    """True once the counter in the process image has passed `value`."""
    return wait_until(lambda: counter(sim) > value, timeout, 0.05)


def stands_still(sim, exchange):
    """The counter before and after `exchange()`, an online exchange of the test (an answered
    block), in which a running program would have counted on: the kernel task runs a scheduler
    pass before it serves each block."""
    before = counter(sim)
    exchange()
    exchange()
    return before, counter(sim)


def crc16_xmodem(data):
    """CRC-16/XMODEM: polynomial 0x1021, initial value 0, not reflected, no final XOR."""
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def program_image(sim):
    try:
        with open(os.path.join(sim.dir, IMAGE), "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""
