// Segment headers, linker-table entries, init-segment sections, and the current segment table.
#pragma once
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/mem/lzs_space.h"

// Six-byte little-endian header that opens every segment (in memory, on the wire, in the image).
struct tSegHeader {
  u16 m_SegSize;       // whole segment, header included
  u8 m_SegType;        // tPlcSegType
  u8 m_HeaderSize;     // offset of the payload
  u16 m_SecundarySeg;  // next segment of a chain
};
struct tSegHeaderRaw {
  u8 m_SegSize[2];
  u8 m_SegType;
  u8 m_HeaderSize;
  u8 m_SecundarySeg[2];
};
static_assert(sizeof(tSegHeaderRaw) == 6);
constexpr u32 kSegHeaderLen = sizeof(tSegHeaderRaw);

void LzsMemSetSegHeader(tPlcMemPtr seg, const tSegHeader& h);
void LzsMemGetSegHeader(tPlcMemPtr seg, tSegHeader& h);
inline u8 LzsGetSegHeaderSize(tPlcMemPtr seg) { return LzsPtr(seg)[3]; }
inline u16 LzsGetSegSegmentSize(tPlcMemPtr seg) { return LeGet16(LzsPtr(seg)); }
inline u8 LzsGetNetSegHeaderSize(tPlcMemPtr seg) { return LzsPtr(seg)[3]; }
inline u8 LzsGetSegType(tPlcMemPtr seg) { return LzsPtr(seg)[2]; }
inline u32 LzsMemGetNCSegSizeFromHeader(tPlcMemPtr seg) { return LeGet32(LzsPtr(seg) + 8); }

// A segment is usable when its header is consistent: the header fits and the segment holds it.
inline bool LzsSegIsSane(tPlcMemPtr seg) {
  if (!seg) return false;
  const u8 hdr = LzsGetSegHeaderSize(seg);
  return hdr >= kSegHeaderLen && hdr <= LzsGetSegSegmentSize(seg);
}

struct tSegLinkerTableEntry {
  u16 m_wEntrySize;
  u16 m_wDataSegNr;
  u16 m_wIniSegNr;
};
static_assert(sizeof(tSegLinkerTableEntry) == 6);
void LzsMemGetLinkerTableEntry(const u8* entry, tSegLinkerTableEntry& out);

// Section sizes at offset 6 of an init segment.
struct tSegInitSegSections {
  u16 m_wInOutSize;
  u16 m_wRetainInOutSize;
  u16 m_wSpecialBytesSize;
  u16 m_wOtherBytesSize;
  u16 m_wRetainOtherBytesSize;
};
constexpr u32 kInitSectionsOffset = 6;
void LzsMemGetInitSegSections(tPlcMemPtr init, tSegInitSegSections& out);

// One slot of a program's segment table: kernel addresses of two segments.
struct tLzsSegTabEntry {
  tPlcMemPtr m_pPrimarySeg;
  tPlcMemPtr m_pSecundarySeg;
};
static_assert(sizeof(tLzsSegTabEntry) == 8);

// The current segment table: the running task's, or the one a download is filling.
extern tLzsSegTabEntry* pSegTab_l;
extern u16 cSegTabEntrys_l;
extern u16 nPgmNum_g;

bool LzsSegCheckSegNum(tPlcSegNr nr);
// kind 0 reads the primary, 1 the secondary pointer; 0 when out of range.
tPlcMemPtr LzsSegReadSegAddr(tPlcSegNr nr, u8 kind);
u8 LzsSegWriteSegAddr(tPlcSegNr nr, u8 kind, tPlcMemPtr seg);
// Segment of an instance by the kind asked for (code, init, native code, type stack or data);
// 0 when the handle or any link of the chain lies outside the table.
tPlcMemPtr LzsSegGetAddr(tPlchInst h, u8 kind);
// On an explicit table: secondary for code and type stack, otherwise primary.
tPlcMemPtr LzsSegGetAddrSeg(tPlchInst h, const tLzsSegTabEntry* tab, u16 count, u8 kind);
