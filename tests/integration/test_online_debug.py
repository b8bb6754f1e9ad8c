#!/usr/bin/python3
"""Online debugging and program maintenance on the real controller, driven over TCP by the
programming-system client on the simulated board:

- a downloaded cyclic task counts into the process image: watching the counter prints its values
  as they change; a set variable lands in the process image; a forced counter holds while the
  program writes it and counts on once unforced;
- a breakpoint that halts the controller stops the task (the cycle watchdog does not fire while it
  stands), a step halts at the next instruction, go runs one more cycle up to the breakpoint, and
  the task runs on once the breakpoint is removed;
- an online change of one POU while the resource runs: the other POU keeps its data, and after the
  daemon is killed (SIGKILL) the changed program is restored from the program image at the next
  start;
- an upload of a segment gives the bytes that were downloaded, and power flow records the values
  beside the code.

The process image is read from the board's non-volatile memory; expectations come from the
protocol's records and the client's resource layout (pglib)."""

import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boardlib  # noqa: E402
import pglib  # noqa: E402

pglib.require()

# The counter of pglib.COUNTER: the first data dword of the process image, which every program sees
# as its segment 1 (variable PGM:SEG:OFF:SIZE).
COUNTER_VAR = "1:1:8:4"
# pglib.COUNTER in program 1: main instance 7, code from offset 8: LD_FAR_4 (5 bytes), LDS_CONST_4
# (5), ADD_4 (1), ST_FAR_4 8, 8 at 19, RET at 24.
STORE, RET = 19, 24
MAIN = 7
HALT_KERNEL, TEMPORARY = 2, 0x202

# The main POU counts into the process image and calls a block instance (handle 11) of a second POU
# (code segment 9, init 10), whose counter (its data dword at 8) it copies to the process image at
# offset 16.
CALLER = """; counts, calls the block and shows the block's counter
    LD_CONST_2 11
    ST_NEAR_2 0x20
    ST_NEAR_2 0x24
    CAL 0x20
    LD_FAR_4 0x24, 8
    ST_FAR_4 8, 16
    LD_FAR_4 8, 8
    LDS_CONST_4 1
    ADD_4
    ST_FAR_4 8, 8
    RET
"""
BLOCK_COUNTS = """; the block counts its cycles
    LD_NEAR_4 8
    LDS_CONST_4 1
    ADD_4
    ST_NEAR_4 8
    RET
"""


def dword(sim, at):
    return int.from_bytes(pglib.process_image(sim)[at:at + 4], "little")


