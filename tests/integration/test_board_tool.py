#!/usr/bin/python3
"""The board tool (tools/board/rtu_board) on a running controller's simulated board: it finds the
instance's folder from -d, from SIM_DIR or as the current folder, and refuses a folder that is
no instance's; `show`, `get` and `set` count inputs and outputs alike, from 1, as the controller
maps them (digital input 3 is discrete input 10003, coil 00002 drives digital output 2); and
`get process-id` is the controller's process id."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import toollib  # noqa: E402
from toollib import RTU_BOARD, run, settings  # noqa: E402

toollib.require(RTU_BOARD)

import netlib  # noqa: E402


class BoardTool(unittest.TestCase):
    def test_folder_and_indices(self):
        with netlib.controller() as sim:
            netlib.wait_ready(sim)
            pid = str(sim.pid)
            env = dict(os.environ, SIM_DIR=sim.dir)
            no_env = {k: v for k, v in os.environ.items() if k != "SIM_DIR"}
            for how, argv, kw in (("-d", [RTU_BOARD, "-d", sim.dir], {"env": no_env}),
                                  ("SIM_DIR", [RTU_BOARD], {"env": env}),
                                  ("current folder", [RTU_BOARD], {"env": no_env, "cwd": sim.dir})):
                with self.subTest(how=how):
                    self.assertEqual(run(argv + ["get", "process-id"], **kw), (0, pid + "\n"))

            self.assertEqual(run([RTU_BOARD, "set", "di", "3", "1"], env=env), (0, ""))
            from pymodbus.client import ModbusTcpClient
            with netlib.in_lan(sim):
                client = ModbusTcpClient(netlib.ETH[0], port=netlib.TCP_PORT, timeout=3, retries=0)
                self.assertTrue(client.connect())
                try:
                    # Discrete inputs 10001-10008; then coil 00002.
                    self.assertTrue(netlib.wait_until(
                        lambda: client.read_discrete_inputs(0, 8, slave=1).bits[:8] == [0, 0, 1, 0, 0, 0, 0, 0]))
                    self.assertFalse(client.write_coil(1, True, slave=1).isError())
                finally:
                    client.close()
            self.assertTrue(netlib.wait_until(lambda: run([RTU_BOARD, "get", "do", "2"], env=env) == (0, "1\n")))
            code, out = run([RTU_BOARD, "show"], env=env)
            self.assertEqual(code, 0, out)
            shown = settings(out)
            self.assertEqual({k: shown.get(k) for k in ("process-id", "error-word", "di", "do")},
                             {"process-id": pid, "error-word": "0x0000", "di": "1=0 2=0 3=1 4=0 5=0 6=0 7=0 8=0",
                              "do": "1=0 2=1 3=0 4=0"}, out)

    def test_refusals_in_words(self):
        folder = tempfile.mkdtemp(prefix="rtu_board.")
        self.addCleanup(shutil.rmtree, folder)
        code, out = run([RTU_BOARD, "-d", folder, "show"])
        self.assertEqual(code, 1, out)
        self.assertTrue(out.startswith(f"rtu_board: {folder} (-d) is no instance's folder: it has no board folder"), out)
        self.assertEqual(os.listdir(folder), [])  # nothing made there
        os.mkdir(os.path.join(folder, "board"))  # an instance's folder before its program starts
        cases = [
            (["get", "di", "9"], "rtu_board: bad digital input '9' (1 to 8)"),
            (["set", "do", "1", "1"], "rtu_board: the digital outputs follow the controller's coils 00001-00004"),
            (["set", "clock", "2031-02-29", "10:00:00"], "rtu_board: bad clock '2031-02-29 10:00:00'"),
            (["get", "temperature"], "rtu_board: cannot get 'temperature'"),
        ]
        for args, text in cases:
            with self.subTest(args=args):
                code, out = run([RTU_BOARD, "-d", folder, *args])
                self.assertEqual(code, 2, out)
                self.assertTrue(out.startswith(text), out)


if __name__ == "__main__":
    unittest.main()
