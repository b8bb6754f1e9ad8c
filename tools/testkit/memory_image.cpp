/*
 * Collects a save in one static buffer and swaps it into the stored image on close, so that an
 * unfinished save leaves the previous image readable.
 */
#include "tools/testkit/memory_image.h"

#include "lzs/online/lzs_pers.h"

namespace {

std::vector<u8> image_l, saving_l;
size_t readPos_l = 0;

}  // namespace

std::vector<u8>& MemoryImage() { return image_l; }

void UseMemoryImage() {
  LzsPersSaveOpen = [](const char*, u32) {
    saving_l.clear();
    return u8(255);
  };
  LzsPersSaveByte = [](u8 b) { saving_l.push_back(b); };
  LzsPersSaveClose = [] {
    image_l.swap(saving_l);
    return u8(255);
  };
  LzsPersRestoreOpen = [](const char*) {
    readPos_l = 0;
    return u8(image_l.empty() ? 0 : 255);
  };
  // Reading past the end yields zeros.
  LzsPersRestoreByte = [] { return readPos_l < image_l.size() ? image_l[readPos_l++] : u8(0); };
  LzsPersRestoreClose = [] {};
}
