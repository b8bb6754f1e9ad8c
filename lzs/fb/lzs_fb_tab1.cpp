// Firmware table 1, MorvalenFBTab_g: the operator and conversion functions, built from one list of
// rows {routine, frame shape}. Each routine is written once per operation and type family (the
// family headers); the list only names the instance of each entry, in entry order. A group that
// does not start at its entry number stops the build.
#include <utility>

#include "lzs/fb/lzs_fb.h"
#include "lzs/fb/lzs_fb_arith.h"
#include "lzs/fb/lzs_fb_bits.h"
#include "lzs/fb/lzs_fb_conv.h"
#include "lzs/fb/lzs_fb_text.h"

namespace {

using namespace fb;
using enum Ty;

struct Builder {
  std::array<tLzsFbRow, kMorvalenFBEntrys> rows{};
  u16 n = 1;  // entry 0 stays empty
  constexpr void Add(tLzsFbRow r) { rows[n++] = r; }
  constexpr void At(u16 entry) const {
    if (n != entry) throw "a group of table 1 does not start at its entry";
  }
};

// One row per type of the list.
template <template <Ty> class X, Ty... T>
constexpr void Each(Builder& b) {
  (b.Add(Row<X<T>>()), ...);
}
// A family template with its operation bound, as Each takes it.
template <class Op>
struct Ar {
  template <Ty T>
  using X = Arith<Op, T>;
};
template <template <auto, Ty> class F, auto K>
struct With {
  template <Ty T>
  using X = F<K, T>;
};
template <Ty T>
using MoveX = Move<T>;
template <Ty T>
using LimitX = Limit<T>;

// Conversions: each source type in type order takes twelve entries, its targets in type order
// with the source itself left out.
constexpr Ty kOrder[kTypes] = {Bool, Byte, Word, Dword, Int, Sint, Dint, Uint, Usint, Udint, Real, Time, String};
constexpr Ty Source(size_t i) { return kOrder[i / (kTypes - 1)]; }
constexpr Ty Target(size_t i) {
  size_t s = i / (kTypes - 1), t = i % (kTypes - 1);
  return kOrder[t < s ? t : t + 1];
}
template <size_t... I>
constexpr void Conversions(Builder& b, std::index_sequence<I...>) {
  (b.Add(Row<Conv<Source(I), Target(I)>>()), ...);
}

constexpr std::array<tLzsFbRow, kMorvalenFBEntrys> kRows = [] {
  Builder b;
  // INT and UINT group: ENO written only on a failure, never by the moves.
  b.Add(Row<Limit<Uint, Eno::kOnFail>>());
  b.Add(Row<Move<Int, Eno::kNever>>());
  b.Add(Row<Arith<Add, Int, Eno::kOnFail>>());
  b.Add(Row<Arith<Sub, Int, Eno::kOnFail>>());
  b.Add(Row<Arith<Mul, Int, Eno::kOnFail>>());
  b.Add(Row<Arith<Div, Int, Eno::kOnFail>>());
  b.Add(Row<Arith<Mod, Int, Eno::kOnFail>>());
  b.Add(Row<Limit<Int, Eno::kOnFail>>());
  b.Add(Row<Move<Uint, Eno::kNever>>());
  b.Add(Row<Arith<Add, Uint, Eno::kOnFail>>());
  b.Add(Row<Arith<Sub, Uint, Eno::kOnFail>>());
  b.Add(Row<Arith<Mul, Uint, Eno::kOnFail>>());
  b.Add(Row<Arith<Div, Uint, Eno::kOnFail>>());
  b.Add(Row<Arith<Mod, Uint, Eno::kOnFail>>());
  b.At(15);
  Each<Ar<Add>::X, Sint, Dint, Usint, Udint, Real>(b);
  Each<Ar<Mul>::X, Sint, Dint, Usint, Udint, Real>(b);
  Each<Ar<Sub>::X, Sint, Dint, Usint, Udint, Real>(b);
  Each<Ar<Div>::X, Sint, Dint, Usint, Udint, Real>(b);
  Each<Ar<Mod>::X, Sint, Dint, Usint, Udint>(b);
  b.At(39);
  Each<MoveX, Sint, Dint, Usint, Udint, Real>(b);
  b.At(44);
  Each<Expt, Int, Sint, Dint, Uint, Usint, Udint, Real>(b);
  b.At(51);
  Each<With<Shift, Sh::kShl>::X, Bool, Byte, Word, Dword>(b);
  Each<With<Shift, Sh::kShr>::X, Bool, Byte, Word, Dword>(b);
  Each<With<Shift, Sh::kRol>::X, Bool, Byte, Word, Dword>(b);
  Each<With<Shift, Sh::kRor>::X, Bool, Byte, Word, Dword>(b);
  b.At(67);
  Each<With<MaxMin, true>::X, Bool, Byte, Word, Dword, Int, Sint, Dint, Uint, Usint, Udint, Real, Time, String>(b);
  Each<With<MaxMin, false>::X, Bool, Byte, Word, Dword, Int, Sint, Dint, Uint, Usint, Udint, Real, Time, String>(b);
  b.At(93);
  Each<LimitX, Bool, Byte, Word, Dword, Sint, Dint, Usint, Udint, Real, Time, String>(b);
  b.At(104);
  b.Add(Row<Len>());
  Each<With<Part, true>::X, Int, Sint, Dint, Uint, Usint, Udint>(b);
  Each<With<Part, false>::X, Int, Sint, Dint, Uint, Usint, Udint>(b);
  b.Add(Row<Concat>());
  b.Add(Row<Find>());
  b.At(119);
  b.Add(Row<Arith<Add, Time>>());
  b.Add(Row<Arith<Sub, Time>>());
  b.At(121);
  Each<Abs, Int, Sint, Dint, Real>(b);
  b.At(125);
  b.Add(Row<Math<Sqrt>>());
  b.Add(Row<Math<Ln>>());
  b.Add(Row<Math<Log>>());
  b.Add(Row<Math<Exp>>());
  b.Add(Row<Math<SinCos<true>>>());
  b.Add(Row<Math<SinCos<false>>>());
  b.Add(Row<Math<Tan>>());
  b.Add(Row<Math<AsinAcos<true>>>());
  b.Add(Row<Math<AsinAcos<false>>>());
  b.Add(Row<Math<Atan>>());
  b.At(135);
  Conversions(b, std::make_index_sequence<kTypes * (kTypes - 1)>{});
  b.At(291);
  Each<With<Logic, Lg::kAnd>::X, Bool, Byte, Word, Dword>(b);
  Each<With<Logic, Lg::kOr>::X, Bool, Byte, Word, Dword>(b);
  Each<With<Logic, Lg::kXor>::X, Bool, Byte, Word, Dword>(b);
  b.Add(Row<Move<Byte>>());
  b.At(kMorvalenFBEntrys);
  return b.rows;
}();

}  // namespace

constinit const std::array<tLzsIecFB, kMorvalenFBEntrys> MorvalenFBTab_g = Fns(kRows);
constinit const std::array<u16, kMorvalenFBEntrys> MorvalenFBFrame_g = Frames(kRows);
