// A session record into the stack's session settings: addresses, time and unsolicited settings,
// default variations, event settings and the groups of a class 0 read. On the earlier board only
// what its record holds (kSdnpSesnFull); the rest keeps the stack's defaults.
#include <algorithm>
#include <iterator>

#include "dnp3/sdnp_task.h"
#include "lzs/mem/lzs_byteorder.h"

namespace {

constexpr u8 kUnsolMaxDelay = 100;  // ms, every class

// Class 0 reads: binary and analog inputs and outputs, and on the current board counters, frozen
// counters and strings.
constexpr u8 kStaticGroupsFull[kDnpMaxStaticGroups] = {1, 10, 20, 21, 30, 40, 110};
constexpr u8 kStaticGroupsEarlier[kDnpMaxStaticGroups] = {1, 10, 30, 40};

// One kind's event buffer: its size, the ms between change scans and the event mode.
void EventSettings(u16& max, u32& scan, u8& mode, const u8 (&rec_max)[2], const u8 (&rec_scan)[4], u8 rec_mode) {
  max = LeGet16(rec_max);
  scan = LeGet32(rec_scan);
  mode = rec_mode;
}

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
  const u8(&groups)[kDnpMaxStaticGroups] = kSdnpSesnFull ? kStaticGroupsFull : kStaticGroupsEarlier;
  std::copy(std::begin(groups), std::end(groups), s->staticGroups);
  EventSettings(s->binaryInputMaxEvents, s->binaryInputScanPeriod, s->binaryInputEventMode, r->binaryInputMaxEvents,
                r->binaryInputScanPeriod, r->binaryInputEventMode);
  EventSettings(s->analogInputMaxEvents, s->analogInputScanPeriod, s->analogInputEventMode, r->analogInputMaxEvents,
                r->analogInputScanPeriod, r->analogInputEventMode);
  if constexpr (kSdnpChnlFull) {
    if (const SdnpChnlCfg* c = sdnp_chnl_cfg()) s->applConfirmTimeout = LeGet16(c->channelResponseTimeout);
  }
  if constexpr (kSdnpSesnFull) {
    s->unsolMaxRetries = r->unsolMaxRetries;
    s->unsolRetryDelay = LeGet16(r->unsolResponseDelay);
    s->obj20DefaultVariation = r->obj20DefaultVariation;
    s->obj21DefaultVariation = r->obj21DefaultVariation;
    s->obj22DefaultVariation = r->obj22DefaultVariation;
    s->obj23DefaultVariation = r->obj23DefaultVariation;
    EventSettings(s->binaryCounterMaxEvents, s->binaryCounterScanPeriod, s->binaryCounterEventMode,
                  r->binaryCounterMaxEvents, r->binaryCounterScanPeriod, r->binaryCounterEventMode);
    EventSettings(s->frozenCounterMaxEvents, s->frozenCounterScanPeriod, s->frozenCounterEventMode,
                  r->frozenCounterMaxEvents, r->frozenCounterScanPeriod, r->frozenCounterEventMode);
    EventSettings(s->stringMaxEvents, s->stringScanPeriod, s->stringEventMode, r->stringMaxEvents, r->stringScanPeriod,
                  r->stringEventMode);
    s->truncateStrings = r->truncateStrings;
    s->deleteOldestEvent = r->deleteold != 0;
  }
}
