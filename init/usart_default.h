// Filling the records of the system parameter block with default values.
#pragma once
#include "init/gen_profile.h"
#include "init/sys_para.h"
#include "lzs/mem/lzs_byteorder.h"

// One serial port's record from its default settings (UsartDefault, init/gen_profile.h).
inline void set_usart_default(UsartConfig& c, const UsartDefault& d) {
  c.station = d.station;
  c.protocol = d.protocol;
  c.state = d.state;
  c.duplex = d.duplex;
  LeSet32(c.baud, d.baud);
  c.parity = d.parity;
  c.data_bits = d.data_bits;
  c.stop_bits = d.stop_bits;
  c.port_type = d.port_type;
  LeSet16(c.time_out, d.time_out);
  LeSet16(c.time_delay, d.time_delay);
}

inline UsartConfig make_usart_default(const UsartDefault& d) {
  UsartConfig c{};
  set_usart_default(c, d);
  return c;
}
