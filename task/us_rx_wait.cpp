/*
 * Waits on a port's wake-up event and line together, gathers reads into the frame buffer and picks
 * the protocol.
 */
#include "task/us_rx_wait.h"

#include <poll.h>

#include <atomic>
#include <cstring>

#include "init/param_map.h"
#include "task/us_reopen.h"

int us_rx_wait(int port, int fd, int ms, bool out) {
  pollfd p[2] = {{us_wake_fd(port), POLLIN, 0}, {fd, short(POLLIN | (out ? POLLOUT : 0)), 0}};
  // Without a descriptor only the event is polled, which makes a sleep that a wake-up ends early.
  const int n = poll(p, fd >= 0 ? 2 : 1, ms);
  if (n <= 0) return 0;
  int ev = 0;
  if (p[0].revents & POLLIN) {
    us_wake_clear(port);
    ev |= kUsWoken;
  }
  if (fd >= 0 && (p[1].revents & ~POLLOUT)) ev |= kUsReady;
  if (fd >= 0 && (p[1].revents & POLLOUT)) ev |= kUsWoken;
  return ev;
}

bool us_rx_append(UsRxState& st, const u8* data, int n) {
  // With 500 bytes held, 12 more fit; 13 lose both old and new.
  if (st.num + n > kUsRxMax) {
    st.num = 0;
    return false;
  }
  std::memcpy(st.buf + st.num, data, std::size_t(n));
  st.num = u16(st.num + n);
  return true;
}

u8 us_rx_protocol(int port, u8 protocol) {
  if (SDNP_CHNL0_ADDR && std::atomic_ref<u8>(SDNP_CHNL0_ADDR[0]).load(std::memory_order_relaxed) == port + 2)
    return kUsProtoDnp3;
  return protocol;
}
