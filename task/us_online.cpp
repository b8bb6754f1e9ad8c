#include "task/us_online.h"

#include "drivers/us_driver.h"
#include "oem/v24/vexa_ring.h"

std::atomic<u32> vexa_time_out{0};
tUsVexaLink us_vexa_link[4] = {{1}, {2}, {3}, {4}};

int us_online_rx(std::span<const u8> data, u8 port) {
  if (port < 1 || port > 4) return 2;
  const u32 session = vexa_claim(kVexaPortSerial1 + port - 1, us_vexa_send, &us_vexa_link[port - 1]);
  if (!session) return 2;
  vexa_time_out.store(0);
  write_to_vexa(session, data.data(), int(data.size()));
  return 1;
}

int us_vexa_send(void* link, const u8* buf, int len) {
  const auto* l = static_cast<const tUsVexaLink*>(link);
  if (!l || len < 0) return -1;
  // Through the port's lock: the descriptor is the one the port has now, even after a reopen.
  const int n = us_write(l->port, buf, len);
  return n == len ? len : -1;
}

void us_online_idle_pass() {
  if (vexa_time_out.fetch_add(1) + 1 < kVexaIdlePasses) return;
  vexa_time_out.store(0);
  const int owner = vexa_com_port.load();
  if (owner >= kVexaPortSerial1) vexa_release_port(owner);
}
