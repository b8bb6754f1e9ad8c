#!/usr/bin/python3
"""Device function blocks in programs on the real controller, downloaded over TCP with the
programming-system client onto the simulated board:

- a program sets serial port 2 to free mode, writes "HELLO" into its transmit buffer and sends it:
  the bytes arrive at the port's far end; bytes the test writes there are read by the program;
- a program enables the one-second event, and a program of the interrupt task "RTC_SEC" counts
  the events in holding register 40001;
- a program sets up PID loop 0 on holding registers 40001-40015 and starts it; the set point that
  pymodbus writes into 40005 drives the loop's output 40003 up;
- a program writes a word of the process image into holding register 40001 every cycle; the
  programming-system client sets that word and pymodbus reads the value from the register;
- a program gives eth1 a new address and the controller answers Modbus TCP there;
- a program's mask of 0.0.0.0 for eth1 is refused (OK FALSE), a valid mask after it is stored;
- a program sets serial port 2 up as a Modbus RTU master and adds a module job reading holding
  registers 1-4 of a pymodbus slave on the far end: their values appear in 40101-40104.

Each program does its set-up once (a flag in its main instance) and copies the OK outputs of the
blocks into the process image, which the test reads from the board's non-volatile memory. Block
frames and expectations are written from the blocks' definitions."""

import logging
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pglib  # noqa: E402
import seriallib as sl  # noqa: E402

pglib.require()
sl.requirements()

import boardlib  # noqa: E402
import netlib  # noqa: E402
import simlib  # noqa: E402
from pymodbus.client import ModbusTcpClient  # noqa: E402

logging.getLogger("pymodbus").setLevel(logging.CRITICAL)  # refused connections are expected while waiting

# Firmware numbers of table 2.
COM_CFG, NET_CFG, NET_SET, COM_READ, COM_WRITE, COM_SEND = 0x8001, 0x8004, 0x8005, 0x8006, 0x8007, 0x8008
EV_SEC_CFG = 0x8009
PID_ENABLE, PID_ADDR_CFG, PID_PARA_SET, PID_AUTO = 0x8011, 0x8012, 0x8013, 0x8014
REG_W_UINT = 0x8018
MOD_BLOCK_ADD = 0x801E

SLAVE = r"""
import sys
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server import StartSerialServer
store = ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, [0, 0x1111, 0x2222, 0x3333, 0x4444] + [0] * 60))
StartSerialServer(context=ModbusServerContext(slaves={1: store}, single=False), framer=ModbusRtuFramer,
                  port=sys.argv[1], baudrate=9600, timeout=0.05)
"""


class Il:
    """IL text of a program that calls firmware blocks on its block instance 11. The handle stands
    at near 0x10 (FAR operands "0x10, offset"); each firmware number gets its call pair {11,
    number} from near 0x20 on. Code before `every()` runs in the first cycle only."""

    def __init__(self):
        self.pairs = {}
        self.once = []
        self.cycle = None

    def _pair(self, number):
        if number not in self.pairs:
            self.pairs[number] = 0x20 + 4 * len(self.pairs)
        return self.pairs[number]

    def _lines(self):
        return self.once if self.cycle is None else self.cycle

    def put(self, offset, value, size=2):
        self._lines().extend([f"LD_CONST_{size} {value}", f"ST_FAR_{size} 0x10, {offset}"])
        return self

    def call(self, number, *inputs):
        """Places the inputs ((offset, value) UINT, or (offset, value, size)) and calls."""
        for i in inputs:
            self.put(i[0], i[1], i[2] if len(i) > 2 else 2)
        self._lines().append(f"CAL {self._pair(number)}")
        return self

    def keep(self, offset, image_at, size=1):
        """Copies an output of the block into the process image."""
        self._lines().extend([f"LD_FAR_{size} 0x10, {offset}", f"ST_FAR_{size} 8, {image_at}"])
        return self

    def every(self):
        self.cycle = []
        return self

    def text(self):
        head = ["LD_CONST_2 11", "ST_NEAR_2 0x10"]
        for number, at in self.pairs.items():
            head += ["LD_CONST_2 11", f"ST_NEAR_2 {at}", f"LD_CONST_2 {number}", f"ST_NEAR_2 {at + 2}"]
        body = head + ["LD_NEAR_1 0x40", "JMPC cycle"] + self.once + ["LD_CONST_1 1", "ST_NEAR_1 0x40", "cycle:"]
        body += (self.cycle or []) + ["RET"]
        return "; device blocks\n" + "\n".join("    " + line if not line.endswith(":") else line
                                               for line in body) + "\n"


