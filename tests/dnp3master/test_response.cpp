// Responses decoded into text lines: every group and variation the master knows, every qualifier
// an outstation uses, and the faults that end decoding. Time T below is 1700000000123 ms
// (0x018BCFE5687B, sent 7B 68 E5 CF 8B 01).
#include <gtest/gtest.h>

#include "tests/dnp3master/dnp3m_test_util.h"
#include "tools/dnp3master/response.h"

using namespace dnp3m;
using dnp3m_test::H;

namespace {

const std::string T = "7B68E5CF8B01";

// The lines of a response {C0 81 00 00, objects} after its header line.
std::vector<std::string> ObjectLines(const std::string& objects) {
  // C0 is a whole fragment with sequence 0 and 81 a solicited response; the two zero bytes are the
  // internal indications, so the callers' text begins at the first object header.
  Response r = ParseResponse(H("C0810000" + objects));
  // EXPECT and not ASSERT, because a fatal assertion can only return from a void function and this
  // one returns the lines. A fault is reported here and the lines decoded so far still go back.
  EXPECT_EQ(r.error, "") << objects;
  std::vector<std::string> lines = FormatResponse(r);
  // Erasing one line is enough only because both indication bytes are zero: a response with an
  // indication set gets a second "iin" line before its objects.
  lines.erase(lines.begin());
  return lines;
}

// One object in a response and the point line it gives.
struct PointCase {
  std::string objects;
  const char* point;
};

// Serves tables whose rows each hold one header and one point, so the line at 0 is the object line
// and the line at 1 the point to compare.
void ExpectPoints(std::span<const PointCase> cases) {
  for (const PointCase& c : cases) {
    std::vector<std::string> lines = ObjectLines(c.objects);
    // Stops before lines[1] is read when the point is missing. The fatal assertion leaves this
    // function, so later rows of the table are not run, but the calling test goes on.
    ASSERT_EQ(lines.size(), 2u) << c.objects;
    EXPECT_EQ(lines[1], c.point) << c.objects;
  }
}

}  // namespace

TEST(Dnp3Response, HeaderAndIin) {
  // F3 is 1111 0011: FIR, FIN, CON and UNS set, sequence 3. In the indications 0x96 has bits 1, 2,
  // 4 and 7 and 0x0A bits 1 and 3, and the names come out from the lowest bit up, first byte
  // before second.
  Response r = ParseResponse(H("F3 82 96 0A"));
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(FormatResponse(r), (std::vector<std::string>{
                                   "unsolicited func=130 seq=3 fir=1 fin=1 con=1 uns=1 iin1=0x96 iin2=0x0A",
                                   "iin CLASS_1_EVENTS CLASS_2_EVENTS NEED_TIME DEVICE_RESTART OBJECT_UNKNOWN "
                                   "EVENT_BUFFER_OVERFLOW"}));
  // A5 is 1010 0101, a first fragment that is not the last, asking for a confirm, with sequence 5.
  // With no indication set the "iin" line is left out altogether.
  EXPECT_EQ(FormatResponse(ParseResponse(H("A5 81 00 00"))),
            (std::vector<std::string>{"response func=129 seq=5 fir=1 fin=0 con=1 uns=0 iin1=0x00 iin2=0x00"}));
  // 0xF5 sets bits 0, 2, 4, 5, 6 and 7, so the two reserved bits are named too and do not vanish
  // from the output.
  EXPECT_EQ(IinNames(0x01, 0xF5), "BROADCAST NO_FUNC_CODE_SUPPORT PARAMETER_ERROR ALREADY_EXECUTING CONFIG_CORRUPT "
                                  "RESERVED_2 RESERVED_1");
  EXPECT_EQ(IinNames(0x60, 0x00), "LOCAL_CONTROL DEVICE_TROUBLE");
}

