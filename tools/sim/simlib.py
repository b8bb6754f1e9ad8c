"""The simulated host board: one controller instance in network namespaces of its own.

An instance is a directory. It holds the board the program opens (./board, ./data_flash), the
harness state (sim.json) and the program's logs (program.log for standard error, program.out for
standard output). ./board/netns holds the inode number of the controller's namespace: the program
changes interfaces and routes only inside the namespace named there. `up` makes two network namespaces, "ctl" for the controller and "lan" for its
clients, joined by the veth pairs eth0-lan0 and eth1-lan1, and four serial pseudo-terminal pairs:
./board/ttySn is the controller's end and ./board/ttySn.peer the test side's, and the simulated
extension modules on the bus socket ./board/can0 (canmod.py; a module at address 1 is plugged in;
on the earlier board the bus device ./board/can, a pseudo-terminal).
`start` runs the program in the ctl namespace; clients run in the lan namespace; `down` removes it
all again.

The harness gives the controller no addresses: the program configures eth0 and eth1 itself. The
lan side sits in the controller's default subnet, with host routes so that traffic for the eth0
address leaves through lan0 and traffic for the eth1 address through lan1.

The program detaches as a daemon does: the process the harness starts ends with status 0 once
start-up is done, and the program goes on in a new session; it writes its process id into the
board image ./board/io (u32 at offset 8). `start` waits for both and records that process. Every
process the harness starts is recorded with its pid and start time, and only a process that still
matches both is ever signalled. Needs root, iproute2 and Debian's python3.
"""

import contextlib
import hashlib
import json
import os
import re
import selectors
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import tty

import canmod

HERE = os.path.dirname(os.path.abspath(__file__))
SIM = os.path.join(HERE, "sim")
REPO = os.path.dirname(os.path.dirname(HERE))

# The two boards: the current one runs `rtu`, the earlier one `rtu_legacy`. Each has the
# controller's default addresses, their lan-side peers, its serial ports and where the build puts
# its program (tried in this order when no program is named). The current board's eth0 and eth1
# share one /24; the earlier board's sit in two subnets.
BOARDS = {
    "current": {"eth0": "192.168.100.75", "eth1": "192.168.100.76",
                "lan0": "192.168.100.10", "lan1": "192.168.100.11", "ports": (1, 2, 3, 4),
                "programs": ("build/default/init/rtu", "build/default/rtu")},
    "earlier": {"eth0": "192.168.100.128", "eth1": "192.168.1.78",
                "lan0": "192.168.100.10", "lan1": "192.168.1.10", "ports": (1, 2, 3),
                "programs": ("build/default/init/rtu_legacy", "build/default/rtu_legacy")},
}
PREFIX = 24
# The current board's, for clients that know only it.
ETH0 = BOARDS["current"]["eth0"]
ETH1 = BOARDS["current"]["eth1"]
LAN0 = BOARDS["current"]["lan0"]
LAN1 = BOARDS["current"]["lan1"]
SERIAL_PORTS = BOARDS["current"]["ports"]
PROGRAM_CANDIDATES = BOARDS["current"]["programs"]


def board_of_program(program):
    """The board a program runs on: the earlier one for `rtu_legacy`, else the current one."""
    return "earlier" if program and os.path.basename(program) == "rtu_legacy" else "current"


def board_info(st):
    """The board description of an instance's state."""
    return BOARDS[st.get("board", "current")]

STATE = "sim.json"
PROGRAM_LOG = "program.log"
PROGRAM_OUT = "program.out"
PTY_LOG = "pty.log"
CANMOD_LOG = "canmod.log"
REFUSED = 125  # exit status of a launch that refused to run the program
STOP_GRACE = 5.0  # seconds between SIGTERM and SIGKILL
KILL_LIMIT = 120.0  # seconds a killed process may take to be gone (a loaded machine is slow at it)
START_LIMIT = 300.0  # seconds start-up may take before the program has detached
BOARD_IMAGE = os.path.join("board", "io")
BOARD_PID_OFFSET = 8  # u32, host order: the detached program's process id, 0 before
NETNS_MARK = os.path.join("board", "netns")


class SimError(Exception):
    pass


# --- small helpers ----------------------------------------------------------------------------