def com_cfg(il, port, protocol, state, time_out=100):
    """Serial port index `port` (1 = serial port 2, RS-485 with handshake) at 9600 8N1, station 1."""
    return il.call(COM_CFG, (12, port), (14, 1), (16, protocol), (18, state), (20, 1), (22, 1), (24, 9600, 4),
                   (28, 4), (30, 3), (32, 0), (34, time_out), (36, 1))


def image(sim):
    return pglib.process_image(sim)


def load(sim, *programs):
    """Downloads the programs ((name, il, options)) as one resource and starts it."""
    args = ["login", "download"]
    for name, il, options in programs:
        args += [*options, "--blocks", "1", pglib.program(sim, name, il)]
    out = pglib.tcp(sim, *args, "start", "logout")
    if out.returncode != 0 or out.result("download") != 0 or out.result("start") != 0:
        raise AssertionError(f"download: {out}")


def holding(addr, first, count, sim):
    with netlib.in_lan(sim):
        c = ModbusTcpClient(addr, port=netlib.TCP_PORT, timeout=10, retries=0)
        try:
            if not c.connect():
                return None
            r = c.read_holding_registers(first, count, slave=1)
            return None if r.isError() else r.registers
        except Exception:  # noqa: BLE001 - no answer is told by None
            return None
        finally:
            c.close()


def write_holding(sim, addr, value):
    with netlib.in_lan(sim):
        c = ModbusTcpClient(simlib.ETH0, port=netlib.TCP_PORT, timeout=30, retries=0)
        try:
            assert c.connect()
            assert not c.write_register(addr, value, slave=1).isError()
        finally:
            c.close()


