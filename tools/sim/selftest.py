#!/usr/bin/python3
"""Self-test of the board harness, with the stand-in program (./standin). Needs root and iproute2;
without them it ends through the integration tests' testenv.skip."""

import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, HERE)
import simlib  # noqa: E402

SIM = os.path.join(HERE, "sim")
STANDIN = os.path.join(HERE, "standin")
LIMIT = 240  # seconds any one harness command may take before the test gives up on it

# Run in the lan namespace: connects to both controller addresses, reports what it saw as JSON.
CLIENT = r"""
import json, os, socket
out = {"netns": os.stat("/proc/self/ns/net").st_ino}
for addr in (os.environ["SIM_ETH0"], os.environ["SIM_ETH1"]):
    s = socket.create_connection((addr, 7000), timeout=240)
    f = s.makefile("rb")
    greeting = f.readline().decode().split()
    s.sendall(b"ping " + addr.encode() + b"\n")
    out[addr] = {"greeting": greeting, "echo": f.readline().decode()}
    s.close()
print(json.dumps(out))
"""


def read_exact(fd, n, timeout=LIMIT):
    data = b""
    while len(data) < n:
        ready, _, _ = select.select([fd], [], [], timeout)
        if not ready:
            raise AssertionError(f"serial: got {data!r}, expected {n} bytes")
        data += os.read(fd, n - len(data))
    return data


def host_netns():
    return os.stat("/proc/self/ns/net").st_ino


def hold_namespaces(st):
    """Opens both namespaces of an instance: while the test holds them, neither can vanish and
    have its identity (the inode number) given to a namespace made meanwhile."""
    return {key: os.open(f"/run/netns/{st[key]}", os.O_RDONLY) for key in ("ctl", "lan")}


def processes_in(netns_fd):
    """'pid: command line' of each process in the namespace held open by `netns_fd`."""
    ns = os.fstat(netns_fd)
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            st = os.stat(f"/proc/{pid}/ns/net")
            if (st.st_dev, st.st_ino) == (ns.st_dev, ns.st_ino):
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    found.append(f"{pid}: " + f.read().replace(b"\0", b" ").decode(errors="replace").strip())
        except OSError:
            pass
    return found