TEST(Dnp3Response, BinariesAndPackedBits) {
  using L = std::vector<std::string>;
  // 10 bits from index 0: A5 = 1010 0101 (index 0 is the least significant bit), then 02.
  EXPECT_EQ(ObjectLines("010100 00 09 A5 02"),
            (L{"object group=1 var=1 qual=0x00 start=0 stop=9", "point group=1 var=1 index=0 value=1",
               "point group=1 var=1 index=1 value=0", "point group=1 var=1 index=2 value=1",
               "point group=1 var=1 index=3 value=0", "point group=1 var=1 index=4 value=0",
               "point group=1 var=1 index=5 value=1", "point group=1 var=1 index=6 value=0",
               "point group=1 var=1 index=7 value=1", "point group=1 var=1 index=8 value=0",
               "point group=1 var=1 index=9 value=1"}));
  // With flags the state is bit 7 of the flag byte: 0x81 gives value 1 and 0x01 gives value 0. The
  // whole byte is still printed as flags, state bit included. Qualifier 01 carries start and stop
  // in two bytes each.
  EXPECT_EQ(ObjectLines("010201 0300 0400 81 01"),
            (L{"object group=1 var=2 qual=0x01 start=3 stop=4", "point group=1 var=2 index=3 value=1 flags=0x81",
               "point group=1 var=2 index=4 value=0 flags=0x01"}));
  // With qualifier 17 each object brings its own index byte, so the indexes 0 and 9 need not
  // follow each other: 00 81 is the first object, 09 02 the second.
  EXPECT_EQ(ObjectLines("020117 02 00 81 09 02"),
            (L{"object group=2 var=1 qual=0x17 count=2", "point group=2 var=1 index=0 value=1 flags=0x81",
               "point group=2 var=1 index=9 value=0 flags=0x02"}));
  EXPECT_EQ(ObjectLines("020217 01 05 81" + T),
            (L{"object group=2 var=2 qual=0x17 count=1", "point group=2 var=2 index=5 value=1 flags=0x81 time=1700000000123"}));
  // Relative times count from the common time of occurrence before them (1700000000000 here).
  EXPECT_EQ(ObjectLines("330107 01 0068E5CF8B01 020317 02 00 01 E803 03 80 0A00"),
            (L{"object group=51 var=1 qual=0x07 count=1", "point group=51 var=1 index=0 time=1700000000000",
               "object group=2 var=3 qual=0x17 count=2", "point group=2 var=3 index=0 value=0 flags=0x01 time=1700000001000",
               "point group=2 var=3 index=3 value=1 flags=0x80 time=1700000000010"}));
  // Output states are packed like inputs, lowest bit first: 05 is 101 in binary, so indexes 0 and
  // 2 are on.
  EXPECT_EQ(ObjectLines("0A0100 00 02 05"),
            (L{"object group=10 var=1 qual=0x00 start=0 stop=2", "point group=10 var=1 index=0 value=1",
               "point group=10 var=1 index=1 value=0", "point group=10 var=1 index=2 value=1"}));
  EXPECT_EQ(ObjectLines("0A0200 00 01 81 01"),
            (L{"object group=10 var=2 qual=0x00 start=0 stop=1", "point group=10 var=2 index=0 value=1 flags=0x81",
               "point group=10 var=2 index=1 value=0 flags=0x01"}));
  // Internal indications 0 to 15: bit 7 (device restart) and bit 14.
  L iin{"object group=80 var=1 qual=0x00 start=0 stop=15"};
  for (int i = 0; i < 16; ++i)
    iin.push_back("point group=80 var=1 index=" + std::to_string(i) + " value=" + (i == 7 || i == 14 ? "1" : "0"));
  // Index 14 sits in the second byte at bit 14 - 8 = 6, which is 0x40; index 7 is the top bit of
  // the first byte, 0x80.
  EXPECT_EQ(ObjectLines("500100 00 0F 80 40"), iin);
}

