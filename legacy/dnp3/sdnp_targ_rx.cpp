// The earlier board's DNP3 target input: only the DNP3 channel's own context (its channel record)
// reads the receive ring; any other context reads nothing.
#include "dnp3/sdnp_cfg.h"
#include "dnp3/sdnp_ring.h"
#include "dnp3/stack/tmwtarg.h"

u16 tmwtarg_receive(void* context, u8* buf, u16 maxBytes, u32) {
  if (!context || context != static_cast<void*>(sdnp_chnl_cfg())) return 0;
  return u16(sdnp_rx_read(buf, maxBytes));
}
