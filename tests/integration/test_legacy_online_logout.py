#!/usr/bin/python3
"""The earlier board's kernel takes a logout followed at once by a closed link as the end of the
session, not as an interruption, as the current one does (test_online_logout.py)."""

import unittest

import testenv
from test_online_logout import Logout

testenv.require(*testenv.BOARD_TOOLS, programs=(testenv.LEGACY_PROGRAM,))


class EarlierLogout(Logout):
    PROGRAM = testenv.LEGACY_PROGRAM
    PORT = 1502  # the earlier board's default base port of eth0 + 1
    NORMAL = "0 number 0 Controler working normal"


del Logout

if __name__ == "__main__":
    unittest.main()
