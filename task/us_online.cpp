#include "task/us_online.h"

#include "drivers/us_driver.h"
#include "oem/v24/vexa_link.h"
#include "oem/v24/vexa_ring.h"
#include "task/us_reopen.h"

std::atomic<u32> vexa_time_out{0};

namespace {

// The online link of one port, used by the port's receive task only; the kernel's wake-up reaches
// the task through the port's wake-up event.
struct UsLink {
  int port;
  u32 session = 0;  // the session the port took last
  VexaTxPipe out;
};
UsLink links_l[kUsPorts] = {{1, 0, {}}, {2, 0, {}}, {3, 0, {}}, {4, 0, {}}};

void Wake(void* link) { us_rx_wake(static_cast<UsLink*>(link)->port); }

}  // namespace

int us_online_rx(std::span<const u8> data, u8 port) {
  if (port < 1 || port > kUsPorts) return 2;
  UsLink& l = links_l[port - 1];
  const u32 session = vexa_claim(kVexaPortSerial1 + port - 1, Wake, &l);
  if (!session) return 2;
  if (session != l.session) l.out.Reset();
  l.session = session;
  vexa_time_out.store(0);
  write_to_vexa(session, data.data(), int(data.size()));
  return 1;
}

bool us_online_flush(int port) {
  if (port < 1 || port > kUsPorts) return false;
  UsLink& l = links_l[port - 1];
  if (!l.session) return false;
  const VexaTx r = l.out.Drain(l.session, [port](const u8* p, int len) { return us_online_put(port, p, len); });
  if (r == VexaTx::kEnded) l.session = 0;  // a later frame may take the session again
  return r == VexaTx::kBusy;
}

void us_online_idle_pass() {
  if (vexa_time_out.fetch_add(1) + 1 < kVexaIdlePasses) return;
  vexa_time_out.store(0);
  const int owner = vexa_com_port.load();
  if (owner >= kVexaPortSerial1) vexa_release_port(owner);
}
