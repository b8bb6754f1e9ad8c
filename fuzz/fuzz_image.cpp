// Random program images through the restore: every input must end in a result code, with no
// crash, no undefined behaviour and no hang. An image that restores is saved again, and that image
// must restore and save to the same bytes (writer and reader agree); the resource then runs three
// scheduler passes, each task cycle bounded by a budget of instructions.
//
// Input: the image file's bytes.
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_kernel_kit.h"
#include "lzs/ip/lzs_ip.h"
#include "lzs/online/lzs_ctl.h"
#include "lzs/online/lzs_dwl.h"
#include "lzs/online/lzs_pers.h"
#include "lzs/sched/lzs_sched.h"
#include "lzs/sched/lzs_sys.h"
#include "oem/nvmem.h"
#include "tools/testkit/instruction_budget.h"
#include "tools/testkit/resource.h"

namespace {

const u8* source_l = nullptr;
size_t sourceSize_l = 0, readPos_l = 0;
std::vector<u8>* target_l = nullptr;

// Past its end the image reads as zeros, as the file hooks give them. A restore that reads more
// than kTail bytes past the end has read its trailer (magic, version and check, the last six
// bytes it reads) as zeros and fails whatever it read before; it ends early here, so that a size
// field of up to 1 MiB does not cost a megabyte of zeros per input.
constexpr size_t kTail = 16;
struct PastTheEnd {};

void MemoryImage() {
  LzsPersSaveOpen = [](const char*, u32) {
    target_l->clear();
    return u8(255);
  };
  LzsPersSaveByte = [](u8 b) { target_l->push_back(b); };
  LzsPersSaveClose = [] { return u8(255); };
  LzsPersRestoreOpen = [](const char*) {
    readPos_l = 0;
    return u8(255);
  };
  LzsPersRestoreByte = [] {
    if (readPos_l >= sourceSize_l + kTail) throw PastTheEnd{};
    return readPos_l < sourceSize_l ? source_l[readPos_l++] : (++readPos_l, u8(0));
  };
  LzsPersRestoreClose = [] {};
}

bool Setup() {
  FuzzNvMemOpen("fuzz_image");
  MemoryImage();
  return true;
}

u8 Restore(const u8* p, size_t n) {
  source_l = p;
  sourceSize_l = n;
  return LzsRestoreSystem("image");
}

u8 Save(std::vector<u8>& out) {
  target_l = &out;
  return LzsSaveSystem("image");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = Setup();
  (void)ready;
  FuzzDownloadKernel();
  try {
    if (Restore(data, size) != kLzsSuccess) return 0;
  } catch (PastTheEnd) {
    return 0;
  }

  std::vector<u8> first, second;
  if (Save(first) != kLzsSuccess) std::abort();
  if (Restore(first.data(), first.size()) != kLzsSuccess) std::abort();
  if (Save(second) != kLzsSuccess || second != first) std::abort();

  if (LzsColdStart() == kLzsSuccess)
    for (int i = 0; i < 3 && LzsSysGetStatus(kLzsSysRun); ++i) LzsIpRunCycle();
  return 0;
}
