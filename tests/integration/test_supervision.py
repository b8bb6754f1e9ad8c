#!/usr/bin/python3
"""Supervision of links and addresses by the real controller on the simulated board:

- another host on eth0's LAN takes the controller's address; taking the LAN side of eth0 down and
  up makes the controller watch the link come up and test its address again: Sys_Err gets bit
  0x1000 (in the status block read over Modbus) and the error LED blinks, while eth0 keeps its
  address; once the other host has gone, the
  link going down clears the bit and the test after it finds no conflict;
- a new address of eth1 written into the system parameters (with its change flag) is tested,
  applied, and the controller answers Modbus on it, and no longer on the old one;
- while the address test waits for its tool (held stopped by the test), the timer task goes on:
  its pass count grows, a digital input reaches its discrete input and a PID loop moves its
  output; the held test is then completed and its flag cleared."""

import os
import signal
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import boardlib  # noqa: E402
import netlib  # noqa: E402

boardlib.require()

from pymodbus.client import ModbusTcpClient  # noqa: E402

NEW_ETH1 = "192.168.100.79"


def lan0(sim, state):
    boardlib.ip(sim, "lan", "link", "set", "lan0", state)


def lan0_route(sim):
    """The LAN's host route to eth0's address, which lan0 going down takes away."""
    boardlib.ip(sim, "lan", "route", "replace", f"{boardlib.ETH0}/32", "dev", "lan0", "src", boardlib.LAN0)


def flap(sim):
    """LAN side of eth0 down for two link queries of the controller (every 22 passes), then up."""
    lan0(sim, "down")
    assert boardlib.passes_go_on(sim, 50)
    lan0(sim, "up")
    lan0_route(sim)


class Supervision(unittest.TestCase):
    def test_link_watch_and_address_conflict(self):
        with netlib.controller() as sim:
            netlib.wait_ready(sim)
            self.assertTrue(boardlib.settled(sim))  # past the tests after start-up
            self.assertEqual(boardlib.sys_err(sim), 0)

            boardlib.ip(sim, "lan", "addr", "add", f"{boardlib.ETH0}/32", "dev", "lan0")
            flap(sim)
            self.assertTrue(boardlib.wait_until(lambda: boardlib.sys_err(sim) & boardlib.CONFLICT_BIT),
                            sim.log()[-2000:])
            self.assertEqual(boardlib.board(sim, "get", "error-word"), "0x1000")
            # The status block over Modbus (on eth1: eth0's address is the other host's in the LAN).
            status = boardlib.rtucfg(sim, boardlib.ETH1, "status")
            self.assertEqual(status.get("sys_err"), "0x1000", status[""])
            self.assertEqual(status.get("sys_err_save"), "1", status[""])
            self.assertTrue(boardlib.blinks(sim, boardlib.ERR_LED))
            self.assertIn(f"inet {boardlib.ETH0}/24", boardlib.ip(sim, "ctl", "-4", "-o", "addr", "show", "eth0"))

            boardlib.ip(sim, "lan", "addr", "del", f"{boardlib.ETH0}/32", "dev", "lan0")
            lan0(sim, "down")
            self.assertTrue(boardlib.wait_until(lambda: boardlib.sys_err(sim) == 0))
            lan0(sim, "up")
            lan0_route(sim)
            self.assertTrue(boardlib.passes_go_on(sim, 300))  # the link comes up and is tested again
            self.assertEqual(boardlib.sys_err(sim), 0)
            self.assertTrue(boardlib.stays(sim, boardlib.ERR_LED, 1))
            with netlib.in_lan(sim):
                self.assertTrue(boardlib.wait_until(lambda: boardlib.answers(boardlib.ETH0)))

    def test_eth1_takes_a_new_address_from_the_system_parameters(self):
        with netlib.controller() as sim:
            netlib.wait_ready(sim)
            boardlib.ip(sim, "lan", "route", "add", f"{NEW_ETH1}/32", "dev", "lan1", "src", boardlib.LAN1)
            boardlib.map_write(sim, boardlib.ETH1_IP, boardlib.inet(NEW_ETH1))
            boardlib.map_write(sim, boardlib.NET1_LAB, b"\x01")
            sim.wait_tcp(boardlib.MODBUS_TCP, NEW_ETH1)
            self.assertTrue(boardlib.wait_until(lambda: boardlib.map_read(sim, boardlib.NET1_LAB, 1) == b"\x00"))
            with netlib.in_lan(sim):
                self.assertTrue(boardlib.answers(NEW_ETH1))
                self.assertFalse(boardlib.answers(boardlib.ETH1))
                self.assertTrue(boardlib.answers(boardlib.ETH0))
            addrs = boardlib.ip(sim, "ctl", "-4", "-o", "addr", "show", "eth1")
            self.assertIn(f"inet {NEW_ETH1}/24", addrs)
            self.assertNotIn(boardlib.ETH1, addrs)
            self.assertIn(f"from {NEW_ETH1} lookup 20", boardlib.ip(sim, "ctl", "rule"))

    def test_timer_task_goes_on_while_the_address_test_waits(self):
        with netlib.controller() as sim:
            netlib.wait_ready(sim)
            self.assertTrue(boardlib.settled(sim))  # past the tests after start-up
            # PID loop 0 on holding registers 40001-40015: set point 1000, process value 700,
            # output 100, Kp 1, Ti 1000, Td 0, period 100 passes, limits 60000 and 0.
            refs = struct.pack("<12H", *range(40001, 40009), 40009, 40011, 40013, 40015)
            boardlib.map_write(sim, boardlib.PID_ADR, refs + struct.pack("<H", 1))
            with netlib.in_lan(sim):
                c = ModbusTcpClient(boardlib.ETH0, port=boardlib.MODBUS_TCP, timeout=30)
                self.assertTrue(c.connect())
                kp, ti = struct.unpack("<2H", struct.pack("<f", 1.0)), struct.unpack("<2H", struct.pack("<f", 1000.0))
                values = [0, 700, 100, 0, 1000, 0, 60000, 0, *kp, *ti, 0, 0, 100]
                self.assertFalse(c.write_registers(0, values, slave=1).isError())
                self.assertFalse(c.write_register(0, 1, slave=1).isError())  # run
                output = lambda: c.read_holding_registers(2, 1, slave=1).registers[0]  # noqa: E731
                self.assertTrue(boardlib.wait_until(lambda: output() > 100), output())

                boardlib.map_write(sim, boardlib.NET0_LAB, b"\x01")
                probes = []
                self.assertTrue(boardlib.wait_until(
                    lambda: probes.extend(p for p in boardlib.tools_running(sim, "arping")
                                          if "-D" in p[1] and "eth0" in p[1]) or probes,
                    step=0.005))
                pid = probes[0][0]
                os.kill(pid, signal.SIGSTOP)
                try:
                    self.assertTrue(boardlib.wait_until(lambda: boardlib.process_state(pid) == "T"))
                    before = output()
                    boardlib.board(sim, "set", "di", 1, 1)
                    self.assertTrue(boardlib.wait_until(lambda: c.read_discrete_inputs(0, 1, slave=1).bits[0]))
                    self.assertTrue(boardlib.passes_go_on(sim, 150))
                    self.assertTrue(boardlib.wait_until(lambda: output() > before), output())
                    self.assertEqual(boardlib.process_state(pid), "T")  # the test still waits
                finally:
                    os.kill(pid, signal.SIGCONT)
                self.assertTrue(boardlib.settled(sim))
                self.assertEqual(boardlib.sys_err(sim), 0)
                c.close()


if __name__ == "__main__":
    unittest.main()
