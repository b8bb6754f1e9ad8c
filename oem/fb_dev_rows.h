// Table 2 of a board generation is one list of rows {entry, routine, end of its frame}; its two
// columns are what the dispatcher takes (the routines, and the frame ends it checks against the
// calling instance before it calls one). A row out of its place stops the build.
#pragma once
#include <array>

#include "lzs/ip/lzs_exec.h"
#include "oem/lzs_env_fbtab.h"

namespace devfb {

struct tDevFbRow {
  u16 entry;
  tLzsIecFB fn;  // null: an empty entry, answered as "called FB not available"
  u16 frameEnd;  // first byte behind the frame the routine reads and writes
};
using tDevFbRows = std::array<tDevFbRow, kOem1FBEntrys>;

constexpr bool RowsInOrder(const tDevFbRows& rows) {
  for (u16 i = 0; i < rows.size(); ++i)
    if (rows[i].entry != i) return false;
  return true;
}

constexpr std::array<tLzsIecFB, kOem1FBEntrys> Routines(const tDevFbRows& rows) {
  std::array<tLzsIecFB, kOem1FBEntrys> a{};
  for (u16 i = 0; i < kOem1FBEntrys; ++i) a[i] = rows[i].fn;
  return a;
}
constexpr std::array<u16, kOem1FBEntrys> FrameEnds(const tDevFbRows& rows) {
  std::array<u16, kOem1FBEntrys> a{};
  for (u16 i = 0; i < kOem1FBEntrys; ++i) a[i] = rows[i].frameEnd;
  return a;
}

}  // namespace devfb
