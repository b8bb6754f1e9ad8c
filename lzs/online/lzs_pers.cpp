// Program image: storage hooks, CRC, slot rules and the save.
#include "lzs/online/lzs_pers.h"

#include <cstddef>

#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_dwl.h"
#include "lzs/online/lzs_pimg.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_pers.h"

// Bound at start-up already, so the hooks can be called before LzsPersSetEnvHooks. That function
// puts the same six back after others were bound.
u8 (*LzsPersSaveOpen)(const char*, u32) = LzsEnvSaveOpen;
u8 (*LzsPersRestoreOpen)(const char*) = LzsEnvRestoreOpen;
u8 (*LzsPersSaveClose)() = LzsEnvSaveClose;
void (*LzsPersRestoreClose)() = LzsEnvRestoreClose;
void (*LzsPersSaveByte)(u8) = LzsEnvSaveByte;
u8 (*LzsPersRestoreByte)() = LzsEnvRestoreByte;

u32 dwPersistenceCRC = 0;
u8 bCRCLookupInitialized = 0;

namespace {

u16 crcTable_l[256];

// The save walks the resource twice: once counting the bytes, once writing them.
bool counting_l = false;
u32 counted_l = 0;

// Both passes of Walk send their bytes through here, which keeps the announced length equal to
// what is written. Counting touches neither the storage nor the CRC.
void Out(u8 b) {
  if (counting_l) {
    ++counted_l;
    return;
  }
  LzsPersSaveByte(b);
  LzsPersCRCByte(b);
}

void OutBytes(const u8* p, u32 n) {
  for (u32 i = 0; i < n; ++i) Out(p[i]);
}

// Bytes the image holds for a stored segment; 0 when its length cannot be trusted.
u32 StoredLength(tPlcMemPtr seg) {
  // Each check covers the bytes that the next step reads: the header before the type is taken from
  // it, 12 bytes before a native code size is read, and at last the whole length.
  if (!LzsSpaceContains(seg, kSegHeaderLen)) return 0;
  // Native code carries its u32 size behind the header.
  u32 head = LzsGetSegType(seg) == kPlcSegNativeCode ? 12 : kSegHeaderLen;
  if (!LzsSpaceContains(seg, head)) return 0;
  u32 len = LzsDwlSegLength(LzsPtr(seg), head);
  return len >= kSegHeaderLen && LzsSpaceContains(seg, len) ? len : 0;
}

tLzsPersProg ProgInfo(u16 index) {
  const tLzsResourceSegmentTables& r = *LzsSegRecord(index);
  return LzsPersProgOf(LzsPtr(pTaskDefTab_g), index,
                       {r.TaskData.m_SegInstStack, r.TaskData.m_SegAEStack, r.TaskData.m_SegExtAE,
                        r.TaskData.m_SegExtAEs});
}

// What the kernel itself keeps in a skipped slot of task `index`, which the restore makes again.
bool KernelSegment(tPlcMemPtr seg, u16 j, const tLzsPersProg& p) {
  // The two images are recognised by address in whichever skipped slot they lie; the other kernel
  // segments must have the right type in the right slot. The caller has ruled out a null seg.
  if (seg == ResourceGlobalData_g.m_pProcImage || seg == ResourceGlobalData_g.m_pNetImage) return true;
  u8 type = LzsGetSegType(seg);
  const tLzsExtraSeg& s = p.stacks;
  return (j == 3 && type == kPlcSegNcHelp) || (j == s.m_nSegInstStack && type == kPlcSegInstStack) ||
         (j == s.m_nSegAEStack && type == kPlcSegAEStack) || (j == s.m_nSegExtAE && type == kPlcSegExtAE) ||
         (j == s.m_nSegExtAEs && type == kPlcSegExtAEs);
}

// The image of the present resource, counted or written: 0, or 159 when a program's own segment
// would fall into a slot the image skips.
u8 Walk() {
  tPlcMemPtr tdt = pTaskDefSeg_g;
  u16 progs = LzsTdtProgCount();
  // With three programs this is the header size plus 128 + 318, that is 446 bytes behind the
  // header.
  u32 len = LzsGetSegHeaderSize(tdt) + kTdtHeaderLen + kTdtEntryLen * progs;
  LzsSaveWord(kLzsPersMagic);
  LzsSaveWord(u16(len));
  OutBytes(LzsPtr(tdt), len);

  u16 p0 = wPgm0TaskIndex_g;
  const tLzsResourceSegmentTables* rec0 = LzsSegRecord(p0);
  const tLzsSegTabEntry* tab0 = rec0 ? LzsSegTabOf(*rec0) : nullptr;
  tLzsPersProg info0 = tab0 ? ProgInfo(p0) : tLzsPersProg{};
  bool netImage = LeGet16(LzsTdtTable()->m_NI.m_cSize) != 0;
  for (u16 i = 0; i < progs; ++i) {
    const tLzsResourceSegmentTables& r = *LzsSegRecord(i);
    const tLzsSegTabEntry* tab = LzsSegTabOf(r);
    if (!tab) return kLzsPersSaveFailed;
    const tIpTaskData& td = r.TaskData;
    // The order of these seven words is part of the image format.
    for (u16 w : {td.m_SegInstStack, td.m_SegAEStack, td.m_SegExtAE, td.m_SegExtAEs, r.cSegTabEntrys, r.nPgmNum,
                  td.m_MainInst})
      LzsSaveWord(w);
    tLzsPersProg info = ProgInfo(i);
    // Only programs behind program 0 in the table can find its segments already restored. With
    // program 0 at index 1, this holds for index 2 but not for index 0.
    bool afterPgm0 = tab0 && p0 < i;
    for (u16 j = 0; j < r.cSegTabEntrys; ++j) {
      tPlcMemPtr seg = tab[j].m_pPrimarySeg;
      bool linked = LzsDwlIsLinkedGlobal(i, j);
      bool skip = LzsPersKernelSlot(j, info);
      if (skip) {
        // A skipped slot leaves no trace in the image, so a segment that the kernel would not make
        // again would be lost. The save is refused instead.
        if (seg && !linked && !KernelSegment(seg, j, info)) return kLzsPersSaveFailed;
        continue;
      }
      if (afterPgm0 && j <= nLastSegPgm0_g && j < rec0->cSegTabEntrys) {
        // Program 0's slot j as the restore has it when it reads this program.
        u8 t0 = kPlcSegUndef;
        // Program 0's network-image slot counts as filled only if program 0 is the first entry and
        // the image size in the table is not zero.
        if (j == info0.niSeg)
          t0 = p0 == 0 && netImage ? u8(kPlcSegNI) : u8(kPlcSegUndef);
        else if (!LzsPersKernelSlot(j, info0) && tab0[j].m_pPrimarySeg)
          t0 = LzsGetSegType(tab0[j].m_pPrimarySeg);
        // The restore links program 0's segment into such a slot and expects no byte for it. A
        // different segment of this program cannot be expressed there, so it ends the save.
        if (t0 != kPlcSegUndef && !LzsPersOwnType(t0)) {
          if (seg && !linked) return kLzsPersSaveFailed;
          continue;
        }
      }
      if (!seg || linked) {
        Out(0);
        continue;
      }
      u32 n = StoredLength(seg);
      if (!n) return kLzsPersSaveFailed;
      // A stored slot takes 5 bytes more than its segment: 20 bytes of segment become 25 in the
      // image.
      Out(1);
      LzsSaveDword(n);
      OutBytes(LzsPtr(seg), n);
    }
  }
  LzsSaveWord(kLzsPersMagic);
  LzsSaveWord(kLzsPersVersion);
  return kLzsSuccess;
}

u8 SaveFailed() {
  LzsSysSetStatus(kLzsSysError, 1);
  return kLzsPersSaveFailed;
}

}  // namespace

