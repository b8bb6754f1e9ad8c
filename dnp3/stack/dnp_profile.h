// What the outstation stack offers, by the program it is built for. The earlier board's stack
// knows binary and analog inputs and outputs only: no counters, frozen counters or octet strings
// (their groups are unknown objects to it), no device attributes (group 0) and no file transfer
// (group 70, with the device profile read through it). A request for what it lacks is answered as
// an outstation without it answers: object unknown.
#pragma once
#include "dnp3/stack/dnp_object.h"

#ifndef RTU_LEGACY
#error "RTU_LEGACY is set by the build for every library of the programs"
#endif

struct DnpStackProfile {
  bool kinds[kKindCount];  // point kinds offered, in DnpKind order
  bool attributes;         // device attributes, group 0
  bool files;              // file transfer, group 70
};

inline constexpr DnpStackProfile kDnpStackCurrent{{true, true, true, true, true, true, true}, true, true};
inline constexpr DnpStackProfile kDnpStackEarlier{{true, false, false, true, false, true, true}, false, false};
inline constexpr const DnpStackProfile& kDnpStack = RTU_LEGACY ? kDnpStackEarlier : kDnpStackCurrent;
