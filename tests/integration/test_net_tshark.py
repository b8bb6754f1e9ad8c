#!/usr/bin/python3
"""The Modbus TCP exchange with the real controller, captured on the LAN side of eth0 and decoded
by tshark's Modbus/TCP dissector: every request has its response with the same transaction id
and function, and tshark reports no malformed packet and no warning for any of them."""

import subprocess
import unittest

import netlib

netlib.require("tshark", pymodbus=True)

from pymodbus.client import ModbusTcpClient  # noqa: E402
from pymodbus.other_message import ReadExceptionStatusRequest  # noqa: E402


class Capture(unittest.TestCase):
    def test_every_request_and_response_decodes(self):
        with netlib.controller() as sim:
            netlib.wait_ready(sim)
            cap = netlib.Capture(sim, netlib.TCP_PORT)
            self.addCleanup(cap.close)
            with cap, netlib.in_lan(sim):
                c = ModbusTcpClient(netlib.ETH[0], port=netlib.TCP_PORT, timeout=30, retries=0)
                self.assertTrue(c.connect())
                c.write_register(10, 0x1234, slave=1)
                c.write_registers(11, [1, 2, 3], slave=1)
                c.read_holding_registers(10, 4, slave=1)
                c.write_coil(5, True, slave=1)
                c.write_coils(6, [True, False, True], slave=1)
                c.read_coils(5, 4, slave=1)
                c.read_discrete_inputs(0, 16, slave=1)
                c.read_input_registers(0, 8, slave=1)
                c.read_holding_registers(9998, 2, slave=1)  # exception 2
                c.execute(ReadExceptionStatusRequest(unit=1))  # exception 1
                c.close()
            pcap = cap.pcap

            fields = subprocess.run(
                ["tshark", "-n", "-r", pcap, "-Y", "mbtcp", "-T", "fields", "-E", "separator=;",
                 "-e", "tcp.srcport", "-e", "mbtcp.trans_id", "-e", "modbus.func_code", "-e", "modbus.exception_code", "-e", "_ws.malformed",
                 "-e", "_ws.expert.severity"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True).stdout
            requests, responses, exceptions = {}, {}, []
            for line in fields.splitlines():
                port, tid, func, exception, malformed, severity = line.split(";")
                if exception:
                    exceptions.append((int(func) | 0x80, int(exception)))
                self.assertEqual(malformed, "", line)
                # tshark's severity numbers: warning and error are 6291456 and above.
                for s in filter(None, severity.split(",")):
                    self.assertLess(int(s, 0), 0x00600000, line)
                (responses if port == str(netlib.TCP_PORT) else requests)[tid] = int(func)
            self.assertEqual(len(requests), 10, fields)
            self.assertEqual(set(requests), set(responses), fields)
            for tid, func in requests.items():
                self.assertEqual(responses[tid] & 0x7F, func, tid)
            self.assertEqual(sorted(exceptions), [(0x83, 2), (0x87, 1)])
            malformed = subprocess.run(["tshark", "-n", "-r", pcap, "-Y", "_ws.malformed || _ws.expert.severity >= warning"],
                                       stdout=subprocess.PIPE, text=True, check=True).stdout
            self.assertEqual(malformed, "")


if __name__ == "__main__":
    unittest.main()
