// Which program a translation unit is built for: the current board's `rtu` or the earlier board's
// `rtu_legacy`. Every library is built once per generation (cmake/variant.cmake); a subsystem's
// profile header chooses its layouts and tables by this constant.
#pragma once

#ifndef RTU_LEGACY
#error "RTU_LEGACY is set by the build for every library of the programs"
#endif

inline constexpr bool kLegacyGeneration = RTU_LEGACY != 0;
