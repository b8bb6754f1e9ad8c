// The DNP3 test master on the command line: one session with one outstation over TCP or a serial
// line, running the commands given in order and printing what it receives as text lines.
// README.md beside this file describes the command line and the output.
#include <getopt.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "tools/dnp3master/channel.h"
#include "tools/dnp3master/master.h"
#include "tools/dnp3master/request.h"

using namespace dnp3m;

namespace {

constexpr int kExitProtocol = 1, kExitUsage = 2, kExitTimeout = 3;
constexpr u64 kMaxTime = (u64(1) << 48) - 1;

[[noreturn]] void Usage(const std::string& why) {
  fprintf(stderr,
          "dnp3master: %s\n"
          "usage: dnp3master [-m ADDR] [-o ADDR] [-t MS] [-c] [-v] tcp HOST PORT COMMAND...\n"
          "       dnp3master [-m ADDR] [-o ADDR] [-t MS] [-c] [-v] serial DEVICE BAUD COMMAND...\n"
          "commands: link-status reset-link test-link integrity read-class LIST read G:V[:RANGE[:QUAL]]...\n"
          "          write-time [MS] record-time [MS] delay cold-restart warm-restart clear-restart\n"
          "          enable-unsol LIST disable-unsol LIST listen SECONDS wait-unsol [N] raw HEX\n",
          why.c_str());
  exit(kExitUsage);
}

bool IsNumber(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == s.npos; }

u64 Number(const std::string& s, u64 min, u64 max, const char* what) {
  errno = 0;
  u64 v = IsNumber(s) ? strtoull(s.c_str(), nullptr, 10) : 0;
  if (!IsNumber(s) || errno || v < min || v > max) Usage(std::string("bad ") + what + " '" + s + "'");
  return v;
}

// "1,2,3" with every class between `lowest` and 3.
std::vector<int> Classes(const std::string& s, int lowest) {
  std::vector<int> out;
  for (size_t at = 0; at <= s.size();) {
    size_t comma = std::min(s.find(',', at), s.size());
    out.push_back(int(Number(s.substr(at, comma - at), lowest, 3, "class list")));
    at = comma + 1;
  }
  return out;
}

u64 NowMs() {
  using namespace std::chrono;
  return u64(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

struct Command {
  std::string text;
  std::function<void(Master&)> run;
};

// Reads the commands of the command line; usage errors end the program before anything is sent.
std::vector<Command> ParseCommands(std::vector<std::string> words) {
  std::vector<Command> cmds;
  size_t i = 0;
  auto arg = [&](const char* what) -> std::string {
    if (i >= words.size()) Usage(std::string("missing ") + what);
    return words[i++];
  };
  auto optionalTime = [&]() -> std::optional<u64> {
    if (i < words.size() && IsNumber(words[i])) return Number(words[i++], 0, kMaxTime, "time");
    return std::nullopt;
  };
  // A request of one function with fixed objects.
  auto plain = [](u8 func, Bytes objects = {}) {
    return [func, objects](Master& m) { m.Request(func, objects); };
  };
  while (i < words.size()) {
    size_t first = i;
    std::string w = words[i++];
    std::function<void(Master&)> run;
    if (w == "link-status" || w == "reset-link" || w == "test-link") {
      u8 func = w == "link-status" ? kLinkRequestLinkStatus : w == "reset-link" ? kLinkResetLinkStates : kLinkTestLinkStates;
      run = [func](Master& m) { m.LinkService(func); };
    } else if (w == "integrity") {
      static const int kIntegrity[] = {1, 2, 3, 0};
      run = plain(kFcRead, ClassObjects(kIntegrity));
    } else if (w == "read-class") {
      run = plain(kFcRead, ClassObjects(Classes(arg("class list"), 0)));
    } else if (w == "read") {
      Bytes objects;
      while (i < words.size() && !words[i].empty() && isdigit(static_cast<unsigned char>(words[i][0]))) {
        RequestObject obj;
        std::string error;
        if (!ParseRequestObject(words[i++], obj, error)) Usage(error);
        PutObjectHeader(objects, obj);
      }
      if (objects.empty()) Usage("read needs GROUP:VAR[:RANGE[:QUALIFIER]]");
      run = plain(kFcRead, objects);
    } else if (w == "write-time") {
      std::optional<u64> at = optionalTime();
      run = [at](Master& m) { m.Request(kFcWrite, TimeObject(1, at ? *at : NowMs())); };
    } else if (w == "record-time") {
      // The time written back is the one at which the record request left the master.
      std::optional<u64> at = optionalTime();
      run = [at](Master& m) {
        u64 sent = at ? *at : NowMs();
        m.Request(kFcRecordCurrentTime, {});
        m.Request(kFcWrite, TimeObject(3, sent));
      };
    } else if (w == "delay") {
      run = plain(kFcDelayMeasure);
    } else if (w == "cold-restart" || w == "warm-restart") {
      run = plain(w == "cold-restart" ? kFcColdRestart : kFcWarmRestart);
    } else if (w == "clear-restart") {
      run = plain(kFcWrite, ClearRestartObject());
    } else if (w == "enable-unsol" || w == "disable-unsol") {
      run = plain(w == "enable-unsol" ? kFcEnableUnsolicited : kFcDisableUnsolicited,
                  ClassObjects(Classes(arg("class list"), 1)));
    } else if (w == "listen") {
      std::string s = arg("seconds");
      char* end = nullptr;
      double seconds = strtod(s.c_str(), &end);
      if (s.empty() || *end || !(seconds >= 0 && seconds <= 86400)) Usage("bad seconds '" + s + "'");
      auto ms = std::chrono::milliseconds(std::llround(seconds * 1000));
      run = [ms](Master& m) { m.Listen(ms); };
    } else if (w == "wait-unsol") {
      int n = i < words.size() && IsNumber(words[i]) ? int(Number(words[i++], 1, 100000, "count")) : 1;
      run = [n](Master& m) { m.WaitUnsolicited(n); };
    } else if (w == "raw") {
      std::optional<Bytes> bytes = ParseHex(arg("hex bytes"));
      if (!bytes || bytes->empty()) Usage("raw needs hexadecimal bytes");
      run = [b = *bytes](Master& m) { m.Raw(b); };
    } else {
      Usage("unknown command '" + w + "'");
    }
    std::string text;
    for (size_t k = first; k < i; ++k) text += (k > first ? " " : "") + words[k];
    cmds.push_back({text, run});
  }
  if (cmds.empty()) Usage("no command");
  return cmds;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  signal(SIGPIPE, SIG_IGN);
  MasterConfig config;
  static const option kOptions[] = {{"master", required_argument, nullptr, 'm'},
                                    {"outstation", required_argument, nullptr, 'o'},
                                    {"timeout", required_argument, nullptr, 't'},
                                    {"link-confirm", no_argument, nullptr, 'c'},
                                    {"verbose", no_argument, nullptr, 'v'},
                                    {nullptr, 0, nullptr, 0}};
  for (int c; (c = getopt_long(argc, argv, "+m:o:t:cv", kOptions, nullptr)) != -1;) {
    switch (c) {
      case 'm': config.master = u16(Number(optarg, 0, 0xFFFF, "master address")); break;
      case 'o': config.outstation = u16(Number(optarg, 0, 0xFFFF, "outstation address")); break;
      case 't': config.timeout = std::chrono::milliseconds(Number(optarg, 1, 3600000, "timeout")); break;
      case 'c': config.linkConfirm = true; break;
      case 'v': config.verbose = true; break;
      default: Usage("bad option");
    }
  }
  std::vector<std::string> words(argv + optind, argv + argc);
  if (words.size() < 3 || (words[0] != "tcp" && words[0] != "serial")) Usage("need tcp HOST PORT or serial DEVICE BAUD");
  std::vector<Command> cmds = ParseCommands(std::vector<std::string>(words.begin() + 3, words.end()));
  unsigned baud = words[0] == "serial" ? unsigned(Number(words[2], 1, 115200, "baud rate")) : 0;

  try {
    UniqueFd fd = words[0] == "tcp" ? ConnectTcp(words[1], words[2]) : OpenSerial(words[1], baud);
    Master m(fd, config, [](const std::string& line) { puts(line.c_str()); });
    for (const Command& c : cmds) {
      printf("command %s\n", c.text.c_str());
      c.run(m);
    }
  } catch (const Timeout& e) {
    printf("error timeout: %s\n", e.what());
    return kExitTimeout;
  } catch (const std::exception& e) {
    printf("error %s\n", e.what());
    return kExitProtocol;
  }
  return 0;
}
