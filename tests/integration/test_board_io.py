#!/usr/bin/python3
"""Board I/O, LEDs and clock events of the real controller on the simulated board:

- a digital input set with the board tool reaches its discrete input (Modbus function 2), a coil
  written over Modbus drives its output pin (active low), raw converter words come out as their
  calibrated input registers (10815 -> 10000, 54079 -> 50000 with the default calibration);
- the run LED beats, the error LED stays off while nothing fails;
- a downloaded resource with interrupt tasks "RTC_SEC", "RTC_ACKUPD" and "RTC_TIMEV" that each
  count into their own dword of the process image: the second event counts once a second (never
  faster), a clock set through the board tool raises "RTC_ACKUPD" once and the clock then reads
  the new local time, and the minute event fires at the next full minute of that clock; a clock
  set over Modbus through the configuration service's status block raises "RTC_ACKUPD" again."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boardlib  # noqa: E402
import netlib  # noqa: E402
import pglib  # noqa: E402

boardlib.require()
pglib.require()

from pymodbus.client import ModbusTcpClient  # noqa: E402

# Counts its runs in the process image dword at offset OFFSET (header included: 8 is the first).
COUNT = """; counts its runs
    LD_FAR_4 8, {0}
    LDS_CONST_4 1
    ADD_4
    ST_FAR_4 8, {0}
    RET
"""
SEC, ACKUPD, TIMEV = 8, 12, 16


def dword(sim, offset):
    return int.from_bytes(pglib.process_image(sim)[offset:offset + 4], "little")


class BoardIo(unittest.TestCase):
    def test_inputs_outputs_analogue_inputs_and_leds(self):
        with netlib.controller() as sim:
            netlib.wait_ready(sim)
            with netlib.in_lan(sim):
                c = ModbusTcpClient(boardlib.ETH0, port=boardlib.MODBUS_TCP, timeout=30)
                self.assertTrue(c.connect())
                inputs = lambda: c.read_discrete_inputs(0, 8, slave=1).bits[:8]  # noqa: E731
                boardlib.board(sim, "set", "di", 3, 1)
                self.assertTrue(boardlib.wait_until(lambda: inputs() == [0, 0, 1, 0, 0, 0, 0, 0]), inputs())
                self.assertEqual(boardlib.board(sim, "get", "pin", 0x30), "0")  # input 3's pin, active low
                boardlib.board(sim, "set", "di", 3, 0)
                self.assertTrue(boardlib.wait_until(lambda: inputs() == [0] * 8), inputs())

                self.assertFalse(c.write_coil(1, True, slave=1).isError())
                self.assertTrue(boardlib.wait_until(lambda: boardlib.board(sim, "get", "do", 2) == "1"))
                self.assertEqual(boardlib.pin(sim, 0x1D), 0)
                self.assertEqual([boardlib.pin(sim, p) for p in (0x54, 0x44, 0x2C)], [1, 1, 1])
                self.assertFalse(c.write_coil(1, False, slave=1).isError())
                self.assertTrue(boardlib.wait_until(lambda: boardlib.pin(sim, 0x1D) == 1))

                boardlib.board(sim, "set", "ai", 1, 54079)
                boardlib.board(sim, "set", "ai", 8, 10815)
                boardlib.board(sim, "set", "ai", 4, 100)  # 94: below 400
                registers = lambda: c.read_input_registers(0, 8, slave=1).registers  # noqa: E731
                self.assertTrue(boardlib.wait_until(lambda: registers() == [50000, 0, 0, 0, 0, 0, 0, 10000]),
                                registers())
                c.close()

            self.assertTrue(boardlib.blinks(sim, boardlib.RUN_LED))
            self.assertEqual(boardlib.board(sim, "get", "error-word"), "0x0000")
            self.assertTrue(boardlib.stays(sim, boardlib.ERR_LED, 1))

    def test_clock_events_reach_the_program(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            files = [pglib.program(sim, name, COUNT.format(offset))
                     for name, offset in (("rtc_sec", SEC), ("rtc_ackupd", ACKUPD), ("rtc_timev", TIMEV))]
            out = pglib.tcp(sim, "login", "download", "--type", "interrupt", *files, "start", "logout")
            self.assertEqual(out.returncode, 0, out)

            # The second event, switched on in the clock-event settings of the parameter map.
            boardlib.map_write(sim, boardlib.RTC_SEC_LAB, b"\x01")
            self.assertTrue(boardlib.wait_until(lambda: dword(sim, SEC) >= 1))
            # Once a second, not faster: between two reads no more events than seconds passed, give
            # or take one in flight at either end.
            start = time.monotonic()
            first = dword(sim, SEC)
            self.assertTrue(boardlib.wait_until(lambda: dword(sim, SEC) >= first + 5))
            self.assertLessEqual(dword(sim, SEC) - first, time.monotonic() - start + 3)
            self.assertEqual(dword(sim, ACKUPD), 0)

            # Setting the clock raises "RTC_ACKUPD" once; the clock then reads the new local time.
            boardlib.board(sim, "set", "clock", "2030-06-01", "11:59:50")
            self.assertTrue(boardlib.wait_until(lambda: dword(sim, ACKUPD) == 1))
            self.assertTrue(boardlib.board(sim, "get", "clock").startswith("2030-06-01 11:59:5"))
            self.assertEqual(dword(sim, TIMEV), 0)

            # The minute event fires at 12:00:00 of the new clock.
            boardlib.map_write(sim, boardlib.RTC_TIMEV_LAB, b"\x01\x00")
            self.assertTrue(boardlib.wait_until(lambda: dword(sim, TIMEV) == 1))
            self.assertTrue(boardlib.board(sim, "get", "clock").startswith("2030-06-01 12:00:"))
            self.assertEqual(dword(sim, ACKUPD), 1)

            # Over Modbus: the status block with t_state 1 and 2031-01-01 07:59:55.
            status = bytes([1, 7, 59, 55, 31, 1, 1, 0]) + bytes(56)
            out = boardlib.rtucfg(sim, boardlib.ETH0, "write", "status", "0", status.hex())
            self.assertIn("ok", out[""])
            self.assertTrue(boardlib.wait_until(lambda: dword(sim, ACKUPD) == 2))
            self.assertTrue(boardlib.rtucfg(sim, boardlib.ETH0, "status")["clock"].startswith("2031-01-01 07:59:5"))


if __name__ == "__main__":
    unittest.main()
