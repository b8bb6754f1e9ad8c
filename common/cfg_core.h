// The configuration service's request and the reply helpers its units share (common/cfg_data.cpp
// serves the areas; cfg_sys.cpp the system parameter block; cfg_status.cpp the status block and
// the identity text). Not part of the service's interface.
#pragma once
#include <cstddef>
#include <optional>
#include <span>
#include <string>

#include "init/sys_para.h"
#include "lzs/lzs_types.h"
#include "oem/generation.h"

namespace cfgcore {

constexpr std::size_t kHeader = 8;
constexpr u8 kErrorArea = 0x80;

struct Request {
  std::span<const u8> cmd;
  u8 area, op, len;
  u16 offset;
  std::span<const u8> data() const { return cmd.subspan(kHeader, len); }
};

// Error texts by code: 1 an area the target has not, 2 an operation the area has not, 3 offset and
// length beyond the area. The earlier board has the first two only (stored as UTF-8); a request
// beyond its block gets code 2 and changes nothing.
inline constexpr const char* kCurrentErrorText[] = {"", "data type err!\r\n", "operation type err!\r\n",
                                                    "data overflow err!\r\n"};
inline constexpr const char* kEarlierErrorText[] = {"", "ÊýŸÝÀàÐÍŽíÎó!!\r\n", "²Ù×÷ÀàÐÍŽíÎó!!\r\n", ""};
inline constexpr const char* const* kErrorText = kLegacyGeneration ? kEarlierErrorText : kCurrentErrorText;
inline constexpr int kErrorOverflow = kLegacyGeneration ? 2 : 3;

// Writes bytes of the shared map one atomic byte at a time.
void Store(u8* dst, const u8* src, std::size_t n);
// The reply's header: the request's first 8 bytes. Its length.
std::size_t Header(const Request& r, std::span<u8> ack);
// An error reply: bytes 0-6 of the request, 0x80 as area, the text's length and the text.
std::size_t Error(const Request& r, std::span<u8> ack, int code);
// Logs a change with the area, the operation and the requester.
void Log(const Request& r, const char* what = nullptr);
// Reports a failure: through the system log on the current board; on the earlier board on the
// error stream, with the system's error text when `system_error`.
void Fail(const char* text, bool system_error);
// Writes `n` bytes at `at` of a file crash-safe; reports `error` with the system error on failure.
bool Save(const char* path, std::size_t at, const u8* bytes, std::size_t n, const char* error);

// Why a new system parameter block may not be stored, empty when it may: a setting the controller
// cannot run with is refused whole, with the error reply kErrorRefused, and nothing is stored.
using SysCheck = std::string (*)(const SysParaConfig& b, const SysParaConfig& old);
// Values that are not in range get the code of data beyond its limits.
inline constexpr int kErrorRefused = kErrorOverflow;

// One interface's settings as a block holds them: its record, its mask and its gateway.
struct NetView {
  const NetConfig& cfg;
  const IPConfig& mask;
  const IPConfig& gw;
};
// The interface `name` ("eth0", "eth0 set B") changes from `was` to `now`: its MAC address never
// changes here, and an address, mask, gateway or base port that changes must pass its own rule
// (common/cfg_net.h). The reason of a refusal, or empty.
std::string CheckNetValues(const char* name, const NetView& now, const NetView& was);
// When the address, mask or gateway of the interface in force changes, the three must fit
// together. The reason of a refusal, or empty.
std::string CheckNetFit(const char* name, const NetView& now, const NetView& was);

// The step every save of the system parameter block takes: the request's bytes written into a
// copy of the block; the copy checked against the old block (the serial ports' settings that
// change must be ones the driver has, then the generation's interface checks `check`); when it
// passes, the copy stored in the map and the bytes the request covered saved at their offset of
// ".sys_para.cfg" (`open_error` reported when that fails). Returns the block as stored, or nothing
// when it was refused (logged with its reason).
std::optional<SysParaConfig> SysApply(const Request& r, SysCheck check, const char* open_error);

// Area 1, operation 4: the system parameter block written and saved.
std::size_t SysSave(const Request& r, std::span<u8> ack);
// Area 6: the status block read, and the clock or the error word set.
std::size_t StatusRead(const Request& r, std::span<u8> ack);
std::size_t StatusWrite(const Request& r, std::span<u8> ack);
// Area 128: the identity text.
std::size_t IdentityRead(const Request& r, std::span<u8> ack);

}  // namespace cfgcore
