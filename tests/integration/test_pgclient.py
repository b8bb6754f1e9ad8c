#!/usr/bin/python3
"""The programming-system client as a user meets it, against the real controller on the simulated
board:

- download works on a fresh controller and on a running one (stopped first, started again on
  request); the variables the program declares (";@var" lines) are found by name: listed, watched
  several at once with typed values, set (negative, REAL, BOOL, STRING) and forced;
- results and refusals come in words, with the error number and text of the kernel's table;
- upload shows code as instructions and writes it to a file; a breakpoint and its halt show the
  instruction; a step halts at the next one;
- a failed connection says why (refused, unreachable, unknown host), a watch that loses the
  controller says so, and Ctrl-C ends a watch and lets the session go on;
- on a terminal the watch is a table drawn again in place and the download shows its progress;
- assembler mistakes name file and line, and both tools answer --help.

Expectations are written from the protocol's and the kernel's definitions (error numbers and texts,
mode-word bits, the client's resource layout), never taken from the client's output."""

import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pglib  # noqa: E402
from testenv import BUILD  # noqa: E402

pglib.require()

LZSRUN = os.path.join(BUILD, "tools", "lzsrun", "lzsrun")

# Program 1, main instance 7, code from offset 8: LD_NEAR_4 16 (3 bytes), LDS_CONST_4 1 (5) at 11,
# ADD_4 at 16, ST_NEAR_4 16 at 17, LD_NEAR_2 20 at 20, ST_NEAR_2 22 at 23, RET at 26.
TANK = """; counts its cycles and copies the set point
;@var cycles   DINT 16
;@var setpoint INT 20
;@var copy     INT 22
;@var ratio    REAL 24
;@var alarm    BOOL 28
;@var label    STRING[12] 32
    LD_NEAR_4 16
    LDS_CONST_4 1
    ADD_4
    ST_NEAR_4 16
    LD_NEAR_2 20
    ST_NEAR_2 22
    RET
"""
LISTING = ["    8  LD_NEAR_4 16", "   11  LDS_CONST_4 1", "   16  ADD_4", "   17  ST_NEAR_4 16",
           "   20  LD_NEAR_2 20", "   23  ST_NEAR_2 22", "   26  RET"]
STAMP = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}"


def watched(out):
    """The values a non-terminal watch printed, {NAME: [VALUE, ...]}; each line "TIME NAME = VALUE"."""
    values = {}
    for rest in out.all("watch"):
        m = re.fullmatch(STAMP + r" (\S+) = (.*)", rest)
        if m:
            values.setdefault(m.group(1), []).append(m.group(2))
    return values