def wait_until(pred, timeout, step):
    """True as soon as pred() holds; False when it still does not after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        if pred():
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(step)


def _ip():
    path = shutil.which("ip", path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
    if not path:
        raise SimError("ip (iproute2) not found")
    return path


def _sh(*argv):
    """Runs a command and raises SimError with its message when it fails."""
    r = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        raise SimError(f"{' '.join(argv)}: {r.stderr.strip() or 'exit %d' % r.returncode}")
    return r.stdout


def _netns_path(name):
    return f"/run/netns/{name}"


def _inode(path):
    try:
        return os.stat(path).st_ino
    except OSError:
        return None


def load_state(directory):
    try:
        with open(os.path.join(directory, STATE)) as f:
            return json.load(f)
    except FileNotFoundError:
        return None


def _save_state(directory, st):
    path = os.path.join(directory, STATE)
    with open(path + ".tmp", "w") as f:
        json.dump(st, f, indent=1)
    os.replace(path + ".tmp", path)


def default_ident(directory):
    """A name unique per directory: its base name, shortened, and a hash of its full path."""
    real = os.path.realpath(directory)
    base = re.sub(r"[^A-Za-z0-9_.-]", "_", os.path.basename(real))[:20]
    return f"{base}-{hashlib.sha1(real.encode()).hexdigest()[:6]}"


def _proc(pid):
    """(start time, state letter) of a process, or None when there is no such process."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[19]), fields[0]
    except (OSError, IndexError, ValueError):
        return None


def _record(pid):
    info = _proc(pid)
    return {"pid": pid, "start": info[0] if info else None}


def _running(rec):
    info = rec and _proc(rec["pid"])
    return bool(info) and info[0] == rec["start"] and info[1] != "Z"


_children = {}  # pid -> Popen of the processes this process started, reaped once they end


def _reap(pid):
    if pid in _children:
        if _children[pid].poll() is not None:
            del _children[pid]
        return
    with contextlib.suppress(ChildProcessError):
        os.waitpid(pid, os.WNOHANG)


def _stop(rec, group=False, grace=STOP_GRACE):
    """SIGTERM, then SIGKILL after the grace time, to a recorded process (or its group)."""
    for sig, wait in ((signal.SIGTERM, grace), (signal.SIGKILL, KILL_LIMIT)):
        if not _running(rec):
            break
        try:
            (os.killpg if group else os.kill)(rec["pid"], sig)
        except ProcessLookupError:  # it left its group: the process alone, then
            with contextlib.suppress(ProcessLookupError):
                os.kill(rec["pid"], sig)
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            _reap(rec["pid"])
            if not _running(rec):
                break
            time.sleep(0.02)
    _reap(rec["pid"])
    if _running(rec):
        raise SimError(f"process {rec['pid']} does not end")


def resolve_program(program=None, board="current"):
    program = program or os.environ.get("SIM_PROGRAM")
    candidates = BOARDS[board]["programs"]
    if not program:
        for candidate in candidates:
            path = os.path.join(REPO, candidate)
            if os.access(path, os.X_OK):
                program = path
                break
        else:
            raise SimError("no program built (tried %s); name one or set SIM_PROGRAM"
                           % ", ".join(candidates))
    program = os.path.abspath(program)
    if not os.access(program, os.X_OK):
        raise SimError(f"{program} is not an executable file")
    return program


def _state_or_fail(directory):
    st = load_state(directory)
    if not st:
        raise SimError(f"{directory}: no instance is up there")
    return st


# --- up ---------------------------------------------------------------------------------------

_RP_FILTER_OFF = ("for p in ('all', 'default'):\n"
                  "    open('/proc/sys/net/ipv4/conf/%s/rp_filter' % p, 'w').write('0')\n")


