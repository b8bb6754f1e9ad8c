// A program's table, task record and internal segments, and the checks and storing of received
// segments.
#include <cstring>

#include "lzs/ip/lzs_ncc.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_dwl.h"
#include "lzs/online/lzs_dwl_chg.h"
#include "lzs/online/lzs_pimg.h"
#include "lzs/sched/lzs_sched.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/lzs_env_mem.h"

namespace {

constexpr u32 kKernelHeaderSize = 8;
// Bytes each instance stack entry takes; the other stack counts from the task definition are
// already bytes.
constexpr u32 kInstStackEntry = 12;
constexpr u32 kTypeStackHeader = 10;  // header, then the u16 entry count at offset 8
constexpr u32 kMaxSegSize = 0xFFFF;
// The help segment is slot 3, so the stacks behind the downloaded slots must start above it.
constexpr u16 kMinMaxSegNr = kLzsNccHelpSeg;

// Sets the system error status and hands the code back, so a caller can report and return in one
// statement.
u8 Fail(u8 code) {
  LzsSysSetStatus(kLzsSysError, 1);
  return code;
}

// Full segment sizes in bytes, headers included. They are u32 so that an oversized stack shows up
// in SizesFit instead of wrapping in 16 bits.
struct StackSizes {
  u32 inst, ae, extAe, types;
};

// An instance stack of 100 entries needs 100 * 12 + 8 = 1208 bytes. 5460 entries give 65528 and
// still fit the size field; 5461 give 65540 and are refused by SizesFit.
StackSizes SizesOf(const tPlcTaskDefEntry& e) {
  const tPlcStackSizes& s = e.m_StackSizes;
  return {LeGet16(s.m_cInstStackSize) * kInstStackEntry + kKernelHeaderSize,
          LeGet16(s.m_cAEStackSize) + kKernelHeaderSize, LeGet16(s.m_cExtAESize) + kKernelHeaderSize,
          LeGet16(s.m_cAEStackEntrys) + kTypeStackHeader};
}

// Every segment must be describable by its 16-bit size field.
bool SizesFit(const tPlcTaskDefEntry& e) {
  StackSizes s = SizesOf(e);
  return s.inst <= kMaxSegSize && s.ae <= kMaxSegSize && s.extAe <= kMaxSegSize && s.types <= kMaxSegSize;
}

// A zeroed kernel-made segment with its header {size, type, 8, 0}; 0 when memory is short.
tPlcMemPtr MakeSegment(u32 size, u8 type, bool special) {
  tPlcMemPtr seg = special ? LzsEnvSpecialMalloc(size, type) : LzsEnvMemAlloc(size);
  if (!seg) return 0;
  std::memset(LzsPtr(seg), 0, size);
  // The size is cut to 16 bits here, so sizes taken from the task definition must be checked
  // against kMaxSegSize before the call.
  LzsMemSetSegHeader(seg, {u16(size), type, u8(kKernelHeaderSize), 0});
  return seg;
}

}  // namespace

// The stacks take the four slots right behind the highest downloadable one: with a maximum of 20
// they are 21 to 24, which is why LzsDwlSetupTask creates a table of 20 + 5 = 25 entries.
tLzsExtraSeg LzsDwlStackNumbers(const tPlcTaskDefEntry& e) {
  u16 m = LeGet16(e.m_MaxSegNr);
  return {u16(m + 1), u16(m + 2), u16(m + 3), u16(m + 4)};
}

