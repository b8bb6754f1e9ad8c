#!/usr/bin/python3
"""The Modbus codec against an independent Modbus implementation (pymodbus).

The codec runs behind the mbcodec tool ($RTU_BUILD_DIR/tools/mbcodec/mbcodec, or the path in
$MBCODEC), which owns a register space and answers one line per command. pymodbus builds every
request and reply on this side and decodes whatever the codec produces:

- slave: requests of every served function (1-6, 15, 16) in every framing the controller
  serves (RTU and ASCII on serial lines, MBAP on TCP, RTU with CRC on UDP) are answered from the
  register space the test filled through the tool, and writes land there; the range limits of
  each function, unknown functions, and malformed or cut frames (no reply, or an exception,
  and the tool keeps running);
- master: the requests the codec builds for module jobs are decoded by pymodbus's server-side
  decoder, and replies built by pymodbus are stored into the job's registers (and nowhere else);
- the expected length of a serial frame from its first bytes, for frames built by pymodbus.

Values come from the test's own model of the register space; the limits and the exception
codes are written out by hand below. Without pymodbus the test ends through testenv.skip.
"""
import logging
import os
import random
import struct
import subprocess
import unittest

import testenv

try:
    from pymodbus.bit_read_message import (
        ReadCoilsRequest,
        ReadCoilsResponse,
        ReadDiscreteInputsRequest,
        ReadDiscreteInputsResponse,
    )
    from pymodbus.bit_write_message import (
        WriteMultipleCoilsRequest,
        WriteMultipleCoilsResponse,
        WriteSingleCoilRequest,
        WriteSingleCoilResponse,
    )
    from pymodbus.diag_message import ReturnQueryDataRequest
    from pymodbus.factory import ClientDecoder, ServerDecoder
    from pymodbus.file_message import ReadFifoQueueRequest
    from pymodbus.framer.ascii_framer import ModbusAsciiFramer
    from pymodbus.framer.rtu_framer import ModbusRtuFramer
    from pymodbus.framer.socket_framer import ModbusSocketFramer
    from pymodbus.mei_message import ReadDeviceInformationRequest
    from pymodbus.other_message import (
        GetCommEventCounterRequest,
        ReadExceptionStatusRequest,
        ReportSlaveIdRequest,
    )
    from pymodbus.pdu import ExceptionResponse, ModbusRequest
    from pymodbus.register_read_message import (
        ReadHoldingRegistersRequest,
        ReadHoldingRegistersResponse,
        ReadInputRegistersRequest,
        ReadInputRegistersResponse,
        ReadWriteMultipleRegistersRequest,
    )
    from pymodbus.register_write_message import (
        MaskWriteRegisterRequest,
        WriteMultipleRegistersRequest,
        WriteMultipleRegistersResponse,
        WriteSingleRegisterRequest,
        WriteSingleRegisterResponse,
    )
    from pymodbus.utilities import checkCRC, computeCRC, computeLRC
except ImportError as missing:
    testenv.skip(f"python3-pymodbus is not installed ({missing})")

logging.getLogger("pymodbus").setLevel(logging.CRITICAL)

STATION = 17  # the codec's own station number in every slave exchange
OTHER = 18

SIZES = {"coil": 4096, "di": 4096, "ir": 4096, "hr": 9999}
AREA_OF = {1: "coil", 2: "di", 3: "hr", 4: "ir", 5: "coil", 6: "hr", 15: "coil", 16: "hr"}
BITS = ("coil", "di")
EXC_FUNCTION, EXC_ADDRESS, EXC_VALUE = 1, 2, 3

READ_REQUEST = {1: ReadCoilsRequest, 2: ReadDiscreteInputsRequest, 3: ReadHoldingRegistersRequest,
                4: ReadInputRegistersRequest}
RESPONSE = {1: ReadCoilsResponse, 2: ReadDiscreteInputsResponse, 3: ReadHoldingRegistersResponse,
            4: ReadInputRegistersResponse, 5: WriteSingleCoilResponse, 6: WriteSingleRegisterResponse,
            15: WriteMultipleCoilsResponse, 16: WriteMultipleRegistersResponse}


def tool_path():
    if os.environ.get("MBCODEC"):
        return os.environ["MBCODEC"]
    build = os.environ.get("RTU_BUILD_DIR")
    if not build:
        raise SystemExit("RTU_BUILD_DIR (or MBCODEC) must name the build of the mbcodec tool")
    return os.path.join(build, "tools", "mbcodec", "mbcodec")


# --- Text of the line protocol ---------------------------------------------------------------

def escape(data):
    out = []
    for c in data:
        if c == 0x0D:
            out.append("\\r")
        elif c == 0x0A:
            out.append("\\n")
        elif c == 0x5C:
            out.append("\\\\")
        elif 0x20 < c < 0x7F:
            out.append(chr(c))
        else:
            out.append(f"\\x{c:02X}")
    return "".join(out)


def unescape(text):
    out, i = bytearray(), 0
    while i < len(text):
        if text[i] != "\\":
            out.append(ord(text[i]))
            i += 1
            continue
        kind = text[i + 1]
        if kind == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
            continue
        out.append({"r": 0x0D, "n": 0x0A, "\\": 0x5C}[kind])
        i += 2
    return bytes(out)