TEST(Dnp3Response, Counters) {
  // Values are little-endian and unsigned, so 78 56 34 12 is 0x12345678 = 305419896 and four FF
  // bytes give 4294967295, not -1. Variations without a flag byte (5 and 6 of group 20, 9 and 10
  // of group 21) must print no flags field, and only the variations with a 6-byte time print one.
  const PointCase cases[] = {
      {"140100 00 00 01 78563412", "point group=20 var=1 index=0 value=305419896 flags=0x01"},
      {"140200 00 00 01 FFFF", "point group=20 var=2 index=0 value=65535 flags=0x01"},
      {"140500 02 02 FFFFFFFF", "point group=20 var=5 index=2 value=4294967295"},
      {"140600 00 00 3412", "point group=20 var=6 index=0 value=4660"},
      {"150100 00 00 21 0A000000", "point group=21 var=1 index=0 value=10 flags=0x21"},
      {"150200 00 00 01 0A00", "point group=21 var=2 index=0 value=10 flags=0x01"},
      {"150528 0100 0A00 01 10000000 7B68E5CF8B01", "point group=21 var=5 index=10 value=16 flags=0x01 time=1700000000123"},
      {"150628 0100 0A00 01 1000 7B68E5CF8B01", "point group=21 var=6 index=10 value=16 flags=0x01 time=1700000000123"},
      {"150900 00 00 01000000", "point group=21 var=9 index=0 value=1"},
      {"150A00 00 00 0100", "point group=21 var=10 index=0 value=1"},
      {"160117 01 03 01 05000000", "point group=22 var=1 index=3 value=5 flags=0x01"},
      {"160217 01 03 01 0500", "point group=22 var=2 index=3 value=5 flags=0x01"},
      {"160517 01 03 01 05000000 7B68E5CF8B01", "point group=22 var=5 index=3 value=5 flags=0x01 time=1700000000123"},
      {"160617 01 03 01 0500 7B68E5CF8B01", "point group=22 var=6 index=3 value=5 flags=0x01 time=1700000000123"},
      {"170117 01 03 01 05000000", "point group=23 var=1 index=3 value=5 flags=0x01"},
      {"170217 01 03 01 0500", "point group=23 var=2 index=3 value=5 flags=0x01"},
      {"170517 01 03 01 05000000 7B68E5CF8B01", "point group=23 var=5 index=3 value=5 flags=0x01 time=1700000000123"},
      {"170617 01 03 01 0500 7B68E5CF8B01", "point group=23 var=6 index=3 value=5 flags=0x01 time=1700000000123"},
  };
  ExpectPoints(cases);
}

