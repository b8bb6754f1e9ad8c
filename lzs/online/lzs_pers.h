// The program image: the resource kept across power cycles in one file, written after every
// completed download and read back at kernel start and right after every save.
//
// Layout (little-endian):
//   u16 0xCAE2
//   u16 L, then L bytes: the TDT segment from its first byte (L = header size + 128 + 106 x programs)
//   per program, in TDT order:
//     seven u16: instance-stack, AE-stack, ExtAE and ExtAEs segment numbers, table entries,
//                program number, main instance
//     per slot of its table, in ascending order, unless the slot is skipped:
//       u8 0 (empty), or u8 1, u32 size and the segment's bytes from its header on
//   u16 0xCAE2, u16 version 2, u16 CRC-16/XMODEM of every byte before the CRC
//
// Skipped slots carry no byte: the slots the kernel fills itself (the program's four stacks, the
// process-image number, 2, 3 and the program's network-image number) and, for a program read after
// program 0, the slots up to program 0's last segment number in which program 0 holds a segment of
// a type other than the sources, variable tables and by-reference information: there the restore
// links program 0's segment. Writer and reader take this decision on the same facts, the tables as
// the restore has built them when it reaches the program, so the image reads back whatever
// program 0's position. A program's slot that holds program 0's segment is written empty where
// the reader expects a record, so that the restore links it again instead of copying it. A
// resource whose own segment would fall into a skipped slot cannot be kept in this format: the save
// then fails (159) and the previous image stays.
//
// The bytes go through six storage hooks (by default the environment's crash-safe file hooks).
// A restore reads and checks the whole image (magic, structure, version and CRC) before it deletes
// the present resource; it then rebuilds the resource from the image read.
#pragma once
#include "lzs/gen_profile.h"
#include "lzs/sched/lzs_tdt.h"

constexpr u16 kLzsPersMagic = 0xCAE2;
constexpr u16 kLzsPersMagicOld = 0xB38F;  // the current kernel reads it without version or CRC check
constexpr u16 kLzsPersVersion = 2;

// Storage hooks.
extern u8 (*LzsPersSaveOpen)(const char* name, u32 length);  // non-zero: opened
extern u8 (*LzsPersRestoreOpen)(const char* name);           // non-zero: opened
extern u8 (*LzsPersSaveClose)();                             // non-zero: the image is stored
extern void (*LzsPersRestoreClose)();
extern void (*LzsPersSaveByte)(u8 b);
extern u8 (*LzsPersRestoreByte)();  // 0 at the end or on a read failure
// Binds the hooks to the environment's program-image functions.
void LzsPersSetEnvHooks();

// CRC-16/XMODEM (polynomial 0x1021, initial 0) over the bytes of a save or restore.
extern u32 dwPersistenceCRC;
extern u8 bCRCLookupInitialized;
void LzsInitializeCRCLookup();
void LzsPersCRCByte(u8 b);

// 0; without a valid resource 238 (the earlier kernel: 0, nothing written); kLzsPersSaveFailed
// (and the error flag) when the storage cannot be opened or written, or when the resource cannot
// be kept in the image.
u8 LzsSaveSystem(const char* name);
// 0 with a valid resource rebuilt (not started); 238 when the storage cannot be opened (no error
// flag) or there is no memory for the TDT; 161 for a bad start magic, a damaged structure or a
// CRC mismatch; 160 for a version mismatch; 233 for an image whose records do not match its TDT;
// otherwise the code of the rebuilding step.
u8 LzsRestoreSystem(const char* name);
// The exact byte count that LzsSaveSystem writes for the present resource; 0 without one.
u32 LzsGetPersistenceLength();

// Words and double words, low byte first, through the hooks and the CRC.
void LzsSaveWord(u16 w);
void LzsSaveDword(u32 d);
u16 LzsRestoreWord();
u32 LzsRestoreDword();

// ---- slot rules shared by the writer and the reader ----
struct tLzsPersProg {
  tLzsExtraSeg stacks;
  u16 piSeg;     // the resource's process-image number (entry 0's, the hooks' after a restore)
  u16 niSeg;     // this program's network-image number
  u16 ownPiSeg;  // this program's own process-image number (the earlier kernel fills it too)
};
// The slot rule of a program of the TDT at `tdt` (its table behind the segment header) with the
// stack numbers of its frame.
tLzsPersProg LzsPersProgOf(const u8* table, u16 index, const tLzsExtraSeg& stacks);
// Slots of a program that the kernel fills itself: the stacks, the process-image numbers, the
// network-image number and the generation's fixed slots (2 and 3; the earlier kernel 3 and 5).
bool LzsPersKernelSlot(u16 j, const tLzsPersProg& p);
// Types of program 0's segments that another program keeps in its own image records.
bool LzsPersOwnType(u8 type);
