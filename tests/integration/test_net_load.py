#!/usr/bin/python3
"""Load, bounded by count: eight libmodbus TCP clients (four on each interface) and one UDP client
write distinct registers of their own and read them back for a few thousand requests each, all at
once. No write may be lost and no answer may be wrong; at the end every register holds the last
value its client wrote. The UDP frames carry a CRC computed by pymodbus. Nothing is timed."""

import random
import socket
import struct
import threading
import unittest

import netlib

netlib.require(pymodbus=True, libmodbus=True)

from pymodbus.client import ModbusTcpClient  # noqa: E402
from pymodbus.utilities import computeCRC  # noqa: E402

ROUNDS = 2500
SPAN = 40  # registers of each client


def crc(frame):
    return struct.pack(">H", computeCRC(frame))


class Load(unittest.TestCase):
    def test_eight_tcp_clients_and_one_udp_client(self):
        with netlib.controller() as sim:
            netlib.wait_ready(sim, udp=True)
            with netlib.in_lan(sim):
                models, errors = {}, []

                def tcp_client(k):
                    base, model = 1000 + SPAN * k, [0] * SPAN
                    models[k] = (base, model)
                    rng = random.Random(k)
                    try:
                        with netlib.LibModbus(netlib.ETH[k % 2]) as m:
                            for i in range(ROUNDS):
                                at, value = rng.randrange(SPAN), rng.randrange(0x10000)
                                if i % 3:
                                    m.write_register(base + at, value)
                                    model[at] = value
                                else:
                                    n = min(rng.randrange(1, 10), SPAN - at)
                                    values = [rng.randrange(0x10000) for _ in range(n)]
                                    m.write_registers(base + at, values)
                                    model[at:at + n] = values
                                got = m.read_registers(base + at, 1)[0]
                                if got != model[at]:
                                    errors.append(("tcp", k, i, got, model[at]))
                                if i % 100 == 99 and m.read_registers(base, SPAN) != model:
                                    errors.append(("tcp span", k, i))
                    except Exception as e:  # noqa: BLE001 - reported below
                        errors.append(("tcp", k, repr(e)))

                def udp_client():
                    base, model = 900, [0] * SPAN
                    models["udp"] = (base, model)
                    rng = random.Random(99)
                    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                    u.settimeout(netlib.WAIT)
                    try:
                        for i in range(ROUNDS):
                            at, value = rng.randrange(SPAN), rng.randrange(0x10000)
                            req = struct.pack(">BBHH", 1, 6, base + at, value)
                            u.sendto(req + crc(req), (netlib.ETH[i % 2], netlib.UDP_PORT))
                            if u.recv(256) != req + crc(req):
                                errors.append(("udp write", i))
                            model[at] = value
                            req = struct.pack(">BBHH", 1, 3, base + at, 1)
                            u.sendto(req + crc(req), (netlib.ETH[i % 2], netlib.UDP_PORT))
                            reply = struct.pack(">BBBH", 1, 3, 2, value)
                            if u.recv(256) != reply + crc(reply):
                                errors.append(("udp read", i))
                    except Exception as e:  # noqa: BLE001 - reported below
                        errors.append(("udp", repr(e)))
                    finally:
                        u.close()

                threads = [threading.Thread(target=tcp_client, args=(k,)) for k in range(8)]
                threads.append(threading.Thread(target=udp_client))
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
                self.assertEqual(errors[:10], [])

                # Nothing was lost: every register holds the last value written to it.
                c = ModbusTcpClient(netlib.ETH[0], port=netlib.TCP_PORT, timeout=30, retries=0)
                self.assertTrue(c.connect())
                for name, (base, model) in models.items():
                    self.assertEqual(c.read_holding_registers(base, SPAN, slave=1).registers, model, name)
                c.close()


if __name__ == "__main__":
    unittest.main()