class Client(pglib.OnlineCase):
    def download(self, sim, *extra):
        tank = pglib.program(sim, "tank", TANK)
        out = pglib.tcp(sim, "login", "download", *extra, tank, "state", "logout")
        self.assertRan(out, "download", "state")
        return out

    def test_download_on_a_fresh_and_a_running_controller_and_variables_by_name(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            # A fresh controller has nothing to stop: the refusal in words.
            out = pglib.tcp(sim, "login", "stop", "logout")
            self.assertEqual(out.returncode, 1, out)
            self.assertEqual(out.line("stop"), "238 (1004 No valid program)", out)
            out = self.download(sim)
            self.assertIn(" programs 1 variables 6 ", out.line("download"))
            self.assertEqual(out.line("state").split(";")[0], "0 STOP, valid resource", out)
            # Running, it is stopped for the download and started again on request.
            self.assertRan(pglib.tcp(sim, "login", "start", "logout"), "start")
            out = self.download(sim, "--start")
            self.assertIn("(the running program was stopped)", out.line("download"))
            self.assertEqual(out.line("state").split(";")[0], "0 RUN, valid resource", out)
            self.assertTrue(out.mode() & pglib.FLAG_RUN, out)

            out = pglib.tcp(sim, "login", "lookup", "lookup", "tank.setpoint", "logout")
            self.assertRan(out, "lookup")
            self.assertEqual(out.line("lookup"), "0 6 variables", out)
            self.assertIn("    TANK.LABEL STRING[12] program 1 segment 7 offset 32", out.text)
            self.assertEqual(out.all("lookup")[1], "0 TANK.SETPOINT INT program 1 segment 7 offset 20", out)

            out = pglib.tcp(sim, "login", "set", "TANK.SETPOINT", "-300", "set", "TANK.RATIO", "0.25", "set",
                            "TANK.ALARM", "TRUE", "set", "TANK.LABEL", "'pump 2'", "watch", "TANK.COPY", "TANK.RATIO",
                            "TANK.ALARM", "TANK.LABEL", "--changes", "4", "force", "TANK.CYCLES", "-7", "watch",
                            "TANK.CYCLES", "--changes", "1", "logout")
            self.assertRan(out, "set", "watch", "force")
            self.assertEqual(out.all("set")[0], "0 TANK.SETPOINT := -300", out)
            self.assertEqual(out.line("force"), "0 id 0 TANK.CYCLES := -7", out)
            # The copy the program made of the set point, and the values as they were typed.
            self.assertEqual(watched(out), {"TANK.COPY": ["-300"], "TANK.RATIO": ["0.25"], "TANK.ALARM": ["TRUE"],
                                            "TANK.LABEL": ["'pump 2'"], "TANK.CYCLES": ["-7"]}, out)

            # Mistakes in words.
            for commands, line in ((["set", "TANK.SETPOINT", "40000"],
                                    "set: '40000' is no INT (out of range: from -32768 to 32767)"),
                                   (["watch", "TANK.NOPE"], "watch: no variable TANK.NOPE"),
                                   (["set", "1:7:20:2", "x01"], "set: x01 has 1 bytes, the variable 2")):
                out = pglib.tcp(sim, "login", *commands, "logout")
                self.assertEqual(out.returncode, 1, out)
                self.assertIn(line, out.text.splitlines(), out)

    def test_upload_and_breakpoints_show_the_instructions(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            self.download(sim, "--start")
            copy = os.path.join(sim.dir, "code.seg")
            out = pglib.tcp(sim, "login", "upload", "1", "5", "upload", "1", "5", "--to", copy, "logout")
            self.assertRan(out, "upload")
            self.assertEqual(out.line("upload"), "0 program 1 segment 5: code (type 0), 27 bytes, header 8, secondary 6")
            lines = out.text.splitlines()
            first = lines.index("upload: " + out.line("upload")) + 1
            self.assertEqual(lines[first:first + len(LISTING)], LISTING, out)
            with open(copy, "rb") as f:
                segment = f.read()
            # The segment header {size 27, type 0 code, header size 8, secondary 6: its init}.
            self.assertEqual((len(segment), segment[:6]), (27, bytes.fromhex("1b0000080600")))

            out = pglib.tcp(sim, "login", "break", "1", "7", "17", "halted", "state", "step", "halted", "unbreak",
                            "1", "go", "state", "logout", timeout_ms=10000)
            self.assertRan(out, "break", "halted", "step", "unbreak", "go")
            self.assertEqual(out.line("break"), "0 at ST_NEAR_4 16", out)
            self.assertEqual(out.all("halted"), ["0 id 1 offset 17 count 1 program 1 instance 7 type 2 at ST_NEAR_4 16",
                                                 "0 id 0 offset 20 count 1 program 1 instance 7 type 514 "
                                                 "at LD_NEAR_2 20"], out)
            states = [s.split(";")[0] for s in out.all("state")]
            self.assertEqual(states, ["0 STOP, halted at a breakpoint, valid resource", "0 RUN, valid resource"], out)

            # A breakpoint inside an instruction would patch its operand: refused.
            out = pglib.tcp(sim, "login", "break", "1", "7", "18", "logout")
            self.assertEqual(out.returncode, 1, out)
            self.assertEqual(out.line("break"),
                             "no instruction starts at offset 18 of program 1 instance 7 (the one before starts at 17)")

    def test_failed_lost_and_interrupted_connections_are_told_in_words(self):
        with pglib.controller() as sim:
            pglib.ready(sim)

            def client(*argv):
                r = sim.run([pglib.PGCLIENT, "-t", "2000", *argv, "login"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, timeout=60)
                return r.returncode, r.stdout.strip()
            self.assertEqual(client("tcp", pglib.ETH0, "509"),
                             (1, f"pgclient: connection refused by {pglib.ETH0} port 509 (nothing listens there)"))
            self.assertEqual(client("tcp", "10.1.2.3", "501"), (1, "pgclient: the network of 10.1.2.3 is unreachable"))
            code, text = client("tcp", "no-such-controller.invalid", "501")
            self.assertEqual(code, 1)
            self.assertTrue(text.startswith("pgclient: unknown host no-such-controller.invalid"), text)
            code, text = client("serial", "/dev/no-such-tty", "1")
            self.assertEqual((code, text), (1, "pgclient: cannot open /dev/no-such-tty: No such file or directory"))

            self.download(sim, "--start")
            # Ctrl-C ends a watch that has no end of its own; the session goes on.
            held = pglib.Holder(sim, ["tcp", pglib.ETH0, str(pglib.ONLINE_PORT)], "login", "watch", "TANK.CYCLES",
                                "logout")
            try:
                self.assertEqual(held.line(), "login: 0")
                self.assertEqual(held.line(), "watch: 0 ids 0")
                self.assertRegex(held.line(), "^watch: " + STAMP + r" TANK.CYCLES = \d+$")
                held.proc.send_signal(signal.SIGINT)
                line = held.line()
                while line.startswith("watch: "):
                    line = held.line()
                self.assertEqual(line, "logout: 0")
            finally:
                self.assertEqual(held.close(), 0)

            # A watch that loses the controller says so.
            held = pglib.Holder(sim, ["tcp", pglib.ETH0, str(pglib.ONLINE_PORT)], "login", "watch", "TANK.CYCLES",
                                "--ms", "120000")
            try:
                self.assertEqual(held.line(), "login: 0")
                self.assertEqual(held.line(), "watch: 0 ids 0")
                self.assertRegex(held.line(), "^watch: " + STAMP + r" TANK.CYCLES = \d+$")
                sim.stop()
                line = held.line()
                while re.fullmatch("watch: " + STAMP + r" TANK.CYCLES = \d+", line):
                    line = held.line()
                self.assertRegex(line, r"^watch: connection lost after \d+ changes? \(.+\)$")
            finally:
                self.assertEqual(held.close(), 1)

    def test_on_a_terminal_the_watch_is_a_table_and_the_download_shows_progress(self):
        with pglib.controller() as sim:
            pglib.ready(sim)
            tank = pglib.program(sim, "tank", TANK)
            master, slave = pty.openpty()
            proc = sim.popen([pglib.PGCLIENT, "tcp", pglib.ETH0, str(pglib.ONLINE_PORT), "login", "download", "--start",
                              tank, "watch", "TANK.CYCLES", "TANK.COPY", "--changes", "3", "logout"],
                             stdin=subprocess.DEVNULL, stdout=slave, stderr=slave)
            os.close(slave)
            seen = b""
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                if not select.select([master], [], [], 1)[0]:
                    continue
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the client ended and closed the terminal
                    break
                if not chunk:
                    break
                seen += chunk
            os.close(master)
            self.assertEqual(proc.wait(timeout=30), 0, seen)
            text = seen.decode(errors="replace")
            self.assertRegex(text, r"\rdownload: 100% \(\d+ of \d+ bytes\)")
            # The table: one row per variable, drawn again in place (two rows up) after a change.
            self.assertIn("\x1b[2A", text)
            rows = re.findall(r"\r\x1b\[2K  (TANK\.\w+) +(\S+) ", text)
            self.assertEqual([name for name, _ in rows[:2]], ["TANK.CYCLES", "TANK.COPY"], text)
            self.assertGreater(int(rows[-2][1]), 0, text)
            self.assertIn("logout: 0", text)

    def test_mistakes_in_files_and_help(self):
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, "bad.il")
            empty = os.path.join(tmp, "empty.il")
            with open(bad, "w") as f:
                f.write("NOP\nBOGUS 1\n")
            with open(empty, "w") as f:
                f.write("; a program without an instruction\n")

            def run(*argv):
                r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True, timeout=60)
                return r.returncode, r.stdout, r.stderr.strip()
            # Nothing is sent before every file is good: no controller is needed to see the mistake.
            for path, why in ((bad, "line 2: unknown mnemonic 'BOGUS'"), (empty, "the program has no instruction")):
                self.assertEqual(run(pglib.PGCLIENT, "tcp", "127.0.0.1", "1", "login", "download", path),
                                 (2, "", f"pgclient: {path}: {why}"))
                self.assertEqual(run(LZSRUN, path), (2, "", f"lzsrun: {path}: {why}"))
            for cycles in ("abc", "-1", "2x", ""):
                code, _, err = run(LZSRUN, empty, cycles)
                self.assertEqual(code, 2, cycles)
                self.assertIn(f"the number of cycles must be a whole number from 0 to 1000000000, not '{cycles}'",
                              err)
            for tool in (pglib.PGCLIENT, LZSRUN):
                code, out, err = run(tool, "--help")
                self.assertEqual((code, err), (0, ""), tool)
                self.assertIn("Example", out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
