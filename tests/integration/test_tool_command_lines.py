#!/usr/bin/python3
"""The command lines users meet first: `--help` of rtucfg, rtu_board, dnp3master and tools/run.sh
prints the commands and an example and ends with status 0; tools/run.sh refuses an unknown
argument, and without root says so before it does anything else (no package check, no build).
rtucfg sends a save of the system parameters again when no answer comes (the controller leaves
it unanswered while its supervision applies them), and no other request."""

import os
import shutil
import socket
import sys
import tempfile
import threading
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


class UnansweredRequests(unittest.TestCase):
    """rtucfg (3 s per answer) against a stand-in service on loopback TCP that leaves the first
    `silent` requests unanswered and answers later ones with the request's own 8-byte header (an
    accepted save)."""

    def exchange(self, silent, *command):
        listener = socket.create_server(("127.0.0.1", 0))
        frames = []

        def serve():
            conn, _ = listener.accept()
            with conn:
                buf = b""
                while True:
                    chunk = conn.recv(512)
                    if not chunk:
                        return
                    buf += chunk
                    while len(buf) >= 6 and len(buf) >= 6 + int.from_bytes(buf[4:6], "big"):
                        size = 6 + int.from_bytes(buf[4:6], "big")
                        frame, buf = buf[:size], buf[size:]
                        frames.append(frame[6:])
                        if len(frames) > silent:
                            conn.sendall(frame[:4] + (8).to_bytes(2, "big") + frame[6:14])

        server = threading.Thread(target=serve)
        server.start()
        with listener:
            code, out = run([RTUCFG, "tcp", "127.0.0.1", str(listener.getsockname()[1]), *command])
            server.join(60)
        return code, out, frames

    def test_an_unanswered_system_save_is_sent_again(self):
        code, out, frames = self.exchange(2, "save", "sys", "17", "01")
        self.assertEqual((code, out.strip()), (0, "ok"))
        save = bytes([1, 0x89, 254, 1, 4, 0, 17, 1, 1])  # unit, function, target, area, op, offset, length, data
        self.assertEqual(frames, [save] * 3)

    def test_other_requests_and_a_third_silence_are_not_repeated(self):
        for silent, command, sent in ((1, ("read", "sys", "0", "4"), 1), (1, ("save", "pid", "0", "01"), 1),
                                      (3, ("save", "sys", "17", "01"), 3)):
            with self.subTest(command=command):
                code, out, frames = self.exchange(silent, *command)
                self.assertEqual(code, 1, out)
                self.assertIn("no answer from 127.0.0.1", out)
                self.assertEqual(len(frames), sent)


if __name__ == "__main__":
    unittest.main()
