#!/usr/bin/python3
"""What saves cut short by power cuts leave in the data flash: the crash-safe writer's temporary
files (the saved file's name, a dot and six letters or digits, as mkostemp makes them) are gone
once the controller has started again, for every file it saves, the identity file included; names
that only look alike, a link with such a name and the file it points to stay."""

import os
import random
import string
import unittest

import testenv
import simlib

testenv.require(*testenv.BOARD_TOOLS)

SAVED = [("data_flash", name) for name in (
    ".sys_para.cfg", ".iom_para.cfg", ".iom_extra_para.cfg", ".pid_para.cfg", ".pid_value.cfg", ".sdnp_db_para.cfg",
    ".sdnp_chnl0_para.cfg", ".ad_para.cfg", ".ntp_para.cfg", ".vexa_program.img")] + [("board", ".def_Sn_Rn_Hn.cfg")]


def tmp_name(name, rng):
    return name + "." + "".join(rng.choice(string.ascii_letters + string.digits) for _ in range(6))


class Leftovers(unittest.TestCase):
    PROGRAM = testenv.PROGRAM

    def test_temporary_files_of_cut_saves_go_at_the_next_start(self):
        rng = random.Random(26)
        with simlib.Instance(self.PROGRAM, start=False) as sim:
            sim.start()
            sim.stop()
            planted, kept = [], []
            for where, name in SAVED:
                for _ in range(3):
                    planted.append(os.path.join(sim.dir, where, tmp_name(name, rng)))
            data = os.path.join(sim.dir, "data_flash")
            for name in (".sys_para.cfg.ABCDE", ".sys_para.cfg.ABCDEFG", ".sys_para.cfg.AB-DEF", "sys_para.cfg.ABCDEF",
                         ".vexa_program.img.bak", ".other.cfg.ABCDEF"):
                kept.append(os.path.join(data, name))
            for path in planted + kept:
                with open(path, "wb") as f:
                    f.write(b"\x55" * 100)
            target = os.path.join(sim.dir, "precious")
            with open(target, "wb") as f:
                f.write(b"keep")
            link = os.path.join(data, ".sys_para.cfg.LINK01")
            os.symlink(target, link)

            sim.start()  # the files are cleaned before the program detaches
            self.assertEqual([p for p in planted if os.path.lexists(p)], [])
            self.assertEqual([p for p in kept if not os.path.exists(p)], [])
            self.assertTrue(os.path.islink(link))
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"keep")
            self.assertTrue(sim.running())


if __name__ == "__main__":
    unittest.main()
