/*
 * Tests settings against the driver's own speed table and format routine, using a throwaway
 * termios so that no open line is touched.
 */
#include <termios.h>

#include "drivers/us_driver.h"
#include "drivers/us_driver_local.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {
constexpr u8 kUsProtocolLast = 4;  // idle
}  // namespace

bool us_config_ok(const UsartConfig& config) {
  termios scratch{};
  return us_find_speed(LeGet32(config.baud)) != nullptr && config.protocol <= kUsProtocolLast &&
         us_format(scratch, config.data_bits, config.stop_bits, config.parity) == kUsFormatOk;
}
