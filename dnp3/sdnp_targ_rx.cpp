// The DNP3 target layer's input: the channel reads the DNP3 receive ring.
#include "dnp3/sdnp_ring.h"
#include "dnp3/stack/tmwtarg.h"

u16 tmwtarg_receive(void*, u8* buf, u16 maxBytes, u32) { return u16(sdnp_rx_read(buf, maxBytes)); }