// Prepares the record at `index` for program `pgm`. The new table must be current before the
// internal segments are made, because they are stored through it, and the task state is written
// last, when the stacks exist.
u8 LzsDwlSetupTask(u16 index, tPlcPgmNr pgm, tPlchInst mainInst, bool restore) {
  const tPlcTaskDefEntry* e = LzsTdtEntry(index);
  tLzsResourceSegmentTables* rec = LzsSegRecord(index);
  if (!e || !rec) return Fail(kLzsDwlTDTError);
  u16 maxSeg = LeGet16(e->m_MaxSegNr);
  if (maxSeg < kMinMaxSegNr || !SizesFit(*e)) return Fail(kLzsDwnldError);
  tLzsExtraSeg st = LzsDwlStackNumbers(*e);
  if (u8 r = LzsSegCreateSegTab(u16(maxSeg + 5))) return r;
  {
    std::lock_guard<std::mutex> lk(LzsIpSchedLock());
    rec->pSegTable = LzsAddr(pSegTab_l);
    rec->cSegTabEntrys = cSegTabEntrys_l;
    rec->TaskData.m_MainInst = mainInst;
    rec->TaskData.m_SegInstStack = st.m_nSegInstStack;
    rec->TaskData.m_SegAEStack = st.m_nSegAEStack;
    rec->TaskData.m_SegExtAE = st.m_nSegExtAE;
    rec->TaskData.m_SegExtAEs = st.m_nSegExtAEs;
    rec->TaskData.m_PgmNr = pgm;
    rec->nPgmNum = pgm;
  }
  nPgmNum_g = pgm;
  if (u8 r = LzsCreateInternalSegments(index, st)) return r;
  LzsPImgKeepInTask(index);

  u16 type = LeGet16(e->m_TaskType);
  // Timer and interrupt tasks start asleep. Program 0 also sleeps after a download, but waits
  // after a restore unless its type is one of those two.
  bool sleeps = type == kTaskTimer || type == kTaskInterrupt || (!restore && pgm == 0);
  std::lock_guard<std::mutex> lk(LzsIpSchedLock());
  rec->dTimeSpec = LeGet32(e->m_dTimeSpec);
  rec->TaskType = type;
  rec->wPriority = rec->wCurrentPrio = LeGet16(e->m_wPriority);
  rec->dLastTime = 0;
  rec->wTaskState = sleeps ? kTaskStateSleep : kTaskStateWait;
  // Program 0 is left out of this count even when it starts in the wait state.
  if (!sleeps && pgm != 0) ++wNonSleepingTasks_g;
  return kLzsSuccess;
}

// Works on the current table, which must already belong to the task at `index`. On failure,
// segments stored so far stay in that table.
u8 LzsCreateInternalSegments(u16 index, const tLzsExtraSeg& stacks) {
  const tPlcTaskDefTable* t = LzsTdtTable();
  const tPlcTaskDefEntry* e = LzsTdtEntry(index);
  if (!t || !e) return Fail(kLzsDwlTDTError);
  if (!SizesFit(*e)) return Fail(kLzsDwnldError);

  u32 ni = LeGet16(t->m_NI.m_cSize);
  // The network image is shared by the whole resource: the first program that gets here makes it,
  // later ones find it present.
  if (ni && !ResourceGlobalData_g.m_pNetImage) {
    if (ni + kKernelHeaderSize > kMaxSegSize) return Fail(kLzsDwnldError);
    tPlcMemPtr seg = MakeSegment(ni + kKernelHeaderSize, kPlcSegNI, true);
    if (!seg) return Fail(kLzsNoMem);
    ResourceGlobalData_g.m_pNetImage = seg;
    // The resource owns it; a slot outside the table only means no table names it.
    LzsSegWriteSegAddr(LeGet16(e->m_NISegments.m_Seg), 0, seg);
  }
  if (u8 r = LzsDwlInternalProcImg(index)) return r;

  tPlcMemPtr help = MakeSegment(kLzsNccHelpSize, kPlcSegNcHelp, true);
  if (!help) return Fail(kLzsNoMem);
  LzsSegWriteSegAddr(kLzsNccHelpSeg, 0, help);

  StackSizes s = SizesOf(*e);
  const struct {
    u16 nr;
    u32 size;
    u8 type;
  } parts[] = {{stacks.m_nSegInstStack, s.inst, kPlcSegInstStack},
               {stacks.m_nSegAEStack, s.ae, kPlcSegAEStack},
               {stacks.m_nSegExtAE, s.extAe, kPlcSegExtAE},
               {stacks.m_nSegExtAEs, s.extAe, kPlcSegExtAEs}};
  for (const auto& p : parts) {
    tPlcMemPtr seg = MakeSegment(p.size, p.type, false);
    if (!seg) return Fail(kLzsNoMem);
    // A segment that could not be stored is named by no table, so it has to be freed here.
    if (LzsSegWriteSegAddr(p.nr, 0, seg)) {
      LzsEnvMemFree(seg);
      return Fail(kLzsDwnldError);
    }
  }
  // The type stack hangs as the AE stack's secondary; its entry count (offset 8) starts at 0.
  tPlcMemPtr types = MakeSegment(s.types, kPlcSegAETypeStck, false);
  if (!types) return Fail(kLzsNoMem);
  LzsSegWriteSegAddr(stacks.m_nSegAEStack, 1, types);
  return kLzsSuccess;
}

// Native code carries a 32-bit length at offset 8, so it can exceed 65535 bytes and needs 12
// readable bytes; other types use the 16-bit size at offset 0. Returns 0 when the length cannot be
// read. The result may be larger than `avail`, so the caller compares them.
u32 LzsDwlSegLength(const u8* p, u32 avail) {
  if (avail < kSegHeaderLen) return 0;
  if (p[2] != kPlcSegNativeCode) return LeGet16(p);
  return avail >= 12 ? LeGet32(p + 8) : 0;
}

