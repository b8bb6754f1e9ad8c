// The Modbus codec: the slave's answers from the register space, the master's requests of the
// module jobs and the storing of their replies, the extension-bus short form, the ASCII helpers,
// and the slave entry points of the channels (RTU and ASCII on serial lines, UDP, TCP), which
// also route the two private functions: 0x88 carries the online protocol, 0x89 the configuration
// service.
//
// Every decoder takes the bytes actually received as a span and checks each field and count
// against it before reading, so any byte sequence may be passed to any of them.
#pragma once
#include <cstddef>
#include <span>

#include "common/iom_config.h"
#include "lzs/lzs_types.h"

// Room for any reply of the slave handler or the configuration service, without check bytes.
constexpr std::size_t kModbusAckMax = 8 + 256;

constexpr u8 kModbusOnline = 0x88;  // online protocol with the programming system
constexpr u8 kModbusConfig = 0x89;  // configuration service

enum : u8 {
  kModbusIllegalFunction = 1,
  kModbusIllegalAddress = 2,
  kModbusIllegalValue = 3,  // a request shorter than its fields or its count of data
};

// --- Slave -----------------------------------------------------------------------------------

// Answers one request (station or unit id first, no check bytes) from the register space into
// `ack_buf` (at least kModbusAckMax bytes) and returns the reply length, station byte first. The
// standard functions 1-6, 15 and 16 are served; any other function gets exception 1, a range or
// count outside the served areas exception 2, a request shorter than its fields or its data
// exception 3. Returns 0 only for a request without a function byte or a too small `ack_buf`.
std::size_t modbus_data(std::span<const u8> command_buf, std::span<u8> ack_buf);

// Answers every whole TCP frame (MBAP header, unit id, PDU) from the start of a received block
// into `copy_buf`, whatever its unit id, each reply behind a header with the request's transaction
// and protocol id, as long as the replies fit (the network tasks check unit ids and refused
// lengths through modbus_tcp_slave). Returns the total reply length; `used` (when given) receives the bytes
// of the whole frames handled, so that the caller keeps an incomplete tail for its next read.
// `data_buf` and `copy_buf` must not overlap.
std::size_t make_modbus_ack(std::span<const u8> data_buf, std::span<u8> copy_buf, std::size_t* used = nullptr);

// Slave for a request in the extension-bus form (function, start (2), count (1), data): functions
// 1 and 2 return the packed bits (1 byte for a count of 0), 3 and 4 the words; 15 and 16 write and
// return 0, as does every other function. No ranges are checked (the area accessors drop what
// lies outside), but a write whose data was not all received changes nothing, and a reply that
// does not fit `ack_buf` is not made (0).
std::size_t fc_modbus_data(std::span<const u8> command_buf, std::span<u8> ack_buf);

// --- Master ----------------------------------------------------------------------------------

// Builds the RTU request of a job without check bytes and returns its length; 0 when the signal
// type has no request form, when the byte count of a write does not fit its byte, or when the
// request does not fit `command`.
std::size_t modbus_command(const IOMConfig& module_, std::span<u8> command);
// The request with its CRC; the ASCII frame (':' hex LRC CR LF) and its character count. 0 when
// nothing is to be sent.
std::size_t rtu_master_tx(std::span<u8> tx_buf, const IOMConfig& us_module);
std::size_t us_asc_master_tx(std::span<u8> tx_buf, const IOMConfig& us_module);

// Stores a job's reply (station byte first, check bytes not needed) into the register space.
// Returns 0 when it was stored or needs no storing, 1 when it does not match the job (function,
// byte count, or fewer data bytes than the job needs); a mismatch stores nothing.
int modbus_save(const IOMConfig& module_, std::span<const u8> data_buf);

// Extension-bus request of a job (function, start (2), count (1), data); 0 when the type has no
// form there, the count exceeds its byte, or it does not fit `command`.
std::size_t fc_modbus_command(const IOMConfig& module_, std::span<u8> command);
// Stores the data bytes of an extension-bus reply per the job; 0 stored (or nothing to store), 1
// when fewer bytes arrived than the job needs (nothing stored).
int fc_modbus_save(const IOMConfig& module_, std::span<const u8> data_buf);
int fc_extra_save(const IOMConfig& module_, std::span<const u8> data_buf);

// Expected length of a received RTU request or reply, check bytes included, from its first bytes;
// 0 when the function is unknown. While the bytes that decide the length have not arrived yet it
// gives the shortest length the frame can have; callers ask again as more bytes arrive.
u16 us_rtu_slave_rx_len(std::span<const u8> cmd);
u16 us_rtu_master_rx_len(std::span<const u8> cmd);

// Frame assembly of a serial RTU slave whose own address is `station`: what the bytes gathered so
// far (`got`, from the first byte after an empty buffer) make. Returns the length of the whole
// frame at the front, check bytes included and good (the bytes behind it belong to no frame);
// 0 while more bytes are needed (fewer than 5, fewer than the expected length, or a 0x88 or 0x89
// frame whose check does not come out right yet: these have no length field); -1 when the bytes
// cannot make a frame for this slave (another station, an unknown function, a bad check), so that
// the caller drops them.
int modbus_rtu_slave_frame_len(std::span<const u8> got, u8 station);

// --- ASCII -----------------------------------------------------------------------------------

