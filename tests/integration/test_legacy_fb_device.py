#!/usr/bin/python3
"""Device function blocks of the earlier board's table 2 in a program run by rtu_legacy on the
simulated earlier board. The program is downloaded over the earlier board's programming-system
link (base port + 1 of eth0), laid out as the earlier kernel lays out a resource, and started; the
board is then restarted and runs it again from its program image.

In its first cycle the program sets the clock with Clock_Set_Function (entry 30) to 30 February
2024 12:30:00, which is taken unchecked and comes out as 1 March, and keeps the request word the
block answers; every cycle it reads the clock with Clock_Get_Function (entry 29) and writes year,
month, day and the kept request into holding registers 40001-40004 with Reg_Write_Uint_Function
(entry 23), then moves them to 40011-40013 with Reg_Move_Function (entry 28, count at 12). pymodbus
reads the registers back. Frames and expectations are written from the blocks' definitions."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pglib  # noqa: E402
import netlib  # noqa: E402
import simlib  # noqa: E402
from test_fb_device import Il  # noqa: E402
from testenv import LEGACY_PROGRAM  # noqa: E402

pglib.require()
netlib.require(pymodbus=True)

from pymodbus.client import ModbusTcpClient  # noqa: E402

# Firmware numbers of the earlier board's table 2.
REG_W_UINT, REG_MOVE, CLOCK_GET, CLOCK_SET = 0x8017, 0x801C, 0x801D, 0x801E
EARLIER = simlib.BOARDS["earlier"]["eth0"]
ONLINE, MODBUS_TCP = 1502, 1503  # the earlier board's default base port of eth0 + 1, + 2


def program():
    il = Il()
    # Request 1 at 8; hour, minute, second, year, month, day, weekday at 10 .. 22.
    il.call(CLOCK_SET, (8, 1), (10, 12), (12, 30), (14, 0), (16, 24), (18, 2), (20, 30), (22, 1))
    il.once += ["LD_FAR_2 0x10, 8", "ST_NEAR_2 0x42"]  # the request as the block left it
    il.every()
    # Clock_Get writes year, month, day at 14, 16, 18; each goes to a register through the frame
    # of Reg_Write_Uint (register at 8, value at 10).
    for reg, out in ((40001, 14), (40002, 16), (40003, 18)):
        il.call(CLOCK_GET)
        il.cycle += [f"LD_FAR_2 0x10, {out}", "ST_FAR_2 0x10, 10"]
        il.call(REG_W_UINT, (8, reg))
    il.cycle += ["LD_NEAR_2 0x42", "ST_FAR_2 0x10, 10"]
    il.call(REG_W_UINT, (8, 40004))
    il.call(REG_MOVE, (8, 40011), (10, 40001), (12, 3), (14, 0, 1))  # destination, source, count, swap
    return il.text()


def holding(sim, first, count):
    with netlib.in_lan(sim):
        c = ModbusTcpClient(EARLIER, port=MODBUS_TCP, timeout=10, retries=0)
        try:
            if not c.connect():
                return None
            r = c.read_holding_registers(first, count, slave=1)
            return None if r.isError() else r.registers
        except Exception:  # noqa: BLE001 - no answer is told by None
            return None
        finally:
            c.close()


def clear(sim, first, count):
    with netlib.in_lan(sim):
        c = ModbusTcpClient(EARLIER, port=MODBUS_TCP, timeout=10, retries=0)
        try:
            return c.connect() and not c.write_registers(first, [0] * count, slave=1).isError()
        finally:
            c.close()


def online(sim, *commands):
    return pglib.tcp(sim, *commands, addr=EARLIER, port=ONLINE)


class EarlierDeviceBlocks(unittest.TestCase):
    def test_clock_set_unchecked_read_back_and_registers_moved(self):
        with simlib.Instance(LEGACY_PROGRAM) as sim:
            self.assertTrue(pglib.wait_until(lambda: online(sim, "login", "logout").returncode == 0),
                            sim.log()[-3000:])
            out = online(sim, "login", "download", "--blocks", "1", "--layout", "both",
                         pglib.program(sim, "early", program()), "start", "logout")
            self.assertEqual((out.result("download"), out.result("start")), (0, 0), out)
            self.assertTrue(pglib.wait_until(lambda: holding(sim, 0, 4) == [24, 3, 1, 0]),
                            f"{holding(sim, 0, 4)}\n{sim.log()[-3000:]}")
            # The move comes later in the same cycle.
            self.assertTrue(pglib.wait_until(lambda: holding(sim, 10, 4) == [24, 3, 1, 0]), holding(sim, 10, 4))

            # Restarted, the board restores the program from its image and runs it again: the
            # registers, cleared meanwhile, are written anew.
            sim.stop()
            sim.start()
            self.assertTrue(pglib.wait_until(lambda: clear(sim, 0, 14)))
            self.assertTrue(pglib.wait_until(lambda: holding(sim, 10, 4) == [24, 3, 1, 0]),
                            f"{holding(sim, 10, 4)}\n{sim.log()[-3000:]}")


if __name__ == "__main__":
    unittest.main()
