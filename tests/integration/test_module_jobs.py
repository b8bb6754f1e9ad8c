#!/usr/bin/python3
"""Module jobs of the real controller on the simulated board: a pymodbus RTU slave on the far end
of serial port 2 (set up as a Modbus RTU master) serves the port's jobs, and the simulated
extension module at address 1 on the bus serves the extension-module jobs. What the jobs read
appears in the controller's register space, read back with pymodbus over Modbus TCP; what the
controller's registers hold reaches the slave and the module. A slave or module that stops
answering sets its channel's bit of the error word (seen in the configuration service's status
block, through the configuration tool) until it answers again.

Jobs (written into the job files before the start, entries byte by byte):
  serial   read holding registers 1-4 of slave 1 into 40101-40104, every 100 ms
           write 40201-40202 into the slave's holding registers 11-12, every 100 ms
           read the slave's holding registers 11-12 back into 40211-40212, every 100 ms
  bus      read input registers 0-3 of module 1 into 30101-30104, every 5 x 10 ms
           read discrete inputs 0-7 into 10101-10108, every 5 x 10 ms
           write coils 101-108 into the module's coils 0-7, every 5 x 10 ms
           write 40301-40302 into the module's holding registers 4-5, every 5 x 10 ms"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import seriallib as sl  # noqa: E402

simlib, PROGRAM = sl.requirements()

import canmod  # noqa: E402
import testenv  # noqa: E402
import netlib  # noqa: E402
from pymodbus.client import ModbusTcpClient  # noqa: E402

# The slave on the far end of a port: pymodbus's RTU server with holding registers 1-4 = 0x1111,
# 0x2222, 0x3333, 0x4444 (pymodbus's data blocks count from 1: address 0 is item 1).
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


def table(*entries):
    data = b"".join(entries)
    return data + b"".join(bytes([0xFF]) + bytes(15) for _ in range(128 - len(entries)))


SERIAL_JOBS = table(entry(0xA1, 1, 3, 0x21, 100, 0, 4),
                    entry(0xA1, 1, 16, 0x21, 200, 10, 2),
                    entry(0xA1, 1, 3, 0x21, 210, 10, 2))
BUS_JOBS = table(entry(0x90, 1, 4, 0x01, 100, 0, 4),
                 entry(0x90, 1, 2, 0x01, 100, 0, 8),
                 entry(0x90, 1, 15, 0x01, 100, 0, 8),
                 entry(0x90, 1, 16, 0x01, 300, 4, 2))

RTUCFG = os.path.join(testenv.BUILD, "tools", "rtucfg", "rtucfg")
testenv.require(programs=(PROGRAM, RTUCFG))

sim = None
slave = None


def start_slave():
    return subprocess.Popen([sys.executable, "-c", SLAVE, sim.serial_path(2)], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def setUpModule():
    global sim, slave
    sim = sl.start(simlib, PROGRAM, {2: dict(protocol=1, state=1, time_out=20)},
                   files={".iom_para.cfg": SERIAL_JOBS, ".iom_extra_para.cfg": bytes(16) + BUS_JOBS})
    try:
        slave = start_slave()
        netlib.wait_ready(sim)
    except BaseException:
        sim.__exit__(*sys.exc_info())
        raise


def tearDownModule():
    if slave is not None:
        slave.kill()
        slave.wait()
    if sim is not None:
        sim.__exit__(None, None, None)


def sys_err():
    """The error word, from the status block."""
    r = sim.run([RTUCFG, "-t", "30000", "tcp", simlib.ETH0, "502", "status"], stdout=subprocess.PIPE, text=True,
                timeout=600)
    for line in r.stdout.splitlines():
        if line.startswith("sys_err:"):
            return int(line.split()[1], 16)
    raise AssertionError(r.stdout)


def until(pred, timeout=sl.WAIT):
    """pred()'s value once it holds; generous, as a restarted slave may take long to serve on a
    loaded machine."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = pred()
        if value:
            return value
        time.sleep(0.05)
    return pred()


class Jobs(unittest.TestCase):
    def setUp(self):
        self.lan = netlib.in_lan(sim)
        self.lan.__enter__()
        self.c = ModbusTcpClient(simlib.ETH0, port=netlib.TCP_PORT, timeout=30, retries=0)
        self.assertTrue(self.c.connect())

    def tearDown(self):
        self.c.close()
        self.lan.__exit__(None, None, None)

    def holding(self, first, count):
        return self.c.read_holding_registers(first, count, slave=1).registers

    def test_serial_slave_registers_arrive_and_go_out(self):
        self.assertTrue(until(lambda: self.holding(100, 4) == [0x1111, 0x2222, 0x3333, 0x4444]),
                        self.holding(100, 4))
        # Written to the slave by the second job, read back from it by the third.
        self.assertFalse(self.c.write_registers(200, [0xCAFE, 0x0042], slave=1).isError())
        self.assertTrue(until(lambda: self.holding(210, 2) == [0xCAFE, 0x0042]), self.holding(210, 2))

    def test_bus_module_inputs_arrive(self):
        canmod.set_inputs(sim.dir, 1, bits=[1, 0, 1, 1, 0, 0, 0, 1], registers=[7, 8, 9, 0xA0B0])
        self.assertTrue(until(lambda: self.c.read_input_registers(100, 4, slave=1).registers == [7, 8, 9, 0xA0B0]))
        self.assertTrue(until(lambda: self.c.read_discrete_inputs(100, 8, slave=1).bits[:8]
                              == [True, False, True, True, False, False, False, True]))
        canmod.set_inputs(sim.dir, 1, registers=[0x1234], first=2)
        self.assertTrue(until(lambda: self.c.read_input_registers(102, 1, slave=1).registers == [0x1234]))

    def test_controller_outputs_reach_the_module(self):
        self.assertFalse(self.c.write_coils(100, [True, True, False, True, False, False, True, False],
                                            slave=1).isError())
        self.assertTrue(until(lambda: canmod.coils(sim.dir, 1, 8)
                              == [True, True, False, True, False, False, True, False]))
        self.assertFalse(self.c.write_registers(300, [0xBEEF, 0x0102], slave=1).isError())
        self.assertTrue(until(lambda: canmod.holding(sim.dir, 1, 2, first=4) == [0xBEEF, 0x0102]))


class Failures(unittest.TestCase):
    def test_silent_slave_sets_the_port_bit_until_it_answers(self):
        global slave
        self.assertTrue(until(lambda: sys_err() & 0x200 == 0))
        slave.kill()
        slave.wait()
        self.assertTrue(until(lambda: sys_err() & 0x200), hex(sys_err()))
        slave = start_slave()
        self.assertTrue(until(lambda: sys_err() & 0x200 == 0), hex(sys_err()))

    def test_missing_module_sets_the_bus_bit_until_it_answers(self):
        self.assertTrue(until(lambda: sys_err() & 0x10 == 0))
        canmod.unplug(sim.dir, 1)
        try:
            self.assertTrue(until(lambda: sys_err() & 0x10), hex(sys_err()))
        finally:
            canmod.plug(sim.dir, 1)
        self.assertTrue(until(lambda: sys_err() & 0x10 == 0), hex(sys_err()))


if __name__ == "__main__":
    unittest.main()