TEST(Dnp3Response, AnalogsTimesAndDelays) {
  // Integers are signed here: FE FF is -2 and 00 00 00 80 is the lowest 32-bit value. The 0.1 rows
  // want the same short text from a 4-byte and an 8-byte float, so a float must not be widened and
  // printed with its extra digits. Group 43 has a control status where the other analog events
  // have flags, and group 34 has neither.
  const PointCase cases[] = {
      {"1E0100 00 00 01 FFFFFFFF", "point group=30 var=1 index=0 value=-1 flags=0x01"},
      {"1E0100 00 00 01 00000080", "point group=30 var=1 index=0 value=-2147483648 flags=0x01"},
      {"1E0200 00 00 41 0080", "point group=30 var=2 index=0 value=-32768 flags=0x41"},
      {"1E0300 05 05 39300000", "point group=30 var=3 index=5 value=12345"},
      {"1E0400 00 00 FEFF", "point group=30 var=4 index=0 value=-2"},
      {"1E0500 00 00 01 0000C03F", "point group=30 var=5 index=0 value=1.5 flags=0x01"},
      {"1E0500 00 00 01 CDCCCC3D", "point group=30 var=5 index=0 value=0.1 flags=0x01"},
      {"1E0600 00 00 01 9A9999999999B93F", "point group=30 var=6 index=0 value=0.1 flags=0x01"},
      {"200117 01 07 01 9CFFFFFF", "point group=32 var=1 index=7 value=-100 flags=0x01"},
      {"200217 01 07 01 9CFF", "point group=32 var=2 index=7 value=-100 flags=0x01"},
      {"200328 0100 0700 21 9CFFFFFF 7B68E5CF8B01", "point group=32 var=3 index=7 value=-100 flags=0x21 time=1700000000123"},
      {"200417 01 07 01 9CFF 7B68E5CF8B01", "point group=32 var=4 index=7 value=-100 flags=0x01 time=1700000000123"},
      {"200517 01 02 01 0000C0BF", "point group=32 var=5 index=2 value=-1.5 flags=0x01"},
      {"200617 01 02 01 000000000000F8BF", "point group=32 var=6 index=2 value=-1.5 flags=0x01"},
      {"200717 01 02 01 0000C0BF 7B68E5CF8B01", "point group=32 var=7 index=2 value=-1.5 flags=0x01 time=1700000000123"},
      {"200817 01 00 01 000000000000F03F 7B68E5CF8B01", "point group=32 var=8 index=0 value=1 flags=0x01 time=1700000000123"},
      {"220100 00 00 6400", "point group=34 var=1 index=0 value=100"},
      {"220200 00 00 A0860100", "point group=34 var=2 index=0 value=100000"},
      {"220300 00 00 0000803F", "point group=34 var=3 index=0 value=1"},
      {"280100 00 00 01 E8030000", "point group=40 var=1 index=0 value=1000 flags=0x01"},
      {"280200 00 00 01 18FC", "point group=40 var=2 index=0 value=-1000 flags=0x01"},
      {"280300 00 00 01 00002041", "point group=40 var=3 index=0 value=10 flags=0x01"},
      {"280400 00 00 01 0000000000002440", "point group=40 var=4 index=0 value=10 flags=0x01"},
      {"2A0117 01 04 01 0A000000", "point group=42 var=1 index=4 value=10 flags=0x01"},
      {"2A0217 01 04 01 0A00", "point group=42 var=2 index=4 value=10 flags=0x01"},
      {"2A0317 01 04 01 0A000000 7B68E5CF8B01", "point group=42 var=3 index=4 value=10 flags=0x01 time=1700000000123"},
      {"2A0417 01 04 01 0A00 7B68E5CF8B01", "point group=42 var=4 index=4 value=10 flags=0x01 time=1700000000123"},
      {"2A0517 01 04 01 00002041", "point group=42 var=5 index=4 value=10 flags=0x01"},
      {"2A0617 01 04 01 0000000000002440", "point group=42 var=6 index=4 value=10 flags=0x01"},
      {"2A0717 01 04 01 00002041 7B68E5CF8B01", "point group=42 var=7 index=4 value=10 flags=0x01 time=1700000000123"},
      {"2A0817 01 04 01 0000000000002440 7B68E5CF8B01", "point group=42 var=8 index=4 value=10 flags=0x01 time=1700000000123"},
      {"2B0117 01 02 00 64000000", "point group=43 var=1 index=2 value=100 status=0"},
      {"2B0217 01 02 04 6400", "point group=43 var=2 index=2 value=100 status=4"},
      {"2B0317 01 02 00 64000000 7B68E5CF8B01", "point group=43 var=3 index=2 value=100 status=0 time=1700000000123"},
      {"2B0417 01 02 00 6400 7B68E5CF8B01", "point group=43 var=4 index=2 value=100 status=0 time=1700000000123"},
      {"2B0517 01 02 00 0000A040", "point group=43 var=5 index=2 value=5 status=0"},
      {"2B0617 01 02 00 0000000000001440", "point group=43 var=6 index=2 value=5 status=0"},
      {"2B0717 01 00 04 0000A040 7B68E5CF8B01", "point group=43 var=7 index=0 value=5 status=4 time=1700000000123"},
      {"2B0817 01 00 04 0000000000001440 7B68E5CF8B01", "point group=43 var=8 index=0 value=5 status=4 time=1700000000123"},
      {"320107 01 7B68E5CF8B01", "point group=50 var=1 index=0 time=1700000000123"},
      {"320207 01 7B68E5CF8B01 10270000", "point group=50 var=2 index=0 time=1700000000123 interval=10000"},
      {"320307 01 7B68E5CF8B01", "point group=50 var=3 index=0 time=1700000000123"},
      {"320417 01 03 7B68E5CF8B01 10270000 05", "point group=50 var=4 index=3 time=1700000000123 interval=10000 units=5"},
      {"330207 01 7B68E5CF8B01", "point group=51 var=2 index=0 time=1700000000123"},
      {"340107 01 0200", "point group=52 var=1 index=0 value=2"},
      {"340207 01 2C01", "point group=52 var=2 index=0 value=300"},
  };
  ExpectPoints(cases);
  // Several objects of one header, with 2-byte counts and prefixes.
  EXPECT_EQ(ObjectLines("1E0328 0200 0001 01000000 0201 FFFFFFFF"),
            (std::vector<std::string>{"object group=30 var=3 qual=0x28 count=2",
                                      "point group=30 var=3 index=256 value=1", "point group=30 var=3 index=258 value=-1"}));
  // Qualifier 02 has 4-byte start and stop, so indexes above 65535 must come through whole: 00 00
  // 01 00 is 65536. The two values that follow take consecutive indexes.
  EXPECT_EQ(ObjectLines("1E0402 00000100 01000100 0100 0200"),
            (std::vector<std::string>{"object group=30 var=4 qual=0x02 start=65536 stop=65537",
                                      "point group=30 var=4 index=65536 value=1", "point group=30 var=4 index=65537 value=2"}));
}

