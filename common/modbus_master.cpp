#include <array>
#include <cstring>

#include "common/crc16.h"
#include "common/modbus.h"
#include "common/modbus_profile.h"
#include "common/regspace.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

enum class tKind { kNone, kBits, kWords, kCoil, kHold, kWriteBits, kWriteWords };

// What a signal type asks for: the standard functions and the two private groups, 0x80-0x8F
// reading holding registers like function 3 and 0x90-0x9F writing them like function 16.
tKind KindOf(u8 type) {
  switch (type) {
    case 1:
    case 2: return tKind::kBits;
    case 3:
    case 4: return tKind::kWords;
    case 5: return kMasterSingleWrites ? tKind::kCoil : tKind::kNone;
    case 6: return kMasterSingleWrites ? tKind::kHold : tKind::kNone;
    case 15: return tKind::kWriteBits;
    case 16: return tKind::kWriteWords;
  }
  if ((type & 0xF0) == 0x80) return tKind::kWords;
  if ((type & 0xF0) == 0x90) return tKind::kWriteWords;
  return tKind::kNone;
}

// Local items by 0-based index; indexes past 65535 lie outside every area. A coil is sent as it
// is stored (on the earlier board read_coil gives its complement).
u16 LocalCoil(u32 i) { return i <= 0xFFFF ? coil_bit(u16(i)) : 0; }
u16 LocalHold(u32 i) { return i <= 0xFFFF ? read_hold(u16(i), 0) : 0; }

void PackCoils(u32 first, u32 count, u8* out) {
  std::memset(out, 0, (count + 7) / 8);
  for (u32 j = 0; j < count; ++j)
    if (LocalCoil(first + j)) out[j / 8] |= u8(1u << (j % 8));
}
void PutHolds(u32 first, u32 count, u8* out) {
  for (u32 j = 0; j < count; ++j) BeSet16(&out[2 * j], LocalHold(first + j));
}

// Stores `count` items of the reply data into the local area the job's type names.
void StoreItems(u8 type, u32 first, u32 count, const u8* data) {
  for (u32 j = 0; j < count && first + j <= 0xFFFF; ++j) {
    const u16 i = u16(first + j);
    switch (type) {
      case 1: write_coil(i, (data[j / 8] >> (j % 8)) & 1, 0); break;
      case 2: write_state(i, (data[j / 8] >> (j % 8)) & 1, 0); break;
      case 4: write_input(i, BeGet16(&data[2 * j]), 0); break;
      default: write_hold(i, BeGet16(&data[2 * j]), 0); break;
    }
  }
}

// The largest count a standard function may ask for; the private groups are bounded by their byte
// count alone.
u32 MaxCount(u8 type) {
  switch (type) {
    case 1:
    case 2: return 2000;
    case 3:
    case 4: return 125;
    case 15: return 1968;
    case 16: return 123;
    default: return 0xFFFF;
  }
}

}  // namespace

std::size_t modbus_command(const IOMConfig& module_, std::span<u8> command) {
  const tKind kind = KindOf(module_.signal_type);
  const u32 n = LeGet16(module_.reg_num), local = LeGet16(module_.d_address);
  // A request for no items, or for more than the function allows, is never sent.
  if (kind != tKind::kCoil && kind != tKind::kHold && (n == 0 || n > MaxCount(module_.signal_type))) return 0;
  // A write's byte count must fit its one byte, and the request the caller's buffer.
  const bool write = kind == tKind::kWriteBits || kind == tKind::kWriteWords;
  const u32 bytes = kind == tKind::kWriteBits ? (n + 7) / 8 : kind == tKind::kWriteWords ? 2 * n : 0;
  const std::size_t len = write ? 7 + bytes : 6;
  if (kind == tKind::kNone || bytes > 255 || command.size() < len) return 0;
  command[0] = module_.module_address;
  command[1] = module_.signal_type;
  BeSet16(&command[2], LeGet16(module_.s_address));
  BeSet16(&command[4], u16(n));
  switch (kind) {
    case tKind::kCoil: BeSet16(&command[4], LocalCoil(local) ? 0xFF00 : 0x0000); break;
    case tKind::kHold: BeSet16(&command[4], LocalHold(local)); break;
    case tKind::kWriteBits:
      command[6] = u8(bytes);
      PackCoils(local, n, &command[7]);
      break;
    case tKind::kWriteWords:
      command[6] = u8(bytes);
      PutHolds(local, n, &command[7]);
      break;
    default: break;
  }
  return len;
}

