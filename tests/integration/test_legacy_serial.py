#!/usr/bin/python3
"""The serial ports of the earlier board's program on the simulated earlier board (ports 1-3 on
pseudo-terminals): a pymodbus RTU master on port 1 (RS-485, direction pin 0x4B) writes and reads
registers of the lenient slave; port 2 is a Modbus RTU master whose module job reads a pymodbus RTU
slave on the port's far end; port 3 carries the online protocol inside function 0x88 frames, and
once it owns the session another port's login is dropped. A request the lenient slave does not
serve gets no reply at all. Expected bytes are written out by hand; check sums come from the
harness's own CRC."""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import seriallib as sl  # noqa: E402
import testenv  # noqa: E402
from testenv import LEGACY_PROGRAM  # noqa: E402

testenv.require(*testenv.BOARD_TOOLS, programs=(LEGACY_PROGRAM,),
                modules={"pymodbus": "python3-pymodbus", "serial": "python3-serial"})

import boardlib  # noqa: E402
import simlib  # noqa: E402
from pymodbus.client import ModbusSerialClient  # noqa: E402

# Records of ports 1-3 in the system parameter block, and their fields (offset, size).
PORT_OFFSET = {1: 16, 2: 32, 3: 48}
PORTS = {
    # RS-485 slave, station 255, direction held 50 ms after each reply.
    1: dict(station=255, protocol=1, state=0, duplex=1, port_type=1, time_out=10, time_delay=0),
    # RS-232 master, replies awaited 300 ms.
    2: dict(station=255, protocol=1, state=1, duplex=0, port_type=0, time_out=30, time_delay=0),
    # RS-232 slave, station 3.
    3: dict(station=3, protocol=1, state=0, duplex=0, port_type=0, time_out=100, time_delay=0),
}

# The slave on port 2's far end: pymodbus's RTU server, holding registers 0-3 = 0x1111 .. 0x4444
# (its data blocks count from 1: address 0 is item 1).
SLAVE = r"""
import sys
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server import StartSerialServer
store = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, [0, 0x1111, 0x2222, 0x3333, 0x4444] + [0] * 60))
StartSerialServer(context=ModbusServerContext(slaves={1: store}, single=False), framer=ModbusRtuFramer,
                  port=sys.argv[1], baudrate=9600, timeout=0.05)
"""


def entry(type_, address, fn, code, local, remote, count):
    """One 16-byte job: 0-based local and remote item numbers, little-endian."""
    return bytes([type_, address, fn, code]) + local.to_bytes(2, "little") + remote.to_bytes(2, "little") \
        + count.to_bytes(2, "little") + bytes(6)


# Port 2 (type 0xA1) reads the slave's holding registers 0-3 into 40501-40504 every 100 ms.
JOBS = entry(0xA1, 1, 3, 0x21, 500, 0, 4) + b"".join(bytes([0xFF]) + bytes(15) for _ in range(127))

LOGIN = bytes([1, 2, 0x00, 0x02])  # login, 2 parameter bytes: receipt size 512

sim = None
slave = None


def patch_ports(path):
    with open(path, "r+b") as f:
        block = bytearray(f.read())
        for port, rec in PORTS.items():
            for name, value in rec.items():
                at, size = sl.FIELDS[name]
                block[PORT_OFFSET[port] + at:PORT_OFFSET[port] + at + size] = value.to_bytes(size, "little")
        f.seek(0)
        f.write(block)


