"""Where the integration tests find the source tree, the build and the program under test, and how
a test that cannot run here ends: with status 77 (skipped) on a developer's machine, but as a
failure under CI (CI=true), so that a missing install step or privilege cannot pass unseen.
Importing this module also puts the board harness (tools/sim/simlib.py) on the module path."""

import atexit
import ctypes.util
import glob
import importlib
import os
import shutil
import sys
import tempfile

SKIP = 77
SOURCE = os.environ.get("RTU_SOURCE_DIR") or os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__))))
BUILD = os.environ.get("RTU_BUILD_DIR") or os.path.join(SOURCE, "build", "default")
PROGRAM = os.path.join(BUILD, "init", "rtu")
LEGACY_PROGRAM = os.path.join(BUILD, "init", "rtu_legacy")  # the earlier board's program
# The tools the controller runs on the simulated board: the namespaces and addresses (ip) and the
# address announcement (arping).
BOARD_TOOLS = ("ip", "arping")

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, "tools", "sim"))


def _sanitizers():
    """The sanitizers the build was made with: (runtime option variable, report file prefix)."""
    try:
        with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
            cache = {line.strip() for line in f}
    except OSError:
        return []
    found = []
    if "RTU_TSAN:BOOL=ON" in cache:
        found.append(("TSAN_OPTIONS", "tsan"))
    if "RTU_SANITIZE:BOOL=ON" in cache:
        found += [("ASAN_OPTIONS", "asan"), ("UBSAN_OPTIONS", "ubsan")]
    return found


def _fail_on_reports(directory):
    """At the test's end: every sanitizer report of a program of the build fails the test."""
    reports = sorted(glob.glob(os.path.join(directory, "*.*")))
    for path in reports:
        with open(path, errors="replace") as f:
            sys.stderr.write(f"--- {path}\n{f.read()}")
    shutil.rmtree(directory, ignore_errors=True)
    if reports:
        sys.stdout.flush()
        sys.stderr.write(f"FAILED: {len(reports)} sanitizer report(s) of the build's programs\n")
        sys.stderr.flush()
        os._exit(1)


# Against a sanitizer build, every program of the build that this test starts (the controller and
# the clients of the build, through the environment they inherit) writes its sanitizer reports into
# a directory of the test's own instead of to a log nobody reads; the test fails on any of them.
if "RTU_SANITIZER_REPORTS" not in os.environ and _sanitizers():
    _reports = tempfile.mkdtemp(prefix="rtu-sanitizer-")
    os.environ["RTU_SANITIZER_REPORTS"] = _reports
    for variable, prefix in _sanitizers():
        os.environ[variable] = " ".join(filter(None, (os.environ.get(variable), f"log_path={_reports}/{prefix}")))
    atexit.register(_fail_on_reports, _reports)


def _keep_stderr_reports(directory):
    """Copies an instance's program log into the report directory when it holds a report."""
    try:
        with open(os.path.join(directory, "program.log"), errors="replace") as f:
            log = f.read()
    except OSError:
        return
    if UBSAN_REPORT in log:
        with tempfile.NamedTemporaryFile("w", dir=os.environ["RTU_SANITIZER_REPORTS"],
                                         prefix="ubsan-stderr.", delete=False) as f:
            f.write(log)


# UndefinedBehaviorSanitizer built together with AddressSanitizer writes its reports to standard
# error, whatever log_path says; the controller's standard error is its instance's program log.
# Before the harness removes an instance, a report there joins the others.
UBSAN_REPORT = ": runtime error: "
if "RTU_SANITIZER_REPORTS" in os.environ and ("UBSAN_OPTIONS", "ubsan") in _sanitizers():
    import simlib
    _down = simlib.down

    def _down_keeping_reports(directory):
        try:
            return _down(directory)
        finally:
            _keep_stderr_reports(directory)

    simlib.down = _down_keeping_reports


def in_ci():
    """Whether this run is continuous integration, where no test may skip."""
    return os.environ.get("CI", "").lower() in ("true", "1")


def skip(reason):
    """Ends a test that cannot run here: skipped (77), or failed (1) under CI."""
    if in_ci():
        print(f"FAILED: {reason} (under CI a test that cannot run fails)")
        sys.exit(1)
    print(f"skipped: {reason}")
    sys.exit(SKIP)


def require(*tools, programs=(PROGRAM,), modules=(), libraries=(), root=True):
    """Ends the test through skip() unless it can run here: as root (network namespaces), with the
    programs of the build, the tools on the path (or in /usr/sbin, /sbin), the Python modules
    {module: Debian package} and the C libraries (by their short names, e.g. "modbus")."""
    if root and os.geteuid() != 0:
        skip("needs root (network namespaces)")
    for path in programs:
        if not os.access(path, os.X_OK):
            skip(f"{path} is not built")
    for tool in tools:
        if not shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"):
            skip(f"{tool} is not installed")
    for module, package in dict(modules).items():
        try:
            importlib.import_module(module)
        except ImportError:
            skip(f"{package} is not installed")
    for library in libraries:
        if not ctypes.util.find_library(library):
            skip(f"lib{library} is not installed")
