"""The README's first session ("## A first session: ..."), run as a new user runs it: its lines are
taken from the README itself, the shell variables set for one board (D the instance's folder, T
this build's tools, the rest as written), and each command run by bash in the source folder. A
test gives, in the README's order, every command it expects for its board with a check written by
hand; a command the README shows and the test does not expect, or one it expects and the README
no longer shows, fails the test, so that the README cannot change without its test."""

import os
import pty
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

from testenv import BUILD, LEGACY_PROGRAM, PROGRAM, SOURCE
import simlib  # noqa: E402  (tools/sim, on the path through testenv)

SECTION = "## A first session: the example program on either board"
BOARDS = ("current", "earlier")


def example_instance(test, board):
    """A new instance of `board` with the example settings, as tools/run.sh makes one, its program
    started; it is taken down and removed at the end of the test. Its folder."""
    directory = tempfile.mkdtemp(prefix="rtu.")
    test.addCleanup(shutil.rmtree, directory, True)
    test.addCleanup(simlib.down, directory)
    r = subprocess.run([os.path.join(SOURCE, "tools", "sim", "sim"), "up", directory, "--board", board, "--example"],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    test.assertEqual((r.returncode, r.stdout), (0, directory + "\n"))
    simlib.start(directory, PROGRAM if board == "current" else LEGACY_PROGRAM)
    return directory


def _code_lines():
    with open(os.path.join(SOURCE, "README.md")) as f:
        text = f.read()
    start = text.index(SECTION)
    end = text.index("\n## ", start + len(SECTION))
    return [line[4:] for line in text[start:end].splitlines() if line.startswith("    ")]


def _board_of(comment):
    """The board a comment names ("the current board", "earlier board"), or None."""
    return next((b for b in BOARDS if comment.removeprefix("the ").startswith(b + " board")), None)


def session(board, directory):
    """(the shell's variable settings, the commands) of the README's session for `board`, with the
    instance's folder `directory`."""
    settings, commands, block = [], [], None
    for line in _code_lines():
        code, _, comment = (part.strip() for part in line.partition("#"))
        if not code:
            block = _board_of(comment)
            continue
        only = _board_of(comment)
        if only not in (None, board) or (code[0] != "$" and block not in (None, board)):
            continue
        if code[0] == "$":
            commands.append(code)
            continue
        name, value = code.split("=", 1)
        value = {"D": directory, "T": os.path.join(BUILD, "tools")}.get(name, value)
        settings.append(f"{name}={value}")
    return "\n".join(settings) + "\n", commands


def run(settings, command):
    """(exit status, standard output and error) of a command of the session, without a terminal."""
    r = subprocess.run(["/bin/bash", "-c", settings + command], cwd=SOURCE, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    return r.returncode, r.stdout


def run_on_terminal(settings, command, ready, timeout=60):
    """Runs a command of the session on a terminal of its own until its output matches the pattern
    `ready`, then types Ctrl-C: (exit status, everything it wrote). None for the status when the
    pattern did not show within `timeout` s (the command is then killed)."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.chdir(SOURCE)
            os.execv("/bin/bash", ["/bin/bash", "-c", settings + command])
        finally:
            os._exit(127)
    out, typed = b"", False
    end = time.monotonic() + timeout
    try:
        while time.monotonic() < end:
            if not typed and re.search(ready, out.decode(errors="replace")):
                os.write(fd, b"\x03")
                typed, end = True, time.monotonic() + timeout
            if not select.select([fd], [], [], 0.1)[0]:
                continue
            try:
                chunk = os.read(fd, 4096)
            except OSError:  # the terminal's other side has gone: the command has ended
                chunk = b""
            if not chunk:
                break
            out += chunk
        else:
            os.killpg(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return None, out.decode(errors="replace")
        return os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]), out.decode(errors="replace")
    finally:
        os.close(fd)


# The session's commands as a test expects them, in the README's order, and how each is checked:
# "once" runs it and checks its (exit status, output); "until" runs it again (up to 30 s) until the
# check holds, for a port that opens again after a change; "terminal" runs it on a terminal and
# types Ctrl-C once the watch table shows a value.
DOWNLOAD = "$P login download --blocks 3 --start $IL logout"
WATCH = "$P login watch COUNTER.COUNT COUNTER.PULSE COUNTER.ELAPSED COUNTER.RESET logout"
FORCE = "$P login force COUNTER.RESET TRUE watch COUNTER.COUNT --ms 2000 unforce COUNTER.RESET set COUNTER.RESET FALSE logout"
UPLOAD = "$P login upload 1 logout"
BREAK = "$P login break 1 7 116 halted step halted unbreak 1 go logout"
RESET = "$P login reset logout"
ERROR = "$P login error logout"
MASK = "$R set-net eth0 mask 255.0.255.0"
MOVE = "$R set-net eth0 address 192.168.100.77"
MOVE_BACK = "$L $T/rtucfg/rtucfg tcp 192.168.100.77 502 set-net eth0 address 192.168.100.75"
NEXT_START = "$R set-net eth1 address 192.168.1.79"
SERIAL = "$R set-serial 2 station 7 baud 19200"
STATION = "$T/rtucfg/rtucfg -u 7 serial $D/board/ttyS2.peer show serial 2"
INTEGRITY = "$M integrity"
COUNTER = "$M read 20:0"


# eth0's address, programming-system port and Modbus TCP port by board (their defaults).
ETH0 = {"current": ("192.168.100.75", 501, 502), "earlier": ("192.168.100.128", 1502, 1503)}


def check_session(test, board, directory, points):
    """Runs the README's session on the instance in `directory` (its program just started with the
    example settings) for `board`, checking every command; `points` is the set of DNP3 points
    {(group, index)} of the example settings."""
    import toollib
    addr, pg_port, modbus_port = ETH0[board]

    def count():
        return (toollib.holding(directory, addr, 40001, port=modbus_port) or [None])[0]

    def lines(expected):
        return lambda code, out: test.assertEqual((code, out.splitlines()), expected)

    def downloaded(code, out):
        test.assertEqual(code, 0, out)
        test.assertRegex(out, r"\Alogin: 0\ndownload: 0 programs 1 variables 4 mode 0x[0-9A-F]{8} "
                              r"\(RUN, valid resource\)\nlogout: 0\n\Z")
        test.assertTrue(toollib.wait_until(lambda: (count() or 0) >= 1), "the count does not reach 40001")

    def table(code, out):
        test.assertEqual(code, 0, out)
        for name in ("COUNTER.COUNT", "COUNTER.PULSE", "COUNTER.ELAPSED", "COUNTER.RESET"):
            test.assertIn(name, out)
        test.assertTrue(out.endswith("logout: 0\r\n"), out)

    def forced(code, out):
        test.assertEqual(code, 0, out)
        got = out.splitlines()
        watched = [line.split(" ", 2)[2] for line in got if line.startswith("watch: 2")]
        test.assertTrue(watched and set(watched) == {"COUNTER.COUNT = 0"}, out)  # 2 s: 4 pulses, none counted
        test.assertEqual([line for line in got if not line.startswith("watch: ")],
                         ["login: 0", "force: 0 id 0 COUNTER.RESET := TRUE", "unforce: 0 COUNTER.RESET",
                          "set: 0 COUNTER.RESET := FALSE", "logout: 0"])
        test.assertTrue(toollib.wait_until(lambda: (count() or 0) >= 1), "the count does not start again")

    def listing(code, out):
        test.assertEqual(code, 0, out)
        segment = 5 if board == "current" else 4  # the code's slot in the resource for each kernel
        test.assertIn(f"upload: 0 program 1 segment {segment}: code (type 0)", out)
        test.assertIn("\n  116  CAL 36\n  119  LD_FAR_2 18, 10\n", out)

    def station(code, out):
        got = toollib.settings(out)
        return code == 0 and (got.get("serial2.station"), got.get("serial2.baud")) == ("7", "19200")

    def moved_back(code, out):
        return (code, out) == (0, "ok, in force now: eth0 moves to 192.168.100.75, base port 500\n")

    def polled(code, out):
        # Beside the static points, the events of the classes polled (binary input, counter and
        # analog input events: groups 2, 22 and 32), as the counter counts.
        return code == 0 and {p for p in toollib.points(out) if p[0] not in (2, 22, 32)} == points

    def counted(code, out):
        test.assertEqual(code, 0, out)
        test.assertGreaterEqual(int(toollib.points(out)[(20, 0)]), 1, out)

    refused = ("error: the controller refused eth0 mask 255.0.255.0 and stored nothing: a value it cannot run "
               "with, or values that do not fit together (its log says which)")
    steps = [
        (DOWNLOAD, "once", downloaded),
        (WATCH, "terminal", table),
        (FORCE, "once", forced),
        (UPLOAD, "once", listing),
        (BREAK, "once", lines((0, ["login: 0", "break: 0 at CAL 36",
                                   "halted: 0 id 1 offset 116 count 1 program 1 instance 7 type 2 at CAL 36",
                                   "step: 0",
                                   "halted: 0 id 0 offset 119 count 1 program 1 instance 7 type 514 at LD_FAR_2 18, 10",
                                   "unbreak: 0", "go: 0", "logout: 0"]))),
        (RESET, "once", lines((1, ["login: 0", "reset: 253 (1014 Action not valid.Wrong mode) [error registered]"]))),
        (ERROR, "once", lines((0, ["login: 0 [error registered]", "error: 0 number 1014 Action not valid.Wrong mode",
                                   "logout: 0"]))),
        (MASK, "once", lines((1, [refused]))),
    ]
    if board == "current":
        steps += [(MOVE, "once", lines((0, ["ok, in force now: eth0 moves to 192.168.100.77, base port 500"]))),
                  (MOVE_BACK, "until", moved_back)]
    else:
        steps += [(NEXT_START, "once", lines((0, ["ok, in force from the next start"])))]
    steps += [(SERIAL, "once", lines((0, ["ok, in force now"]))),
              (STATION, "until", station),
              (INTEGRITY, "until", polled)]  # the outstation's port on eth0 opens again after its move
    if board == "current":
        steps += [(COUNTER, "once", counted)]

    settings, commands = session(board, directory)
    test.assertEqual(commands, [command for command, _, _ in steps], "the README's session and its test differ")
    # As a user starts once run.sh has said where the controller is: it accepts the session.
    login = [toollib.PGCLIENT, "tcp", addr, str(pg_port), "login", "logout"]
    test.assertTrue(toollib.wait_until(lambda: toollib.lan(directory, login)[0] == 0), "no programming session")
    for command, how, check in steps:
        if how == "until":
            found = []

            def attempt():
                found.append(run(settings, command))
                return check(*found[-1])
            test.assertTrue(toollib.wait_until(attempt), f"{command}: {found[-1]}")
            if command == MOVE_BACK:  # the next commands talk to eth0 again
                test.assertTrue(toollib.wait_until(lambda: count() is not None), "eth0 does not answer again")
            continue
        if how == "terminal":
            code, out = run_on_terminal(settings, command, r"COUNTER\.COUNT +\d+ ")
        else:
            code, out = run(settings, command)
        try:
            check(code, out)
        except AssertionError as e:
            raise AssertionError(f"{command}: {e}") from None