TEST(Dnp3Response, FaultsEndDecoding) {
  // The sizes in the messages come from the header alone. An object of group 30 variation 1 is 5
  // bytes, so two need 10, and one with a 2-byte index prefix needs 7. For 4294967295 objects the
  // need is 21474836475, which does not fit 32 bits, so the product has to be worked out in a
  // wider type before it is compared with the bytes left.
  const struct {
    const char* fragment;
    const char* error;
  } cases[] = {
      {"C081", "response of 2 bytes, shorter than its header"},
      {"C0810000 1E", "object header truncated"},
      {"C0810000 1E0100 00", "g30v1 qualifier 0x00: range truncated"},
      {"C0810000 1E0108 01", "g30v1 qualifier 0x08: count truncated"},
      {"C0810000 1E0100 0504", "g30v1 qualifier 0x00: start above stop"},
      {"C0810000 1E0100 0001 01FFFFFFFF", "g30v1 qualifier 0x00: 2 objects need 10 bytes, 5 left"},
      {"C0810000 1E0128 0100 0000 01FFFFFF", "g30v1 qualifier 0x28: 1 objects need 7 bytes, 6 left"},
      {"C0810000 1E0109 FFFFFFFF 00", "g30v1 qualifier 0x09: 4294967295 objects need 21474836475 bytes, 1 left"},
      {"C0810000 010100 00 10 FF", "g1v1 qualifier 0x00: 17 bits need 3 bytes, 1 left"},
      {"C0810000 1E0106", "g30v1 qualifier 0x06: range code not supported in a response"},
      {"C0810000 1E015B 01 0400", "g30v1 qualifier 0x5B: range code not supported in a response"},
      {"C0810000 1E0110 00 00", "g30v1 qualifier 0x10: start-stop range with a prefix"},
      {"C0810000 1E0147 01 00", "g30v1 qualifier 0x47: prefix code not supported"},
      {"C0810000 1E0187 01 00", "g30v1 qualifier 0x87: reserved qualifier bit set"},
      {"C0810000 030100 00 00 01", "g3v1 qualifier 0x00: object not known to the master"},
      {"C0810000 1E0000 00 00", "g30v0 qualifier 0x00: object not known to the master"},
      {"C0810000 3C0107 01", "g60v1 qualifier 0x07: object not known to the master"},
      {"C0810000 010117 01 00 01", "g1v1 qualifier 0x17: packed bits with index prefixes"},
      {"C0810000 020317 01 00 01 0A00", "g2v3 qualifier 0x17: relative time without a common time"},
  };
  for (const auto& c : cases) {
    // A fault comes back as text in the result and not as an exception, and the text names group,
    // variation and qualifier once a whole object header has been read.
    Response r = ParseResponse(H(c.fragment));
    EXPECT_EQ(r.error, c.error) << c.fragment;
  }
  // What came before the fault stays decoded.
  Response r = ParseResponse(H("C0810000 1E0300 0000 05000000 FF"));
  // The lone FF after the complete object is taken as the start of another header, which needs
  // three bytes.
  EXPECT_EQ(r.error, "object header truncated");
  // Fatal, because the next line indexes the first object.
  ASSERT_EQ(r.objects.size(), 1u);
  EXPECT_EQ(r.objects[0].points.at(0).integer, 5);
}

