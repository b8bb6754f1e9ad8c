#!/usr/bin/python3
"""The earlier board's program removes the temporary files of saves cut short by power cuts at its
next start, as the current board's does (test_power_cut_leftovers.py)."""

import unittest

import testenv
from test_power_cut_leftovers import Leftovers

testenv.require(*testenv.BOARD_TOOLS, programs=(testenv.LEGACY_PROGRAM,))


class EarlierLeftovers(Leftovers):
    PROGRAM = testenv.LEGACY_PROGRAM


del Leftovers

if __name__ == "__main__":
    unittest.main()
