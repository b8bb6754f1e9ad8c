"""The simulated extension modules of the board harness, on the host board's extension bus.

The controller's host board carries its CAN frames over a Unix seqpacket socket, ./board/can0 of
the instance, one 16-byte frame record per packet: the identifier word (11-bit identifier, flag
0x40000000 for a remote request, 0x20000000 for an error frame; little-endian), the data length,
three padding bytes and eight data bytes. This process listens there and plays the modules, as the
bus protocol defines them (a is a module's address):

    identifier  direction          content
    a           master -> module   first request segment (fewer than 8 bytes: the last)
    0x4FE       module -> master   asks for the next request segment
    0x200 + a   master -> module   next request segment (fewer than 8 bytes, possibly none: the last)
    0x0FE       module -> master   first reply segment
    0x400 + a   master -> module   remote frame: asks for the next reply segment
    0x2FE       module -> master   next reply segment

Requests and replies end with the Modbus CRC (low byte of the CRC register first). A request is
either a job in the bus form (function, start address (2 bytes, high first), count (1 byte), then
for writes the data: coils packed eight to a byte, least significant first, or registers high
byte first), answered with the data only (the packed bits or the words of a read, nothing for a
write); or a configuration frame (0x89 0x89, target, area, operation, offset (2), length, data),
answered with the module's address, 0x89, its address, area, operation, offset, length and, for a
read (operation 1), the bytes read from its configuration area; a write (2 or 4) stores the data.
On the earlier board's bus a configuration frame starts with the requester's station byte in
place of the first 0x89.

A module exists while its image file ./board/canmod/<address> exists (decimal address); a request
to any other address gets no answer, as on a bus where that module is missing or silent. The image
(IMAGE_SIZE bytes) is read at every request and written only where a request changes it, so tests
may change the inputs and read the outputs at any time:

    0     coils, 256 bytes, 0 or 1 each            (written by the controller's jobs 15)
    256   discrete inputs, 256 bytes, 0 or 1 each  (read by jobs 2)
    512   input registers, 256 x u16 little-endian (read by jobs 4)
    1024  holding registers, 256 x u16             (read by jobs 3, written by jobs 16)
    1536  configuration area, 256 bytes            (read and written by configuration frames)

Items beyond 255 read as 0 and are not written.

The earlier board reaches its bus through a character device that carries whole 16-byte frames
of another layout: header word 0 (32 bits, little-endian) with the identifier in bits 0-10 and
the remote flag in bit 31, header word 1 with the data length in bits 2-5, then eight data bytes;
a data length above 8 means 8 bytes. With the option `device` this process makes a
pseudo-terminal, links ./board/can of the instance to it and plays the same modules there.
"""

import contextlib
import os
import pty
import select
import signal
import socket
import struct
import sys
import tty

ITEMS = 256
COILS, INPUTS, INPUT_REGS, HOLDING, CONFIG = 0, 256, 512, 1024, 1536
IMAGE_SIZE = 1792
RTR, ERR = 0x40000000, 0x20000000
ASK_REQUEST, REPLY_FIRST, REPLY_NEXT = 0x4FE, 0x0FE, 0x2FE


def bus_path(directory):
    return os.path.join(directory, "board", "can0")


def device_path(directory):
    return os.path.join(directory, "board", "can")


def image_path(directory, address):
    return os.path.join(directory, "board", "canmod", str(int(address)))


def plug(directory, address):
    """Makes module `address` exist with an image of zeros (or keeps the one it has)."""
    os.makedirs(os.path.dirname(image_path(directory, address)), exist_ok=True)
    path = image_path(directory, address)
    if not os.path.exists(path):
        with open(path + ".tmp", "wb") as f:
            f.write(bytes(IMAGE_SIZE))
        os.replace(path + ".tmp", path)


def unplug(directory, address):
    with contextlib.suppress(FileNotFoundError):
        os.unlink(image_path(directory, address))


def _rw(directory, address, offset, data=None, size=0):
    with open(image_path(directory, address), "r+b") as f:
        f.seek(offset)
        if data is None:
            return f.read(size)
        f.write(data)
        return None


def set_inputs(directory, address, bits=None, registers=None, first=0):
    """Sets discrete inputs and input registers of a module from index `first` on."""
    if bits is not None:
        _rw(directory, address, INPUTS + first, bytes(1 if b else 0 for b in bits))
    if registers is not None:
        _rw(directory, address, INPUT_REGS + 2 * first, struct.pack(f"<{len(registers)}H", *registers))