TEST(Dnp3Response, ControlEchoesAttributesAndStrings) {
  using L = std::vector<std::string>;
  // The echo puts the status last on the wire but first after the index in the text. 0x41 is
  // printed as 65 and E8 03 00 00 as an on time of 1000.
  EXPECT_EQ(ObjectLines("0C0117 01 00 41 01 E8030000 00000000 07"),
            (L{"object group=12 var=1 qual=0x17 count=1",
               "point group=12 var=1 index=0 status=7 code=65 count=1 on=1000 off=0"}));
  // A pattern control comes back as two headers, the control block and then the mask. Mask bits
  // count from the start index, lowest bit first: 05 gives indexes 0 and 2, and 02 in the second
  // byte gives index 8 + 1 = 9.
  EXPECT_EQ(ObjectLines("0C0207 01 03 01 00000000 00000000 00 0C0300 00 09 0502"),
            (L{"object group=12 var=2 qual=0x07 count=1", "point group=12 var=2 index=0 status=0 code=3 count=1 on=0 off=0",
               "object group=12 var=3 qual=0x00 start=0 stop=9", "point group=12 var=3 index=0 value=1",
               "point group=12 var=3 index=1 value=0", "point group=12 var=3 index=2 value=1",
               "point group=12 var=3 index=3 value=0", "point group=12 var=3 index=4 value=0",
               "point group=12 var=3 index=5 value=0", "point group=12 var=3 index=6 value=0",
               "point group=12 var=3 index=7 value=0", "point group=12 var=3 index=8 value=0",
               "point group=12 var=3 index=9 value=1"}));
  // An attribute carries its own type byte and length byte, and the length decides how the number
  // is read: type 3 with one byte FF is -1, with two bytes FF 7F it is 32767. The list type is
  // read as pairs, so F5 01 FC 00 becomes 245:1,252:0. Text and octet strings are printed as
  // hexadecimal.
  const PointCase points[] = {
      {"290117 01 02 FBFFFFFF 0C", "point group=41 var=1 index=2 value=-5 status=12"},
      {"290228 0100 0001 D204 00", "point group=41 var=2 index=256 value=1234 status=0"},
      {"290317 01 01 00509A44 00", "point group=41 var=3 index=1 value=1234.5 status=0"},
      {"290417 01 01 000000000000F83F 04", "point group=41 var=4 index=1 value=1.5 status=4"},
      // Device attributes: text, unsigned of 1 to 4 bytes, signed, float of 4 or 8, the list.
      {"00FC00 00 00 01 03 414243", "point group=0 var=252 index=0 type=1 hex=414243"},
      {"00F000 00 00 02 04 00080000", "point group=0 var=240 index=0 value=2048 type=2"},
      {"00DB00 00 00 03 01 FF", "point group=0 var=219 index=0 value=-1 type=3"},
      {"00DB00 00 00 03 02 FF7F", "point group=0 var=219 index=0 value=32767 type=3"},
      {"00D900 00 00 04 04 0000C03F", "point group=0 var=217 index=0 value=1.5 type=4"},
      {"00D900 00 00 04 08 000000000000F83F", "point group=0 var=217 index=0 value=1.5 type=4"},
      {"00FF00 00 00 FE 04 F5 01 FC 00", "point group=0 var=255 index=0 type=254 list=245:1,252:0"},
      // Octet strings: the variation is the length.
      {"6E0300 02 02 414243", "point group=110 var=3 index=2 hex=414243"},
      {"6F0128 0100 0500 00", "point group=111 var=1 index=5 hex=00"},
  };
  ExpectPoints(points);
}

