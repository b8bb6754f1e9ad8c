// What the client shows and reads: result codes with their error numbers and texts, the
// controller's state in words, and variables with their values as people type them.
#pragma once
#include <optional>
#include <span>
#include <string>

#include "tools/testkit/iec_value.h"
#include "tools/testkit/pgservices.h"

// "1014 Action not valid.Wrong mode": the error number and text of a result code from the kernel's
// table (its line breaks as "; "); "" for 0. The earlier kernel's table is the same without the
// codes 159, 225 and 187, which that kernel never answers.
std::string PgResultText(u8 code);

// The mode word in words: "RUN" or "STOP", "halted at a breakpoint" when `halted`, then "valid
// resource" or "no valid resource" and what else its flags report (a download in progress, an
// error present, ...).
std::string PgStateWords(u32 mode, bool halted);

// A variable as the commands name it.
struct PgTarget {
  std::string name;             // as shown: its path, or its address as typed
  PgVar var;                    // what a watch reads (a STRING's characters, behind its size word)
  std::optional<IecType> type;  // none: bytes without a type
};
// A variable by address: PGM:SEG:OFF:SIZE[:ACCESS] (bytes without a type; ACCESS 1 to 4 as the
// kernel counts them, 3 by default) or PGM:SEG:OFF:TYPE (1:7:16:DINT). None, with `why` set, for
// a text of that shape that is no address; none with `why` empty for anything else (a path).
std::optional<PgTarget> PgTargetByAddress(const std::string& text, std::string& why);
// A variable of the variable table: typed by its type word where the client knows it.
PgTarget PgTargetOf(const PgVarEntry& e);
// Its value shown (`raw`: the bytes as xHEX).
std::string PgShowValue(const PgTarget& t, std::span<const u8> value, bool raw = false);
// The bytes of a typed-in value, and the variable record that writes them (a STRING's characters
// and NUL, not its size word); none with `why` set when the text is no value of the variable.
struct PgWrite {
  PgVar var;
  Bytes value;
};
std::optional<PgWrite> PgWriteOf(const PgTarget& t, const std::string& text, std::string& why);

// Whether a power-flow record {3, u16 length, u16 instance, records, u16 0} belongs to a request
// for `inst` and the code range `start` to `end`: the instance, and every record's code offset
// within the range. A buffer that a stopped earlier request left waiting does not.
bool PgPflowBelongs(std::span<const u8> rec, u16 inst, u16 start, u16 end);
