// The named commands: the areas users change most, decoded on read and changed by field name,
// with the board's rule for when a change takes effect.
#pragma once
#include <string>
#include <vector>

#include "tools/rtucfg/service.h"

namespace rtucfg {

// The command line's words from `i` on; each command takes what it needs and moves `i` past it.
using Args = std::vector<std::string>;

// show net | serial [N] | dnp3 | pid [N] | status | identity
void ShowCommand(Service& s, const Args& a, size_t& i);
// set-net ETH KEY VALUE..., set-serial N KEY VALUE..., set-dnp3 KEY VALUE..., set-pid N KEY VALUE...
void SetCommand(Service& s, const std::string& cmd, const Args& a, size_t& i);
// set-port ETH PORT: the base port of the interface, in the set of settings in force.
void SetPort(Service& s, const Args& a, size_t& i);
// The status block, decoded as "name: value" lines.
void Status(Service& s);

}  // namespace rtucfg
