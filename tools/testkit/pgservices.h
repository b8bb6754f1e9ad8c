// Requests of the online services for the programming-system client: variables named as watch,
// set and force commands name them, data phases, uploads, and the lookup of a variable by its path
// in the resource's variable table (the kernel's rules, on the table as uploaded).
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "tools/testkit/pgclient.h"

// A variable: access type (1 bit, 2 bit by reference, 3 bytes, 4 bytes by reference), program,
// segment (for bits with the bit number in bits 13-15), offset and size.
struct PgVar {
  u8 type = 3;
  u16 pgm = 0, seg = 0, off = 0, size = 0;
};
// The 9-byte variable record of watch, set and force commands.
Bytes PgVarRef(const PgVar& v);

// A command whose data follow in a data phase: the receipt of the data, none when one of the two
// receipts does not come or the command is refused (then its receipt is returned).
std::optional<PgReceipt> PgCallWithData(PgClient& pg, u8 code, const Bytes& params, const Bytes& data);
// A command answered by a data frame instead of a receipt: the frame's data.
std::optional<Bytes> PgCallForData(PgClient& pg, u8 code, const Bytes& params);
// The segment as the controller keeps it (command 16; type 255: by number), none when the answer
// does not come; the 6-byte empty segment when there is none.
std::optional<Bytes> PgUpload(PgClient& pg, u8 type, u16 nr, u16 pgm);

// A variable's description in the variable table.
struct PgVarDes {
  u16 typ, size, prog, seg, off, bit, scope;
};
struct PgVarEntry {
  std::string path;  // instance path, ".", name: "MAIN.COUNTER"
  PgVarDes des;
};
// The entries of the chain of variable tables that starts in slot 8 of program 0, as the kernel
// walks it: an empty list when the resource has no table there; none when an upload gets no
// answer or a table is cut short.
std::optional<std::vector<PgVarEntry>> PgVarTables(PgClient& pg);
// The entry of `path` ("main.counter" finds MAIN.COUNTER); null when there is none.
const PgVarEntry* PgFindVar(const std::vector<PgVarEntry>& vars, const std::string& path);
// Looks `path` up in the tables; none when it is not there or the tables cannot be uploaded.
std::optional<PgVarDes> PgLookup(PgClient& pg, const std::string& path);

// The kernel at the other end. The earlier board's kernel takes a force's value right behind the
// variable record (the current one leaves one unused byte between) and answers it with record 5
// (the current one with 167).
enum class PgKernel { current, earlier };
// Told by the capability record of a login's receipt (word 1: 0x0009 on the earlier kernel);
// the current kernel when the receipt carries none.
PgKernel PgKernelOf(const PgReceipt& login);
// The parameters of a force (commands 20 and 178).
Bytes PgForceParams(PgKernel k, const PgVar& v, const Bytes& value);
u8 PgForceIdRecord(PgKernel k);
