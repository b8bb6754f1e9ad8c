#!/usr/bin/python3
"""Device attributes, the device profile and file transfer of the real controller over TCP, driven by
the test master: attribute 252 and a written location name; the device profile read as the file
dnpDPCfg.xml with the configured identity in it; a file uploaded in blocks, listed, read back byte
for byte, found on disk with mode 0600 and deleted; names outside "dnp" refused; a second master
cannot use the first master's handle and cannot open while the first has a file open. tshark
decodes every frame without a malformed one (its dissector does not know g70v2 and g70v7)."""

import os
import stat
import unittest
import xml.etree.ElementTree as ET

import dnp3lib

dnp3lib.require("tshark")

TABLE = dnp3lib.points({0: dict(reg=10001), 1: dict(reg=10002)})
CHANNEL = dnp3lib.channel({0: dnp3lib.session(1, {"di": [0, 1]}), 1: dnp3lib.session(2, {"di": [0]})})


def hexed(data):
    return data.hex().upper()


class File(dnp3lib.MasterCase):
    def setUp(self):
        self.sim = dnp3lib.start(CHANNEL, TABLE)
        self.addCleanup(self.sim.__exit__, None, None, None)

    def status(self, out):
        """The statuses of the answers' file objects (g70v4 and v6), in order."""
        return [int(p["status"]) for p in out.all("point") if p["group"] == "70" and p["var"] in ("4", "6")]

    def test_attributes_profile_and_files(self):
        data = bytes((i * 7 + 3) % 256 for i in range(3000))
        with dnp3lib.Capture(self.sim) as cap:
            # Attributes: the manufacturer, a written location read back, a read-only one refused.
            out = self.ask("read-attr", "252", "write-attr", "245", "vstr", "plant-7", "read-attr", "245",
                           "write-attr", "250", "vstr", "x")
            attrs = [p for p in out.all("point") if p["group"] == "0"]
            self.assertEqual((attrs[0]["var"], attrs[0]["type"], attrs[0]["hex"]), ("252", "1", hexed(b"Halvetta Automation")))
            self.assertEqual((attrs[1]["var"], attrs[1]["hex"]), ("245", hexed(b"plant-7")))
            self.assertIn("PARAMETER_ERROR", " ".join(" ".join(w) for w in out.lines if w[0] == "iin"))

            # Without a key nothing opens; the profile is a file like any other.
            self.assertEqual(self.status(self.ask("file-open", "dnpDPCfg.xml", "read")), [1])
            out = self.ask("file-auth", "nobody", "853", "file-open", "dnp/a", "write")
            self.assertEqual(self.status(out), [1])
            out = self.ask("file-auth", "admin", "853", "file-get", "dnpDPCfg.xml")
            doc = bytes.fromhex(out.all("file-data")[0]["hex"])
            root = ET.fromstring(doc)
            self.assertEqual(root.tag, "DNP3DeviceProfileDocument")
            self.assertEqual(root.find(".//fieldConfig/outstationLocation/currentValue/value").text, "location001")
            self.assertEqual(root.find(".//deviceConfig/vendorName/currentValue/value").text, "DNP3 Stack Vendor")
            self.assertEqual([e.text for e in root.findall(".//binaryInputPoints/binaryInput/name/currentValue/value")],
                             ["binaryInput0", "binaryInput1"])
            out = self.ask("file-auth", "admin", "853", "file-dir", "V:")
            self.assertEqual([bytes.fromhex(e["name"]) for e in out.all("dir-entry")], [b"dnpDPCfg.xml"])
            self.assertEqual(int(out.all("dir-entry")[0]["size"]), len(doc))

            # Upload in blocks of 1024, list, read back, delete.
            out = self.ask("file-auth", "admin", "853", "file-put", "dnp/up.bin", hexed(data),
                           "file-dir", "dnp", "file-get", "dnp/up.bin")
            self.assertEqual(self.status(out)[:5], [0, 0, 0, 0, 0])
            self.assertEqual([(bytes.fromhex(e["name"]), e["size"], e["type"]) for e in out.all("dir-entry")],
                             [(b"dnp/up.bin", "3000", "1")])
            self.assertEqual(bytes.fromhex(out.all("file-data")[-1]["hex"]), data)  # after the listing's
            path = os.path.join(self.sim.dir, "dnp", "up.bin")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), data)
            self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode), 0o700)
            # Names outside "dnp" are refused; the delete removes the file.
            out = self.ask("file-auth", "admin", "853", "file-open", "dnp/../x", "write", "file-open", "/etc/passwd",
                           "read", "file-delete", "dnp/up.bin")
            self.assertEqual(self.status(out), [1, 1, 0])
            self.assertFalse(os.path.exists(path))

            # Master 1 opens a file and leaves it open; master 2 can neither use its handle nor open.
            out = self.ask("file-auth", "admin", "853", "file-open", "dnp/mine", "write", "file-write", "0102")
            handle = [p["handle"] for p in out.all("point") if p["group"] == "70" and p["var"] == "4"][0]
            key = [p["key"] for p in out.all("point") if p["group"] == "70" and p["var"] == "2"][0]
            out = self.ask("file-auth", "admin", "853", "file-handle", handle, "file-write", "0304", "file-close",
                           "file-open", "dnp/other", "write", address=2)
            self.assertEqual(self.status(out), [6, 6, 5])
            out = self.ask("file-key", key, "file-handle", handle, "file-write", "05", "file-close")
            self.assertEqual(self.status(out), [0, 0])
            with open(os.path.join(self.sim.dir, "dnp", "mine"), "rb") as f:
                self.assertEqual(f.read(), bytes([1, 2, 5]))

        # tshark 4.0 knows neither the file authentication object (g70v2) nor the file descriptor
        # (g70v7): the frames that carry them have its "unknown object" warning, no other does.
        self.assert_decoded(cap, unknown=(0x4602, 0x4607))


if __name__ == "__main__":
    unittest.main()