def up(directory=None, ident=None, board="current"):
    """Makes the board directories, both namespaces, the veth pairs and the serial ptys of the
    board ("current" or "earlier"). Returns the instance directory (made with mkdtemp when none
    is given)."""
    if os.geteuid() != 0:
        raise SimError("the harness needs root (network namespaces)")
    if board not in BOARDS:
        raise SimError(f"unknown board {board!r} (current or earlier)")
    if ident is not None and not re.fullmatch(r"[A-Za-z0-9_.-]{1,40}", ident):
        raise SimError(f"bad instance id {ident!r}")
    made = directory is None
    directory = os.path.abspath(directory or tempfile.mkdtemp(prefix="rtu."))
    os.makedirs(directory, exist_ok=True)
    if load_state(directory):
        raise SimError(f"{directory}: an instance is already up there")
    ident = ident or default_ident(directory)
    st = {"id": ident, "dir": directory, "ctl": f"sim-{ident}-ctl", "lan": f"sim-{ident}-lan",
          "host_netns": _inode("/proc/self/ns/net"), "board": board}
    info = BOARDS[board]
    try:
        for ns in (st["ctl"], st["lan"]):
            if os.path.exists(_netns_path(ns)):
                raise SimError(f"namespace {ns} exists: instance id {ident} is in use")
        _save_state(directory, st)  # from here on, down() knows what to remove
        for sub in ("board", "data_flash"):
            os.makedirs(os.path.join(directory, sub), exist_ok=True)
        ip = _ip()
        for key in ("ctl", "lan"):
            _sh(ip, "netns", "add", st[key])
            st[key + "_netns"] = _inode(_netns_path(st[key]))
            _save_state(directory, st)
            # Replies may come back through the other interface of the shared subnet.
            _sh(ip, "netns", "exec", st[key], sys.executable, "-c", _RP_FILTER_OFF)
        with open(os.path.join(directory, NETNS_MARK), "w") as f:
            f.write(f"{st['ctl_netns']}\n")
        ctl, lan = st["ctl"], st["lan"]
        for n, addr in ((0, info["lan0"]), (1, info["lan1"])):
            _sh(ip, "-n", ctl, "link", "add", f"eth{n}", "type", "veth",
                "peer", "name", f"lan{n}", "netns", lan)
            _sh(ip, "-n", lan, "addr", "add", f"{addr}/{PREFIX}", "dev", f"lan{n}")
        for dev in ("lo", "eth0", "eth1"):
            _sh(ip, "-n", ctl, "link", "set", dev, "up")
        for dev in ("lo", "lan0", "lan1"):
            _sh(ip, "-n", lan, "link", "set", dev, "up")
        if board == "current":
            _sh(ip, "-n", lan, "route", "add", f"{info['eth0']}/32", "dev", "lan0", "src", info["lan0"])
            _sh(ip, "-n", lan, "route", "add", f"{info['eth1']}/32", "dev", "lan1", "src", info["lan1"])

        _start_helper(directory, st, "relay", "_ptys", PTY_LOG, "the serial pty relay")
        canmod.plug(directory, 1)
        _start_helper(directory, st, "canmod", "_candev" if board == "earlier" else "_canmod", CANMOD_LOG,
                      "the extension modules")
    except BaseException:
        down(directory)
        if made:
            shutil.rmtree(directory, ignore_errors=True)
        raise
    return directory


def _start_helper(directory, st, key, step, log_name, what):
    """Starts a helper process of the instance (`sim STEP DIR`), records it as st[key] and waits
    for the line "ready" it writes once it serves."""
    with open(os.path.join(directory, log_name), "ab") as log:
        proc = subprocess.Popen([sys.executable, SIM, step, directory],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=log, start_new_session=True)
    _children[proc.pid] = proc
    st[key] = _record(proc.pid)
    _save_state(directory, st)
    ready = proc.stdout.readline()
    proc.stdout.close()
    if ready != b"ready\n":
        raise SimError(f"{what} failed; see {directory}/{log_name}")


# --- example settings -------------------------------------------------------------------------
#
# An instance made with example settings starts with the DNP3 outstation on: address 10, one
# session for master 1, on eth0's TCP port 505 (the earlier board, which has DNP3 on serial lines
# only: on serial port 1 at its 57600 bit/s), and a small point map of the board's I/O. They are
# the instance's configuration files, written before the program's first start; the program's
# own defaults are untouched, and an instance kept from an earlier run keeps its own files.

EXAMPLE_OUTSTATION, EXAMPLE_MASTER = 10, 1
# Point kinds in the order of a session's point list, each with its register references, data
# type (3: one 16-bit register), event class mask and deadband: binary inputs are the digital
# inputs, binary outputs the digital outputs, analog inputs the analogue inputs, analog outputs
# two holding registers, the counter the holding register where examples/counter.il counts.
EXAMPLE_POINTS = (
    ("di", range(10001, 10009), 0, 1, 0),
    ("do", range(1, 5), 0, 0, 0),
    ("ai", range(30001, 30009), 3, 2, 100),
    ("ao", (40011, 40012), 3, 0, 0),
    ("pi", (40001,), 3, 4, 0),
)


