// A session record of the earlier board into the stack's session settings: addresses, time and
// unsolicited settings, the default variations and event settings of binary and analog inputs,
// and class 0 reads of binary and analog inputs and outputs. Its record holds nothing else, so the
// application confirm time-out, the unsolicited retries and what a full event buffer drops keep
// the stack's defaults.
#include <algorithm>
#include <iterator>

#include "dnp3/sdnp_task.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

constexpr u8 kUnsolMaxDelay = 100;  // ms, every class

}  // namespace

void my_sdnpsesn_initConfig(SdnpSesnConfig* s, u16 slaver_station, const SdnpSensCfg* r) {
  s->source = slaver_station;
  s->destination = LeGet16(r->master_station);
  s->validateSourceAddress = true;
  s->respondNeedTime = r->respondNeedTime;
  s->clockValidPeriod = LeGet32(r->clockValidPeriod);
  s->unsolAllowed = r->unsolAllowed;
  s->unsolClassMask = r->unsolClassMask;
  s->unsolClass1MaxEvents = r->unsolClass1MaxEvents;
  s->unsolClass2MaxEvents = r->unsolClass2MaxEvents;
  s->unsolClass3MaxEvents = r->unsolClass3MaxEvents;
  s->unsolClass1MaxDelay = s->unsolClass2MaxDelay = s->unsolClass3MaxDelay = kUnsolMaxDelay;
  s->obj01DefaultVariation = r->obj01DefaultVariation;
  s->obj02DefaultVariation = r->obj02DefaultVariation;
  s->obj10DefaultVariation = r->obj10DefaultVariation;
  s->obj30DefaultVariation = r->obj30DefaultVariation;
  s->obj32DefaultVariation = r->obj32DefaultVariation;
  s->obj40DefaultVariation = r->obj40DefaultVariation;
  static constexpr u8 kStaticGroups[kDnpMaxStaticGroups] = {1, 10, 30, 40};
  std::copy(std::begin(kStaticGroups), std::end(kStaticGroups), s->staticGroups);
  s->binaryInputMaxEvents = LeGet16(r->binaryInputMaxEvents);
  s->binaryInputScanPeriod = LeGet32(r->binaryInputScanPeriod);
  s->binaryInputEventMode = r->binaryInputEventMode;
  s->analogInputMaxEvents = LeGet16(r->analogInputMaxEvents);
  s->analogInputScanPeriod = LeGet32(r->analogInputScanPeriod);
  s->analogInputEventMode = r->analogInputEventMode;
}
