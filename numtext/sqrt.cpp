// The square root's fast form: the bits of PlainSqrt (stdfunc.cpp), its
// rounds run on one fixed integer scale.
#include <array>
#include <cstddef>

#include "numtext/checked_steps.h"
#include "numtext/stdfunc.h"
#include "numtext/stdfunc_parts.h"
#include "numtext/wide.h"

namespace numtext {
namespace {

using namespace stdfunc_parts;
using steps::F;
using steps::RoundAt;
using steps::TopBit;

// The rounds on one fixed scale: a value v is the integer v 2^(180 - g), g
// the exponent byte of the first guess and of the root (the root lies in
// [2^(g - 129), 2^(g - 128))). In the first five rounds every guess and
// quotient lies within a factor of 13 of the root, so each is an integer
// with its last eight bits zero and below 2^58, and on this scale:
// - the quotient x / r (RealDivideCore) is the exact quotient rounded to
//   40 significant bits, halves upwards: the division's 42 bits and their
//   rounding round the exact quotient, and the integer quotient here, with
//   more bits than 42, rounds to the same;
// - the sum q + r (RealAddCore) is the exact sum so rounded: the exponent
//   bytes differ by at most four, so alignment and carry lose only zeros;
// - halving is exact, and the loop's end, the rounded difference of two
//   guesses below 2^(limit - 129), is their exact difference below 2^31:
//   that difference is a multiple of 2^8, far above the rounding's half
//   unit just below the power.
// So each rounding is steps::RoundAt at the place of the 40th bit. A round
// is carried by its rounded sum s = q + r, twice the new guess: the next
// quotient is 2x / s, so the halving stays off the chain of rounds. Its
// integer is m(x) 2^(65 + o) / s, o = (E - 128) mod 2.
constexpr int kRootScaleGuessShift = 12;  // m(x) to the first guess
constexpr uint64_t kRootScaleStepBound = uint64_t{1} << 31;
constexpr int kKeptBits = F::kSignificandBits - 1;  // below the top bit
// Rounds that always run, after the first two.
constexpr int kStraightRounds = 3;

// The value unchanged, but hidden from the optimiser, so that a selection
// by a mask made from it stays a selection and does not become a branch.
inline uint64_t Opaque(uint64_t v) noexcept {
  __asm__("" : "+r"(v));
  return v;
}

// A value on the root's scale with the index of its top bit.
struct OnRootScale {
  uint64_t v;
  int top;
};

constexpr OnRootScale WithTop(uint64_t v) noexcept {
  return {v, TopBit(v)};
}

// v rounded to 40 significant bits, its top bit at top.
constexpr uint64_t RoundedAtTop(uint64_t v, int top) noexcept {
  return RoundAt(v, uint64_t{1} << (top - kKeptBits - 1));
}

// The first round's sum: the quotient 2^(52 + o) is exact, and the sum
// with the guess m(x) 2^12 has its top bit.
constexpr OnRootScale FirstSum(uint64_t mx, int odd) noexcept {
  const int top = 64 - kRootScaleGuessShift + odd;
  const uint64_t sum = (uint64_t{1} << top) + (mx << kRootScaleGuessShift);
  return WithTop(RoundedAtTop(sum, top));
}

// The next round's sum from the one before and the quotient by its guess,
// not yet rounded: q rounded, the sum rounded. The sum lies in [2^m,
// 2^(m + 2)) for m the larger top bit of q and r; both of its roundings are
// made and the one for its top bit taken, which keeps a bit scan off the
// chain of rounds.
inline OnRootScale NextSum(OnRootScale before, OnRootScale q) noexcept {
  const uint64_t r = before.v >> 1;  // the guess
  const int r_top = before.top - 1;
  const uint64_t sum = RoundedAtTop(q.v, q.top) + r;
  const int m = q.top > r_top ? q.top : r_top;
  const uint64_t low = RoundedAtTop(sum, m);
  const uint64_t high = RoundedAtTop(sum, m + 1);
  // Taken by a mask: a compiler would make the choice a branch, which
  // would often miss.
  const uint64_t take_high = Opaque(uint64_t{0} - (sum >> (m + 1)));
  return WithTop((high & take_high) | (low & ~take_high));
}

// The dividend m(x) 2^(65 + o) of the quotients 2x / s: its high word, the
// top bit of the whole and m(x).
struct RootDividend {
  uint64_t high;
  int top;
  uint64_t mx;
};

// 2x / s = x / r on the root's scale, not yet rounded. Its top bit is that
// of the dividend less that of s, one less when m(x) falls below s's
// significand: found beside the division, not after it.
inline OnRootScale Quotient(RootDividend n, OnRootScale s) noexcept {
  const bool below = (n.mx << (s.top - kKeptBits)) < s.v;
  return {DivideWide(n.high, 0, s.v), n.top - s.top - int{below}};
}

// The roundings of the later rounds, from the third on, where the
// quotient and the guess nearly always share their top bit t with the
// guess of the round before: the sum then has top bit t + 1, and every
// rounding place is known before the rounds begin.
struct LaterRounds {
  uint64_t guess_low;  // 2^t: a guess or quotient lies in [2^t, 2^(t + 1))
  uint64_t half;       // the quotient's half unit, 2^(t - 40)

