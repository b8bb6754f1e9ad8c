/*
 * Forwards kernel replies to the serial driver and returns its result unchanged.
 */
#include "drivers/us_driver.h"
#include "task/us_online.h"

int us_online_put(int port, const u8* buf, int len) { return us_write_now(port, buf, len); }