class Codec:
    """The mbcodec tool, one command line in, one answer line out."""

    def __init__(self):
        path = tool_path()
        if not os.access(path, os.X_OK):
            raise AssertionError(f"mbcodec not built: {path}")
        self.proc = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def __call__(self, line):
        try:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
            answer = self.proc.stdout.readline()
        except BrokenPipeError:
            answer = ""
        if not answer:
            raise AssertionError(f"mbcodec ended (status {self.proc.wait()}) on: {line[:300]}")
        answer = answer.rstrip("\n")
        if answer.startswith("error"):
            raise AssertionError(f"mbcodec refused '{line[:300]}': {answer}")
        return answer

    def close(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        return self.proc.wait()


class Space:
    """What the register space holds, as the test set it and expects it."""

    def __init__(self, codec, seed):
        self.codec, self.rng = codec, random.Random(seed)
        self.items = {area: [0] * n for area, n in SIZES.items()}

    def value(self, area):
        return self.rng.getrandbits(1) if area in BITS else self.rng.getrandbits(16)

    def set(self, area, index, values):
        for k in range(0, len(values), 512):
            part = values[k:k + 512]
            self.codec(f"set {area} {index + k} " + " ".join(str(v) for v in part))
        for j, v in enumerate(values):
            if index + j < SIZES[area]:
                self.items[area][index + j] = v

    def randomize(self):
        for area, n in SIZES.items():
            self.set(area, 0, [self.value(area) for _ in range(n)])

    def get(self, area, index, count):
        return [int(v) for v in self.codec(f"get {area} {index} {count}").split()] if count else []

    def expect(self, area, index, values):
        for j, v in enumerate(values):
            if index + j < SIZES[area]:
                self.items[area][index + j] = int(v)

    def matches(self, test):
        """The whole space holds what the model says: nothing was written beside the expected."""
        for area, n in SIZES.items():
            got = self.get(area, 0, n)
            test.assertItems(got, self.items[area], f"the whole {area} area")


def pack_bits(bits):
    out = bytearray((len(bits) + 7) // 8)
    for j, b in enumerate(bits):
        if b:
            out[j // 8] |= 1 << (j % 8)
    return bytes(out)


class RawRequest(ModbusRequest):
    """A request PDU written by hand (function and data bytes), framed by pymodbus."""

    def __init__(self, function_code, data=b""):
        super().__init__()
        self.function_code = function_code
        self.data = bytes(data)

    def encode(self):
        return self.data


# --- Framings --------------------------------------------------------------------------------

class Framing:
    """One way frames travel: pymodbus frames and deframes, the tool hands them to the codec."""

    def __init__(self, name, framer):
        self.name, self.framer = name, framer

    def build(self, msg, unit=STATION, tid=0, protocol=0):
        msg.unit_id, msg.transaction_id, msg.protocol_id = unit, tid, protocol
        return self.framer(None).buildPacket(msg)

    def send(self, codec, frame, station=STATION):
        """The codec's reply to a frame, or None; for TCP also the leading bytes it dealt with."""
        text = escape(frame) if self.name == "ascii" else (frame.hex() or "-")
        words = codec(f"slave {self.name} {station} {text}").split(" ")
        reply = None
        if words[0] != "none":
            reply = unescape(words[0]) if self.name == "ascii" else bytes.fromhex(words[0])
        if self.name == "tcp":
            return reply, int(words[2])
        return reply

    def decode(self, data, decoder, unit=STATION):
        """Every message pymodbus finds in `data`; all of `data` must be whole frames."""
        framer = self.framer(decoder)
        found = []
        framer.processIncomingPacket(data, found.append, unit=unit)
        assert not framer._buffer, f"{self.name}: bytes pymodbus could not frame: {framer._buffer!r}"
        assert found, f"{self.name}: no message in {data!r}"
        for msg in found:  # pymodbus frames what it decoded exactly as received
            assert framer.buildPacket(msg) in data, f"{self.name}: {msg} re-encodes differently from {data!r}"
        return found


def split_tcp(block):
    """The frames of a block of TCP replies, by their length fields; they must fill it exactly."""
    frames, at = [], 0
    while at < len(block):
        assert len(block) - at >= 8, f"short TCP reply {block[at:]!r}"
        end = at + 6 + struct.unpack(">H", block[at + 4:at + 6])[0]
        assert end <= len(block), f"TCP reply longer than sent: {block[at:]!r}"
        frames.append(block[at:end])
        at = end
    return frames


RTU = Framing("rtu", ModbusRtuFramer)
ASCII = Framing("ascii", ModbusAsciiFramer)
TCP = Framing("tcp", ModbusSocketFramer)
UDP = Framing("udp", ModbusRtuFramer)
FRAMINGS = (RTU, ASCII, TCP, UDP)


class PeerTest(unittest.TestCase):
    """One tool per test class, its register space filled at random."""

    seed = 1

    @classmethod
    def setUpClass(cls):
        cls.codec = Codec()
        cls.space = Space(cls.codec, cls.seed)
        cls.space.randomize()

    @classmethod
    def tearDownClass(cls):
        status = cls.codec.close()
        if status != 0:
            raise AssertionError(f"mbcodec ended with status {status}")

    def exchange(self, framing, msg, tid=0x0102):
        """Sends one request built by pymodbus and returns the one reply pymodbus decodes."""
        reply = framing.send(self.codec, framing.build(msg, tid=tid))
        if framing is TCP:
            reply = reply[0]
        self.assertIsNotNone(reply, f"no reply to {msg}")
        found = framing.decode(reply, ClientDecoder())
        self.assertEqual(len(found), 1)
        resp = found[0]
        self.assertEqual(resp.unit_id, STATION)
        if framing is TCP:
            self.assertEqual(resp.transaction_id, tid)
        return resp

    def assertItems(self, got, want, what="items"):
        """Long sequences and maps compared without unittest's diff, which takes ages on them."""
        if isinstance(want, dict):
            wrong = sorted(k for k in set(got) | set(want) if got.get(k) != want.get(k))
            if wrong:
                self.fail(f"{what}: {len(wrong)} differ, first {[(k, got.get(k), want.get(k)) for k in wrong[:6]]}"
                          " (key, got, wanted)")
            return
        got, want = list(got), list(want)
        wrong = [i for i in range(max(len(got), len(want))) if i >= len(got) or i >= len(want) or got[i] != want[i]]
        if wrong:
            self.fail(f"{what}: {len(got)} got, {len(want)} wanted, first differences at {wrong[:6]}: got "
                      f"{[got[i] if i < len(got) else None for i in wrong[:6]]}, wanted "
                      f"{[want[i] if i < len(want) else None for i in wrong[:6]]}")

    def assertException(self, resp, function, code):
        self.assertIsInstance(resp, ExceptionResponse)
        self.assertEqual((resp.original_code, resp.exception_code), (function & 0x7F, code))

    def assertNoReply(self, framing, frame, station=STATION):
        reply = framing.send(self.codec, frame, station)
        if framing is TCP:
            reply = reply[0]
        self.assertIsNone(reply, f"{framing.name} answered {frame!r}")


# --- Slave -----------------------------------------------------------------------------------

def write_request(fn, start, values):
    if fn == 5:
        return WriteSingleCoilRequest(start, values[0])
    if fn == 6:
        return WriteSingleRegisterRequest(start, values[0])
    if fn == 15:
        return WriteMultipleCoilsRequest(start, [bool(v) for v in values])
    return WriteMultipleRegistersRequest(start, values)


# Each served function at and around its limits: (function, start, count, accepted). A read of
# coils or discrete inputs takes at most 1999 items, of registers 124; fifteen writes at most
# 1968 coils and never the last one; sixteen at most 123 registers. A count of 0 is accepted.
LIMITS = [
    (1, 0, 1, True), (1, 5, 13, True), (1, 0, 1999, True), (1, 0, 2000, False), (1, 4095, 1, True),
    (1, 4095, 2, False), (1, 2097, 1999, True), (1, 2098, 1999, False), (1, 4095, 0, True), (1, 4096, 0, False),
    (1, 0, 0, True), (1, 0xFFFF, 1, False),
    (2, 0, 1, True), (2, 9, 30, True), (2, 0, 1999, True), (2, 0, 2000, False), (2, 4095, 1, True),
    (2, 4095, 2, False), (2, 2097, 1999, True), (2, 2098, 1999, False), (2, 4096, 0, False),
    (3, 0, 1, True), (3, 9998, 1, True), (3, 9998, 2, False), (3, 0, 124, True), (3, 0, 125, False),
    (3, 9875, 124, True), (3, 9876, 124, False), (3, 9998, 0, True), (3, 9999, 0, False), (3, 4096, 10, True),
    (4, 0, 1, True), (4, 4000, 100, False), (4, 3972, 124, True), (4, 3973, 124, False), (4, 0, 125, False),
    (4, 4095, 1, True), (4, 4096, 0, False), (4, 4095, 0, True),
    (5, 0, 1, True), (5, 4095, 1, True), (5, 4096, 1, False), (5, 0xFFFF, 1, False),
    (6, 0, 1, True), (6, 9998, 1, True), (6, 9999, 1, False), (6, 4096, 1, True),
    (15, 3, 13, True), (15, 4094, 1, True), (15, 4095, 1, False), (15, 0, 1968, True), (15, 0, 1969, False),
    (15, 2127, 1968, True), (15, 2128, 1968, False), (15, 4094, 0, True), (15, 4096, 1, False),
    (16, 0, 1, True), (16, 9876, 123, True), (16, 9876, 124, False), (16, 0, 124, False), (16, 9998, 1, True),
    (16, 9998, 2, False), (16, 9999, 1, False), (16, 100, 0, True), (16, 4095, 3, True),
]


class SlaveAnswers(PeerTest):
    seed = 11

    def check_read(self, framing, fn, start, count):
        resp = self.exchange(framing, READ_REQUEST[fn](start, count))
        self.assertIsInstance(resp, RESPONSE[fn])
        want = self.space.items[AREA_OF[fn]][start:start + count]
        if fn in (1, 2):  # packed from the least significant bit, the unused high bits 0
            self.assertEqual(resp.byte_count, (count + 7) // 8)
            self.assertItems(resp.bits, [bool(b) for b in want] + [False] * (-count % 8), "bits")
        else:
            self.assertItems(resp.registers, want, "registers")

    def check_write(self, framing, fn, start, count):
        area = AREA_OF[fn]
        values = [self.space.value(area) for _ in range(count)]
        resp = self.exchange(framing, write_request(fn, start, values))
        self.assertIsInstance(resp, RESPONSE[fn])
        self.assertEqual(resp.address, start)
        if fn == 5:
            self.assertEqual(resp.value, bool(values[0]))
        elif fn == 6:
            self.assertEqual(resp.value, values[0])
        else:
            self.assertEqual(resp.count, count)
        self.space.expect(area, start, values)

    def test_every_function_within_and_beyond_its_limits(self):
        for framing in FRAMINGS:
            for fn, start, count, accepted in LIMITS:
                with self.subTest(framing=framing.name, fn=fn, start=start, count=count):
                    if not accepted:
                        values = [0] * (1 if fn in (5, 6) else count)
                        req = READ_REQUEST[fn](start, count) if fn <= 4 else write_request(fn, start, values)
                        if framing is TCP and TCP.build(req)[5] == 0xFF:
                            # A TCP length with the low byte 0xFF is refused before the request is
                            # looked at (here 124 registers give a length of 255): function 0x83, code 3.
                            self.assertException(self.exchange(framing, req), 3, EXC_VALUE)
                        else:
                            self.assertException(self.exchange(framing, req), fn, EXC_ADDRESS)
                    elif fn <= 4:
                        self.check_read(framing, fn, start, count)
                    else:
                        self.check_write(framing, fn, start, count)
            self.space.matches(self)

    def test_single_coil_values_other_than_on_and_off_are_refused(self):
        for framing in FRAMINGS:
            for value in (0x1234, 0x00FF, 0xFFFF, 0x0001, 0xFF01):
                with self.subTest(framing=framing.name, value=hex(value)):
                    resp = self.exchange(framing, RawRequest(5, struct.pack(">HH", 7, value)))
                    self.assertException(resp, 5, EXC_ADDRESS)
        self.space.matches(self)

    def test_coils_switch_on_and_off(self):
        for framing in FRAMINGS:
            for coil, on in ((0, True), (0, False), (4095, True), (4095, False), (100, True)):
                with self.subTest(framing=framing.name, coil=coil, on=on):
                    self.space.set("coil", coil, [0 if on else 1])
                    resp = self.exchange(framing, WriteSingleCoilRequest(coil, on))
                    self.assertEqual((type(resp), resp.address, resp.value), (WriteSingleCoilResponse, coil, on))
                    self.assertEqual(self.space.get("coil", coil, 1), [int(on)])
                    self.space.expect("coil", coil, [int(on)])
        self.space.matches(self)

    def test_write_data_is_taken_by_the_count_not_the_byte_count(self):
        # (function, start, count, byte count field, data)
        cases = [(16, 200, 2, 0, struct.pack(">HH", 0xBEEF, 0x0102)),
                 (16, 210, 1, 7, struct.pack(">H", 0x8001)),
                 (15, 300, 10, 9, pack_bits([1, 0, 1, 1, 0, 0, 1, 1, 1, 0]))]
        for framing in FRAMINGS:
            for fn, start, count, byte_count, data in cases:
                with self.subTest(framing=framing.name, fn=fn, byte_count=byte_count):
                    area = AREA_OF[fn]
                    self.space.set(area, start, [1 - v if area in BITS else v ^ 0x5555
                                                 for v in self.space.items[area][start:start + count]])
                    pdu = struct.pack(">HHB", start, count, byte_count) + data
                    resp = self.exchange(framing, RawRequest(fn, pdu))
                    self.assertEqual((type(resp), resp.address, resp.count), (RESPONSE[fn], start, count))
                    if fn == 16:
                        values = [struct.unpack(">H", data[2 * j:2 * j + 2])[0] for j in range(count)]
                    else:
                        values = [(data[j // 8] >> (j % 8)) & 1 for j in range(count)]
                    self.space.expect(area, start, values)
        self.space.matches(self)

    def test_unknown_functions_get_exception_1(self):
        requests = [ReadExceptionStatusRequest(), ReturnQueryDataRequest(0x1234), GetCommEventCounterRequest(),
                    ReportSlaveIdRequest(), MaskWriteRegisterRequest(1, 0xFF00, 0x0012),
                    ReadWriteMultipleRegistersRequest(read_address=1, read_count=2, write_address=3,
                                                      write_registers=[4, 5]),
                    ReadFifoQueueRequest(5), ReadDeviceInformationRequest(),
                    RawRequest(0x41, b"\x00\x00\x00\x01"), RawRequest(0x83, b"\x00\x00\x00\x01"),
                    RawRequest(0xFF)]
        for framing in FRAMINGS:
            for req in requests:
                with self.subTest(framing=framing.name, fn=req.function_code):
                    self.assertException(self.exchange(framing, req), req.function_code, EXC_FUNCTION)
        self.space.matches(self)

    def test_function_0_is_answered_with_0x80(self):
        # pymodbus has no decoder for a reply with function 0x80; its bytes are checked here.
        for framing in FRAMINGS:
            with self.subTest(framing=framing.name):
                reply = framing.send(self.codec, framing.build(RawRequest(0, b"\x00\x01\x00\x01"), tid=9))
                if framing is TCP:
                    self.assertEqual(reply, (bytes.fromhex("0009 0000 0003 11 80 01"), 12))
                elif framing is ASCII:
                    lrc = computeLRC(bytes([STATION, 0x80, 0x01]))
                    self.assertEqual(reply, b":118001%02X\r\n" % lrc)
                else:
                    self.assertEqual(reply[:3], bytes([STATION, 0x80, 0x01]))
                    self.assertTrue(checkCRC(reply[:3], struct.unpack(">H", reply[3:])[0]))
                    self.assertEqual(len(reply), 5)

    def test_frames_for_another_station_get_no_reply(self):
        for framing in FRAMINGS:
            for req in (ReadHoldingRegistersRequest(0, 2), WriteSingleRegisterRequest(5, 77),
                        WriteMultipleCoilsRequest(0, [True] * 9), ReadExceptionStatusRequest()):
                with self.subTest(framing=framing.name, fn=req.function_code):
                    self.assertNoReply(framing, framing.build(req, unit=OTHER))
        self.space.matches(self)


class SlaveFraming(PeerTest):
    """Frame forms and what each does with frames that are cut, damaged or too short."""

    seed = 12

    def valid_requests(self):
        return [ReadCoilsRequest(3, 20), ReadDiscreteInputsRequest(0, 9), ReadHoldingRegistersRequest(10, 3),
                ReadInputRegistersRequest(7, 2), WriteSingleCoilRequest(4, True), WriteSingleRegisterRequest(9, 0x1234),
                WriteMultipleCoilsRequest(40, [True, False, True] * 5), WriteMultipleRegistersRequest(50, [1, 2, 3, 4]),
                ReadExceptionStatusRequest()]

    def test_cut_frames_get_no_reply(self):
        for framing in FRAMINGS:
            for req in self.valid_requests():
                frame = framing.build(req)
                for cut in range(len(frame)):
                    part = frame[:cut]
                    if framing in (RTU, UDP) and cut >= 4 and checkCRC(part[:-2], struct.unpack(">H", part[-2:])[0]):
                        continue  # by chance a whole frame again
                    with self.subTest(framing=framing.name, fn=req.function_code, cut=cut):
                        reply = framing.send(self.codec, part)
                        if framing is TCP:  # an incomplete frame is kept for the next read
                            self.assertEqual(reply, (None, 0))
                        else:
                            self.assertIsNone(reply)
        self.space.matches(self)

    def test_damaged_frames_get_no_reply(self):
        for req in self.valid_requests():
            frame = RTU.build(req)
            for bit in range(8 * len(frame)):  # the CRC finds every single flipped bit
                damaged = bytearray(frame)
                damaged[bit // 8] ^= 1 << (bit % 8)
                for framing in (RTU, UDP):
                    with self.subTest(framing=framing.name, fn=req.function_code, bit=bit):
                        self.assertNoReply(framing, bytes(damaged))
            text = ASCII.build(req)
            lrc = int(text[-4:-2], 16)
            for wrong in (lrc ^ 0x01, lrc ^ 0x80, (lrc + 1) & 0xFF, (lrc + 0x10) & 0xFF):
                with self.subTest(framing="ascii", fn=req.function_code, lrc=wrong):
                    self.assertNoReply(ASCII, text[:-4] + b"%02X\r\n" % wrong)
        self.space.matches(self)

    def test_ascii_frame_form(self):
        req = ReadHoldingRegistersRequest(10, 3)
        good = ASCII.build(req)
        want = ASCII.send(self.codec, good)
        self.assertIsNotNone(want)
        self.assertEqual(ASCII.send(self.codec, good.lower()), want)  # lower-case hex digits
        short = b":11%02X\r\n" % computeLRC(bytes([STATION]))  # station and check only: too short
        shortest = ASCII.build(ReadExceptionStatusRequest())  # 9 characters: the shortest answered
        self.assertEqual(len(shortest), 9)
        self.assertException(ASCII.decode(ASCII.send(self.codec, shortest), ClientDecoder())[0], 7, EXC_FUNCTION)
        for name, frame in [("no CR", good[:-2] + b"\n"), ("no LF", good[:-1]), ("LF CR", good[:-2] + b"\n\r"),
                            ("no colon", good[1:]), ("semicolon", b";" + good[1:]), ("too short", short),
                            ("trailing bytes", good + b"00"), ("empty", b"")]:
            with self.subTest(frame=name):
                self.assertNoReply(ASCII, frame)

    def test_short_pdus_with_good_checks_are_refused_without_effect(self):
        # Requests cut inside their fields, or writes with fewer data bytes than their count,
        # carried in intact frames: no reply, or exception 3 (illegal data value).
        whole = [ReadCoilsRequest(3, 20), ReadHoldingRegistersRequest(10, 3), WriteSingleCoilRequest(4, True),
                 WriteSingleRegisterRequest(9, 0x1234), WriteMultipleCoilsRequest(40, [True, False] * 8),
                 WriteMultipleRegistersRequest(50, [0x1111, 0x2222, 0x3333])]
        cases = [(req.function_code, req.encode()[:cut]) for req in whole for cut in range(len(req.encode()))]
        cases.append((16, struct.pack(">HHB", 0, 123, 0) + b"\xAB\xCD"))  # 123 registers announced, one sent
        cases.append((15, struct.pack(">HHB", 0, 1968, 246) + b"\xFF" * 245))
        for framing in FRAMINGS:
            for fn, data in cases:
                with self.subTest(framing=framing.name, fn=fn, data=data.hex()):
                    reply = framing.send(self.codec, framing.build(RawRequest(fn, data)))
                    if framing is TCP:
                        reply = reply[0]
                    if reply is not None:
                        self.assertException(framing.decode(reply, ClientDecoder())[0], fn, EXC_VALUE)
        self.space.matches(self)

    def test_tcp_blocks(self):
        read = ReadHoldingRegistersRequest(10, 2)
        first, second = TCP.build(read, tid=7), TCP.build(WriteSingleRegisterRequest(20, 0x4242), tid=8)
        self.space.expect("hr", 20, [0x4242])
        # Every whole frame of a block is answered in order, each with its own transaction id.
        reply, used = TCP.send(self.codec, first + second)
        self.assertEqual(used, len(first + second))
        found = TCP.decode(reply, ClientDecoder())
        self.assertEqual([(type(m), m.transaction_id) for m in found],
                         [(ReadHoldingRegistersResponse, 7), (WriteSingleRegisterResponse, 8)])
        self.assertItems(found[0].registers, self.space.items["hr"][10:12])
        # A frame not yet all received stays for the next read.
        reply, used = TCP.send(self.codec, first + second[:9])
        self.assertEqual(used, len(first))
        self.assertEqual([m.transaction_id for m in TCP.decode(reply, ClientDecoder())], [7])
        # Each frame's own unit id decides, wherever it stands in the block; the protocol id is
        # repeated.
        reply, used = TCP.send(self.codec, TCP.build(read, tid=3, protocol=0x1234) + TCP.build(read, unit=OTHER, tid=4))
        found = TCP.decode(reply, ClientDecoder(), unit=0)
        self.assertEqual([(m.transaction_id, m.protocol_id, m.unit_id) for m in found], [(3, 0x1234, STATION)])
        self.assertEqual(used, len(first) * 2)
        reply, used = TCP.send(self.codec, TCP.build(read, unit=OTHER, tid=4) + first)
        self.assertEqual([m.transaction_id for m in TCP.decode(reply, ClientDecoder())], [7])
        self.assertEqual(used, len(first) * 2)
        self.space.matches(self)

    def test_tcp_length_fields(self):
        frame = TCP.build(ReadHoldingRegistersRequest(10, 2), tid=0x0A0B)  # length 6: unit, function, 4 bytes

        def with_length(length):
            return frame[:4] + struct.pack(">H", length) + frame[6:]

        # A length whose low byte is 0xFF is refused at once: function 0x83, exception 3.
        for length in (0x00FF, 0x01FF, 0xFFFF):
            with self.subTest(length=hex(length)):
                reply, _ = TCP.send(self.codec, with_length(length))
                resp = TCP.decode(reply, ClientDecoder())[0]
                self.assertEqual((resp.transaction_id, resp.unit_id), (0x0A0B, STATION))
                self.assertException(resp, 3, EXC_VALUE)
        # More than was received: wait for the rest.
        for length in (7, 8, 100, 0x0100, 0xFFFE):
            with self.subTest(length=length):
                self.assertEqual(TCP.send(self.codec, with_length(length)), (None, 0))
        # No function byte: no reply.
        for length in (0, 1):
            with self.subTest(length=length):
                self.assertIsNone(TCP.send(self.codec, with_length(length))[0])
        # Shorter than the request's fields: no reply, or exception 3.
        for length in (2, 3, 4, 5):
            with self.subTest(length=length):
                reply, _ = TCP.send(self.codec, with_length(length))
                if reply is not None:
                    found = TCP.decode(reply, ClientDecoder())
                    self.assertEqual(len(found), 1)
                    self.assertException(found[0], 3, EXC_VALUE)


class ArbitraryInput(PeerTest):
    """Random bytes, and random PDUs in intact frames, in every framing: the codec answers or
    not, never stops, and whatever it answers is a well-formed frame."""

    seed = 13

    def test_arbitrary_bytes_never_stop_the_codec(self):
        rng = random.Random(4242)
        for round_ in range(300):
            size = rng.choice((rng.randrange(0, 12), rng.randrange(0, 300)))
            junk = bytes(rng.getrandbits(8) for _ in range(size))
            pdu = bytes([rng.choice((1, 2, 3, 4, 5, 6, 15, 16, rng.getrandbits(8)))]) + junk[:260]
            msg = RawRequest(pdu[0], pdu[1:])
            frames = [(RTU, junk), (UDP, junk), (TCP, junk), (ASCII, b":" + junk.hex().encode() + b"\r\n"),
                      (RTU, RTU.build(msg)), (UDP, UDP.build(msg)), (ASCII, ASCII.build(msg)),
                      (TCP, TCP.build(msg, tid=round_) + junk[:rng.randrange(0, 20)])]
            for framing, frame in frames:
                with self.subTest(framing=framing.name, frame=frame.hex()):
                    reply = framing.send(self.codec, frame)
                    if framing is TCP:
                        reply, used = reply
                        self.assertLessEqual(used, len(frame))
                    if reply is None:
                        continue
                    # Whatever is answered is well formed (pymodbus cannot decode function 0x80).
                    for part in split_tcp(reply) if framing is TCP else [reply]:
                        function = part[7] if framing is TCP else int(part[3:5], 16) if framing is ASCII else part[1]
                        if function != 0x80:
                            self.assertEqual(len(framing.decode(part, ClientDecoder(), unit=0)), 1)


# --- Master ----------------------------------------------------------------------------------

def private_decoder():
    """pymodbus's request decoder, taught the controller's private groups: 0x80-0x8F read holding
    registers like function 3, 0x90-0x9F write them like function 16."""
    decoder = ServerDecoder()
    for fc in range(0x80, 0x90):
        decoder.register(type(f"Read{fc:02X}", (ReadHoldingRegistersRequest,), {"function_code": fc}))
    for fc in range(0x90, 0xA0):
        decoder.register(type(f"Write{fc:02X}", (WriteMultipleRegistersRequest,), {"function_code": fc}))
    return decoder


def job_text(addr, kind, d, s, n):
    return f"{addr} {kind} {d} {s} {n}"


# Module jobs: (signal type, local start d, slave start s, count n).
JOBS = [
    (1, 0, 0, 1), (1, 10, 100, 16), (1, 4090, 7, 10), (1, 0, 0, 2000),
    (2, 3, 65535, 9), (2, 0, 0, 1999), (2, 4088, 0, 12),
    (3, 0, 0, 1), (3, 40, 9000, 125), (3, 9990, 1, 12),
    (4, 7, 3, 4), (4, 4094, 0, 5),
    (5, 0, 0, 1), (5, 1, 17, 1), (5, 4095, 4095, 1),
    (6, 0, 0, 1), (6, 9998, 300, 1),
    (15, 0, 0, 1), (15, 8, 20, 16), (15, 100, 4, 17), (15, 4090, 0, 10), (15, 0, 0, 1968),
    (16, 0, 0, 1), (16, 77, 1000, 10), (16, 9995, 0, 8), (16, 0, 0, 123),
    (0x80, 5, 6, 7), (0x83, 0, 0, 1), (0x8F, 9000, 1, 124),
    (0x90, 5, 6, 3), (0x9A, 0, 0x1234, 1), (0x9F, 9990, 2, 12),
]
# Jobs for no items or more than their function allows: no request is built.
REFUSED_JOBS = [(1, 5, 5, 0), (2, 0, 0, 2001), (3, 0, 0, 126), (4, 0, 0, 0), (15, 0, 0, 1969), (16, 0, 0, 124)]


class Master(PeerTest):
    seed = 21

    def local(self, area, first, count):
        items = self.space.items[area]
        return [items[i] if i < len(items) else 0 for i in range(first, first + count)]

    def test_requests_of_jobs_decode_as_their_functions(self):
        addr = 0x2C
        for framing in (RTU, ASCII):
            for kind, d, s, n in JOBS:
                with self.subTest(framing=framing.name, kind=hex(kind), d=d, s=s, n=n):
                    out = self.codec(f"master {framing.name} {job_text(addr, kind, d, s, n)}")
                    frame = unescape(out) if framing is ASCII else bytes.fromhex(out)
                    found = framing.decode(frame, private_decoder(), unit=addr)
                    self.assertEqual(len(found), 1)
                    req = found[0]
                    self.assertEqual((req.function_code, req.unit_id, req.address), (kind, addr, s))
                    if kind in (1, 2, 3, 4) or 0x80 <= kind <= 0x8F:
                        self.assertEqual(req.count, n)
                    elif kind == 5:  # the local coil's state
                        self.assertEqual(req.value, bool(self.local("coil", d, 1)[0]))
                    elif kind == 6:
                        self.assertEqual(req.value, self.local("hr", d, 1)[0])
                    elif kind == 15:  # local coils from d, items outside the area as 0
                        self.assertItems(req.values, [bool(v) for v in self.local("coil", d, n)], "coils")
                    else:
                        self.assertItems(req.values, self.local("hr", d, n), "registers")
            for kind, d, s, n in REFUSED_JOBS:
                with self.subTest(framing=framing.name, kind=hex(kind), n=n):
                    self.assertEqual(self.codec(f"master {framing.name} {job_text(addr, kind, d, s, n)}"), "none")

    def test_requests_too_long_for_their_byte_count_are_not_sent(self):
        # A write's byte count is one byte: 2041 coils or 128 registers cannot be announced.
        for framing in (RTU, ASCII):
            for kind, n in ((15, 2041), (15, 0xFFFF), (16, 128), (16, 0xFFFF), (0x95, 200)):
                with self.subTest(framing=framing.name, kind=kind, n=n):
                    self.assertEqual(self.codec(f"master {framing.name} {job_text(1, kind, 0, 0, n)}"), "none")

    def test_types_without_a_request_form_send_nothing(self):
        for kind in (0, 7, 8, 17, 22, 23, 0x2B, 0x41, 0x7F, 0xA0, 0xC3, 0xFF):
            for framing in ("rtu", "ascii", "pdu"):
                with self.subTest(kind=hex(kind), framing=framing):
                    self.assertEqual(self.codec(f"master {framing} {job_text(1, kind, 0, 0, 4)}"), "none")

    def save(self, framing, job, msg, unit):
        frame = framing.build(msg, unit=unit)
        text = escape(frame) if framing is ASCII else frame.hex()
        words = self.codec(f"save {framing.name} {job} {text}").split()
        changes = {}
        for word in words[1:]:
            where, value = word.split("=")
            area, index = where.split(":")
            changes[(area, int(index))] = int(value)
        return int(words[0]), changes

    def test_replies_are_stored_into_the_jobs_registers_only(self):
        addr = 0x2C
        jobs = [(kind, d, s, n) for kind, d, s, n in JOBS if kind in (1, 2, 3, 4) or 0x80 <= kind <= 0x8F]
        for framing in (RTU, ASCII):
            for kind, d, s, n in jobs:
                with self.subTest(framing=framing.name, kind=hex(kind), d=d, n=n):
                    area = {1: "coil", 2: "di", 4: "ir"}.get(kind, "hr")
                    old = self.local(area, d, n)
                    if area in BITS:  # every bit flips; items past the area would show in the next word
                        new = [1 - v for v in old]
                        msg = (ReadCoilsResponse if kind == 1 else ReadDiscreteInputsResponse)([bool(v) for v in new])
                    else:
                        new = [(v + 1 + self.space.rng.randrange(0xFFFE)) & 0xFFFF for v in old]
                        msg = (ReadInputRegistersResponse if kind == 4 else ReadHoldingRegistersResponse)(new)
                        msg.function_code = kind
                    if area in BITS and d + n > SIZES[area]:  # the word after the area: each stray bit would flip it
                        after = {"coil": ("hr", 0), "di": ("ir", 0)}[area]
                        past = new[SIZES[area] - d:]
                        self.space.set(after[0], after[1],
                                       [sum((1 - past[k]) << k for k in range(min(16, len(past))))])
                    result, changes = self.save(framing, job_text(addr, kind, d, s, n), msg, addr)
                    want = {(area, d + j): v for j, v in enumerate(new) if d + j < SIZES[area]}
                    self.assertEqual(result, 0)
                    self.assertItems(changes, want, "changed items")
                    self.space.expect(area, d, new)
        self.space.matches(self)

    def test_replies_that_do_not_fit_the_job_are_not_stored(self):
        addr = 9
        cases = [  # (job type, d, n, reply)
            (3, 0, 3, ReadInputRegistersResponse([1, 2, 3])),          # another function
            (4, 0, 3, ReadHoldingRegistersResponse([1, 2, 3])),
            (1, 0, 8, ReadDiscreteInputsResponse([True] * 8)),
            (2, 0, 8, ReadCoilsResponse([True] * 8)),
            (3, 0, 3, ReadHoldingRegistersResponse([1, 2, 3, 4])),     # another count
            (3, 0, 3, ReadHoldingRegistersResponse([1, 2])),
            (4, 0, 1, ReadInputRegistersResponse([])),
            (1, 0, 10, ReadCoilsResponse([True] * 8)),
            (1, 0, 10, ReadCoilsResponse([True] * 24)),
            (2, 0, 16, ReadDiscreteInputsResponse([True] * 8)),
            (3, 0, 2, ExceptionResponse(3, 2)),                          # exception replies
            (1, 0, 2, ExceptionResponse(1, 4)),
            (0x85, 0, 2, ReadHoldingRegistersResponse([1, 2])),          # function 3 to a private job
            (7, 0, 1, ExceptionResponse(7, 1)),                          # no such job type
        ]
        for framing in (RTU, ASCII):
            for kind, d, n, msg in cases:
                with self.subTest(framing=framing.name, kind=hex(kind), n=n, reply=str(msg)):
                    self.assertEqual(self.save(framing, job_text(addr, kind, d, 0, n), msg, addr), (1, {}))
        self.space.matches(self)

    def test_replies_without_all_their_data_are_not_stored(self):
        addr = 9
        for kind, msg in ((3, ReadHoldingRegistersResponse([5, 6, 7, 8])), (4, ReadInputRegistersResponse([5, 6])),
                          (1, ReadCoilsResponse([True] * 24)), (0x81, ReadHoldingRegistersResponse([5, 6]))):
            msg.function_code = kind
            n = len(msg.registers) if kind != 1 else 24
            frame = RTU.build(msg, unit=addr)
            for cut in range(1, len(frame) - 2):
                with self.subTest(kind=hex(kind), cut=cut):
                    words = self.codec(f"save rtu {job_text(addr, kind, 0, 0, n)} {frame[:cut].hex()}").split()
                    self.assertEqual(words, ["1"])
        self.space.matches(self)

    def test_write_replies_store_nothing(self):
        # The echo of a multiple write needs no storing (0); a single write's echo is not a reply
        # the job stores (1). Neither changes anything.
        addr = 3
        cases = [(15, WriteMultipleCoilsResponse(0, 10), 0), (16, WriteMultipleRegistersResponse(0, 4), 0),
                 (0x94, WriteMultipleRegistersResponse(0, 4), 0), (0x9F, WriteMultipleRegistersResponse(9, 1), 0),
                 (5, WriteSingleCoilResponse(0, True), 1), (6, WriteSingleRegisterResponse(1, 2), 1)]
        for framing in (RTU, ASCII):
            for kind, msg, result in cases:
                msg.function_code = kind
                with self.subTest(framing=framing.name, kind=hex(kind)):
                    self.assertEqual(self.save(framing, job_text(addr, kind, 0, 0, 4), msg, addr), (result, {}))
        self.space.matches(self)


# --- Expected frame lengths on serial lines --------------------------------------------------

class SerialLengths(PeerTest):
    """The length of a frame from its first bytes: 8 for requests of functions 1-6, the byte count
    plus 9 for 15 and 16; for replies the byte count plus 5 for 1-4 and 8 for 5, 6, 15 and 16;
    0 for any other function, exception replies included."""

    def test_requests(self):
        requests = [ReadCoilsRequest(0, 5), ReadDiscreteInputsRequest(1, 2000), ReadHoldingRegistersRequest(2, 3),
                    ReadInputRegistersRequest(3, 4), WriteSingleCoilRequest(4, True), WriteSingleRegisterRequest(5, 6),
                    WriteMultipleCoilsRequest(0, [True]), WriteMultipleCoilsRequest(0, [False] * 1968),
                    WriteMultipleRegistersRequest(0, [1]), WriteMultipleRegistersRequest(0, list(range(123)))]
        for req in requests:
            frame = RTU.build(req)
            with self.subTest(fn=req.function_code, size=len(frame)):
                self.assertEqual(int(self.codec(f"rxlen slave {frame.hex()}")), len(frame))
        for req in (ReadExceptionStatusRequest(), ReadDeviceInformationRequest(), RawRequest(0x41, b"\0\0\0\1"),
                    ReportSlaveIdRequest(), RawRequest(0x88, b"\1\2\3")):
            with self.subTest(fn=req.function_code):
                self.assertEqual(self.codec(f"rxlen slave {RTU.build(req).hex()}"), "0")

    def test_replies(self):
        replies = [ReadCoilsResponse([True] * 3), ReadCoilsResponse([False] * 2000),
                   ReadDiscreteInputsResponse([True] * 16), ReadHoldingRegistersResponse(list(range(124))),
                   ReadInputRegistersResponse([]), WriteSingleCoilResponse(1, True), WriteSingleRegisterResponse(1, 2),
                   WriteMultipleCoilsResponse(1, 9), WriteMultipleRegistersResponse(1, 9)]
        for msg in replies:
            frame = RTU.build(msg)
            with self.subTest(fn=msg.function_code, size=len(frame)):
                self.assertEqual(int(self.codec(f"rxlen master {frame.hex()}")), len(frame))
        private = ReadHoldingRegistersResponse([1, 2])
        private.function_code = 0x83
        for msg in (ExceptionResponse(3, 2), ExceptionResponse(16, 1), ExceptionResponse(1, 2), private):
            with self.subTest(fn=hex(msg.function_code)):
                self.assertEqual(self.codec(f"rxlen master {RTU.build(msg).hex()}"), "0")


if __name__ == "__main__":
    unittest.main(verbosity=1)
