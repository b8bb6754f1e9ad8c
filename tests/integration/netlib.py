"""Shared helpers of the network integration tests: the controller program on the simulated board,
clients in the board's LAN namespace, and a libmodbus client through ctypes.

The tests run as root on the board harness (tools/sim/simlib.py); without root, iproute2 or a peer
they need, they end through testenv.skip (skipped, or failed under CI)."""

import contextlib
import ctypes
import ctypes.util
import os
import re
import select
import signal
import socket
import struct
import subprocess
import tempfile
import time

import testenv
from testenv import PROGRAM
import simlib  # noqa: E402

ETH = (simlib.ETH0, simlib.ETH1)
UDP_PORT, ONLINE_PORT, TCP_PORT, DNP3_PORT = 500, 501, 502, 505
# How long a test waits for something the controller must do: a cap that only a fault reaches,
# on a loaded machine as on a quiet one (a wait for a condition ends as soon as it holds).
WAIT = 120.0


def require(*tools, pymodbus=False, libmodbus=False):
    """Ends the test through testenv.skip when it cannot run here."""
    testenv.require(*testenv.BOARD_TOOLS, *tools,
                    modules={"pymodbus": "python3-pymodbus"} if pymodbus else {},
                    libraries=("modbus",) if libmodbus else ())


_libc = ctypes.CDLL(None, use_errno=True)
CLONE_NEWNET = 0x40000000


def _setns(fd):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        err = ctypes.get_errno()
        raise OSError(err, os.strerror(err))


@contextlib.contextmanager
def in_lan(sim):
    """Runs the block (and every thread it starts) in the instance's LAN namespace, as the
    controller's clients are."""
    home = os.open("/proc/self/ns/net", os.O_RDONLY)
    lan = os.open(f"/run/netns/{sim.state['lan']}", os.O_RDONLY)
    try:
        _setns(lan)
        try:
            yield
        finally:
            _setns(home)
    finally:
        os.close(lan)
        os.close(home)


def controller(**kwargs):
    """The real program on a fresh simulated board."""
    return simlib.Instance(PROGRAM, **kwargs)


def dnp3_on_eth0(sim):
    """Starts the controller with the DNP3 channel on eth0: a first start creates the files with
    their defaults, then the channel record's port byte becomes 1 and eth0's protocol 3."""
    sim.start()
    sim.stop()
    with open(os.path.join(sim.dir, "data_flash", ".sdnp_chnl0_para.cfg"), "r+b") as f:
        f.write(b"\x01")
    with open(os.path.join(sim.dir, "data_flash", ".sys_para.cfg"), "r+b") as f:
        f.seek(64 + 13)
        f.write(b"\x03")
    sim.start()


def wait_ready(sim, ports=(TCP_PORT,), udp=False):
    """Waits for the TCP listeners on both interfaces, and with udp for the Modbus UDP sockets."""
    for addr in ETH:
        for port in ports:
            sim.wait_tcp(port, addr, timeout=WAIT)
        if udp:
            sim.wait_udp(UDP_PORT, addr, timeout=WAIT)


# --- raw Modbus TCP -----------------------------------------------------------------------------

def connect(addr, port=TCP_PORT, timeout=30.0):
    s = socket.create_connection((addr, port), timeout=timeout)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return s


