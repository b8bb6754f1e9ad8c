// File transfer through the whole stack: authentication, open, block writes and reads, close,
// file information, delete, a directory's listing in blocks of descriptors and the device profile
// served by the stack. Requests and responses are written out by hand.
#include <gtest/gtest.h>

#include <string>

#include "stack_fake.h"

namespace {

std::string Ask(Outstation& o, const std::string& apdu) {
  o.Request(Hex(apdu));
  const std::vector<Bytes> r = o.Responses();
  return r.size() == 1 ? ToHex(r[0]) : "responses: " + std::to_string(r.size());
}

std::string Want(const std::string& text) { return ToHex(Hex(text)); }

// Open (or delete) of the one-letter name `name` (hex): key 77, `mode`, block size, request.
std::string Command(const char* seq_fc, const char* mode, const char* block, const char* request, const char* name) {
  return std::string(seq_fc) + " 46 03 5B 01 1B 00 1A 00 01 00 00 00 00 00 00 00 00 00 4D 00 00 00 00 00 00 00 " +
         mode + " " + block + " " + request + " " + name;
}

TEST(DnpFile, AuthenticateWriteReadInfoDelete) {
  Outstation o;
  // User "u", password "p": key 77; a wrong password: key 0.
  EXPECT_EQ(Ask(o, "C0 1D 46 02 5B 01 0E 00 0C 00 01 00 0D 00 01 00 00 00 00 00 75 70"),
            Want("C0 81 80 00 46 02 5B 01 0C 00 0C 00 00 00 0C 00 00 00 4D 00 00 00"));
  EXPECT_EQ(Ask(o, "C1 1D 46 02 5B 01 0E 00 0C 00 01 00 0D 00 01 00 00 00 00 00 75 71"),
            Want("C1 81 80 00 46 02 5B 01 0C 00 0C 00 00 00 0C 00 00 00 00 00 00 00"));
  // A name past the object's end is a parameter error.
  EXPECT_EQ(Ask(o, "C2 1D 46 02 5B 01 0E 00 0C 00 09 00 0D 00 01 00 00 00 00 00 75 70"), Want("C2 81 80 04"));

  // Open "f" for writing, block size 4: handle 0x55.
  EXPECT_EQ(Ask(o, Command("C3 19", "02 00", "04 00", "01 00", "66")),
            Want("C3 81 80 00 46 04 5B 01 0D 00 55 00 00 00 00 00 00 00 04 00 01 00 00"));
  EXPECT_EQ(Ask(o, "C4 02 46 05 5B 01 0C 00 55 00 00 00 00 00 00 00 61 62 63 64"),
            Want("C4 81 80 00 46 06 5B 01 09 00 55 00 00 00 00 00 00 00 00"));
  EXPECT_EQ(Ask(o, "C5 02 46 05 5B 01 0A 00 55 00 00 00 01 00 00 80 65 66"),
            Want("C5 81 80 00 46 06 5B 01 09 00 55 00 00 00 01 00 00 80 00"));
  // A block beyond the agreed size, and a wrong handle.
  EXPECT_EQ(Ask(o, "C6 02 46 05 5B 01 0D 00 55 00 00 00 02 00 00 00 01 02 03 04 05"),
            Want("C6 81 80 00 46 06 5B 01 09 00 55 00 00 00 02 00 00 00 12"));
  EXPECT_EQ(Ask(o, "C7 02 46 05 5B 01 09 00 56 00 00 00 02 00 00 00 01"),
            Want("C7 81 80 00 46 06 5B 01 09 00 56 00 00 00 02 00 00 00 06"));
  EXPECT_EQ(Ask(o, "C8 1A 46 04 5B 01 0D 00 55 00 00 00 00 00 00 00 00 00 02 00 00"),
            Want("C8 81 80 00 46 04 5B 01 0D 00 55 00 00 00 00 00 00 00 00 00 02 00 00"));
  EXPECT_EQ(o.db.fs.files["f"], Hex("61 62 63 64 65 66"));

  // Read it back: two blocks, the second marked last.
  EXPECT_EQ(Ask(o, Command("C9 19", "01 00", "04 00", "03 00", "66")),
            Want("C9 81 80 00 46 04 5B 01 0D 00 55 00 00 00 06 00 00 00 04 00 03 00 00"));
  EXPECT_EQ(Ask(o, "CA 01 46 05 5B 01 08 00 55 00 00 00 00 00 00 00"),
            Want("CA 81 80 00 46 05 5B 01 0C 00 55 00 00 00 00 00 00 00 61 62 63 64"));
  EXPECT_EQ(Ask(o, "CB 01 46 05 5B 01 08 00 55 00 00 00 01 00 00 00"),
            Want("CB 81 80 00 46 05 5B 01 0A 00 55 00 00 00 01 00 00 80 65 66"));
  EXPECT_EQ(Ask(o, "CC 1E 46 04 5B 01 0D 00 55 00 00 00 00 00 00 00 00 00 04 00 00"),
            Want("CC 81 80 00 46 04 5B 01 0D 00 55 00 00 00 00 00 00 00 00 00 04 00 00"));

  // File information: a descriptor, or the status when there is none.
  EXPECT_EQ(Ask(o, "CD 1C 46 07 5B 01 15 00 14 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 05 00 66"),
            Want("CD 81 80 00 46 07 5B 01 15 00 14 00 01 00 01 00 06 00 00 00 E8 03 00 00 00 00 A4 01 05 00 66"));
  EXPECT_EQ(Ask(o, "CE 1C 46 07 5B 01 15 00 14 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 06 00 67"),
            Want("CE 81 80 00 46 04 5B 01 0D 00 00 00 00 00 00 00 00 00 00 00 06 00 03"));
  EXPECT_EQ(Ask(o, Command("CF 1B", "00 00", "00 00", "07 00", "66")),
            Want("CF 81 80 00 46 04 5B 01 0D 00 00 00 00 00 00 00 00 00 00 00 07 00 00"));
  EXPECT_TRUE(o.db.fs.files.empty());
  EXPECT_EQ(o.db.fs.asked, (std::vector<std::string>{"u", "u", "f", "f"}));
}

TEST(DnpFile, NamesWithAZeroByteAndTheClassOfFileEvents) {
  Outstation o;
  // "f" followed by a zero byte: the name is refused, not cut at the zero.
  EXPECT_EQ(Ask(o, "C0 19 46 03 5B 01 1C 00 1A 00 02 00 00 00 00 00 00 00 00 00 4D 00 00 00 00 00 00 00 02 00 04 00 "
                   "01 00 66 00"),
            Want("C0 81 80 04"));
  EXPECT_TRUE(o.db.fs.asked.empty());
  EXPECT_EQ(Ask(o, "C1 16 3C 03 06 46 00 06"), Want("C1 81 80 00"));
  EXPECT_EQ(o.db.fs.assigned, kDnpClass2);
  EXPECT_EQ(Ask(o, "C2 16 46 00 06"), Want("C2 81 80 04"));  // no class named before it
}

TEST(DnpFile, DirectoryBlocksHoldDescriptors) {
  Outstation o;
  o.db.fs.files = {{"a", Hex("01 02")}, {"b", {}}};
  EXPECT_EQ(Ask(o, "C0 19 46 03 5B 01 1B 00 1A 00 01 00 00 00 00 00 00 00 00 00 4D 00 00 00 00 00 00 00 01 00 C8 00 01 00 64"),
            Want("C0 81 80 00 46 04 5B 01 0D 00 55 00 00 00 2A 00 00 00 C8 00 01 00 00"));
  EXPECT_EQ(Ask(o, "C1 01 46 05 5B 01 08 00 55 00 00 00 00 00 00 00"),
            Want("C1 81 80 00 46 05 5B 01 32 00 55 00 00 00 00 00 00 80 "
                 "14 00 01 00 01 00 02 00 00 00 E8 03 00 00 00 00 A4 01 00 00 61 "
                 "14 00 01 00 01 00 00 00 00 00 E8 03 00 00 00 00 A4 01 00 00 62"));
}

TEST(DnpFile, TheDeviceProfileIsServedByTheStack) {
  Outstation o;
  o.db.bi.resize(1);
  // Key 0, write mode: refused.
  EXPECT_EQ(Ask(o, "C0 19 46 03 5B 01 26 00 1A 00 0C 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 04 01 00 "
                   "64 6E 70 44 50 43 66 67 2E 78 6D 6C"),
            Want("C0 81 80 00 46 04 5B 01 0D 00 00 00 00 00 00 00 00 00 00 00 01 00 01"));
  EXPECT_EQ(Ask(o, "C1 19 46 03 5B 01 26 00 1A 00 0C 00 00 00 00 00 00 00 00 00 4D 00 00 00 00 00 00 00 02 00 00 04 02 00 "
                   "64 6E 70 44 50 43 66 67 2E 78 6D 6C"),
            Want("C1 81 80 00 46 04 5B 01 0D 00 00 00 00 00 00 00 00 00 00 00 02 00 02"));
  o.Request(Hex("C2 19 46 03 5B 01 26 00 1A 00 0C 00 00 00 00 00 00 00 00 00 4D 00 00 00 00 00 00 00 01 00 00 04 03 00 "
                "64 6E 70 44 50 43 66 67 2E 78 6D 6C"));
  std::vector<Bytes> r = o.Responses();
  ASSERT_EQ(r.size(), 1u);
  // Handle 0x0BADCAFE from the target's random source, block 1024, status 0.
  ASSERT_EQ(r[0].size(), 23u);
  EXPECT_EQ(ToHex(Bytes(r[0].begin(), r[0].begin() + 14)), Want("C2 81 80 00 46 04 5B 01 0D 00 FE CA AD 0B"));
  EXPECT_EQ(ToHex(Bytes(r[0].begin() + 18, r[0].end())), Want("00 04 03 00 00"));
  const u32 size = DnpGet32(&r[0][14]);
  std::string doc;
  for (u8 block = 0; block < 20; ++block) {
    char req[80];
    std::snprintf(req, sizeof req, "C%X 01 46 05 5B 01 08 00 FE CA AD 0B %02X 00 00 00", 3 + block % 13, block);
    o.Request(Hex(req));
    r = o.Responses();
    ASSERT_EQ(r.size(), 1u);
    ASSERT_GE(r[0].size(), 18u);
    doc.append(r[0].begin() + 18, r[0].end());
    if (r[0][17] & 0x80) break;
  }
  EXPECT_EQ(doc.size(), size);
  EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DNP3DeviceProfileDocument>", 0), 0u);
  EXPECT_NE(doc.find("<vendorName><currentValue><value>v&lt;&amp;&gt;</value></currentValue></vendorName>"),
            std::string::npos);
  EXPECT_NE(doc.find("<binaryInput>\n     <index>0</index>\n     <name>"), std::string::npos);
  EXPECT_EQ(doc.substr(doc.size() - 29), "</DNP3DeviceProfileDocument>\n");
}

}  // namespace
