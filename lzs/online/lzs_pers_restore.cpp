// Program image: the restore. The image is read and checked in full (structure, trailer, CRC,
// records against the TDT) before the present resource is deleted; the resource is then rebuilt
// from what was read, exactly as the download builds it, without online linking.
#include <algorithm>
#include <cstring>
#include <vector>

#include "lzs/ip/lzs_ncc.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dwl.h"
#include "lzs/online/lzs_inf.h"
#include "lzs/online/lzs_pers.h"
#include "lzs/sched/lzs_sched.h"
#include "oem/lzs_env_mem.h"

namespace {

// Offsets in the TDT image (table header and program entry).
constexpr u32 kTabProgs = 72;
constexpr u32 kTabNetImage = 90;
constexpr u32 kEntryPgm = 32;
constexpr u32 kEntryMaxSegNr = 76;

enum Frame { kInstStack, kAEStack, kExtAE, kExtAEs, kCount, kPgm, kMainInst, kFrameWords };

struct PlanSeg {
  u16 slot;
  u32 off;  // in Plan::data
  u32 size;
};
struct PlanProg {
  u16 w[kFrameWords];
  std::vector<PlanSeg> segs;
};
// The image as read: the TDT bytes, the programs' frames and records, the segments' bytes.
struct Plan {
  std::vector<u8> tdt;
  u32 hdr = 0;
  u16 progs = 0;
  std::vector<PlanProg> prog;
  std::vector<u8> data;

