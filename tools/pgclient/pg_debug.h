// The client's commands of the online services: watch, set, force, breakpoints, power flow, online
// change, upload and variable lookup.
//
// A variable (VAR) is either PGM:SEG:OFF:SIZE[:TYPE] (access type 3, bytes, by default; 1 a bit
// with the bit number in bits 13-15 of SEG) or a path such as MAIN.COUNTER, looked up in the
// resource's variable table. A value is a decimal number, written little-endian into the
// variable's size (one byte for a bit), or xHEX for the bytes themselves.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "tools/testkit/pgclient.h"

struct DebugCommand {
  std::string name;
  std::vector<std::string> args;
  std::map<std::string, unsigned long> opts;
};

// The usage lines of these commands.
extern const char* const kDebugUsage;
// True when `name` is one of these commands; `args` and `opts` are checked against it (false with
// `why` set when they do not fit).
bool DebugKnows(const std::string& name);
bool DebugCheck(const DebugCommand& c, std::string& why);
// Its number of positional arguments, and whether option `opt` belongs to it.
size_t DebugArgs(const std::string& name);
bool DebugOption(const std::string& name, const std::string& opt);
// Runs the command and prints its line(s); false when it failed.
bool DebugRun(PgClient& pg, const DebugCommand& c);