// Longitudinal check: two's complement of the 8-bit sum; 0 over bytes followed by their check.
u8 LRC(const u8* auchMsg, std::size_t usDataLen);
inline u8 LRC(std::span<const u8> msg) { return LRC(msg.data(), msg.size()); }
// Two hexadecimal characters to a byte: an invalid first character gives a high nibble of 0, an
// invalid second adds nothing. Upper-case hexadecimal characters of a byte.
u8 sx2toi(u8 high, u8 low);
void itosx2(u8 value, u8* out);
// Converts, in place, a received ASCII frame of `num` characters (':' first, CR LF last) into
// (num - 3) / 2 bytes at the start of the buffer; returns that count (0 below 3 characters).
std::size_t modbus_asc_hex(std::span<u8> asc_buf, std::size_t num);
// Builds ':' , two characters per byte, CR LF; returns 2 * size + 3, or 0 when it does not fit.
std::size_t modbus_hex_asc(std::span<const u8> hex_buf, std::span<u8> asc_buf);

// --- Channels --------------------------------------------------------------------------------

// Services behind the two private functions, installed by start-up before the channel threads
// run. Until a service is installed, a frame for it is answered with exception 1, as by a
// controller without that service; a pass-through that cannot be handed on gets no reply.
struct tModbusServices {
  // Configuration service: `cmd` from the station or unit id on, without check bytes. Returns the
  // reply length in `ack` (kModbusAckMax bytes), 0 for no reply.
  std::size_t (*cfg_data)(std::span<const u8> cmd, std::span<u8> ack) = nullptr;
  // Hands a configuration frame for extension module `target` to the extension bus: the frame as
  // received (RTU with its CRC, or TCP from its MBAP header), `src_port` 1-2 for eth0-eth1, 3-6 for
  // serial ports 1-4, `net_protocol` 0 serial, 1 TCP, 2 UDP. True when queued; the module's
  // answer goes back to the channel later.
  bool (*exter_tx)(std::span<const u8> frame, u8 target, u8 src_port, u8 net_protocol) = nullptr;
  // Online protocol bytes of serial port `port` (1-4). Returns 1 when taken, 2 when another
  // channel owns the session; the kernel answers later on its own.
  int (*online_rx)(std::span<const u8> data, u8 port) = nullptr;
};
extern tModbusServices modbus_services;

// What became of an RTU frame besides its reply.
enum tModbusRtuOutcome : u8 {
  kModbusRtuHandled,        // answered, ignored, or taken by the online protocol
  kModbusRtuOnlineRefused,  // an online frame dropped: another channel owns the session
  kModbusRtuPassed,         // handed to an extension module, which answers later
  kModbusRtuNotQueued,      // for an extension module, but it could not be queued
};

// Serial RTU slave: a complete frame with its CRC, received on serial port `port` (1-4) whose own
// address is `station`. Frames with a bad CRC or for another station get no reply. Returns the
// reply with its CRC in `reply` (kModbusAckMax + 2 bytes), or 0; `outcome` tells the rest.
std::size_t modbus_rtu_slave(std::span<const u8> frame, u8 station, u8 port, std::span<u8> reply,
                             tModbusRtuOutcome* outcome = nullptr);

// Serial ASCII slave: a frame from ':' to LF. Frames without CR LF, of 8 characters or fewer,
// for another station or with a bad LRC get no reply; 0x88 and 0x89 are plain unknown functions
// here. Returns the character count of the ASCII reply in `reply` (2 * kModbusAckMax + 5), or 0.
std::size_t modbus_asc_slave(std::span<const u8> frame, u8 station, std::span<u8> reply);

// What a network slave entry point did with its input.
struct tModbusNetAnswer {
  std::size_t len = 0;   // reply bytes in the caller's buffer; 0: nothing to send now
  bool passed = false;   // handed to an extension module; the channel waits for its answer
  std::size_t used = 0;  // TCP: leading bytes of the block dealt with; the rest is an incomplete frame
  std::size_t skip = 0;  // TCP: bytes of a refused frame's body that are still to come after the
                         // block; the caller drops them from the stream as they arrive
};

// Modbus UDP slave on interface `iface` (0 eth0, 1 eth1) with station number `station` (-1: frames
// for any station are answered): one RTU frame per datagram, CRC included. The reply gets its CRC
// (`reply`: kModbusAckMax + 2 bytes).
tModbusNetAnswer modbus_udp_slave(std::span<const u8> dgram, int station, u8 iface, std::span<u8> reply);

// Modbus TCP slave: the bytes received on a client connection (MBAP frames), walked frame by
// frame. A frame whose length field has the low byte 0xFF is answered with function 0x83,
// exception 3, whatever its unit id, as soon as its unit id is there; the body its length
// announces is skipped (`skip` tells how much of it is still to come). A frame for another unit id
// than `station` is passed over unanswered; the others are answered. A block whose first frame has
// function 0x89 is the configuration service's: its 0x89 frames are answered whatever their unit
// id (by target: 0 exception 1, 1-253 handed to that extension module, which answers the whole
// block later, 254 and 255 the configuration service), and when the replies do not all fit,
// nothing is answered. `reply` takes the answers (1024 bytes on the network tasks). The caller
// keeps the bytes after `used` for its next read, and drops its buffer when it fills up with
// nothing used.
tModbusNetAnswer modbus_tcp_slave(std::span<const u8> block, u8 station, u8 iface, std::span<u8> reply);

// The earlier board's configuration port on TCP: the bytes received on a connection (MBAP frames)
// answered as a configuration block whatever the functions of its frames and their unit ids: each
// frame goes by its target byte (the ninth byte of the frame): 0 (and a frame too short to have
// one) the slave handler, 1-253 that extension module (which answers the whole block later), 254
// and 255 the configuration service. When the replies do not all fit `reply`, nothing is
// answered; a block longer than 1024 bytes is not answered.
tModbusNetAnswer cfg_tcp_slave(std::span<const u8> block, u8 iface, std::span<u8> reply);
