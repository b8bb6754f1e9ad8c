// The end of a resource: configuration check, process image, program 0's globals linked into the
// other programs, the completion that stores the resource in the program image and rebuilds it
// from there, and the deletion of a resource.
#include "lzs/gen_profile.h"
#include "lzs/mem/lzs_byteorder.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dwl.h"
#include "lzs/sched/lzs_event.h"
#include "lzs/online/lzs_inf.h"
#include "lzs/online/lzs_pers.h"
#include "lzs/online/lzs_pimg.h"
#include "lzs/sched/lzs_sched.h"
#include "oem/lzs_env_mem.h"
#include "oem/lzs_env_nop.h"
#include "oem/lzs_env_pers.h"
#include "oem/lzs_env_state.h"

namespace {

const tLzsSegTabEntry* Pgm0Table(u16& count) {
  const tLzsResourceSegmentTables* rec = LzsSegRecord(wPgm0TaskIndex_g);
  const tLzsSegTabEntry* tab = rec && rec->nPgmNum == 0 ? LzsSegTabOf(*rec) : nullptr;
  count = tab ? rec->cSegTabEntrys : 0;
  return tab;
}

}  // namespace

u8 LzsCheckConfiguration() {
  if (!ResourceGlobalData_g.m_pHardwareConfigSeg) {
    u16 nr = LzsSegGetSegNum(kPlcSegHardwareConfig);
    if (nr != kLzsNotFound) {
      ResourceGlobalData_g.m_wHardwareConfigSegNum = nr;
      ResourceGlobalData_g.m_pHardwareConfigSeg = LzsSegReadSegAddr(nr, 0);
    }
  }
  if (LzsEnvCheckConfiguration(ResourceGlobalData_g.m_pHardwareConfigSeg) == 0) return kLzsSuccess;
  LzsInfRegisterError(0, kLzsConfigError);
  return kLzsConfigError;
}

u8 LzsCreatePISegment() {
  const tPlcTaskDefTable* t = LzsTdtTable();
  const tPlcTaskDefEntry* e0 = LzsTdtEntry(0);
  if (!t || !e0) return kLzsDwlTDTError;
  u16 size = LeGet16(t->m_PI.m_cSize);
  u16 nr = LeGet16(e0->m_PISegments.m_Seg);
  bool existed = ResourceGlobalData_g.m_pProcImage != 0;
  tPlcMemPtr pi = existed ? ResourceGlobalData_g.m_pProcImage : LzsEnvSpecialMalloc(size, kPlcSegPI);
  if (!pi) {
    LzsSysSetStatus(kLzsSysError, 1);
    return kLzsNoMem;
  }
  if (!existed) fDwlIsPIallocated_g = 1;
  // The area keeps its values over restarts; only the header is written.
  LzsMemSetSegHeader(pi, {size, kPlcSegPI, 8, 0});
  u16 count = 0;
  tLzsSegTabEntry* tab = const_cast<tLzsSegTabEntry*>(Pgm0Table(count));
  // A slot that holds another segment keeps it: overwriting would lose that segment.
  if (tab && nr < count && (!tab[nr].m_pPrimarySeg || tab[nr].m_pPrimarySeg == pi)) tab[nr].m_pPrimarySeg = pi;
  if (existed) return kLzsSuccess;
  ResourceGlobalData_g.m_pProcImage = pi;
  return LzsPImgSetProcImgSeg(pi, nr);
}

void LzsDwlAttachResourceGlobalSegments() {
  u16 count0 = 0;
  const tLzsSegTabEntry* tab0 = Pgm0Table(count0);
  if (!tab0) return;
  u16 n = LzsTdtProgCount();
  for (u16 i = 0; i < n; ++i) {
    if (i == wPgm0TaskIndex_g) continue;
    LzsDwlMakeCurrent(i);
    if (!pSegTab_l) continue;
    for (u32 j = 0; j <= nLastSegPgm0_g && j < cSegTabEntrys_l && j < count0; ++j) {
      tPlcMemPtr seg = tab0[j].m_pPrimarySeg;
      if (!seg || pSegTab_l[j].m_pPrimarySeg || LzsNeverLinkedType(LzsGetSegType(seg))) continue;
      pSegTab_l[j] = tab0[j];
      if (kLzsKeepsLastLinkedGlobal) nLastSegPgm0Linked_g = u16(j);
    }
    LzsDwlLinkResourceGlobals(i);
  }
}

bool LzsDwlIsLinkedGlobal(u16 index, u16 slot) {
  u16 count0 = 0;
  const tLzsSegTabEntry* tab0 = Pgm0Table(count0);
  const tLzsResourceSegmentTables* rec = LzsSegRecord(index);
  const tLzsSegTabEntry* tab = rec ? LzsSegTabOf(*rec) : nullptr;
  if (!tab0 || !tab || index == wPgm0TaskIndex_g) return false;
  if (slot > nLastSegPgm0_g || slot >= count0 || slot >= rec->cSegTabEntrys) return false;
  return tab[slot].m_pPrimarySeg && tab[slot].m_pPrimarySeg == tab0[slot].m_pPrimarySeg;
}

u8 LzsDwlDownloadCompletion() {
  if (!LzsSysGetStatus(kLzsSysValidResource)) return kLzsNoResourceAnswer;
  bool restoring = LzsSysGetStatus(kLzsSysRestoring) != 0;
  // While tasks run, the running resource is only stored: rebuilding it would pull it from under
  // its tasks, and the event tasks in use stay as they are.
  if (LzsSysGetStatus(kLzsSysRun)) return restoring ? u8(kLzsModeErr) : LzsSaveSystem(LzsEnvGetStorageName());
  u8 save = kLzsSuccess;
  if (!restoring) {
    save = LzsSaveSystem(LzsEnvGetStorageName());
    if (save == kLzsSuccess) {
      // The resource that runs is the one rebuilt from the file.
      u8 r = LzsRestoreSystem(LzsEnvGetStorageName());
      if (r) return r;
    }
  }
  u8 ev = LzsIpEventTaskSearch();
  LzsSysSetStatus(kLzsSysDownload, 0);
  LzsSysUpdateMode();
  if (kLzsCompletionNotifies && !save) LzsEnvRegisterSysState(0, kLzsStateDwlComplete);
  return save ? save : ev;
}

void LzsDwlDeleteResource() {
  LzsIpEventTaskAbandon();
  {
    std::lock_guard<std::mutex> lk(LzsIpSchedLock());
    LzsTdtDelTaskDefSeg();
  }
  fDwlIsPIallocated_g = 0;
  LzsPImgReset();
  wPgm0TaskIndex_g = kLzsNotFound;
  nLastSegPgm0_g = nLastSegPgm0Linked_g = 0;
  wDwlTask_g = kLzsNotFound;
  cDwlPgms_l = cDwlSegs_l = 0;
  wPgmCount_g = 0;
}
