#!/usr/bin/python3
"""The command lines users meet first: `--help` of rtucfg, rtu_board, dnp3master and tools/run.sh
prints the commands and an example and ends with status 0; tools/run.sh refuses an unknown
argument, and without root says so before it does anything else (no package check, no build)."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import testenv  # noqa: E402
from toollib import DNP3MASTER, RTU_BOARD, RTUCFG, RUN_SH, run  # noqa: E402

testenv.require("runuser", programs=(RTUCFG, RTU_BOARD, DNP3MASTER))


class CommandLines(unittest.TestCase):
    def test_help(self):
        cases = [
            (RTUCFG, ("usage: rtucfg", "show net", "set-net ETH", "set-serial N", "set-dnp3", "set-pid N", "Example")),
            (RTU_BOARD, ("usage: rtu_board", "-d DIR", "SIM_DIR", "get process-id", "set di N", "Example")),
            (DNP3MASTER, ("usage: dnp3master", "integrity", "direct-operate", "Example")),
            (RUN_SH, ("usage: tools/run.sh", "--legacy", "--keep DIR")),
        ]
        for tool, texts in cases:
            with self.subTest(tool=os.path.basename(tool)):
                code, out = run([tool, "--help"])
                self.assertEqual(code, 0, out)
                for text in texts:
                    self.assertIn(text, out)

    def test_run_script_refusals(self):
        code, out = run([RUN_SH, "--bogus"])
        self.assertEqual(code, 2, out)
        self.assertTrue(out.startswith("run.sh: unknown argument '--bogus'\nusage: tools/run.sh"), out)
        # A copy of the script in a tree of its own, which a user without root may read: the first
        # thing it says is that it needs root (in the real tree, the package check or the build
        # would come next).
        tree = tempfile.mkdtemp(prefix="run-sh.")
        self.addCleanup(shutil.rmtree, tree)
        os.chmod(tree, 0o755)
        os.mkdir(os.path.join(tree, "tools"))
        shutil.copy(RUN_SH, os.path.join(tree, "tools", "run.sh"))
        code, out = run(["runuser", "-u", "nobody", "--", os.path.join(tree, "tools", "run.sh")])
        self.assertEqual((code, out), (1, "run.sh: needs root, as the simulated board lives in network namespaces: "
                                          "sudo tools/run.sh\n"))


if __name__ == "__main__":
    unittest.main()
