// Firmware table 1, MorvalenFBTab_g: the operator and conversion functions, built from one list of
// rows {routine, frame shape}. Each routine is written once per operation and type family (the
// family headers); the list only names the instance of each entry, in entry order. A group that
// does not start at its entry number stops the build.
#include <utility>

#include "lzs/fb/lzs_fb.h"
#include "lzs/fb/lzs_fb_frame.h"

namespace {

using namespace fb;

// The families follow; until then every entry of table 1 is empty.
constexpr std::array<tLzsFbRow, kMorvalenFBEntrys> kRows{};

}  // namespace

constinit const std::array<tLzsIecFB, kMorvalenFBEntrys> MorvalenFBTab_g = Fns(kRows);
constinit const std::array<u16, kMorvalenFBEntrys> MorvalenFBFrame_g = Frames(kRows);
