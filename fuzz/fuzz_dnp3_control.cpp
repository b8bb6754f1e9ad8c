// DNP3 control requests: the input's objects go to the outstation (stand-in target and database with
// a few binary and analog outputs) as a select, then as the operate that follows it, then as a
// direct operate. Every response is a null response or the request's objects echoed at their full
// length; no request carries out more than ten controls; an operate carries out exactly what its
// select checked, and a refused select arms nothing.
//
// Input: the request objects (after the function code), at most 240 bytes: one link frame.
#include <cstdio>
#include <cstdlib>

#include "tests/dnp3stack/stack_fake.h"

namespace {

void Check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "check at line %d failed\n", line);
  std::abort();
}

bool Same(const FakeControl& a, const FakeControl& b) {
  return a.point == b.point && a.last == b.last && a.code == b.code && a.count == b.count && a.on == b.on &&
         a.off == b.off && a.mask == b.mask && a.analog == b.analog;
}

// Sends {control, fc, objects}; checks the answer's form and returns the controls it ran.
std::vector<FakeControl> Send(Outstation& o, u8 seq, u8 fc, const u8* objects, std::size_t len) {
  Bytes apdu = {u8(0xC0 | seq), fc};
  apdu.insert(apdu.end(), objects, objects + len);
  o.db.controls.clear();
  o.Request(apdu);
  const std::vector<Bytes> r = o.Responses();
  Check(r.size() == (fc == kFcDirectOperateNoAck ? 0u : 1u));
  if (!r.empty()) Check(r[0].size() == 4 || r[0].size() == 4 + len);
  Check(o.db.controls.size() <= 10);
  return o.db.controls;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 240) return 0;
  Outstation o;
  o.db.bo.resize(12);
  o.db.ao.resize(3);
  o.db.bo[3].status = kDnpCtlLocal;
  const std::vector<FakeControl> selected = Send(o, 0, kFcSelect, data, size);
  for (const FakeControl& c : selected) Check(!c.operate);  // a select never operates
  const std::vector<FakeControl> operated = Send(o, 1, kFcOperate, data, size);
  // Only a select whose every control passed arms the operate; point 3 refuses.
  bool refused = false;
  for (const FakeControl& c : selected) refused |= !c.analog && c.last == 0 && c.point == 3;
  if (!operated.empty()) {
    Check(operated.size() == selected.size() && !refused);
    for (std::size_t i = 0; i < operated.size(); ++i) Check(operated[i].operate && Same(operated[i], selected[i]));
  }
  Send(o, 2, kFcDirectOperate, data, size);
  Send(o, 3, kFcDirectOperateNoAck, data, size);
  return 0;
}
