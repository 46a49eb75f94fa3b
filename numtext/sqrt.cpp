// The square root's fast form: the bits of PlainSqrt (stdfunc.cpp), for
// nearly every argument straight from the exact root and the shape of
// Newton's rounds, else with its rounds run on one fixed integer scale.
#include <array>
#include <cstddef>

#include "numtext/checked_steps.h"
#include "numtext/sqrt_tables.h"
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

// The rounds one by one, for a positive non-zero x.
[[gnu::noinline]] Real6 RoundByRound(Real6 x) noexcept {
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
  return PlainSqrt(x).value;
}

// The direct form. With S the exact root and w = (r0 - S) / (r0 + S) for
// the first guess r0, Newton's rounds without their roundings give the
// guesses S (1 + w^n) / (1 - w^n), n = 2, 4, 8, ...; the rounded ones stay
// within a unit u (of the root's binade) of these: a rounding moves a
// guess by at most 3/4 u, and a round shrinks an earlier error by the
// factor (1 - S^2/r^2) / 2 < 1/5. The last round, from a guess r with its
// quotient in the root's binade, gives q + r = round(x / r) + r =
// round(2S + t) with t = (r - S)^2 / r, as r is a multiple of the unit that
// q rounds to; rounded again to 2u and halved that is the root
// floor(S / u + t / 2u + 3/4) u. S is needed to some 2^-19 u and t, below
// u / 2 and almost always far below, to some 2^-16 u (a unit's error in r
// moves t by 2^-18 u at most): neither needs the rounds. Which round ends
// the loop moves, for an even exponent, from the fifth to the fourth,
// third and second as m rises past three fixed places (the rounds' errors
// matter only within a few units of the limit); for an odd exponent it is
// always the fifth.
//
// S: a cubic per 64th of m gives it to 2^-36 on the scale 2^-7 u, made low
// by more than its error, and one Newton step with the exact residual and
// a quadratic reciprocal to 2^-60. t, as a function of e = 1 - r0^2 / S^2
// (exact from m) for each ending round: a cubic per 256th of e. The tables
// and the places come from tools/sqrt_tables.py, which checks them against
// exact arithmetic. Where the root lies within the margin of these errors
// of a rounding place, where the ending round is within a few units of its
// limit, where the last quotient could leave the root's binade (an odd
// exponent's smallest significands) or where the loop ends in its second
// round (whose t is too steep for the cubic: one argument in 500), the
// rounds run one by one instead: one argument in 8000 besides.
struct Direct {
  uint64_t bits;   // the root
  bool undecided;  // then the rounds decide
};

inline Direct DirectRoot(uint64_t bits) noexcept {
  namespace t = sqrt_tables;
  const uint64_t e = bits & steps::kExponentMask;
  const uint64_t odd = e & 1;  // (E - 128) mod 2
  const uint64_t m = (bits >> F::kGuardBits & F::kFractionMask) | F::kHiddenBit;

  // The first root, below S by 2^11 to 2^13 of its units (the cubic's error
  // is below 1800 of them, its bias 4096), and its residual: exact modulo
  // 2^64, and below 2^62. The segment's place comes from the argument's bits
  // directly: the top six fraction bits and the parity, in bytes.
  const uint64_t place = (bits >> 35 & 0xFC0) | (bits & 1) << 12;
  const t::RootSegment& rs = *reinterpret_cast<const t::RootSegment*>(
      reinterpret_cast<const char*>(&t::kRootSegments) + place);
  const uint64_t z = (bits & ~steps::kExponentMask) << 23;  // the place of m in its segment
  const uint64_t z2 = MulHigh(z, z);
  const uint64_t s =
      (rs.c0 + MulHigh(z, rs.c1)) - MulHigh(z2, rs.c2 - MulHigh(z, rs.c3)) - t::kRootBias;
  const uint64_t residual = (m << (54 - odd)) - s * s;
  // On the top 32 bits of z, in plain 64-bit products: 2^-24 is enough.
  const uint64_t zt = z >> 32;
  const uint64_t reciprocal = rs.d0 - (zt * (rs.d1 - (zt * rs.d2 >> 32)) >> 32);

  // The round that ends the loop: for an even exponent one earlier past
  // each of three places of m, for an odd one always the fifth.
  const uint64_t even = Opaque(odd - 1);  // all ones or zero
  const uint64_t earlier =
      (uint64_t{m > t::kEndsLate4} + uint64_t{m > t::kEndsLate3} + uint64_t{m > t::kEndsLate2}) &
      even;
  const uint64_t near_limit =
      (uint64_t{m - t::kEndsLate4 - 1 < t::kEndsEarly4 - t::kEndsLate4 - 1} |
       uint64_t{m - t::kEndsLate3 - 1 < t::kEndsEarly3 - t::kEndsLate3 - 1} |
       uint64_t{m > t::kEndsLate2}) &
      even;

  // Its correction, t / 2 in units of 2^-23 u: a cubic per 256th of e =
  // 1 - m 2^-(40 + o), which as a 64-bit fraction is -m 2^(24 - o) modulo
  // 2^64, on 32 bits of the place of e in its segment. The second round is
  // left to the rounds (its correction is too steep for the cubic).
  const uint64_t eps = uint64_t{0} - (m << (24 - odd));
  const t::CorrectionSegment& cs = t::kCorrectionSegments[(eps >> 56) + 3 - earlier];
  const uint64_t ze_bits = eps << 8 >> 32;
  const int64_t ze = static_cast<int64_t>(ze_bits);
  const int64_t ze2 = static_cast<int64_t>(ze_bits * ze_bits >> 32);
  const int64_t g = (cs.g0 + (ze * cs.g1 >> 32)) + (ze2 * (cs.g2 + (ze * cs.g3 >> 32)) >> 32);
  const uint64_t half_t = static_cast<uint64_t>(g);

  // The root, 2^-23 u, rounded at three quarters of the unit: all but the
  // residual's step is added first.
  const uint64_t base = (s << 16) + half_t + (uint64_t{3} << 21);
  const uint64_t v = base + MulHigh(residual, reciprocal);
  constexpr uint64_t kMargin = uint64_t{1} << t::kMarginBits;
  const uint64_t close = ((v + kMargin) ^ (v - kMargin)) >> 23;
  const uint64_t undecided =
      close | near_limit | residual >> 62 | (odd & uint64_t{m < t::kOddFirst});
  return {(v >> 23 & F::kFractionMask) << F::kGuardBits | (e + 129) >> 1, undecided != 0};
}

}  // namespace

FunctionResult FastSqrt(Real6 x) noexcept {
  if (x.IsZero()) return x;
  if (x.SignBit()) return FunctionResult::Failure(kInvalidFloatOperation);
  const Direct d = DirectRoot(x.Bits());
  if (d.undecided) [[unlikely]]
    return RoundByRound(x);
  const Real6 root = Real6::FromBits(d.bits);
  if constexpr (steps::kCheckedSteps)
    steps::CheckStep("square root: the root from the exact root", root, RoundByRound(x), {x});
  return root;
}

}  // namespace numtext