  explicit constexpr LaterRounds(int t) noexcept
      : guess_low(uint64_t{1} << t), half(uint64_t{1} << (t - kKeptBits - 1)) {}

  // The next sum, or none (0) when q or the guess has left the binade.
  constexpr uint64_t NextSum(uint64_t before, uint64_t q) const noexcept {
    const uint64_t r = before >> 1;
    if (q - guess_low >= guess_low || r - guess_low >= guess_low) [[unlikely]]
      return 0;
    return RoundAt(RoundAt(q, half) + r, 2 * half);
  }
};

// Whether the loop ends with the round from the sum before to next.
constexpr bool Ends(uint64_t next, uint64_t before) noexcept {
  return next - before + (2 * kRootScaleStepBound - 1) < 4 * kRootScaleStepBound - 1;
}

// The Real6 of the guess half of a sum on the root scale.
constexpr Real6 FromRootScale(uint64_t sum, int g) noexcept {
  const int shift = TopBit(sum) - F::kWorkingBits;
  return steps::PackPositive({sum >> (shift + 1), g - 4 + shift});
}

// The checking build holds each round to the general one: the new guess
// r' = (x / r + r) / 2 and the end test on r' - r.
[[maybe_unused]] void CheckRound(Real6 x, int g, uint64_t before, uint64_t next, bool ends) {
  const Real6 r = FromRootScale(before, g);
  const Real6 s = RealAddCore(RealDivideCore(x, r).value, r).value;
  const Real6 halved = s.WithExponentByte(s.ExponentByte() - 1);
  const Real6 d = RealSubtractCore(halved, r).value;
  steps::CheckStep("square root: a round", FromRootScale(next, g), halved, {x, r});
  const bool general_ends = int(d.ExponentByte()) < g - kSqrtSteps;
  steps::CheckStep("square root: the end of the loop", RealFromInteger(ends),
                   RealFromInteger(general_ends), {x, r, d});
}

}  // namespace

FunctionResult FastSqrt(Real6 x) noexcept {
  if (x.IsZero()) return x;
  if (x.SignBit()) return FunctionResult::Failure(kInvalidFloatOperation);

  // Halve the unbiased exponent, rounding towards minus infinity.
  const int e = int(x.ExponentByte());
  const int g = ((e - 128) >> 1) + 128;

  // The first guess has x's significand, so the first quotient is exactly a
  // power of two and needs no division.
  const uint64_t mx = x.Significand();
  const int odd = (e - 128) & 1;  // E - 128 - 2 (g - 128)
  const RootDividend n{mx << (1 + odd), 65 + kKeptBits + odd, mx};
  OnRootScale before = WithTop(mx << (kRootScaleGuessShift + 1));  // twice the first guess
  OnRootScale next = FirstSum(mx, odd);

  // The first two rounds end the loop only for a first guess already close
  // to the root, which is rare: a branch for each is foreseen. After them
  // almost every root takes two or three more rounds, and which depends on
  // the argument in no foreseeable way; a missed branch would cost more
  // than the round it saves. So three more rounds always run, and the
  // result is the sum of the first that ends the loop (one bit per round in
  // ends, the first highest).
  bool ended = Ends(next.v, before.v);
  if constexpr (steps::kCheckedSteps) CheckRound(x, g, before.v, next.v, ended);
  if (ended) [[unlikely]]
    return FromRootScale(next.v, g);
  before = next;
  next = NextSum(before, Quotient(n, before));
  ended = Ends(next.v, before.v);
  if constexpr (steps::kCheckedSteps) CheckRound(x, g, before.v, next.v, ended);
  if (ended) [[unlikely]]
    return FromRootScale(next.v, g);
  const LaterRounds later(next.top - 1);
  std::array<uint64_t, kStraightRounds> sums;
  unsigned ends = 0;
  uint64_t sum = next.v;
  const auto round = [&](size_t i) {
    const uint64_t sum_before = sum;
    const uint64_t q = DivideWide(n.high, 0, sum_before);
    sum = later.NextSum(sum_before, q);
    if (sum == 0) [[unlikely]]
      sum = NextSum(WithTop(sum_before), Quotient(n, WithTop(sum_before))).v;
    sums[i] = sum;
    ends = 2 * ends + unsigned{Ends(sum, sum_before)};
    if constexpr (steps::kCheckedSteps) CheckRound(x, g, sum_before, sum, Ends(sum, sum_before));
  };
  static_assert(kStraightRounds == 3);
  round(0);
  round(1);
  round(2);
  if (ends != 0) [[likely]]
    return FromRootScale(sums[kStraightRounds - 1 - TopBit(ends)], g);
  steps::CannotHappen("square root: every root ends its loop within five rounds");
  return PlainSqrt(x);
}

}  // namespace numtext