def set_holding(directory, address, registers, first=0):
    _rw(directory, address, HOLDING + 2 * first, struct.pack(f"<{len(registers)}H", *registers))


def coils(directory, address, count, first=0):
    return [b == 1 for b in _rw(directory, address, COILS + first, size=count)]


def holding(directory, address, count, first=0):
    return list(struct.unpack(f"<{count}H", _rw(directory, address, HOLDING + 2 * first, size=2 * count)))


def config_area(directory, address, count, first=0):
    return _rw(directory, address, CONFIG + first, size=count)


def crc16(data):
    crc = 0xFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return bytes([crc & 0xFF, crc >> 8])


# --- the modules ------------------------------------------------------------------------------

def _answer(directory, address, request, earlier=False):
    """The module's reply (without CRC) to a whole request (CRC checked), or None for none.
    `earlier`: the earlier board's module, whose configuration frames keep the requester's first
    byte (its station) in front of 0x89."""
    path = image_path(directory, address)
    try:
        with open(path, "rb") as f:
            image = bytearray(f.read(IMAGE_SIZE).ljust(IMAGE_SIZE, b"\0"))
    except OSError:
        return None
    changed = []  # (offset, bytes) to write back

    def put(offset, data):
        image[offset:offset + len(data)] = data
        changed.append((offset, bytes(data)))

    if len(request) >= 8 and request[1] == 0x89 and (earlier or request[0] == 0x89):
        area, op, offset, length = request[3], request[4], (request[5] << 8) | request[6], request[7]
        header = bytes([address, 0x89, address, area, op, request[5], request[6], length])
        if op == 1:
            data = bytes(image[CONFIG + offset:CONFIG + offset + length]) if offset < ITEMS else b""
            reply = header + data.ljust(length, b"\0")
        else:
            if op in (2, 4):
                data = request[8:8 + length][:max(0, ITEMS - offset)]
                if offset < ITEMS:
                    put(CONFIG + offset, data)
            reply = header
    elif len(request) >= 4:
        fn, start, count, data = request[0], (request[1] << 8) | request[2], request[3], request[4:]
        items = range(start, start + count)
        if fn in (1, 2):
            base = COILS if fn == 1 else INPUTS
            packed = bytearray((count + 7) // 8 or 1)
            for j, i in enumerate(items):
                if i < ITEMS and image[base + i]:
                    packed[j // 8] |= 1 << (j % 8)
            reply = bytes(packed)
        elif fn in (3, 4):
            base = HOLDING if fn == 3 else INPUT_REGS
            reply = b"".join((image[base + 2 * i:base + 2 * i + 2] if i < ITEMS else b"\0\0")[::-1]
                             for i in items)
        elif fn == 15:
            for j, i in enumerate(items):
                if i < ITEMS and j // 8 < len(data):
                    put(COILS + i, bytes([(data[j // 8] >> (j % 8)) & 1]))
            reply = b""
        elif fn == 16:
            for j, i in enumerate(items):
                if i < ITEMS and 2 * j + 1 < len(data):
                    put(HOLDING + 2 * i, bytes([data[2 * j + 1], data[2 * j]]))
            reply = b""
        else:
            return None
    else:
        return None
    if changed:
        with contextlib.suppress(OSError), open(path, "r+b") as f:
            for offset, data in changed:
                f.seek(offset)
                f.write(data)
    return reply


def _frame(can_id, data=b""):
    return struct.pack("<IB3x8s", can_id, len(data), bytes(data))


def _unframe(record):
    """(identifier word, data) of a socket frame record."""
    word, length, data = struct.unpack("<IB3x8s", record)
    return word, data[:min(length, 8)]


def device_frame(can_id, data=b"", dlc=None):
    """A frame of the character device; `dlc` overrides the length field (tests of bad lengths)."""
    rtr = 1 << 31 if can_id & RTR else 0
    length = len(data) if dlc is None else dlc
    return struct.pack("<II8s", (can_id & 0x7FF) | rtr, (length & 0xF) << 2, bytes(data))


def device_unframe(record):
    """(identifier word in the socket's flags, data) of a character-device frame."""
    head, ctrl, data = struct.unpack("<II8s", record)
    word = (head & 0x7FF) | (RTR if head >> 31 else 0)
    return word, data[:min((ctrl >> 2) & 0xF, 8)]


class SocketLink:
    """The current board's bus: one frame record per seqpacket."""

    def __init__(self, conn):
        self.conn = conn

    def recv(self):
        while True:
            packet = self.conn.recv(64)
            if not packet:
                return None
            if len(packet) == 16:
                return _unframe(packet)

    def send(self, can_id, data=b""):
        self.conn.send(_frame(can_id, data))


class DeviceLink:
    """The earlier board's bus: 16-byte records on a byte stream (a pseudo-terminal)."""

    def __init__(self, fd):
        self.fd, self.pending = fd, b""

    def recv(self):
        while len(self.pending) < 16:
            select.select([self.fd], [], [])
            try:
                chunk = os.read(self.fd, 4096)
            except OSError:  # no controller has the device open: wait for one
                select.select([], [], [], 0.05)
                continue
            self.pending += chunk
        record, self.pending = self.pending[:16], self.pending[16:]
        return device_unframe(record)

    def send(self, can_id, data=b""):
        os.write(self.fd, device_frame(can_id, data))


def serve(directory, link, log, earlier=False):
    requests, replies = {}, {}  # address -> request bytes so far / reply bytes still to send

    send = link.send

    def reply_segment(address):
        rest = replies.get(address, b"")
        seg, replies[address] = rest[:8], rest[8:]
        send(REPLY_NEXT if address in sent_first else REPLY_FIRST, seg)
        sent_first.add(address)
        if len(seg) < 8:
            replies.pop(address, None)
            sent_first.discard(address)

    sent_first = set()
    while True:
        frame = link.recv()
        if frame is None:
            return
        word, data = frame
        can_id = word & 0x7FF
        if word & ERR:
            continue
        if word & RTR:
            address = can_id - 0x400
            if address in replies:
                reply_segment(address)
            continue
        if can_id < 0x200:
            address = can_id
            if not os.path.exists(image_path(directory, address)):
                continue
            requests[address] = bytearray(data)
        elif can_id < 0x400 and can_id - 0x200 in requests:
            address = can_id - 0x200
            requests[address] += data
        else:
            continue
        if len(data) == 8:
            send(ASK_REQUEST)
            continue
        request = bytes(requests.pop(address))
        if len(request) < 2 or crc16(request[:-2]) != request[-2:]:
            print(f"module {address}: request with a bad check {request.hex()}", file=log, flush=True)
            continue
        reply = _answer(directory, address, request[:-2], earlier)
        if reply is None:
            continue
        replies[address] = reply + crc16(reply)
        sent_first.discard(address)
        reply_segment(address)


def run(directory, device=False):
    """The module process: listens on the bus socket and serves one controller at a time, or with
    `device` serves the earlier board's bus device."""
    def on_term(signum, frame):
        raise SystemExit(0)
    signal.signal(signal.SIGTERM, on_term)
    if device:
        run_device(directory)
        return
    path = bus_path(directory)
    with contextlib.suppress(FileNotFoundError):
        os.unlink(path)
    srv = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    try:
        srv.bind(path)
        srv.listen(1)
        sys.stdout.write("ready\n")
        sys.stdout.flush()
        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
        while True:
            conn, _ = srv.accept()
            with conn:
                try:
                    serve(directory, SocketLink(conn), sys.stderr)
                except OSError as e:
                    print(f"bus connection ended: {e}", file=sys.stderr, flush=True)
    finally:
        srv.close()
        with contextlib.suppress(FileNotFoundError):
            os.unlink(path)


def run_device(directory):
    """Makes the pseudo-terminal of the bus device (raw, so every byte passes), links
    ./board/can to it and serves it for the life of the process. The process keeps the terminal's
    controller end open too, so a controller that closes and opens the device again finds it as
    it was."""
    master, slave = pty.openpty()
    tty.setraw(slave)
    path = device_path(directory)
    with contextlib.suppress(FileNotFoundError):
        os.unlink(path)
    os.symlink(os.ttyname(slave), path)
    try:
        sys.stdout.write("ready\n")
        sys.stdout.flush()
        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
        serve(directory, DeviceLink(master), sys.stderr, earlier=True)
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(path)
        os.close(master)
        os.close(slave)
