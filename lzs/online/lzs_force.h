// The force table: variables of the running programs pinned to values chosen by the programming
// system. The scheduler writes every forced value again before each task run (unless the run
// resumes an interrupted cycle) and after each completed cycle, so the program's own assignments
// do not last. Variables are named as in lzs_varacc.h.
//
// Commands: 20 and 178 (16-bit parameter size) force a variable: {type, program, segment, offset,
// size}, one byte that is not evaluated, then the value (one byte for a bit, else `size` bytes);
// answered with the force-id record {167, u16 index}. 21 removes every entry of a program, segment
// and offset (type, program, segment, offset); answered with {167, 128}. 183 empties the table.
//
// An entry is checked before it is taken: its type (175), its program (238), the value against the
// bytes received and the variable against its segment (171). It is written again through the same
// checks each time, so it never reaches outside the segment of the resource that is loaded.
// The earlier kernel (lzs/gen_profile.h) keeps values of up to 64 bytes in the entry and refuses
// longer ones (171), reads the value right behind the reference, and answers with {5, u16 index}.
#pragma once
#include "lzs/gen_profile.h"
#include "lzs/online/lzs_csv.h"
#include "lzs/online/lzs_varacc.h"

constexpr u16 kLzsForceEntries = 128;
constexpr u16 kLzsForceShortData = kLzsForceInlineData;  // values up to this size live in the entry

struct tLzsForceItem {
  u8 m_Type;  // 0: free
  u16 m_Pgm, m_Seg, m_Offs, m_Size;
  u8 m_Data[kLzsForceShortData];  // the value when it is short; for a bit the first byte
  tPlcMemPtr m_pLongData;         // arena buffer with a longer value, else 0 (always 0: earlier kernel)
};
extern tLzsForceItem ForceLst_l[kLzsForceEntries];
// The highest index that may hold an active entry (0 when the table is empty).
extern u32 dwForceEntriesUsed_g;

// Installs the command handlers and kernel hooks of the force table.
void LzsForceInstallServices();
// Releases every long value and frees every entry.
void LzsForceInitForceTab();
// Applies every active entry: 255, or 0 without a valid resource.
u8 LzsForce();
// Writes one entry's value: 0, 238 for an unknown program, 175 for an unknown type, 171 when the
// variable does not lie where it may be written.
u8 LzsForceVariable(const tLzsForceItem& item);

u8 LzsForceAddItem(u8 conn, tLzsPSCmd& cmd);          // 20, 178
u8 LzsForceDeleteItem(u8 conn, tLzsPSCmd& cmd);       // 21
u8 LzsForceDiscardForceTab(u8 conn, tLzsPSCmd& cmd);  // 183
