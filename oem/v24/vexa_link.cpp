/*
 * Signals a link's task through its eventfd.
 */
#include "oem/v24/vexa_link.h"

#include <unistd.h>

void vexa_wake_event(void* link) {
  const auto* l = static_cast<const tVexaEventLink*>(link);
  if (!l || l->fd < 0) return;
  // An eventfd write needs 8 bytes.
  const u64 one = 1;
  [[maybe_unused]] ssize_t n = write(l->fd, &one, sizeof one);
}