void LzsPersSetEnvHooks() {
  LzsPersSaveOpen = LzsEnvSaveOpen;
  LzsPersRestoreOpen = LzsEnvRestoreOpen;
  LzsPersSaveClose = LzsEnvSaveClose;
  LzsPersRestoreClose = LzsEnvRestoreClose;
  LzsPersSaveByte = LzsEnvSaveByte;
  LzsPersRestoreByte = LzsEnvRestoreByte;
}

void LzsInitializeCRCLookup() {
  if (bCRCLookupInitialized) return;
  for (u32 i = 0; i < 256; ++i) {
    u16 c = u16(i << 8);
    for (int k = 0; k < 8; ++k) c = u16(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
    // Entry 1 starts as 0x0100, reaches 0x8000 after seven shifts and becomes 0x1021 with the
    // eighth.
    crcTable_l[i] = c;
  }
  bCRCLookupInitialized = 1;
}

// Needs the table from LzsInitializeCRCLookup, since its entries are all zero before that. From a
// CRC of 0, the byte 0x01 gives 0x1021.
void LzsPersCRCByte(u8 b) {
  u16 crc = u16(dwPersistenceCRC);
  dwPersistenceCRC = u16((crc << 8) ^ crcTable_l[((crc >> 8) ^ b) & 0xFF]);
}

void LzsSaveWord(u16 w) {
  Out(u8(w));
  Out(u8(w >> 8));
}

void LzsSaveDword(u32 d) {
  LzsSaveWord(u16(d));
  LzsSaveWord(u16(d >> 16));
}

// Reads from the raw table bytes, so it works on any copy of the table, with entry 2 at 128 + 212.
// The process-image number comes from entry 0 for every program; the program's own one differs
// only where kLzsTaskProcImg is set.
tLzsPersProg LzsPersProgOf(const u8* table, u16 index, const tLzsExtraSeg& stacks) {
  const u8* e = table + kTdtHeaderLen + kTdtEntryLen * index;
  const u8* e0 = table + kTdtHeaderLen;
  constexpr u32 kPISeg = offsetof(tPlcTaskDefEntry, m_PISegments), kNISeg = offsetof(tPlcTaskDefEntry, m_NISegments);
  u16 piSeg = LeGet16(e0 + kPISeg);
  return {stacks, piSeg, LeGet16(e + kNISeg), kLzsTaskProcImg ? LeGet16(e + kPISeg) : piSeg};
}

bool LzsPersKernelSlot(u16 j, const tLzsPersProg& p) {
  const tLzsExtraSeg& s = p.stacks;
  return LzsPersFixedSkip(j) || j == p.piSeg || j == p.ownPiSeg || j == p.niSeg || j == s.m_nSegInstStack ||
         j == s.m_nSegAEStack || j == s.m_nSegExtAE || j == s.m_nSegExtAEs;
}

bool LzsPersOwnType(u8 type) { return LzsPersOwnTypeOf(type); }

u32 LzsGetPersistenceLength() {
  if (!LzsSysGetStatus(kLzsSysValidResource) || !pTaskDefSeg_g) return 0;
  counting_l = true;
  counted_l = 0;
  u8 r = Walk();
  // Must be reset before anything is written, or Out would go on counting and store nothing.
  counting_l = false;
  // The trailer's CRC is written outside the walk.
  return r ? 0 : counted_l + 2;
}

u8 LzsSaveSystem(const char* name) {
  if (!LzsSysGetStatus(kLzsSysValidResource) || !pTaskDefSeg_g) return kLzsNoResourceAnswer;
  LzsInitializeCRCLookup();
  dwPersistenceCRC = 0;
  // The counting pass is also the check: a resource that cannot be kept fails here, before the
  // storage is opened. It leaves the CRC at 0.
  u32 length = LzsGetPersistenceLength();
  if (!length) return SaveFailed();
  if (!LzsPersSaveOpen(name, length)) return SaveFailed();
  // The result needs no test, because the counting pass met the same conditions. This holds only
  // while the resource does not change between the two passes.
  Walk();
  u16 crc = u16(dwPersistenceCRC);
  // Written straight to the hook, because Out would feed these bytes into the CRC they carry.
  LzsPersSaveByte(u8(crc));
  LzsPersSaveByte(u8(crc >> 8));
  // Only a completed image replaces the stored one; a failed write or sync keeps the old.
  if (!LzsPersSaveClose()) return SaveFailed();
  return kLzsSuccess;
}
