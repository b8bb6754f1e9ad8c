// The client's commands of the online services: watch, set, force, breakpoints, power flow,
// online change, upload and the variable table.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "tools/pgclient/pg_session.h"

struct DebugCommand {
  std::string name;
  std::vector<std::string> args;
  std::map<std::string, std::string> opts;  // a flag's value is ""
};

// The usage lines of these commands.
extern const char* const kDebugUsage;
bool DebugKnows(const std::string& name);
// Reads the command's arguments and options from `a` at `i` (moved behind them); false with `why`
// set when they do not fit the command.
bool DebugParse(const std::vector<std::string>& a, size_t& i, DebugCommand& c, std::string& why);
// Runs the command and prints its line(s); false when it failed.
bool DebugRun(Session& s, const DebugCommand& c);