  const u8* Entry(u16 i) const { return tdt.data() + hdr + kTdtHeaderLen + kTdtEntryLen * i; }
  u16 EntryWord(u16 i, u32 off) const { return LeGet16(Entry(i) + off); }
};

u8 In() {
  u8 b = LzsPersRestoreByte();
  LzsPersCRCByte(b);
  return b;
}

// Reads the whole image: 0, 161 for a bad magic, a structure that cannot be or a CRC mismatch,
// 160 for another version. Nothing outside `plan` changes.
u8 ReadImage(Plan& plan) {
  u16 magic = LzsRestoreWord();
  if (magic != kLzsPersMagic && (!kLzsPersReadsOldMagic || magic != kLzsPersMagicOld)) return kLzsPersCRCFailed;
  plan.tdt.resize(LzsRestoreWord());
  for (u8& b : plan.tdt) b = In();
  u32 len = u32(plan.tdt.size());
  if (len < kSegHeaderLen) return kLzsPersCRCFailed;
  plan.hdr = plan.tdt[3];
  if (plan.hdr < kSegHeaderLen || plan.hdr + kTdtHeaderLen > len) return kLzsPersCRCFailed;
  const u8* tab = plan.tdt.data() + plan.hdr;
  plan.progs = LeGet16(tab + kTabProgs);
  if (plan.hdr + kTdtHeaderLen + kTdtEntryLen * plan.progs > len) return kLzsPersCRCFailed;

  bool netImage = LeGet16(tab + kTabNetImage) != 0;
  // Program 0 as the restore has built it when it reads the programs behind it: its records, and
  // the network image when it is the first program.
  u16 p0 = kLzsNotFound, last0 = 0;
  tLzsPersProg info0{};
  std::vector<u8> types0;
  u32 total = 0;
  plan.prog.resize(plan.progs);
  for (u16 i = 0; i < plan.progs; ++i) {
    PlanProg& pp = plan.prog[i];
    for (u16& w : pp.w) w = LzsRestoreWord();
    u16 count = pp.w[kCount];
    if (count == 0 || count > kLzsMaxSegTabEntrys) return kLzsPersCRCFailed;
    tLzsPersProg info = LzsPersProgOf(tab, i, {pp.w[kInstStack], pp.w[kAEStack], pp.w[kExtAE], pp.w[kExtAEs]});
    if (pp.w[kPgm] == 0 && p0 == kLzsNotFound) {
      p0 = i;
      last0 = plan.EntryWord(i, kEntryMaxSegNr);
      info0 = info;
      types0.assign(count, kPlcSegUndef);
    }
    for (u16 j = 0; j < count; ++j) {
      if (LzsPersKernelSlot(j, info)) continue;
      if (p0 < i && j <= last0 && j < types0.size()) {
        u8 t0 = j == info0.niSeg ? u8(p0 == 0 && netImage ? kPlcSegNI : kPlcSegUndef)
                                 : LzsPersKernelSlot(j, info0) ? u8(kPlcSegUndef) : types0[j];
        if (t0 != kPlcSegUndef && !LzsPersOwnType(t0)) continue;
      }
      if (!In()) continue;
      u32 size = LzsRestoreDword();
      // Every segment, and all of them together, must fit into the arena.
      if (size > kLzsArenaSize - total) return kLzsPersCRCFailed;
      total += size;
      PlanSeg s{j, u32(plan.data.size()), size};
      plan.data.resize(plan.data.size() + size);
      for (u32 k = 0; k < size; ++k) plan.data[s.off + k] = In();
      if (i == p0) types0[j] = size > 2 ? plan.data[s.off + 2] : u8(0xFF);
      pp.segs.push_back(s);
    }
  }

  u16 trailer = LzsRestoreWord();
  if (kLzsPersReadsOldMagic && trailer == kLzsPersMagicOld) return kLzsSuccess;
  u16 version = 0, stored = 0, computed = 0;
  if (trailer == kLzsPersMagic) {
    version = LzsRestoreWord();
    computed = u16(dwPersistenceCRC);
    stored = LzsPersRestoreByte();
    stored = u16(stored | LzsPersRestoreByte() << 8);
  }
  if (stored != computed || version != kLzsPersVersion)
    return version == kLzsPersVersion ? kLzsPersCRCFailed : kLzsPersVersionMismatch;
  return kLzsSuccess;
}

// The records against the TDT: every frame belongs to its entry, every segment is whole.
u8 CheckPlan(const Plan& plan) {
  for (u16 i = 0; i < plan.progs; ++i) {
    const PlanProg& pp = plan.prog[i];
    u16 pgm = plan.EntryWord(i, kEntryPgm);
    if (pp.w[kPgm] != pgm) return kLzsDwnldError;
    for (u16 k = 0; k < i; ++k)
      if (plan.EntryWord(k, kEntryPgm) == pgm) return kLzsDwnldError;
    u32 maxSeg = plan.EntryWord(i, kEntryMaxSegNr);
    if (pp.w[kCount] != maxSeg + 5 || pp.w[kInstStack] != maxSeg + 1 || pp.w[kAEStack] != maxSeg + 2 ||
        pp.w[kExtAE] != maxSeg + 3 || pp.w[kExtAEs] != maxSeg + 4)
      return kLzsDwnldError;
    for (const PlanSeg& s : pp.segs)
      if (u8 r = LzsDwlCheckSegment(plan.data.data() + s.off, s.size)) return r;
  }
  return kLzsSuccess;
}

// Deletes the present resource and builds the one read.
u8 Build(const Plan& plan) {
  LzsDwlDeleteResource();
  {
    std::lock_guard<std::mutex> lk(LzsIpSchedLock());
    wNonSleepingTasks_g = 0;
  }
  u32 len = u32(plan.tdt.size());
  // The header may announce bytes behind the table that the image does not keep; they read as 0.
  u32 alloc = std::max<u32>(len, LeGet16(plan.tdt.data()));
  tPlcMemPtr tdt = LzsEnvMemAlloc(alloc);
  if (!tdt) return kLzsInvalidPgm;
  std::memset(LzsPtr(tdt), 0, alloc);
  std::memcpy(LzsPtr(tdt), plan.tdt.data(), len);
  u8 r;
  {
    std::lock_guard<std::mutex> lk(LzsIpSchedLock());
    r = LzsTdtSetTaskDefSeg(tdt, len);
  }
  if (r) {
    LzsEnvMemFree(tdt);
    return r;
  }
  cDwlPgms_l = wPgmCount_g = plan.progs;
  if (!sTaskInfos_g) {
    u32 bytes = u32(sizeof(tTaskInfo)) * plan.progs;
    tPlcMemPtr info = LzsEnvMemAlloc(bytes);
    if (!info) return kLzsNoMem;
    std::memset(LzsPtr(info), 0, bytes);
    sTaskInfos_g = reinterpret_cast<tTaskInfo*>(LzsPtr(info));
  }
  for (u16 i = 0; i < plan.progs; ++i) {
    const PlanProg& pp = plan.prog[i];
    if (pp.w[kPgm] == 0) {
      wPgm0TaskIndex_g = i;
      nLastSegPgm0_g = plan.EntryWord(i, kEntryMaxSegNr);
    }
    if ((r = LzsDwlSetupTask(i, pp.w[kPgm], pp.w[kMainInst], true))) return r;
    for (const PlanSeg& s : pp.segs) {
      tPlcMemPtr seg = LzsEnvMemAlloc(s.size);
      if (!seg) return kLzsNoMem;
      std::memcpy(LzsPtr(seg), plan.data.data() + s.off, s.size);
      if ((r = LzsDwlSegmentProcess(s.slot, seg, LzsGetSegType(seg), s.size))) return r;
    }
    if ((r = LzsDwlFinishDownLoad(255))) return r;
    LzsNccInitHelpSeg();
  }
  return kLzsSuccess;
}

}  // namespace

u16 LzsRestoreWord() {
  u16 lo = In();
  return u16(lo | In() << 8);
}

u32 LzsRestoreDword() {
  u32 lo = LzsRestoreWord();
  return lo | u32(LzsRestoreWord()) << 16;
}

u8 LzsRestoreSystem(const char* name) {
  LzsSysSetStatus(kLzsSysRestoring, 1);
  dwPersistenceCRC = 0;
  if (!LzsPersRestoreOpen(name)) {
    LzsSysSetStatus(kLzsSysValidResource | kLzsSysRestoring, 0);
    LzsSysUpdateMode();
    return kLzsInvalidPgm;
  }
  LzsInitializeCRCLookup();
  u8 r;
  {
    Plan plan;
    r = ReadImage(plan);
    if (!r) r = CheckPlan(plan);
    if (!r) r = Build(plan);
  }
  // The restoring flag makes the completion run at once, without saving again.
  if (!r) r = LzsDwlFinishResource();
  if (r) {
    LzsSysSetStatus(kLzsSysError, 1);
    LzsSysSetStatus(kLzsSysValidResource, 0);
    LzsInfRegisterError(0, r);
  }
  LzsSysUpdateMode();
  LzsPersRestoreClose();
  LzsSysSetStatus(kLzsSysRestoring, 0);
  return r;
}
