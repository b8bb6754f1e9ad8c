// IEC variables as people type and read them: the elementary types by name, with the kernel's
// one-byte cast code as the type word a variable table carries, and values in their text forms
// (TRUE, -5, 1.5, T#1s500ms, 'text') to and from the bytes the kernel keeps.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct IecType {
  std::uint8_t code = 0;   // cast code: 0 BOOL, 1 USINT, 0x81 SINT, 2 UINT, ... 8 STRING, 12 TIME
  std::uint16_t size = 0;  // bytes in instance data; a STRING's whole object (capacity + 3)
};

// "DINT", "dint", "STRING" (32 characters), "STRING[20]"; none for anything else.
std::optional<IecType> IecTypeByName(std::string_view name);
// The type of a variable-table entry's type word and size; none for a word this client does not
// write.
std::optional<IecType> IecTypeByCode(std::uint16_t code, std::uint16_t size);
// "DINT", "STRING[20]".
std::string IecTypeName(const IecType& t);
// The characters a STRING holds at most.
inline std::uint16_t IecStringCapacity(const IecType& t) { return t.size >= 3 ? std::uint16_t(t.size - 3) : 0; }
inline bool IecIsString(const IecType& t) { return t.code == 8; }
inline bool IecIsBool(const IecType& t) { return t.code == 0; }

// The value's text: TRUE or FALSE (bit 0 of the byte), -5, 1.5, T#1500ms, 'text' (a STRING's
// characters up to their NUL, without the size word). `value` holds the type's bytes (for a
// STRING from its first character).
std::string IecFormat(const IecType& t, std::span<const std::uint8_t> value);
// The bytes of the value a user typed, for a BOOL one byte 0 or 1, for a STRING the characters
// and their NUL; none with `why` set when the text is no value of the type (or out of its range).
// Integers take a sign, decimal digits and the forms 16#FF, 8#17, 2#101 and 0xFF; REAL and LREAL
// a decimal number with an optional exponent; TIME the forms T#1h2m3s4ms, TIME#500ms or a number
// of milliseconds; STRING its characters, optionally in single quotes.
std::optional<std::vector<std::uint8_t>> IecParse(const IecType& t, std::string_view text, std::string& why);

// Values of a variable without a type: a number in `size` little-endian bytes (a negative one as
// its two's complement) or xHEX for the bytes themselves; shown unsigned, or as xHEX above 8 bytes
// or with `hex`.
std::optional<std::vector<std::uint8_t>> RawParse(std::uint16_t size, std::string_view text, std::string& why);
std::string RawFormat(std::span<const std::uint8_t> value, bool hex = false);