TEST(Dnp3Response, FileTransferObjects) {
  // Qualifier 5B gives a count and then a 2-byte size before each object, and text without a
  // length of its own fills what the size leaves. Variation 4 has 13 fixed bytes, so a size of 0D
  // leaves its text empty. In variation 5 the top bit of the block number is the last-block mark:
  // 01 00 00 80 is block 1, last 1.
  const PointCase points[] = {
      {"46025B 01 0C00 0C00 0000 0C00 0000 78563412",
       "point group=70 var=2 index=0 key=305419896 user= password="},
      {"46045B 01 0D00 78563412 05000000 0004 0700 00", "point group=70 var=4 index=0 status=0 handle=305419896 "
                                                         "size=5 block=1024 request=7 text="},
      {"46055B 01 0D00 78563412 01000080 68656C6C6F",
       "point group=70 var=5 index=0 handle=305419896 block=1 last=1 data=68656C6C6F"},
      {"46065B 01 0900 78563412 03000000 10", "point group=70 var=6 index=0 status=16 handle=305419896 block=3 "
                                               "last=0 text="},
      {"46075B 01 1700 1400 0300 0100 05000000 " + T + " FF01 0000 646E70",
       "point group=70 var=7 index=0 time=1700000000123 type=1 size=5 permissions=511 request=0 name=646E70"},
  };
  for (const PointCase& c : points) {
    std::vector<std::string> lines = ObjectLines(c.objects);
    // The lines are indexed next, so a missing point has to end the test here.
    ASSERT_EQ(lines.size(), 2u) << c.objects;
    EXPECT_EQ(lines[1], c.point) << c.objects;
  }
  // A name outside its object, a size past the data, and an object shorter than its fields.
  for (const char* bad : {"46075B 01 1400 1400 0300 0100 05000000 000000000000 FF01 0000",
                          "46055B 01 0D00 78563412", "46045B 01 0300 785634"}) {
    // In the first row the object is 20 bytes and the name starts at 20 with length 3, so it would
    // end at 23. The second row announces 13 bytes and brings 4, and the third gives 3 bytes to a
    // 4-byte handle. Only the presence of an error is checked, not its wording.
    EXPECT_NE(ParseResponse(H(std::string("C0810000") + bad)).error, "") << bad;
  }
  // A directory's data: descriptors one after the other.
  std::string error;
  // Directory data has no object headers or sizes, so each descriptor's length has to come from
  // its own name fields: 20 fixed bytes plus 1 of name puts the second descriptor at byte 21. Name
  // offsets count from the start of their own descriptor, which is why both are 20.
  const std::vector<Point> entries =
      ParseDescriptors(H("1400 0100 0100 05000000 000000000000 FF01 0000 61"
                         "1400 0200 0000 02000000 000000000000 FF01 0000 6263"), error);
  EXPECT_EQ(error, "");
  // Fatal, because both fields below are taken from the second entry.
  ASSERT_EQ(entries.size(), 2u);
  // The name is kept as hexadecimal, so "bc" reads 6263.
  EXPECT_EQ(*PointField(entries[1], "name"), "6263");
  EXPECT_EQ(*PointField(entries[1], "type"), "0");
  // All 20 fixed bytes are present, but the name length of 1 points past the end of the data,
  // which must set the error that was empty until now.
  ParseDescriptors(H("1400 0100 0100 05000000 000000000000 FF01 0000"), error);
  EXPECT_NE(error, "");
}