def _example_points(board):
    """The point file (400 records of 16 bytes) and the session's point counts and record
    numbers. The earlier board has binary and analog points only."""
    kinds = EXAMPLE_POINTS if board == "current" else EXAMPLE_POINTS[:4]
    table, counts, numbers = bytearray(6400), [], []
    for kind, regs, data_type, event_class, deadband in kinds:
        counts.append(len(regs))
        for reg in regs:
            n = len(numbers)
            table[16 * n:16 * n + 12] = (reg.to_bytes(2, "little") + bytes([data_type, 0, event_class, 0, 0, 0])
                                         + deadband.to_bytes(4, "little"))
            numbers.append(n)
    return bytes(table), counts, numbers


def _example_session(board, counts, numbers):
    """The 1280-byte session record of master 1: event buffers and 100 ms change scans on the
    current board, the point counts at 64 and the point list at 80."""
    b = bytearray(1280)
    b[0:2] = EXAMPLE_MASTER.to_bytes(2, "little")
    if board == "current":
        for at, width, value in ((34, 2, 100), (36, 4, 100), (42, 2, 100), (44, 4, 100), (50, 2, 100),
                                 (52, 4, 100)):  # binary input, analog input, counter events
            b[at:at + width] = value.to_bytes(width, "little")
    for k, count in enumerate(counts):
        b[64 + 2 * k:66 + 2 * k] = count.to_bytes(2, "little")
    for k, n in enumerate(numbers):
        b[80 + 2 * k:82 + 2 * k] = n.to_bytes(2, "little")
    return bytes(b)


def _example_channel(board, session):
    """The channel record: the current board's 5252 bytes (DNP3 on eth0, the program's defaults
    for the link, the names and the file-transfer login), the earlier board's 5136 (serial port 1,
    no names block)."""
    size = 5252 if board == "current" else 5136
    b = bytearray(size)
    b[0] = 1 if board == "current" else 3
    if board == "current":
        b[6:8] = (10000).to_bytes(2, "little")  # response time-out
    b[8:10] = EXAMPLE_OUTSTATION.to_bytes(2, "little")
    b[11] = 3  # link retries
    b[12:16] = (2000).to_bytes(4, "little")  # link confirm time-out
    for slot in range(4):
        rec = session if slot == 0 else (0xFFFF).to_bytes(2, "little") + bytes(1278)
        b[16 + 1280 * slot:16 + 1280 * (slot + 1)] = rec
    if board == "current":
        for at, text in ((0, b"location001"), (32, b"abc"), (64, b"00000001"), (96, b"admin"), (104, b"853")):
            b[5136 + at:5136 + at + len(text)] = text
    return bytes(b)


def _example_sys_para():
    """The current board's system parameter block with the program's defaults, eth0 running the
    DNP3 outstation (the program brings the channel's port into line with it at start-up)."""
    b = bytearray(256)
    rs485 = bytes.fromhex("01 01 00 01 80250000 04 03 00 01 6400 0100")
    rs232 = bytes.fromhex("01 01 00 00 80250000 04 03 00 00 6400 0100")
    b[16:32], b[32:48], b[48:64], b[160:176] = rs485, rs485, rs232, rs232
    b[64:80] = bytes.fromhex("024B5800004B C0A8644B 01F4 01 03 0000")  # eth0: DNP3
    b[80:96] = bytes.fromhex("024B5800004C C0A8644C 01F4 01 00 0000")
    b[128:136] = b[144:152] = bytes.fromhex("FFFFFF00 C0A86401")
    b[176:186] = bytes.fromhex("FE010100 48E80100 6400")
    return bytes(b)


