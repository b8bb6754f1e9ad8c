// The configuration tool on the command line: reads and changes the controller's settings through
// its configuration service (Modbus function 0x89) over Modbus TCP, UDP or a serial line, by name
// for what users change most and byte by byte for everything else. `rtucfg --help` describes it.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/rtucfg/link.h"
#include "tools/rtucfg/named.h"
#include "tools/rtucfg/service.h"

using namespace rtucfg;

namespace {

// The setting names and choices here repeat the field tables in named.cpp, and the commands repeat
// those in Run; a change there needs one here.
const char kHelp[] =
    "usage: rtucfg [-t MS] [-u UNIT] CHANNEL COMMAND...\n"
    "\n"
    "Reads and changes the controller's settings through its configuration service. Commands run\n"
    "in order; the first that fails ends the tool.\n"
    "\n"
    "Channels:\n"
    "  tcp HOST PORT      Modbus TCP: the current board's base port + 2 (502); the earlier board's\n"
    "                     configuration port 500\n"
    "  udp HOST PORT      RTU frames in datagrams: the current board's base port (500); the earlier\n"
    "                     board's configuration port 502\n"
    "  serial TTY         Modbus RTU on a serial line, used as it is set up (station -u)\n"
    "Options:\n"
    "  -t MS              how long to wait for each answer (default 3000); a save of the\n"
    "                     system parameters that gets none is sent up to 3 times, as the\n"
    "                     controller leaves it unanswered and unchanged while it applies them\n"
    "  -u UNIT            station or unit identifier of the requests (default 1)\n"
    "\n"
    "Settings by name (the tool finds out which board answers):\n"
    "  show net           both interfaces: address, mask, gateway, base port and the ports derived\n"
    "                     from it, station, MAC address (the earlier board: the set in force)\n"
    "  show serial [N]    serial ports: protocol, station, role, baud, line, handshake, type, time-outs\n"
    "  show dnp3          the DNP3 channel (port, outstation address, link) and its sessions\n"
    "  show pid [N]       PID loop N (0-15), or every loop set up: register references and values\n"
    "  show status        the status block: clock, error word in words, program state\n"
    "  show identity      the identification text\n"
    "  set-net ETH [address A.B.C.D] [mask M] [gateway G] [base-port P] [station S]\n"
    "  set-serial N [protocol free|rtu|ascii|dnp3|idle] [station S] [role slave|master] [baud B]\n"
    "             [line 8N1] [handshake on|off] [type rs232|rs485] [timeout-ms MS] [delay-ms MS]\n"
    "  set-dnp3 [port off|eth0|eth1|serial1|serial2|serial3] [outstation A] [response-timeout-ms MS]\n"
    "           [link-confirm never|sometimes|always] [link-retries N] [link-confirm-timeout-ms MS]\n"
    "           [session N] [master A|unused] [unsolicited on|off]\n"
    "                     `session N` chooses the session (0-3) of the master and unsolicited\n"
    "                     settings after it; session 0 before any\n"
    "  set-pid N [run-reg R] [pv-reg R] [output-reg R] [error-reg R] [setpoint-reg R] [deadband-reg R]\n"
    "            [max-reg R] [min-reg R] [kp-reg R] [ti-reg R] [td-reg R] [period-reg R] [enable on|off]\n"
    "            [run on|off] [setpoint X] [kp X] [ti X] [td X] [deadband X] [max X] [min X] [period P]\n"
    "                     R is a register reference (40001) or none; the values (from run on) go\n"
    "                     into the loop's registers when saved; the period counts 10 ms passes\n"
    "  set-port ETH PORT  the interface's base port\n"
    "  status, identity   the same as show status and show identity\n"
    "After a change the tool reads the values back and says when they take effect: \"ok, in force\n"
    "now\", or \"ok, in force from the next start\" (the earlier board's network and DNP3 settings).\n"
    "\n"
    "Areas byte by byte (AREA is a number or one of sys 1, iom 2, event 3, pid 4, pidval 5,\n"
    "status 6, dnpdb 17, dnpchnl 18, dnpother 20, identity 128, ntp 161, extra 226; HEX is bytes in\n"
    "hexadecimal, blanks allowed):\n"
    "  read AREA OFFSET LENGTH     the bytes in hexadecimal (in pieces of 255)\n"
    "  write AREA OFFSET HEX       writes to memory (operation 2)\n"
    "  save AREA OFFSET HEX        writes and saves (the last piece with operation 4)\n"
    "  clear AREA                  operation 0\n"
    "  set-dnp-password TEXT       the DNP3 file-transfer password (at most 7 characters)\n"
    "  target T                    the target of the following commands: 254 the parameter areas\n"
    "                              (default), 255 the analogue calibration, 1-253 an extension module\n"
    "  raw OP AREA OFFSET LENGTH [HEX]   any request; prints the answer's data in hexadecimal\n"
    "\n"
    "Output: one \"name value\" line per setting; \"ok\" after a write; an error answer, a value the\n"
    "controller did not take or no answer prints \"error: ...\" in words and ends with status 1;\n"
    "a mistake on the command line ends with status 2.\n"
    "\n"
    "Example (eth0 of the simulated board, from its LAN namespace):\n"
    "  rtucfg tcp 192.168.100.75 502 show net set-serial 2 baud 19200 line 8E1 station 7\n";

// Blanks and colons are skipped wherever they stand, even inside a pair: "12 3:4" gives the bytes
// 0x12 and 0x34. Empty text gives no bytes.
Bytes ParseHex(const std::string& text) {
  Bytes out;
  // Holds the first digit of a pair until the second comes; -1 means none is waiting, as 0 is a
  // digit like the others.
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ':') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw Usage("bad hexadecimal '" + text + "'");
    // For a letter, 'F' becomes 'f' and gives 5 + 10 = 15.
    const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(uint8_t(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) throw Usage("odd number of hexadecimal digits in '" + text + "'");
  return out;
}

std::string ToHex(const Bytes& d) {
  std::string s;
  // Room for a blank, two digits and the closing zero.
  char t[4];
  for (size_t i = 0; i < d.size(); ++i) {
    // The blank goes before each byte but the first, so the result has none at its end and
    // ParseHex can read it back.
    std::snprintf(t, sizeof t, i ? " %02X" : "%02X", d[i]);
    s += t;
  }
  return s;
}

// Runs the commands from left to right. What earlier ones saved stays saved when a later one
// throws, and a word that a command did not use is taken as the next command.
void Run(Service& s, const Args& a) {
  size_t i = 0;
  // Takes the next word and moves `i`, so calls must be made in the order in which the words
  // stand.
  auto next = [&](const char* what) {
    if (i >= a.size()) throw Usage(std::string("missing ") + what);
    return a[i++];
  };
  auto offset = [&] { return unsigned(Number(next("offset"), 0, 0xFFFF, "offset")); };
  // Without this check the loop would do nothing and the tool would report success.
  if (a.empty()) throw Usage("no command");
  while (i < a.size()) {
    const std::string cmd = next("command");
    if (cmd == "show") {
      ShowCommand(s, a, i);
    } else if (cmd == "status") {
      Status(s);
    } else if (cmd == "identity") {
      const Bytes d = s.Request(1, kIdentity, 0, 0);
      std::printf("%s", std::string(d.begin(), d.end()).c_str());
    } else if (cmd == "set-net" || cmd == "set-serial" || cmd == "set-dnp3" || cmd == "set-pid") {
      SetCommand(s, cmd, a, i);
    } else if (cmd == "set-port") {
      SetPort(s, a, i);
    } else if (cmd == "read") {
      // Area and offset go into variables first: C++ does not fix the order in which a call's
      // arguments are evaluated, and two calls of next() inside one could take the words the wrong
      // way round.
      const int area = AreaByName(next("area"));
      const unsigned off = offset();
      std::printf("%s\n", ToHex(s.Read(area, off, unsigned(Number(next("length"), 0, 0xFFFF, "length")))).c_str());
    } else if (cmd == "write" || cmd == "save") {
      const int area = AreaByName(next("area"));
      const unsigned off = offset();
      s.Write(area, off, ParseHex(next("data")), cmd == "save");
      std::printf("ok\n");
    } else if (cmd == "clear") {
      s.Request(0, AreaByName(next("area")), 0, 0);
      std::printf("ok\n");
    } else if (cmd == "set-dnp-password") {
      const std::string pw = next("password");
      // Leaves at least one zero at the end of the 8-byte field. The size counts bytes, so a
      // character outside ASCII may use up more than one.
      if (pw.size() > 7) throw Usage("the password has at most 7 characters");
      // The whole field is sent, so "abc" goes out as three characters and five zeros and nothing
      // of a longer earlier password remains.
      Bytes field(8, 0);
      std::copy(pw.begin(), pw.end(), field.begin());
      s.Request(4, kDnpOther, 104, 8, field);
      std::printf("ok\n");
    } else if (cmd == "target") {
      // Stays in force for the rest of the command line, the named commands included, until
      // another target is given.
      s.target = uint8_t(Number(next("target"), 1, 255, "target"));
    } else if (cmd == "raw") {
      const uint8_t op = uint8_t(Number(next("operation"), 0, 255, "operation"));
      const int area = AreaByName(next("area"));
      const unsigned off = offset();
      const unsigned len = unsigned(Number(next("length"), 0, 255, "length"));
      Bytes data;
      // Data is optional, and only operations 2 and 4 take it. The next word counts as data when
      // it holds nothing but hexadecimal digits, blanks and colons; a command such as "read"
      // contains other letters and stays for the next round.
      if ((op == 2 || op == 4) && i < a.size() && a[i].find_first_not_of("0123456789abcdefABCDEF :") == std::string::npos)
        data = ParseHex(next("data"));
      std::printf("%s\n", ToHex(s.Request(op, area, off, len, data)).c_str());
    } else {
      throw Usage("unknown command '" + cmd + "'");
    }
    // Brings each command's result out before the next one may wait for an answer, even when the
    // output goes to a pipe.
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Args a(argv + 1, argv + argc);
  // Looks through all words, so help is printed wherever it is asked for and before a channel is
  // opened.
  for (const std::string& w : a)
    if (w == "--help" || w == "-h") return std::fputs(kHelp, stdout), 0;
  try {
    int timeout = 3000;
    uint8_t unit = 1;
    size_t i = 0;
    // Options are recognised only before the channel; in a later place the same words would be
    // read as commands. One given twice keeps its last value.
    while (i < a.size() && (a[i] == "-t" || a[i] == "-u")) {
      if (i + 1 >= a.size()) throw Usage(a[i] + " needs a value");
      if (a[i] == "-t")
        timeout = int(Number(a[i + 1], 1, 600000, "time-out"));
      else
        unit = uint8_t(Number(a[i + 1], 0, 255, "unit"));
      i += 2;
    }
    std::unique_ptr<Link> link = OpenLink(a, i);
    // Set after the channel is opened, so -t does not reach the link while OpenLink runs.
    link->timeout_ms = timeout;
    // The service uses the link through a plain pointer; `link` is declared first and so outlives
    // it.
    Service s{link.get(), unit};
    // Run gets a list of its own that starts after the channel, as it counts from 0.
    Run(s, Args(a.begin() + long(i), a.end()));
    return 0;
  } catch (const Usage& e) {
    // Usage is caught ahead of std::exception, from which it also derives; the other way round, a
    // mistake on the command line would end with status 1. The flush puts the results so far ahead
    // of the message on the other stream.
    std::fflush(stdout);
    std::fprintf(stderr, "rtucfg: %s\n(rtucfg --help lists the channels and commands)\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    // Goes to standard output, in line with the results, so a script reading them sees which
    // command failed. Standard library exceptions end here too.
    std::printf("%s\n", e.what());
    return 1;
  }
}