class HarnessTest(unittest.TestCase):

    def client(self, sim):
        r = sim.run([sys.executable, "-c", CLIENT], stdout=subprocess.PIPE, text=True,
                    timeout=LIMIT)
        self.assertEqual(r.returncode, 0)
        return json.loads(r.stdout)

    def assert_reaches_controller(self, sim):
        seen = self.client(sim)
        self.assertEqual(seen["netns"], sim.state["lan_netns"])
        # Bound to their interfaces, the stand-in's listeners prove which veth each address
        # is reached through: eth0 from lan0, eth1 from lan1.
        self.assertEqual(seen[simlib.ETH0]["greeting"], [simlib.ETH0, simlib.LAN0])
        self.assertEqual(seen[simlib.ETH1]["greeting"], [simlib.ETH1, simlib.LAN1])
        for addr in (simlib.ETH0, simlib.ETH1):
            self.assertEqual(seen[addr]["echo"], f"ping {addr}\n")

    def assert_serial_through_program(self, sim, port, greeting=True):
        """The stand-in answers each byte b with b ^ 0xFF; all 256 values go through unchanged."""
        fd = sim.open_serial(port)
        try:
            if greeting:
                self.assertEqual(read_exact(fd, 6), f"ttyS{port}\n".encode())
            sent = bytes(range(256))
            os.write(fd, sent)
            self.assertEqual(read_exact(fd, 256), bytes(b ^ 0xFF for b in sent))
        finally:
            os.close(fd)

    def assert_torn_down(self, st, held):
        """`held`: the instance's namespaces, opened before it was taken down (and closed here)."""
        try:
            for key in ("ctl", "lan"):
                self.assertFalse(os.path.exists(f"/run/netns/{st[key]}"), st[key])
                # No process and no mount holds the namespace (only the test's own descriptor), so
                # it is gone with its veth ends once the test lets go of it.
                self.assertEqual(processes_in(held[key]), [], st[key])
        finally:
            for fd in held.values():
                os.close(fd)
        for rec in (st.get("relay"), st.get("program")):
            if rec:
                self.assertFalse(simlib._running(rec), rec)
        for port in simlib.SERIAL_PORTS:
            for peer in (False, True):
                self.assertFalse(os.path.lexists(simlib.serial_path(st["dir"], port, peer)))
        self.assertFalse(os.path.exists(os.path.join(st["dir"], simlib.STATE)))

    def test_instance_network_serial_and_start_guard(self):
        with simlib.Instance(STANDIN) as sim:
            sim.wait_tcp(7000, simlib.ETH0)
            sim.wait_tcp(7000, simlib.ETH1)
            st = sim.state

            # The program runs in the namespace made for it, never the host's, in its directory.
            ctl = st["ctl_netns"]
            self.assertEqual(os.stat(f"/run/netns/{st['ctl']}").st_ino, ctl)
            self.assertEqual(os.stat(f"/proc/{sim.pid}/ns/net").st_ino, ctl)
            self.assertEqual(st["program"]["pid"], sim.pid)
            self.assertEqual(simlib.board_pid(sim.dir), sim.pid)
            with open(os.path.join(sim.dir, simlib.NETNS_MARK)) as f:
                self.assertEqual(int(f.read()), ctl)
            with open(os.path.join(sim.dir, "standin.netns")) as f:
                self.assertEqual(int(f.read()), ctl)
            self.assertNotEqual(ctl, host_netns())
            self.assertNotEqual(st["lan_netns"], host_netns())
            self.assertTrue(os.path.isdir(os.path.join(sim.dir, "data_flash")))
            with open(os.path.join(sim.dir, "standin.links")) as f:
                names = {line.split(":")[1].strip().split("@")[0] for line in f}
            self.assertEqual(names, {"lo", "eth0", "eth1"})
            self.assertIn("standin: ready", sim.log())

            self.assert_reaches_controller(sim)

            # Ports 1 to 3 through the program, each on its own pair; the greeting written
            # before the test side opened is delivered; closing and reopening the test side
            # keeps the pair working.
            for port in (1, 2, 3):
                self.assert_serial_through_program(sim, port)
                self.assert_serial_through_program(sim, port, greeting=False)

            # Port 4 directly, both ways, with each end closed and opened again in between.
            for _ in range(2):
                ctl_end, peer_end = sim.open_serial(4, peer=False), sim.open_serial(4)
                try:
                    for src, dst in ((ctl_end, peer_end), (peer_end, ctl_end)):
                        os.write(src, bytes(range(256)))
                        self.assertEqual(read_exact(dst, 256), bytes(range(256)))
                finally:
                    os.close(ctl_end)
                    os.close(peer_end)

            # A second start while the program runs is refused.
            with self.assertRaisesRegex(simlib.SimError, "already running"):
                sim.start()

            # The launch step refuses to run anything outside the instance's namespace.
            r, w = os.pipe()
            launched = subprocess.run([SIM, "_launch", sim.dir, "/bin/true", str(w)],
                                      pass_fds=(w,), timeout=LIMIT)
            os.close(w)
            with os.fdopen(r, "rb") as f:
                message = f.read().decode()
            self.assertEqual(launched.returncode, simlib.REFUSED)
            self.assertIn("refusing to start", message)

            # Stopped and started again in the same instance, the program comes back; a start-up
            # that fails is reported with its status, and nothing is recorded as running.
            sim.stop()
            self.assertFalse(sim.running())
            with self.assertRaisesRegex(simlib.SimError, "start-up failed with status 1"):
                sim.start("/bin/false")
            self.assertFalse(sim.running())
            sim.start()
            self.assertTrue(sim.running())
            sim.wait_tcp(7000, simlib.ETH0)
            self.assert_reaches_controller(sim)
            held = hold_namespaces(st)
        self.assert_torn_down(st, held)
        self.assertFalse(os.path.exists(sim.dir))

    def test_parallel_instances(self):
        with simlib.Instance(STANDIN) as a, simlib.Instance(STANDIN) as b:
            for sim in (a, b):
                sim.wait_tcp(7000, simlib.ETH0)
                sim.wait_tcp(7000, simlib.ETH1)
            sa, sb = a.state, b.state
            self.assertEqual(len({sa["ctl"], sa["lan"], sb["ctl"], sb["lan"]}), 4)
            self.assertEqual(len({sa["ctl_netns"], sa["lan_netns"],
                                  sb["ctl_netns"], sb["lan_netns"], host_netns()}), 5)
            for sim in (a, b):
                self.assert_reaches_controller(sim)
                self.assert_serial_through_program(sim, 1)

            # Taking one down ends what still runs in its namespaces and leaves the other
            # instance working; a second down changes nothing.
            lingering = a.popen(["sleep", "600"])
            held = hold_namespaces(sa)
            a.down()
            self.assertIsNotNone(lingering.wait(timeout=LIMIT))
            self.assert_torn_down(sa, held)
            a.down()
            self.assertTrue(b.running())
            self.assert_reaches_controller(b)
            self.assert_serial_through_program(b, 2)
            held = hold_namespaces(sb)
        self.assert_torn_down(sb, held)

    def test_command_line(self):
        def sim(*args, **kw):
            return subprocess.run([SIM, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True, timeout=LIMIT, **kw)

        # `run`: the client's exit status comes back, and a directory it made is removed.
        scratch = tempfile.mkdtemp(prefix="simtest.")
        try:
            env = dict(os.environ, TMPDIR=scratch)
            check = "import json,sys; sys.exit(0 if json.loads(sys.stdin.read()) else 1)"
            r = sim("run", "--program", STANDIN, "--", "sh", "-c",
                    'until grep -q ready "$SIM_DIR/program.log"; do sleep 0.05; done; '
                    f"{sys.executable} -c '{CLIENT}' | {sys.executable} -c '{check}'",
                    env=env)
            self.assertEqual(r.returncode, 0, r.stderr)
            r = sim("run", "--program", STANDIN, "--", "sh", "-c",
                    'until grep -q ready "$SIM_DIR/program.log"; do sleep 0.05; done; exit 3',
                    env=env)
            self.assertEqual(r.returncode, 3)
            self.assertIn("standin: ready", r.stderr)  # the program's log, shown on failure
            r = sim("run", "--program", "/nonexistent/rtu", "--", "true", env=env)
            self.assertEqual(r.returncode, 2)
            self.assertEqual(os.listdir(scratch), [])

            # The single steps, on a given directory, which is kept.
            d = os.path.join(scratch, "inst")
            r = sim("up", d, "--id", f"simtest{os.getpid()}")
            self.assertEqual((r.returncode, r.stdout.strip()), (0, d), r.stderr)
            st = simlib.load_state(d)
            held = hold_namespaces(st)
            try:
                self.assertEqual(st["ctl"], f"sim-simtest{os.getpid()}-ctl")
                self.assertEqual(sim("up", d).returncode, 2)  # already up
                self.assertEqual(sim("status", d).returncode, 0)
                self.assertEqual(sim("start", d, STANDIN).returncode, 0)
                st = simlib.load_state(d)
                self.assertEqual(
                    sim("exec", d, "--", sys.executable, "-c", "import socket,sys,time\n"
                        f"end = time.monotonic() + {LIMIT}\n"
                        "while time.monotonic() < end:\n"
                        "    try: socket.create_connection(('192.168.100.76', 7000)); sys.exit(5)\n"
                        "    except OSError: time.sleep(0.05)\n").returncode, 5)
                status = sim("status", d)
                self.assertIn(f"pid {st['program']['pid']} running", status.stdout)
            finally:
                self.assertEqual(sim("down", d).returncode, 0)
            self.assert_torn_down(st, held)
            self.assertEqual(sim("down", d).returncode, 0)
            self.assertEqual(sim("status", d).returncode, 1)
            self.assertTrue(os.path.exists(os.path.join(d, simlib.PROGRAM_LOG)))
        finally:
            shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    # The integration tests' rule: skipped without root or iproute2, failed under CI.
    sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "integration"))
    import testenv
    testenv.require("ip", programs=())
    unittest.main()
