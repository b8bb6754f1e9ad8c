#!/usr/bin/python3
"""The programming-system client against the earlier board's kernel (rtu_legacy on the simulated
earlier board, reached over its programming-system link, base port + 1 of eth0), with a resource
laid out for both kernels:

- watch several variables by name; a force reaches the earlier kernel's layout (the value right
  behind the variable record, no unused byte between) and is answered with that kernel's record:
  a forced 1000 reads 1000 in the program's copy of it;
- a breakpoint halts at its instruction, a step at the next one, and the task runs on;
- power flow of a second range shows only records of that range, none that the first range left;
- an online change replaces the running code, and upload shows the new instructions.

Expectations are written from the earlier kernel's definitions and the client's resource layout
(main instance 7, code in slot 4 with its init segment in 6), never taken from the client."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pglib  # noqa: E402
import simlib  # noqa: E402
from testenv import LEGACY_PROGRAM  # noqa: E402

pglib.require()

EARLIER = simlib.BOARDS["earlier"]["eth0"]
ONLINE = 1502  # the earlier board's default base port of eth0 + 1

# Main instance 7; code from offset 8: LD_NEAR_4 16 (3 bytes), LDS_CONST_4 1 (5) at 11, ADD_4 at 16,
# ST_NEAR_4 16 at 17, LD_NEAR_4 20 at 20, ST_NEAR_4 24 at 23, RET at 26.
PLANT = """; counts its cycles and copies FORCED to COPY
;@var count  DINT 16
;@var forced DINT 20
;@var copy   DINT 24
    LD_NEAR_4 16
    LDS_CONST_4 1
    ADD_4
    ST_NEAR_4 16
    LD_NEAR_4 20
    ST_NEAR_4 24
    RET
"""
CHANGED = """; the changed code: COPY := 4242
    LD_CONST_4 4242
    ST_NEAR_4 24
    RET
"""
CODE_SLOT, INIT_SLOT, MAIN = 4, 6, 7


def online(sim, *commands, timeout_ms=5000):
    return pglib.tcp(sim, *commands, addr=EARLIER, port=ONLINE, timeout_ms=timeout_ms)


def watched(out, name):
    return [rest.split(" = ")[1] for rest in out.all("watch") if f" {name} = " in rest]


def pflow_records(hexline):
    """Instance and the code offsets of one power-flow record {3, u16 length, u16 instance,
    records {u16 offset, types, AE, AEs}, u16 0}; widths by type tag: bit and byte 1, word 2,
    dword 4, 64 bits 8, others 0."""
    b = bytes.fromhex(hexline)
    width = {1: 1, 2: 1, 3: 2, 4: 4, 6: 8}
    end = 3 + int.from_bytes(b[1:3], "little")
    at, offsets = 5, []
    while at + 2 < end:
        offsets.append(int.from_bytes(b[at:at + 2], "little"))
        types = b[at + 2]
        at += 3 + width.get(types & 0x0F, 0) + width.get(types >> 4, 0)
    return int.from_bytes(b[3:5], "little"), offsets


class EarlierKernelClient(pglib.OnlineCase):
    def start(self, sim):
        self.assertTrue(pglib.wait_until(lambda: online(sim, "login", "logout").returncode == 0, 20, 0.2),
                        sim.log()[-3000:])
        out = online(sim, "login", "download", "--start", "--layout", "both", pglib.program(sim, "plant", PLANT),
                     "logout")
        self.assertRan(out, "download")
        self.assertIn(" variables 3 ", out.line("download"))

    def test_watch_force_online_change_and_upload(self):
        with simlib.Instance(LEGACY_PROGRAM) as sim:
            self.start(sim)
            out = online(sim, "login", "force", "PLANT.FORCED", "1000", "watch", "PLANT.COPY", "PLANT.COUNT",
                         "--changes", "4", "unforce", "PLANT.FORCED", "logout")
            self.assertRan(out, "force", "watch", "unforce")
            # The earlier kernel answers with record 5: the client reads the force's id from it.
            self.assertEqual(out.line("force"), "0 id 0 PLANT.FORCED := 1000", out)
            self.assertEqual(set(watched(out, "PLANT.COPY")), {"1000"}, out)
            counts = [int(v) for v in watched(out, "PLANT.COUNT")]
            self.assertTrue(counts and counts == sorted(counts), out)

            out = online(sim, "login", "upload", "1", str(CODE_SLOT), "logout")
            self.assertRan(out, "upload")
            self.assertIn("   23  ST_NEAR_4 24\n   26  RET\n", out.text)

            changed = pglib.program(sim, "changed", CHANGED)
            out = online(sim, "login", "change", "1", str(CODE_SLOT), changed, "--init", str(INIT_SLOT), "logout")
            self.assertRan(out, "change")
            # The new code takes over at the task's next switch.
            self.assertTrue(pglib.wait_until(
                lambda: watched(online(sim, "login", "watch", "PLANT.COPY", "--changes", "1", "logout"),
                                "PLANT.COPY") == ["4242"], 20, 0.2))
            out = online(sim, "login", "upload", "1", str(CODE_SLOT), "logout")
            self.assertIn("    8  LD_CONST_4 4242\n   13  ST_NEAR_4 24\n   16  RET\n", out.text, out)

    def test_breakpoints_and_power_flow(self):
        with simlib.Instance(LEGACY_PROGRAM) as sim:
            self.start(sim)
            out = online(sim, "login", "break", "1", str(MAIN), "17", "halted", "step", "halted", "unbreak", "1", "go",
                         "state", "logout", timeout_ms=10000)
            self.assertRan(out, "break", "halted", "step", "unbreak", "go", "state")
            self.assertEqual(out.all("halted"),
                             [f"0 id 1 offset 17 count 1 program 1 instance {MAIN} type 2 at ST_NEAR_4 16",
                              f"0 id 0 offset 20 count 1 program 1 instance {MAIN} type 514 at LD_NEAR_4 20"], out)
            self.assertTrue(out.mode() & pglib.FLAG_RUN, out)

            # A whole-code range, then the two instructions from 20 to 23: each request's records
            # are its own.
            out = online(sim, "login", "pflow", "1", str(MAIN), "8", "64", "--records", "2", "pflow", "1", str(MAIN),
                         "20", "23", "--records", "4", "logout")
            self.assertRan(out, "pflow")
            lines = out.all("pflow")
            second = [i for i, line in enumerate(lines) if line == "0"][1]
            first, later = lines[1:second], lines[second + 1:]
            self.assertEqual((len(first), len(later)), (2, 4), out)
            inst, offsets = pflow_records(first[0])
            self.assertEqual((inst, offsets[:6]), (MAIN, [8, 11, 16, 17, 20, 23]), out)
            for hexline in later:
                self.assertEqual(pflow_records(hexline), (MAIN, [20, 23]), out)
            self.assertTrue(all(re.fullmatch("[0-9a-f]+", line) for line in first + later), out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