def setUpModule():
    global sim, slave
    sim = simlib.Instance(LEGACY_PROGRAM, start=False).__enter__()
    try:
        flash = os.path.join(sim.dir, "data_flash")
        # The first start writes the default block; the ports' records are then changed in it.
        sim.start()
        sl.wait_ready(sim, 1, 255)
        sim.stop()
        patch_ports(os.path.join(flash, ".sys_para.cfg"))
        with open(os.path.join(flash, ".iom_para.cfg"), "wb") as f:
            f.write(JOBS)
        slave = subprocess.Popen([sys.executable, "-c", SLAVE, sim.serial_path(2)], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        sim.start()
        sl.wait_ready(sim, 1, 255)
    except BaseException:
        sim.__exit__(*sys.exc_info())
        raise


def tearDownModule():
    if slave is not None:
        slave.kill()
        slave.wait()
    if sim is not None:
        sim.__exit__(None, None, None)


def online(station, command):
    block = bytes(4) + len(command).to_bytes(2, "little") + b"\x0f" + command
    frame = bytes([station, 0x88]) + block
    return frame + sl.crc16(frame)


class LegacySerial(unittest.TestCase):
    def master(self):
        c = ModbusSerialClient(port=sim.serial_path(1), baudrate=9600, timeout=30, retries=1)
        self.assertTrue(c.connect())
        self.addCleanup(c.close)
        return c

    def test_rtu_master_on_port_1_reads_and_writes_registers(self):
        c = self.master()
        self.assertFalse(c.write_registers(10, [0x1234, 0x5678, 0x9ABC], slave=255).isError())
        self.assertEqual(c.read_holding_registers(10, 3, slave=255).registers, [0x1234, 0x5678, 0x9ABC])
        self.assertFalse(c.write_register(20, 0xBEEF, slave=255).isError())
        self.assertEqual(c.read_holding_registers(20, 1, slave=255).registers, [0xBEEF])
        self.assertFalse(c.write_coils(30, [True, False, True], slave=255).isError())
        self.assertEqual(c.read_coils(30, 3, slave=255).bits[:3], [True, False, True])
        # After the reply's hold the line is back at receive: port 1's pin follows the direction.
        self.assertTrue(boardlib.wait_until(lambda: boardlib.pin(sim, 0x4B) == 0))

    def test_unserved_request_gets_no_reply_and_another_station_is_not_answered(self):
        line = sl.Line(sim, 1)
        try:
            line.quiet(0.1)
            # A single-coil write with a value other than 0xFF00 or 0: no reply, not even FF FF.
            # The next request is answered as usual, and its answer is the first that comes.
            for unserved in (sl.rtu("FF 05 00 00 12 34"), sl.rtu("07 03 00 00 00 01")):
                with self.subTest(unserved.hex(" ")):
                    line.send(unserved)
                    got = line.answer(sl.rtu("FF 06 00 28 00 2A"), 8)
                    self.assertTrue(sl.repeats(got, sl.rtu("FF 06 00 28 00 2A")), got.hex(" "))
        finally:
            line.close()

    def test_module_job_on_port_2_reads_the_pymodbus_slave(self):
        c = self.master()

        def stored():
            r = c.read_holding_registers(500, 4, slave=255)
            return not r.isError() and r.registers == [0x1111, 0x2222, 0x3333, 0x4444]
        self.assertTrue(boardlib.wait_until(stored, step=0.1), "the job's reply never reached 40501-40504")

    def test_online_session_on_port_3_refuses_port_1(self):
        port3 = sl.Line(sim, 3)
        port1 = sl.Line(sim, 1)
        try:
            port3.send(online(3, LOGIN))
            self.assertEqual(port3.read(1), b"\xf0")
            header = port3.read(5)
            self.assertEqual(header[2:], b"\x00\x00\x03")
            receipt = port3.read(int.from_bytes(header[:2], "little") - 1)
            self.assertEqual(receipt[0], 0)  # login accepted
            port1.quiet(0.1)
            # Refused: the first answer on port 1 is the one to a register read (of 40601, which
            # holds 0).
            port1.send(online(255, LOGIN))
            got = port1.answer(sl.rtu("FF 03 02 58 00 01"), 7)
            self.assertTrue(sl.repeats(got, sl.rtu("FF 03 02 00 00")), got.hex(" "))
        finally:
            port1.close()
            port3.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