class DeviceBlocks(pglib.OnlineCase):
    def test_free_mode_on_serial_port_2_both_ways(self):
        il = Il()
        com_cfg(il, 1, 0, 0).keep(8, 12)  # free mode, slave
        for i, ch in enumerate(b"HELLO"):
            il.call(COM_WRITE, (12, 1), (14, ch, 1), (16, i)).keep(8, 13 + i)
        il.call(COM_SEND, (12, 1), (14, 5)).keep(8, 18)
        il.every()
        for i in range(4):
            il.call(COM_READ, (16, 1), (18, i)).keep(8, 20 + i)
        il.keep(10, 24, 2).keep(12, 26)
        with pglib.controller() as sim:
            pglib.ready(sim)
            line = sl.Line(sim, 2)
            try:
                load(sim, ("free", il.text(), []))
                self.assertEqual(line.read(5, sl.WAIT), b"HELLO")
                pi = image(sim)
                self.assertEqual(list(pi[12:19]), [1] * 7, pi.hex())  # every OK TRUE
                line.send(b"ABCD")
                self.assertTrue(pglib.wait_until(lambda: image(sim)[20:24] == b"ABCD", step=0.05), image(sim).hex())
                pi = image(sim)
                self.assertEqual(int.from_bytes(pi[24:26], "little"), 4, pi.hex())
                self.assertEqual(pi[26] & 1, 1, pi.hex())
                # Sent once: nothing more came in the many cycles that ran until the bytes were read.
                self.assertEqual(line.quiet(0), b"")
            finally:
                line.close()

    def test_one_second_event_counted_in_a_register(self):
        main = Il().call(EV_SEC_CFG, (8, 1, 1)).text()
        count = """; counts the one-second events in 40001
    LD_CONST_2 11
    ST_NEAR_2 0x10
    ST_NEAR_2 0x20
    LD_CONST_2 0x8018          ; reg_w_uint_fb
    ST_NEAR_2 0x22
    LD_NEAR_2 0x40
    LDS_CONST_2 1
    ADD_2
    ST_NEAR_2 0x40
    ST_FAR_2 0x10, 10
    LD_CONST_2 40001
    ST_FAR_2 0x10, 8
    CAL 0x20
    RET
"""
        with pglib.controller() as sim:
            pglib.ready(sim)
            load(sim, ("main", main, []), ("rtc_sec", count, ["--type", "interrupt"]))
            events = lambda: (holding(simlib.ETH0, 0, 1, sim) or [0])[0]  # noqa: E731
            self.assertTrue(pglib.wait_until(lambda: events() >= 2))
            # The events go on coming, one a second and not one a cycle: between two reads no more
            # of them than seconds passed, give or take one in flight at either end.
            start = time.monotonic()
            first = events()
            self.assertTrue(pglib.wait_until(lambda: events() >= first + 5))
            later = events()
            self.assertLessEqual(later - first, time.monotonic() - start + 3)

    def test_pid_loop_output_follows_a_set_point_from_modbus(self):
        refs = [40001, 40002, 40003, 40004, 40005, 40006, 40007, 40008, 40009, 40011, 40013, 40015]
        il = Il()
        il.call(PID_ADDR_CFG, (12, 0), *[(14 + 2 * i, r) for i, r in enumerate(refs)]).keep(8, 12)
        il.call(PID_ENABLE, (12, 0), (14, 1, 1)).keep(8, 13)
        # Sp 0, dead band 0, limits 60000 and 0, Kp 1.0, Ti 1.0, Td 0.0, period 0.
        il.call(PID_PARA_SET, (12, 0), (14, 0), (16, 0), (18, 60000), (20, 0), (24, 0x3F800000, 4),
                (28, 0x3F800000, 4), (32, 0, 4), (36, 0)).keep(8, 14)
        il.call(PID_AUTO, (12, 0), (14, 1, 1)).keep(8, 15)
        with pglib.controller() as sim:
            pglib.ready(sim)
            load(sim, ("pid", il.text(), []))
            self.assertTrue(pglib.wait_until(lambda: list(image(sim)[12:16]) == [1, 1, 1, 1], step=0.05),
                            image(sim).hex())
            self.assertTrue(pglib.wait_until(lambda: holding(simlib.ETH0, 0, 1, sim) == [1], step=0.1))
            # The timer task runs the loop on every pass: after 30 of them, no error and no output.
            self.assertTrue(boardlib.passes_go_on(sim, 30))
            self.assertEqual(holding(simlib.ETH0, 2, 1, sim), [0])
            write_holding(sim, 4, 1000)  # Sp in 40005; the process value 40002 stays 0
            self.assertTrue(pglib.wait_until(lambda: (holding(simlib.ETH0, 2, 1, sim) or [0])[0] > 0, step=0.1))
            out = holding(simlib.ETH0, 2, 1, sim)[0]
            self.assertTrue(pglib.wait_until(lambda: (holding(simlib.ETH0, 2, 1, sim) or [0])[0] > out, step=0.1))
            self.assertEqual(holding(simlib.ETH0, 3, 1, sim), [1000])  # the error the loop writes

    def test_a_variable_set_online_reaches_the_register_space(self):
        # Every cycle the program writes the process image's word at 40 into holding register 40001.
        il = Il().every()
        il.cycle += ["LD_FAR_2 8, 40", "ST_FAR_2 0x10, 10"]
        il.call(REG_W_UINT, (8, 40001))
        with pglib.controller() as sim:
            pglib.ready(sim)
            load(sim, ("mirror", il.text(), []))
            self.assertTrue(pglib.wait_until(lambda: holding(simlib.ETH0, 0, 1, sim) == [0], step=0.1))
            out = pglib.tcp(sim, "login", "set", "1:1:40:2", "4321", "logout")
            self.assertEqual(out.result("set"), 0, out)
            self.assertTrue(pglib.wait_until(lambda: holding(simlib.ETH0, 0, 1, sim) == [4321], step=0.1),
                            holding(simlib.ETH0, 0, 1, sim))

    def test_eth1_gets_a_new_address_and_answers_there(self):
        new = "192.168.100.86"
        il = Il()
        il.call(NET_CFG, (12, 1), (14, 0), (16, 192), (18, 168), (20, 100), (22, 86)).keep(8, 12)
        il.call(NET_SET, (12, 1)).keep(8, 13)
        with pglib.controller() as sim:
            pglib.ready(sim)
            subprocess.run(["ip", "-n", sim.state["lan"], "route", "add", f"{new}/32", "dev", "lan1", "src",
                            simlib.LAN1], check=True)
            self.assertIsNone(holding(new, 0, 1, sim))
            load(sim, ("net", il.text(), []))
            self.assertTrue(pglib.wait_until(lambda: list(image(sim)[12:14]) == [1, 1], step=0.05), image(sim).hex())
            self.assertTrue(pglib.wait_until(lambda: holding(new, 0, 1, sim) is not None, step=0.5), sim.log()[-3000:])
            with open(os.path.join(sim.dir, "data_flash", ".sys_para.cfg"), "rb") as f:
                self.assertEqual(f.read()[86:90], bytes([192, 168, 100, 86]))

    def test_a_mask_of_zero_is_refused_and_a_valid_one_taken(self):
        il = Il()
        il.call(NET_CFG, (12, 1), (14, 1), (16, 0), (18, 0), (20, 0), (22, 0)).keep(8, 12)
        il.call(NET_CFG, (12, 1), (14, 1), (16, 255), (18, 255), (20, 255), (22, 128)).keep(8, 13)
        with pglib.controller() as sim:
            pglib.ready(sim)
            load(sim, ("mask", il.text(), []))
            self.assertTrue(pglib.wait_until(lambda: list(image(sim)[12:14]) == [0, 1], 10, 0.05), image(sim).hex())
            with open(os.path.join(sim.dir, "data_flash", ".sys_para.cfg"), "rb") as f:
                self.assertEqual(f.read()[144:148], bytes([255, 255, 255, 128]))

    def test_module_job_against_a_serial_slave(self):
        il = Il()
        com_cfg(il, 1, 1, 1, time_out=20).keep(8, 12)  # Modbus RTU master
        # Port index 1, slave 1, function 3, every 100 ms, into 40101 from 40001, four registers.
        il.call(MOD_BLOCK_ADD, (12, 1), (14, 1), (16, 3), (18, 0x21), (20, 40101), (22, 40001), (24, 4)).keep(8, 14, 2)
        with pglib.controller() as sim:
            pglib.ready(sim)
            slave = subprocess.Popen([sys.executable, "-c", SLAVE, sim.serial_path(2)], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            try:
                load(sim, ("jobs", il.text(), []))
                self.assertTrue(pglib.wait_until(lambda: image(sim)[12] == 1, step=0.05), image(sim).hex())
                self.assertEqual(image(sim)[14:16], bytes([0, 0]))  # the job's index: 0
                want = [0x1111, 0x2222, 0x3333, 0x4444]
                self.assertTrue(pglib.wait_until(lambda: holding(simlib.ETH0, 100, 4, sim) == want, step=0.2),
                                holding(simlib.ETH0, 100, 4, sim))
            finally:
                slave.kill()
                slave.wait()


if __name__ == "__main__":
    unittest.main(verbosity=2)