u8 LzsDwlCheckSegment(const u8* p, u32 size) {
  if (size < kSegHeaderLen || LzsDwlSegLength(p, size) != size) return kLzsDwnldError;
  u8 hdr = p[3];
  if (hdr < kSegHeaderLen || hdr > size) return kLzsDwnldError;
  // Only the kernel makes these; the tables never free them, so a downloaded one would stay forever.
  if (p[2] == kPlcSegPI || p[2] == kPlcSegNI) return kLzsInvalidSegType;
  return kLzsSuccess;
}

// Takes ownership of `seg`: it ends up in slot `nr` of the current table or is freed, so callers
// must not free it after an error.
u8 LzsDwlSegmentProcess(u16 nr, tPlcMemPtr seg, u8 type, u32 size) {
  tPlcMemPtr s = seg;
  // The hook may replace the segment through this pointer, so from here on only `s` is valid to
  // store or free.
  u8 r = LzsEnvMoveSegment(type, size, &s);
  if (r) {
    LzsEnvMemFree(s);
    return r == kLzsNoMem ? kLzsNoMem : kLzsMoveSegmentError;
  }
  // A segment that the hook made in place of the received one passes the same check.
  if (s != seg && LzsDwlCheckSegment(LzsPtr(s), LzsGetSegSegmentSize(s))) {
    LzsEnvMemFree(s);
    return kLzsMoveSegmentError;
  }
  if (LzsSegReadSegAddr(nr, 0) || LzsSegWriteSegAddr(nr, 0, s)) {
    LzsEnvMemFree(s);
    return kLzsSegDuplicate;
  }
  return kLzsSuccess;
}

// Walks `count` records of {u16 slot number, segment} and frees `block` on every path. A 40-byte
// segment at position 0 puts the next record at 42. Segments stored before an error remain in the
// table.
u8 LzsDwlMultiSegmentsProcData(tPlcMemPtr block, u16 count, u32 blockSize) {
  const u8* p = LzsPtr(block);
  u8 result = kLzsSuccess;
  u32 pos = 0;
  LzsDwlMakeCurrent(wDwlTask_g);
  for (u16 k = 0; k < count; ++k) {
    // More segments than the program announced.
    if (!cDwlSegs_l || wDwlTask_g == kLzsNotFound) {
      result = kLzsDwnldError;
      break;
    }
    // Testing `pos` first keeps the unsigned subtraction from wrapping.
    if (pos >= blockSize || blockSize - pos < 2 + kSegHeaderLen) {
      result = kLzsDwnldError;
      break;
    }
    u16 nr = LeGet16(p + pos);
    const u8* s = p + pos + 2;
    u32 avail = blockSize - pos - 2;
    // The first segment of a program of an incremental download is its copy table.
    if (wIncrementel_l && fFirstSegment_l == 255) {
      u32 len = LzsDwlSegLength(s, avail);
      if (!len || len > avail || LzsDwlCheckSegment(s, len) || LzsDwlCopyTable(s, len)) {
        result = kLzsDwnldError;
        break;
      }
      fFirstSegment_l = 0;
      // LzsDwlCopyTable lowers the count by one per pair. With 10 segments announced and 10 taken
      // over, nothing is left to download and the program is finished here.
      if (!cDwlSegs_l) result = LzsDwlProgramLastSegmentReceived();
      pos += 2 + len;
      continue;
    }
    if (!LzsSegCheckSegNum(nr)) {
      result = kLzsInvalidSegNr;
      break;
    }
    if (LzsSegReadSegAddr(nr, 0)) {
      result = kLzsSegDuplicate;
      break;
    }
    u32 len = LzsDwlSegLength(s, avail);
    if (s[3] == 0 || len == 0) {
      result = kLzsInvalidSegNr;
      break;
    }
    if (len > avail) {
      result = kLzsDwnldError;
      break;
    }
    if (u8 c = LzsDwlCheckSegment(s, len)) {
      result = c;
      break;
    }
    // Each segment gets its own memory, since the tables free segments singly and the block goes
    // at the end.
    tPlcMemPtr seg = LzsEnvMemAlloc(len);
    if (!seg) {
      result = kLzsNoMem;
      break;
    }
    std::memcpy(LzsPtr(seg), s, len);
    if (u8 r = LzsDwlSegmentProcess(nr, seg, s[2], len)) {
      result = r;
      break;
    }
    fFirstSegment_l = 0;
    if (--cDwlSegs_l == 0) result = LzsDwlProgramLastSegmentReceived();
    pos += 2 + len;
  }
  LzsEnvMemFree(block);
  if (result) LzsSysSetStatus(kLzsSysError, 1);
  return result;
}