def recv_exact(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def closed_by_peer(s, timeout=30.0):
    """True when the controller closes the connection without sending anything (within
    `timeout` seconds; 0 asks whether it has already done so)."""
    if not select.select([s], [], [], timeout)[0]:
        return False
    try:
        return s.recv(1) == b""
    except ConnectionResetError:
        return True


def read_by_controller(sim, s):
    """True once the controller has read everything the client socket `s` (in the LAN namespace)
    sent it: its end of the connection has nothing left in its receive queue (needs ss)."""
    out = subprocess.run(["ip", "netns", "exec", sim.state["ctl"], "ss", "-tnH", "state", "established",
                          f"( sport = :{s.getpeername()[1]} and dport = :{s.getsockname()[1]} )"],
                         stdout=subprocess.PIPE, text=True, check=True).stdout.split()
    return len(out) == 4 and out[0] == "0"


def mbap(tid, unit, pdu):
    return struct.pack(">HHHB", tid, 0, len(pdu) + 1, unit) + pdu


# --- libmodbus --------------------------------------------------------------------------------

MODBUS_ENOBASE = 112345678  # libmodbus: errno of an exception reply is this plus its code


class LibModbus:
    """A libmodbus TCP client (modbus_new_tcp and the standard calls) through ctypes. Each call
    returns its result, or raises ModbusError with libmodbus's errno (an exception reply gives
    MODBUS_ENOBASE + its code)."""

    lib = None

    class Error(Exception):
        def __init__(self, errno_):
            super().__init__(errno_)
            self.errno = errno_
            self.exception = errno_ - MODBUS_ENOBASE if errno_ > MODBUS_ENOBASE else None

    def __init__(self, addr, port=TCP_PORT, unit=1, timeout=30.0):
        if LibModbus.lib is None:
            lib = ctypes.CDLL(ctypes.util.find_library("modbus"), use_errno=True)
            lib.modbus_new_tcp.restype = ctypes.c_void_p
            lib.modbus_new_tcp.argtypes = [ctypes.c_char_p, ctypes.c_int]
            for name in ("modbus_connect", "modbus_close", "modbus_free"):
                getattr(lib, name).argtypes = [ctypes.c_void_p]
            lib.modbus_set_slave.argtypes = [ctypes.c_void_p, ctypes.c_int]
            lib.modbus_set_response_timeout.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32]
            for name in ("modbus_read_registers", "modbus_read_input_registers"):
                getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                               ctypes.POINTER(ctypes.c_uint16)]
            for name in ("modbus_read_bits", "modbus_read_input_bits"):
                getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                               ctypes.POINTER(ctypes.c_uint8)]
            lib.modbus_write_register.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint16]
            lib.modbus_write_bit.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
            lib.modbus_write_registers.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                   ctypes.POINTER(ctypes.c_uint16)]
            lib.modbus_write_bits.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                              ctypes.POINTER(ctypes.c_uint8)]
            LibModbus.lib = lib
        self.ctx = self.lib.modbus_new_tcp(addr.encode(), port)
        if not self.ctx:
            raise OSError("modbus_new_tcp failed")
        self.lib.modbus_set_slave(self.ctx, unit)
        self.lib.modbus_set_response_timeout(self.ctx, int(timeout), int((timeout % 1) * 1e6))
        self._check(self.lib.modbus_connect(self.ctx))

    def _check(self, rc):
        if rc < 0:
            raise LibModbus.Error(ctypes.get_errno())
        return rc

    def close(self):
        if self.ctx:
            self.lib.modbus_close(self.ctx)
            self.lib.modbus_free(self.ctx)
            self.ctx = None

    def set_unit(self, unit):
        self.lib.modbus_set_slave(self.ctx, unit)

    def _read(self, fn, ctype, addr, count):
        buf = (ctype * max(count, 1))()
        n = self._check(fn(self.ctx, addr, count, buf))
        return list(buf[:n])

    def read_registers(self, addr, count):
        return self._read(self.lib.modbus_read_registers, ctypes.c_uint16, addr, count)

    def read_input_registers(self, addr, count):
        return self._read(self.lib.modbus_read_input_registers, ctypes.c_uint16, addr, count)

    def read_bits(self, addr, count):
        return self._read(self.lib.modbus_read_bits, ctypes.c_uint8, addr, count)

    def read_input_bits(self, addr, count):
        return self._read(self.lib.modbus_read_input_bits, ctypes.c_uint8, addr, count)

    def write_register(self, addr, value):
        return self._check(self.lib.modbus_write_register(self.ctx, addr, value))

    def write_bit(self, addr, on):
        return self._check(self.lib.modbus_write_bit(self.ctx, addr, 1 if on else 0))

    def write_registers(self, addr, values):
        buf = (ctypes.c_uint16 * len(values))(*values)
        return self._check(self.lib.modbus_write_registers(self.ctx, addr, len(values), buf))

    def write_bits(self, addr, bits):
        buf = (ctypes.c_uint8 * len(bits))(*[1 if b else 0 for b in bits])
        return self._check(self.lib.modbus_write_bits(self.ctx, addr, len(bits), buf))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wait_until(pred, timeout=WAIT, step=0.05):
    return simlib.wait_until(pred, timeout, step)


# --- tshark -------------------------------------------------------------------------------------

class Capture:
    """tshark capturing TCP port `port` on the LAN side of eth0 into a file, as a context manager.
    It counts as capturing once a probe connection to that port shows up in its capture (tshark
    may take most of a minute to start on a loaded machine), and it is stopped only once a last
    probe, made after everything the test sent, has shown up, so that no frame of the test is
    missing from the file."""

    def __init__(self, sim, port):
        self.sim, self.port = sim, port
        self.tmp = tempfile.TemporaryDirectory()
        self.pcap = os.path.join(self.tmp.name, "capture.pcap")
        self.seen = os.path.join(self.tmp.name, "packets.txt")  # one summary line per packet

    def __enter__(self):
        with open(self.seen, "w") as out, open(os.path.join(self.tmp.name, "tshark.err"), "w") as err:
            self.proc = self.sim.popen(["tshark", "-n", "-l", "-P", "-i", "lan0", "-f", f"tcp port {self.port}",
                                        "-w", self.pcap], stdout=out, stderr=err)
        try:
            self.probe()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        try:
            if exc[0] is None:
                self.probe()
        finally:
            self.stop()
        return False

    def probe(self, timeout=300.0):
        """Connects to the port (and closes again) until a probe shows up in the capture."""
        deadline = time.monotonic() + timeout
        while True:
            with in_lan(self.sim), socket.create_connection((ETH[0], self.port), timeout=WAIT) as s:
                local = s.getsockname()[1]
            if simlib.wait_until(lambda: self.shows(local), 1.0, 0.05):
                return
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise AssertionError(f"tshark never captured a probe on port {self.port}:\n" + self.log())

    def shows(self, local_port):
        with open(self.seen, errors="replace") as f:
            return re.search(rf"\b{local_port}\b", f.read()) is not None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        self.proc.wait(timeout=WAIT)

    def log(self):
        with open(os.path.join(self.tmp.name, "tshark.err"), errors="replace") as f:
            return f.read()

    def close(self):
        self.tmp.cleanup()
