"""Where the integration tests find the source tree, the build and the program under test, and how
a test that cannot run here ends: with status 77 (skipped). Importing this module also puts the
board harness (tools/sim/simlib.py) on the module path."""

import os
import sys

SKIP = 77
SOURCE = os.environ.get("RTU_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
BUILD = os.environ.get("RTU_BUILD_DIR") or os.path.join(SOURCE, "build", "default")
PROGRAM = os.path.join(BUILD, "init", "rtu")

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, "tools", "sim"))


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIP)
