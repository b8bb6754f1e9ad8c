#!/usr/bin/python3
"""Firmware functions and blocks in a program on the real controller, downloaded over TCP with the
programming-system client onto the simulated board and started:

- a program calls the standard blocks TON and CTU, the operator function CONCAT and the conversion
  STRING_TO_DINT on block instances and copies their results into the process image, which the test
  reads from the board's non-volatile memory: the timer's output comes after its PT with ET = PT,
  the counter counts every second cycle and reaches its PV, "12" and "34" make "1234", which
  converts to 1234 with ENO TRUE;
- a call of table 1 on an instance too small for the function's frame stops the controller with
  the run-time error of an invalid index, and a call of an entry of table 2 that this controller
  does not have with the firmware error that names the table and the entry.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pglib  # noqa: E402

pglib.require()

# Block instances 11 to 14 (pgclient --blocks 4). Their handles stand at near 0x10 to 0x16 (FAR
# operands), the call pairs {handle, firmware number} at 0x20 to 0x2C. Process image: TON's ET at 8
# (DINT) and Q at 12, CTU's Q at 13 and CV at 14 (INT), STRING_TO_DINT's result at 16 and ENO at
# 24, CONCAT's text at 20.
BLOCKS = """; TON, CTU, CONCAT and STRING_TO_DINT on block instances 11 to 14
    LD_CONST_2 11
    ST_NEAR_2 0x10
    ST_NEAR_2 0x20
    LD_CONST_2 12
    ST_NEAR_2 0x12
    ST_NEAR_2 0x24
    LD_CONST_2 13
    ST_NEAR_2 0x14
    ST_NEAR_2 0x28
    LD_CONST_2 14
    ST_NEAR_2 0x16
    ST_NEAR_2 0x2C
    LD_CONST_2 0x0009          ; TON
    ST_NEAR_2 0x22
    LD_CONST_2 0x0005          ; CTU
    ST_NEAR_2 0x26
    LD_CONST_2 0x4075          ; CONCAT
    ST_NEAR_2 0x2A
    LD_CONST_2 0x411D          ; STRING_TO_DINT
    ST_NEAR_2 0x2E

    ; TON: IN TRUE, PT 300 ms
    LD_CONST_1 1
    ST_FAR_1 0x10, 16
    LD_CONST_4 300
    ST_FAR_4 0x10, 20
    CAL 0x20
    LD_FAR_4 0x10, 12
    ST_FAR_4 8, 8
    LD_FAR_1 0x10, 8
    ST_FAR_1 8, 12

    ; CTU: CU turns over every cycle, PV 5
    LDN_FAR_1 0x12, 12
    ST_FAR_1 0x12, 12
    LD_CONST_2 5
    ST_FAR_2 0x12, 16
    CAL 0x24
    LD_FAR_1 0x12, 8
    ST_FAR_1 8, 13
    LD_FAR_2 0x12, 10
    ST_FAR_2 8, 14

    ; CONCAT of the STRINGs "12" at 48 and "34" at 84 (size word 35, characters, NUL)
    LD_CONST_4 0x32310023
    ST_FAR_4 0x14, 48
    LD_CONST_1 0
    ST_FAR_1 0x14, 52
    LD_CONST_4 0x34330023
    ST_FAR_4 0x14, 84
    LD_CONST_1 0
    ST_FAR_1 0x14, 88
    CAL 0x28
    LD_FAR_4 0x14, 14
    ST_FAR_4 8, 20

    ; STRING_TO_DINT of that text as the STRING at 16
    LD_CONST_2 35
    ST_FAR_2 0x16, 16
    LD_FAR_4 0x14, 14
    ST_FAR_4 0x16, 18
    LD_FAR_1 0x14, 18
    ST_FAR_1 0x16, 22
    CAL 0x2C
    LD_FAR_4 0x16, 12
    ST_FAR_4 8, 16
    LD_FAR_1 0x16, 9
    ST_FAR_1 8, 24
    RET
"""


def calls(number, child):
    """A program that calls firmware number `number` on instance `child` in each cycle."""
    return f"""; one firmware call
    LD_CONST_2 {child}
    ST_NEAR_2 0x20
    LD_CONST_2 {number}
    ST_NEAR_2 0x22
    CAL 0x20
    RET
"""


def word(image, at, size=2, signed=False):
    return int.from_bytes(image[at:at + size], "little", signed=signed)


class FirmwareProgram(pglib.OnlineCase):
    def test_blocks_and_functions_in_a_running_program(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            path = pglib.program(sim, "blocks", BLOCKS)
            out = pglib.tcp(sim, "login", "download", "--blocks", "4", path, "start", "state", "logout")
            self.assertRan(out, "download", "start", "state")
            self.assertTrue(out.mode() & pglib.FLAG_RUN, out)

            # The counter: CV counts the rising edges of CU, one every second cycle.
            self.assertTrue(pglib.wait_until(lambda: word(pglib.process_image(sim), 14) >= 5, 10, 0.05))
            image = pglib.process_image(sim)
            self.assertEqual(image[13], 0xFF, image.hex())  # Q: CV >= PV
            # The string function and the conversion.
            self.assertEqual(image[20:24], b"1234", image.hex())
            self.assertEqual(word(image, 16, 4, signed=True), 1234, image.hex())
            self.assertEqual(image[24] & 1, 1, image.hex())
            # The timer: Q once PT has run out, with ET = PT.
            self.assertTrue(pglib.wait_until(lambda: pglib.process_image(sim)[12] == 0xFF, 10, 0.05))
            image = pglib.process_image(sim)
            self.assertEqual(word(image, 8, 4), 300, image.hex())
            # The program goes on running.
            cv = word(image, 14)
            self.assertTrue(pglib.wait_until(lambda: word(pglib.process_image(sim), 14) > cv + 10, 10, 0.05))

    def test_refused_calls_stop_the_controller_with_their_error(self):
        cases = [
            # CONCAT needs a frame of 119 bytes; the main instance holds 72.
            (0x4075, 8, "0 number 2002 RUN TIME ERROR: invalid array index"),
            # Entry 3 of table 2 (enron_cfg_fb) is not on this controller.
            (0x8003, 11, "0 number 3002 FIRMWARE : called FB not available. Group:2,ID:3      "),
        ]
        with pglib.controller() as sim:
            pglib.ready(sim)
            for number, child, error in cases:
                path = pglib.program(sim, "call", calls(number, child))
                out = pglib.tcp(sim, "login", "download", "--blocks", "1", path, "start", "logout")
                self.assertRan(out, "download", "start")

                def stopped():
                    mode = pglib.tcp(sim, "login", "state", "logout").mode()
                    return mode is not None and not mode & pglib.FLAG_RUN
                self.assertTrue(pglib.wait_until(stopped), hex(number))
                out = pglib.tcp(sim, "login", "error", "logout")
                self.assertEqual(out.line("error"), error, out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
