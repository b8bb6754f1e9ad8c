// A session record into the stack's session settings.
#include <algorithm>
#include <iterator>

#include "dnp3/sdnp_task.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

constexpr u8 kUnsolMaxDelay = 100;  // ms, every class

}  // namespace

void my_sdnpsesn_initConfig(SdnpSesnConfig* s, u16 slaver_station, const SdnpSensCfg* r) {
  const SdnpChnlCfg* c = sdnp_chnl_cfg();
  s->source = slaver_station;
  s->destination = LeGet16(r->master_station);
  s->validateSourceAddress = true;
  if (c) s->applConfirmTimeout = LeGet16(c->channelResponseTimeout);
  s->respondNeedTime = r->respondNeedTime;
  s->clockValidPeriod = LeGet32(r->clockValidPeriod);
  s->unsolAllowed = r->unsolAllowed;
  s->unsolClassMask = r->unsolClassMask;
  s->unsolClass1MaxEvents = r->unsolClass1MaxEvents;
  s->unsolClass2MaxEvents = r->unsolClass2MaxEvents;
  s->unsolClass3MaxEvents = r->unsolClass3MaxEvents;
  s->unsolMaxRetries = r->unsolMaxRetries;
  s->unsolRetryDelay = LeGet16(r->unsolResponseDelay);
  s->unsolClass1MaxDelay = s->unsolClass2MaxDelay = s->unsolClass3MaxDelay = kUnsolMaxDelay;
  s->obj01DefaultVariation = r->obj01DefaultVariation;
  s->obj02DefaultVariation = r->obj02DefaultVariation;
  s->obj10DefaultVariation = r->obj10DefaultVariation;
  s->obj20DefaultVariation = r->obj20DefaultVariation;
  s->obj21DefaultVariation = r->obj21DefaultVariation;
  s->obj22DefaultVariation = r->obj22DefaultVariation;
  s->obj23DefaultVariation = r->obj23DefaultVariation;
  s->obj30DefaultVariation = r->obj30DefaultVariation;
  s->obj32DefaultVariation = r->obj32DefaultVariation;
  s->obj40DefaultVariation = r->obj40DefaultVariation;
  static constexpr u8 kStaticGroups[kDnpMaxStaticGroups] = {1, 10, 20, 21, 30, 40, 110};
  std::copy(std::begin(kStaticGroups), std::end(kStaticGroups), s->staticGroups);
  s->binaryInputMaxEvents = LeGet16(r->binaryInputMaxEvents);
  s->binaryInputScanPeriod = LeGet32(r->binaryInputScanPeriod);
  s->binaryInputEventMode = r->binaryInputEventMode;
  s->analogInputMaxEvents = LeGet16(r->analogInputMaxEvents);
  s->analogInputScanPeriod = LeGet32(r->analogInputScanPeriod);
  s->analogInputEventMode = r->analogInputEventMode;
  s->binaryCounterMaxEvents = LeGet16(r->binaryCounterMaxEvents);
  s->binaryCounterScanPeriod = LeGet32(r->binaryCounterScanPeriod);
  s->binaryCounterEventMode = r->binaryCounterEventMode;
  s->frozenCounterMaxEvents = LeGet16(r->frozenCounterMaxEvents);
  s->frozenCounterScanPeriod = LeGet32(r->frozenCounterScanPeriod);
  s->frozenCounterEventMode = r->frozenCounterEventMode;
  s->stringMaxEvents = LeGet16(r->stringMaxEvents);
  s->stringScanPeriod = LeGet32(r->stringScanPeriod);
  s->truncateStrings = r->truncateStrings;
  s->stringEventMode = r->stringEventMode;
  s->deleteOldestEvent = r->deleteold != 0;
}