def write_example_settings(directory):
    """Writes the example settings into the instance's data_flash, unless it holds configuration
    files already (an instance kept from an earlier run). True when they were written."""
    st = _state_or_fail(directory)
    board = st.get("board", "current")
    flash = os.path.join(directory, "data_flash")
    if any(name.endswith(".cfg") for name in os.listdir(flash)):
        return False
    table, counts, numbers = _example_points(board)
    files = {".sdnp_db_para.cfg": table,
             ".sdnp_chnl0_para.cfg": _example_channel(board, _example_session(board, counts, numbers))}
    if board == "current":
        files[".sys_para.cfg"] = _example_sys_para()
    for name, data in files.items():
        fd = os.open(os.path.join(flash, name), os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(data)
    return True


# --- kept instances ---------------------------------------------------------------------------

def reuse(directory):
    """Readies a directory for `up` that may hold an instance kept from an earlier run, whose
    settings, program image and register space the next start uses again. A leftover of a run
    that was killed (its state still there, its program gone) is taken down first; an instance
    whose program still runs is refused, and so is a directory with other contents."""
    directory = os.path.abspath(directory)
    if not os.path.isdir(directory):
        return
    st = load_state(directory)
    if st:
        if _running(st.get("program")):
            raise SimError(f"{directory}: its controller still runs (pid {st['program']['pid']}); "
                           f"stop it first with: tools/sim/sim down {directory}")
        down(directory)
    elif os.listdir(directory) and not os.path.isdir(os.path.join(directory, "data_flash")):
        raise SimError(f"{directory} holds other files and no instance (no data_flash); "
                       "give a new or empty directory")


# --- serial ports -----------------------------------------------------------------------------

def serial_path(directory, port, peer=True):
    return os.path.join(directory, "board", f"ttyS{port}" + (".peer" if peer else ""))


def relay_ptys(directory):
    """The pty relay process: for each serial port two pty pairs whose masters it joins, the
    slaves linked as ./board/ttySn and ./board/ttySn.peer. It keeps both slaves open itself, so
    either end can be closed and opened again without the pair breaking. Bytes the far end has
    no room for are dropped (and noted in pty.log), as on a line without flow control."""
    links, peer_of = [], {}
    def on_term(signum, frame):
        raise SystemExit(0)
    signal.signal(signal.SIGTERM, on_term)
    try:
        for port in board_info(load_state(directory) or {})["ports"]:
            ends = []
            for peer in (False, True):
                master, slave = os.openpty()
                tty.setraw(slave)
                os.set_blocking(master, False)
                link = serial_path(directory, port, peer)
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(link + ".tmp")
                os.symlink(os.ttyname(slave), link + ".tmp")
                os.replace(link + ".tmp", link)
                links.append(link)
                ends.append(master)  # the slave fd stays open for the life of the relay
            peer_of[ends[0]], peer_of[ends[1]] = ends[1], ends[0]
        sel = selectors.DefaultSelector()
        for master in peer_of:
            sel.register(master, selectors.EVENT_READ)
        sys.stdout.write("ready\n")
        sys.stdout.flush()
        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
        while True:
            for key, _ in sel.select():
                try:
                    data = os.read(key.fd, 4096)
                except BlockingIOError:
                    continue
                try:
                    sent = os.write(peer_of[key.fd], data)
                except BlockingIOError:
                    sent = 0
                if sent < len(data):
                    print(f"pty relay: {len(data) - sent} bytes dropped", file=sys.stderr,
                          flush=True)
    finally:
        for link in links:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(link)


def open_serial(directory, port, peer=True):
    """Opens one end of a serial pty pair in raw mode, as a file descriptor. Nothing pending is
    flushed: bytes that arrived before the open are still there to read."""
    fd = os.open(serial_path(directory, port, peer), os.O_RDWR | os.O_NOCTTY)
    tty.setraw(fd, termios.TCSANOW)
    return fd


# --- start and stop the program ---------------------------------------------------------------

def board_pid(directory):
    """The process id the program wrote into its board image, 0 when none (yet)."""
    try:
        with open(os.path.join(directory, BOARD_IMAGE), "rb") as f:
            f.seek(BOARD_PID_OFFSET)
            raw = f.read(4)
    except OSError:
        return 0
    return int.from_bytes(raw, sys.byteorder) if len(raw) == 4 else 0


def _clear_board_pid(directory):
    """Forgets the process id of an earlier run, so that only the new program's counts."""
    path = os.path.join(directory, BOARD_IMAGE)
    with contextlib.suppress(FileNotFoundError):
        with open(path, "r+b") as f:
            if os.fstat(f.fileno()).st_size >= BOARD_PID_OFFSET + 4:
                f.seek(BOARD_PID_OFFSET)
                f.write(bytes(4))


def _log_tail(directory, size=4000):
    try:
        with open(os.path.join(directory, PROGRAM_LOG), errors="replace") as f:
            return f.read()[-size:]
    except OSError:
        return ""


def _detached(st, program):
    """The process id of a program that writes none (built for the real board): the session leader
    in the ctl namespace whose command line names the program (it may run under an emulator), 0
    when there is none yet."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or _inode(f"/proc/{entry}/ns/net") != st["ctl_netns"]:
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                session = int(f.read().rsplit(")", 1)[1].split()[3])
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = f.read().split(b"\0")
        except (OSError, IndexError, ValueError):
            continue
        if session == int(entry) and os.fsencode(program) in argv:
            return int(entry)
    return 0


def start(directory, program=None, limit=START_LIMIT, wrapper=()):
    """Starts the program in the ctl namespace with the instance directory as its working
    directory, standard error appended to program.log and standard output to program.out, and
    waits until it has detached. `wrapper`: the command line that runs the program (given last),
    e.g. an emulator in a scratch mount namespace for a program built for the real board. Returns
    the detached program's process id; raises SimError when the launch refused or could not
    execute it, or when start-up failed (with the log's end)."""
    directory = os.path.abspath(directory)
    st = _state_or_fail(directory)
    if _running(st.get("program")):
        raise SimError(f"the program is already running (pid {st['program']['pid']})")
    program = resolve_program(program, st.get("board", "current"))
    _clear_board_pid(directory)
    r, w = os.pipe()
    try:
        with open(os.path.join(directory, PROGRAM_LOG), "ab") as err, \
             open(os.path.join(directory, PROGRAM_OUT), "ab") as out:
            # `ip netns exec` and the launch step both exec, so the pid is the program's.
            # Its own process group, so that a start-up that hangs is stopped with its tools.
            proc = subprocess.Popen(
                [_ip(), "netns", "exec", st["ctl"], sys.executable, SIM, "_launch",
                 directory, program, str(w), *wrapper],
                stdin=subprocess.DEVNULL, stdout=out, stderr=err, pass_fds=(w,),
                process_group=0, cwd=directory)
        os.close(w)
        w = -1
        _children[proc.pid] = proc
        st["program"] = dict(_record(proc.pid), path=program)
        _save_state(directory, st)  # until it detaches, down() stops the started process
        with os.fdopen(r, "rb") as f:
            r = -1
            refusal = f.read().decode(errors="replace")  # EOF: the program was exec'd
    finally:
        for fd in (r, w):
            if fd >= 0:
                os.close(fd)
    if refusal:
        proc.wait()
        raise SimError(refusal)
    try:
        status = proc.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        _stop(st["program"], group=True)
        raise SimError(f"start-up did not finish within {limit:.0f} s; program log:\n"
                       + _log_tail(directory))
    if status != 0:
        raise SimError(f"start-up failed with status {status}; program log:\n" + _log_tail(directory))
    deadline = time.monotonic() + limit
    while True:
        pid = _detached(st, program) if wrapper else board_pid(directory)
        if pid and _inode(f"/proc/{pid}/ns/net") == st["ctl_netns"]:
            break
        if time.monotonic() > deadline:
            raise SimError("the program detached but never wrote its process id; program log:\n"
                           + _log_tail(directory))
        time.sleep(0.02)
    st["program"] = dict(_record(pid), path=program)
    _save_state(directory, st)
    return pid


def launch(directory, program, fd, *wrapper):
    """The last step of start(), run by `ip netns exec`: checks that this process is inside the
    instance's ctl namespace, and not the host's, before it becomes the program (through the
    wrapper's command line when one is given)."""
    fd = int(fd)
    def refuse(message):
        os.write(fd, message.encode())
        sys.exit(REFUSED)
    st = load_state(directory)
    if not st:
        refuse(f"{directory}: no instance is up there")
    mine = _inode("/proc/self/ns/net")
    created = st.get("ctl_netns")
    if mine is None or created is None or mine != created \
            or _inode(_netns_path(st["ctl"])) != created \
            or mine == st.get("host_netns") or mine == _inode("/proc/1/ns/net"):
        refuse(f"refusing to start: not inside the namespace {st['ctl']} of this instance")
    os.chdir(directory)
    os.set_inheritable(fd, False)  # closed by the exec: the starter then reads EOF
    for sig in (signal.SIGPIPE, signal.SIGXFSZ):  # as a shell would leave them
        signal.signal(sig, signal.SIG_DFL)
    try:
        argv = [*wrapper, program]
        os.execv(argv[0], argv)
    except OSError as e:
        refuse(f"cannot execute {program}: {e}")


def running(directory):
    """Whether the recorded program still runs."""
    st = load_state(directory)
    return bool(st) and _running(st.get("program"))


def stop(directory, grace=STOP_GRACE):
    """Stops the program (SIGTERM to its process group, SIGKILL after the grace time)."""
    st = _state_or_fail(directory)
    if st.get("program"):
        _stop(st["program"], group=True, grace=grace)


# --- clients ----------------------------------------------------------------------------------

def lan_command(directory, argv):
    """The argument vector and environment that run argv in the instance's lan namespace. The
    environment tells the client the instance directory and the controller's addresses."""
    st = _state_or_fail(directory)
    info = board_info(st)
    env = dict(os.environ, SIM_DIR=st["dir"], SIM_ETH0=info["eth0"], SIM_ETH1=info["eth1"])
    return [_ip(), "netns", "exec", st["lan"], *argv], env


def exec_lan(directory, argv, **kwargs):
    cmd, env = lan_command(directory, argv)
    return subprocess.run(cmd, env=env, **kwargs)


# --- status and down --------------------------------------------------------------------------

def status(directory):
    """Lines describing the instance, and whether it is up."""
    st = load_state(directory)
    if not st:
        return [f"dir: {os.path.abspath(directory)}", "state: down"], False
    nets_up = all(st.get(k + "_netns") and _inode(_netns_path(st[k])) == st[k + "_netns"]
                  for k in ("ctl", "lan"))
    prog = st.get("program")
    info = board_info(st)
    lines = [f"dir: {st['dir']}", f"id: {st['id']}", "state: " + ("up" if nets_up else "broken"),
             f"board: {st.get('board', 'current')}",
             f"ctl namespace: {st['ctl']} (eth0, eth1)",
             f"lan namespace: {st['lan']} (lan0 {info['lan0']}, lan1 {info['lan1']})",
             f"controller: eth0 {info['eth0']}/{PREFIX}, eth1 {info['eth1']}/{PREFIX}",
             "serial relay: " + ("running" if _running(st.get("relay")) else "not running"),
             "extension modules: " + ("running" if _running(st.get("canmod")) else "not running")
             + f" on {os.path.join(st['dir'], 'board', 'can0')}",
             "program: " + (f"{prog['path']} pid {prog['pid']} " +
                            ("running" if _running(prog) else "not running") if prog else "never started"),
             f"log: {os.path.join(st['dir'], PROGRAM_LOG)}"]
    lines += [f"serial {p}: {serial_path(st['dir'], p, False)} <-> {serial_path(st['dir'], p)}"
              for p in info["ports"]]
    return lines, nets_up


def down(directory):
    """Stops the program, every other process left in the namespaces and the pty relay, deletes
    both namespaces (which removes the veth pairs) and the serial links. Idempotent. Only what
    this instance recorded is touched: a namespace of the same name made by someone else is not."""
    directory = os.path.abspath(directory)
    st = load_state(directory)
    if not st:
        return
    errors = []
    if st.get("program"):
        try:
            _stop(st["program"], group=True)
        except SimError as e:
            errors.append(str(e))
    ip = _ip()
    for key in ("ctl", "lan"):
        name, created = st[key], st.get(key + "_netns")
        if not created or _inode(_netns_path(name)) != created:
            continue
        left = subprocess.run([ip, "netns", "pids", name], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True).stdout.split()
        for pid in map(int, left):
            try:
                _stop(_record(pid), grace=1.0)
            except SimError as e:
                errors.append(str(e))
        try:
            _sh(ip, "netns", "del", name)
        except SimError as e:
            errors.append(str(e))
    for key in ("relay", "canmod"):
        if st.get(key):
            try:
                _stop(st[key])
            except SimError as e:
                errors.append(str(e))
    for port in board_info(st)["ports"]:
        for peer in (False, True):
            with contextlib.suppress(FileNotFoundError):
                os.unlink(serial_path(directory, port, peer))
    if errors:
        raise SimError("; ".join(errors))
    os.unlink(os.path.join(directory, STATE))


# --- for Python tests -------------------------------------------------------------------------

class Instance:
    """One instance as a context manager:

        with simlib.Instance(program) as sim:
            sim.wait_tcp(502)
            sim.run(["python3", "client.py"], check=True)
            fd = sim.open_serial(1)

    Without a directory it works in a fresh temporary one and removes it at the end. When the
    block ends with an exception, the program's log goes to standard error first."""

    def __init__(self, program=None, directory=None, ident=None, start=True, board=None, wrapper=()):
        self.program, self.dir, self.ident, self.autostart = program, directory, ident, start
        self.wrapper = wrapper  # see start()
        self.board = board or board_of_program(program)
        self.made = directory is None
        self.pid = None  # the detached program

    def __enter__(self):
        self.dir = up(self.dir, self.ident, self.board)
        try:
            if self.autostart:
                self.start()
        except BaseException:
            self.down()
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            sys.stderr.write(f"--- {self.dir}/{PROGRAM_LOG}\n{self.log()[-8000:]}---\n")
        self.down()
        return False

    @property
    def state(self):
        return load_state(self.dir)

    def start(self, program=None):
        self.pid = start(self.dir, program or self.program, wrapper=self.wrapper)
        return self.pid

    def stop(self):
        stop(self.dir)

    def running(self):
        return running(self.dir)

    def down(self):
        try:
            down(self.dir)
        finally:
            if self.made:
                shutil.rmtree(self.dir, ignore_errors=True)

    def run(self, argv, **kwargs):
        """subprocess.run of argv in the lan namespace."""
        return exec_lan(self.dir, argv, **kwargs)

    def popen(self, argv, **kwargs):
        cmd, env = lan_command(self.dir, argv)
        return subprocess.Popen(cmd, env=env, **kwargs)

    @property
    def eth0(self):
        return BOARDS[self.board]["eth0"]

    @property
    def eth1(self):
        return BOARDS[self.board]["eth1"]

    def _wait_for(self, ready, what, timeout):
        """Polls ready() until it holds; raises SimError when the program has ended or, naming
        what was awaited, when the time is up."""
        deadline = time.monotonic() + timeout
        while True:
            if self.pid is not None and not self.running():
                raise SimError("the program has ended")
            if ready():
                return
            if time.monotonic() > deadline:
                raise SimError(what)
            time.sleep(0.05)

    def wait_tcp(self, port, addr=None, timeout=120.0):
        """Waits until a connection from the lan namespace to addr:port succeeds. Raises
        SimError when the program has ended or the time is up."""
        addr = addr or self.eth0
        probe = ("import socket, sys\n"
                 "try:\n"
                 f"    socket.create_connection(({addr!r}, {int(port)}), timeout=1).close()\n"
                 "except OSError:\n"
                 "    sys.exit(1)\n")
        self._wait_for(lambda: self.run([sys.executable, "-c", probe]).returncode == 0,
                       f"nothing accepts connections on {addr}:{port}", timeout)

    def wait_udp(self, port, addr=None, timeout=120.0):
        """Waits until the program has a UDP socket bound to addr:port (or to any address on
        port) in its namespace. A datagram sent before that is lost without a trace, so a test
        that sends one right after start-up waits here first."""
        addr = addr or self.eth0
        want = {f"{addr}:{int(port)}", f"0.0.0.0:{int(port)}"}

        def bound():
            r = subprocess.run([_ip(), "netns", "exec", self.state["ctl"], "cat", "/proc/net/udp"],
                               stdout=subprocess.PIPE, text=True)
            found = set()
            for line in r.stdout.splitlines()[1:]:
                hexaddr, hexport = line.split()[1].split(":")
                quad = ".".join(str(b) for b in reversed(bytes.fromhex(hexaddr)))
                found.add(f"{quad}:{int(hexport, 16)}")
            return bool(found & want)
        self._wait_for(bound, f"nothing is bound to UDP {addr}:{port}", timeout)

    def serial_path(self, port, peer=True):
        return serial_path(self.dir, port, peer)

    def open_serial(self, port, peer=True):
        return open_serial(self.dir, port, peer)

    def log(self):
        try:
            with open(os.path.join(self.dir, PROGRAM_LOG), errors="replace") as f:
                return f.read()
        except OSError:
            return ""
