#include "common/crc16.h"

#include <array>

namespace {

// The reflected CRC-16 of one byte value: the classic 16-bit table. Its low bytes form the table
// of the first check byte (auchCRCHi), its high bytes the table of the second (auchCRCLo).
constexpr u16 Reflected(u8 index) {
  u16 crc = index;
  for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? u16((crc >> 1) ^ 0xA001) : u16(crc >> 1);
  return crc;
}

constexpr std::array<u8, 256> MakeTable(bool high) {
  std::array<u8, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = high ? u8(Reflected(u8(i))) : u8(Reflected(u8(i)) >> 8);
  return t;
}

constexpr std::array<u8, 256> auchCRCHi = MakeTable(true);
constexpr std::array<u8, 256> auchCRCLo = MakeTable(false);
static_assert(auchCRCHi[1] == 0xC1 && auchCRCHi[2] == 0x81 && auchCRCHi[255] == 0x40);
static_assert(auchCRCLo[1] == 0xC0 && auchCRCLo[2] == 0xC1 && auchCRCLo[255] == 0x40);

}  // namespace

u16 CRC16(const u8* puchMsg, std::size_t usDataLen) {
  u8 uchCRCHi = 0xFF, uchCRCLo = 0xFF;
  for (std::size_t i = 0; i < usDataLen; ++i) {
    const u8 uIndex = uchCRCHi ^ puchMsg[i];
    uchCRCHi = uchCRCLo ^ auchCRCHi[uIndex];
    uchCRCLo = auchCRCLo[uIndex];
  }
  return u16((uchCRCHi << 8) | uchCRCLo);
}

std::size_t crc16_append(std::span<u8> frame, std::size_t len) {
  if (len > frame.size() || frame.size() - len < 2) return 0;
  const u16 crc = CRC16(frame.data(), len);
  frame[len] = u8(crc >> 8);
  frame[len + 1] = u8(crc);
  return len + 2;
}
