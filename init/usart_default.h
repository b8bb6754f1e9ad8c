// Filling the records of the system parameter block with default values.
#pragma once
#include "init/sys_para.h"
#include "lzs/mem/lzs_byteorder.h"

// The default settings of one serial port.
struct UsartDefault {
  u8 station, protocol, state, duplex;
  u32 baud;
  u8 parity, data_bits, stop_bits, port_type;
  u16 time_out, time_delay;
};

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

inline void set_ip_default(u8* ip, u8 a, u8 b, u8 c, u8 d) {
  ip[0] = a;
  ip[1] = b;
  ip[2] = c;
  ip[3] = d;
}
