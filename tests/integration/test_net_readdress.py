#!/usr/bin/python3
"""Changed interface settings applied again: eth0's address and gateway are changed in the
system parameter file and the driver runs again (the program is restarted in the same namespaces,
which keep what the first run set). The new address answers Modbus, the old one no longer does,
and the policy routing holds the new address and gateway only: no rule of the old address stays.
What the ip tool writes never reaches the program's output: a first start, with no old rules or
tables to remove, logs nothing of it, and a route step that really fails (a gateway outside the
interface's network) is logged as one line of ours with the tool's message."""

import os
import socket
import subprocess
import unittest

import boardlib
import netlib

netlib.require(pymodbus=True)

from pymodbus.client import ModbusTcpClient  # noqa: E402

NEW = "192.168.100.77"
NEW_GW = "192.168.100.2"


def ip(sim, *args):
    return subprocess.run(["ip", "-n", sim.state["ctl"], *args], stdout=subprocess.PIPE, text=True,
                          check=True).stdout


def tool_lines(sim, since=0):
    """Lines of the program's standard error from `since` on that are not its own log lines, and
    its standard output (where nothing of the tools may appear either)."""
    foreign = [line for line in sim.log()[since:].splitlines() if line and not line.startswith("RTU: ")]
    with open(os.path.join(sim.dir, "program.out"), encoding="utf-8", errors="replace") as f:
        out = f.read()
    return foreign, out


def answers(addr):
    c = ModbusTcpClient(addr, port=netlib.TCP_PORT, timeout=10, retries=0)
    try:
        if not c.connect():
            return False
        r = c.read_holding_registers(0, 1, slave=1)
        return not r.isError()
    except Exception:  # noqa: BLE001 - no answer is the expected outcome for the old address
        return False
    finally:
        c.close()


class Readdress(unittest.TestCase):
    def test_new_address_and_gateway_replace_the_old(self):
        with netlib.controller() as sim:
            netlib.wait_ready(sim)
            self.assertIn("from 192.168.100.75 lookup 10", ip(sim, "rule"))
            sim.stop()

            path = os.path.join(sim.dir, "data_flash", ".sys_para.cfg")
            with open(path, "r+b") as f:
                f.seek(64 + 6)
                f.write(socket.inet_aton(NEW))
                f.seek(132)
                f.write(socket.inet_aton(NEW_GW))
            subprocess.run(["ip", "-n", sim.state["lan"], "route", "add", f"{NEW}/32", "dev", "lan0",
                            "src", "192.168.100.10"], check=True)
            sim.start()
            sim.wait_tcp(netlib.TCP_PORT, NEW)

            with netlib.in_lan(sim):
                self.assertTrue(answers(NEW))
                self.assertFalse(answers(netlib.ETH[0]))
                self.assertTrue(answers(netlib.ETH[1]))

            # After start-up the supervision tests and applies both addresses again, routes
            # included: the routing is looked at once that is done and the tables are whole.
            self.assertTrue(boardlib.settled(sim))
            seen = {}

            def routed():
                seen.update(addrs=ip(sim, "-4", "-o", "addr", "show", "eth0"), rules=ip(sim, "rule"),
                            table10=ip(sim, "route", "show", "table", "10"), main=ip(sim, "route", "show", "default"))
                return (all(f"default via {NEW_GW} dev eth0" in seen[k] for k in ("table10", "main"))
                        and f"from {NEW} lookup 10" in seen["rules"] and f"src {NEW}" in seen["table10"]
                        and seen["rules"].count("lookup 10") == 1 and seen["rules"].count("lookup 20") == 1)
            self.assertTrue(netlib.wait_until(routed), seen)
            addrs, rules, table10, main = seen["addrs"], seen["rules"], seen["table10"], seen["main"]
            self.assertIn(f"inet {NEW}/24", addrs)
            self.assertNotIn("192.168.100.75", addrs)
            self.assertIn(f"from {NEW} lookup 10", rules)
            self.assertNotIn("192.168.100.75", rules)
            self.assertEqual(rules.count("lookup 10"), 1, rules)
            self.assertEqual(rules.count("lookup 20"), 1, rules)
            self.assertIn(f"default via {NEW_GW} dev eth0", table10)
            self.assertIn(f"src {NEW}", table10)
            self.assertNotIn("192.168.100.1 ", table10)
            self.assertIn(f"default via {NEW_GW} dev eth0", main)
            self.assertNotIn("via 192.168.100.1 dev eth0", main)
            self.assertNotIn("Route Config failed", sim.log())

    def test_tool_messages_are_logged_only_for_a_failed_step(self):
        with netlib.controller() as sim:
            netlib.wait_ready(sim)
            foreign, out = tool_lines(sim)
            self.assertEqual(foreign, [])
            for raw in ("FIB table does not exist", "RTNETLINK answers", "Flush terminated"):
                self.assertNotIn(raw, sim.log() + out)
            self.assertNotIn(" failed (", sim.log())
            sim.stop()

            path = os.path.join(sim.dir, "data_flash", ".sys_para.cfg")
            with open(path, "r+b") as f:
                f.seek(132)
                f.write(socket.inet_aton("10.9.9.9"))
            since = len(sim.log())
            sim.start()
            netlib.wait_ready(sim)
            # Every route set-up (at start-up, and again when the supervision applies the
            # addresses) logs the failed step as that one line.
            self.assertTrue(boardlib.settled(sim))
            log = sim.log()[since:]
            failed = [line for line in log.splitlines() if "Route Config failed" in line]
            self.assertTrue(failed, log)
            self.assertEqual(set(failed), {
                "RTU: Route Config failed (2): ip route replace default dev eth0 via 10.9.9.9 table 10: "
                "Error: Nexthop has invalid gateway."})
            foreign, out = tool_lines(sim, since)
            self.assertEqual(foreign, [])
            self.assertNotIn("Nexthop", out)


if __name__ == "__main__":
    unittest.main()