class OnlineDebug(pglib.OnlineCase):
    def start(self, sim, *files, blocks=0):
        out = pglib.tcp(sim, "login", "download", *(["--blocks", str(blocks)] if blocks else []), *files, "start",
                        "logout")
        self.assertRan(out, "download", "start")

    def test_watch_set_and_force(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            self.start(sim, pglib.program(sim, "counter", pglib.COUNTER))
            # Three values, each one the task counted on to.
            out = pglib.tcp(sim, "login", "watch", COUNTER_VAR, "--changes", "3", "logout")
            self.assertRan(out, "watch")
            values = [int(v.split(" = ")[1]) for v in out.all("watch")[1:]]  # "TIME 1:1:8:4 = VALUE"
            self.assertEqual(len(values), 3, out)
            self.assertTrue(values[0] < values[1] < values[2], out)

            # A variable the program does not touch keeps what set wrote.
            out = pglib.tcp(sim, "login", "set", "1:1:16:4", "4242", "logout")
            self.assertRan(out, "set")
            self.assertEqual(dword(sim, 16), 4242)

            # Forced, the counter holds while the session does (its forces end with it); a watch,
            # which reads between cycles, sees the forced value.
            held = pglib.Holder(sim, ["tcp", pglib.ETH0, str(pglib.ONLINE_PORT)], "login", "force", COUNTER_VAR,
                                "777", "pause", "watch", COUNTER_VAR, "--changes", "1", "pause", "unforce",
                                COUNTER_VAR, "pause", "logout")
            self.assertEqual(held.line(), "login: 0")
            self.assertEqual(held.line(), f"force: 0 id 0 {COUNTER_VAR} := 777")
            held.go_on()
            self.assertEqual(held.line(), "watch: 0 ids 0")
            self.assertTrue(held.line().endswith(f" {COUNTER_VAR} = 777"))
            # Cycles ran while the watch was served: the program's own store lasts until the cycle ends.
            self.assertIn(dword(sim, 8), (777, 778))
            held.go_on()
            self.assertEqual(held.line(), f"unforce: 0 {COUNTER_VAR}")
            self.assertTrue(pglib.grows_beyond(sim, 800))
            held.go_on()
            self.assertEqual(held.close(), 0)

    def test_breakpoint_halts_steps_and_resumes(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            self.start(sim, pglib.program(sim, "counter", pglib.COUNTER))
            held = pglib.Holder(sim, ["tcp", pglib.ETH0, str(pglib.ONLINE_PORT)], "login", "break", "1", str(MAIN),
                                str(STORE), "halted", "state", "pause", "state", "pause", "step", "halted", "go",
                                "halted", "pause", "unbreak", "1", "go", "state", "logout")
            self.assertEqual(held.line(), "login: 0")
            self.assertEqual(held.line(), "break: 0 at ST_FAR_4 8, 8")
            self.assertEqual(held.line(), f"halted: 0 id 1 offset {STORE} count 1 program 1 instance {MAIN} type {HALT_KERNEL}"
                                          " at ST_FAR_4 8, 8")
            state = pglib._mode(held.line())
            self.assertFalse(state & pglib.FLAG_RUN, hex(state))
            # The task stands, longer than its cycle watchdog allows a cycle: a second on the
            # controller's clock (100 passes of the timer task), then a state served by the kernel.
            before = pglib.counter(sim)
            self.assertTrue(boardlib.passes_go_on(sim, 100))
            held.go_on()
            state = pglib._mode(held.line())
            self.assertFalse(state & (pglib.FLAG_ERROR | pglib.FLAG_RUN), hex(state))
            self.assertEqual(pglib.counter(sim), before)
            # A step halts at the next instruction on the temporary breakpoint.
            held.go_on()
            self.assertEqual(held.line(), "step: 0")
            self.assertEqual(held.line(), f"halted: 0 id 0 offset {RET} count 1 program 1 instance {MAIN} type {TEMPORARY}"
                                          " at RET")
            self.assertEqual(pglib.counter(sim), before + 1)
            # Go: the cycle ends, the next one halts at the breakpoint again.
            self.assertEqual(held.line(), "go: 0")
            self.assertEqual(held.line(), f"halted: 0 id 1 offset {STORE} count 2 program 1 instance {MAIN} type {HALT_KERNEL}"
                                          " at ST_FAR_4 8, 8")
            self.assertEqual(pglib.counter(sim), before + 1)
            held.go_on()
            self.assertEqual(held.line(), "unbreak: 0")
            self.assertEqual(held.line(), "go: 0")
            self.assertTrue(pglib._mode(held.line()) & pglib.FLAG_RUN)
            self.assertTrue(pglib.grows_beyond(sim, before + 20))
            self.assertEqual(held.close(), 0)

    def test_online_change_keeps_the_other_data_and_survives_a_power_cut(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            self.start(sim, pglib.program(sim, "caller", CALLER), blocks=1)
            self.assertTrue(pglib.grows_beyond(sim, 20))
            self.assertEqual(dword(sim, 16), 0)  # the block's code is RET
            counted = pglib.counter(sim)

            block = pglib.program(sim, "block", BLOCK_COUNTS)
            out = pglib.tcp(sim, "login", "change", "1", "9", block, "logout")
            self.assertRan(out, "change")
            self.assertTrue(pglib.wait_until(lambda: dword(sim, 16) > 20, step=0.05))
            # The main POU counted on from where it stood: its data were kept.
            self.assertGreater(pglib.counter(sim), counted)

            # A power cut right after the change: the restored program has the changed block.
            os.kill(sim.state["program"]["pid"], signal.SIGKILL)
            self.assertTrue(pglib.wait_until(lambda: not sim.running(), step=0.05))
            sim.stop()
            sim.start()
            first = dword(sim, 16)
            self.assertTrue(pglib.wait_until(lambda: dword(sim, 16) not in (0, first), step=0.05))
            value = dword(sim, 16)
            self.assertTrue(pglib.wait_until(lambda: dword(sim, 16) > value, step=0.05))

    def test_upload_gives_the_downloaded_segment_and_power_flow_the_values(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            # LD_NEAR_2 0x10 (0x0C), RET (0x07): the main instance's word at 0x10 is 0.
            path = pglib.program(sim, "bytes", ".byte 0x0C 0x10 0x00 0x07\n")
            self.start(sim, path)
            out = pglib.tcp(sim, "login", "upload", "1", "5", "--raw", "upload", "1", "3", "--raw", "pflow", "1", str(MAIN),
                            "8", "64", "logout")
            self.assertRan(out, "upload", "pflow")
            # The code segment: size 12, type 0, header size 8, init segment 6, then the code.
            uploads = out.all("upload")
            self.assertEqual(uploads[0], "0 12 bytes 0c0000080600" "0000" "0c100007", out)
            # Slot 3 is the kernel's help segment: 512 bytes of type 56.
            self.assertTrue(uploads[1].startswith("0 512 bytes 00023808"), out)
            # One record of instance 7: offset 8, AE a word (type 3) of value 0, AEs undefined.
            self.assertEqual(out.all("pflow")[1], "030900" "0700" "0800" "03" "0000" "0000", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