std::size_t rtu_master_tx(std::span<u8> tx_buf, const IOMConfig& us_module) {
  if (tx_buf.size() < 2) return 0;
  const std::size_t len = modbus_command(us_module, tx_buf.first(tx_buf.size() - 2));
  return len ? crc16_append(tx_buf, len) : 0;
}

std::size_t us_asc_master_tx(std::span<u8> tx_buf, const IOMConfig& us_module) {
  std::array<u8, 7 + 255 + 1> frame;  // the longest request and its LRC
  const std::size_t len = modbus_command(us_module, std::span(frame).first(frame.size() - 1));
  if (!len) return 0;
  frame[len] = LRC(frame.data(), len);
  return modbus_hex_asc(std::span(frame).first(len + 1), tx_buf);
}

int modbus_save(const IOMConfig& module_, std::span<const u8> data_buf) {
  const auto& reply = data_buf;
  const u8 type = module_.signal_type;
  if (reply.size() < 2 || reply[1] != type) return 1;
  const tKind kind = KindOf(type);
  if (kind == tKind::kWriteBits || kind == tKind::kWriteWords) return 0;
  if (kind != tKind::kBits && kind != tKind::kWords) return 1;
  if (reply.size() < 3) return 1;
  const u32 n = LeGet16(module_.reg_num), bc = reply[2];
  const u32 need = kind == tKind::kBits ? (n + 7) / 8 : 2 * n;
  if (kind == tKind::kBits ? bc != need : n != bc / 2) return 1;
  if (reply.size() - 3 < need) return 1;  // the data the byte count announces was not all received
  StoreItems(type, LeGet16(module_.d_address), n, &reply[3]);
  return 0;
}

std::size_t fc_modbus_command(const IOMConfig& module_, std::span<u8> command) {
  const tKind kind = KindOf(module_.signal_type);
  const u32 n = LeGet16(module_.reg_num), local = LeGet16(module_.d_address);
  // Single writes have no extension-bus form, and the count has one byte.
  if (kind == tKind::kNone || kind == tKind::kCoil || kind == tKind::kHold || n > 255) return 0;
  const u32 bytes = kind == tKind::kWriteBits ? (n + 7) / 8 : kind == tKind::kWriteWords ? 2 * n : 0;
  if (command.size() < 4 + bytes) return 0;
  command[0] = module_.signal_type;
  BeSet16(&command[1], LeGet16(module_.s_address));
  command[3] = u8(n);
  if (kind == tKind::kWriteBits) PackCoils(local, n, &command[4]);
  if (kind == tKind::kWriteWords) PutHolds(local, n, &command[4]);
  return 4 + bytes;
}

int fc_modbus_save(const IOMConfig& module_, std::span<const u8> data_buf) {
  const u8 type = module_.signal_type;
  const tKind kind = KindOf(type);
  if (kind != tKind::kBits && kind != tKind::kWords) return 0;
  const u32 n = LeGet16(module_.reg_num);
  if (data_buf.size() < (kind == tKind::kBits ? (n + 7) / 8 : 2 * n)) return 1;
  StoreItems(type, LeGet16(module_.d_address), n, data_buf.data());
  return 0;
}

int fc_extra_save(const IOMConfig& module_, std::span<const u8> data_buf) { return fc_modbus_save(module_, data_buf); }
