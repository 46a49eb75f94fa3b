// The exponential's fast form: the bits of PlainExp (stdfunc.cpp), its
// values held unpacked between the steps and the series' products left in
// place.
#include <array>
#include <cstddef>

#include "numtext/checked_steps.h"
#include "numtext/stdfunc.h"
#include "numtext/stdfunc_parts.h"
#include "numtext/wide.h"

namespace numtext {
namespace {

using namespace stdfunc_parts;
using steps::CheckStep;
using steps::F;
using steps::kCheckedSteps;
using steps::PackPositive;
using steps::Positive;
using steps::Unpack;

// f with its sign, for the checks.
Real6 Packed(Positive f, uint64_t flip) noexcept {
  return steps::Pack(flip & steps::kSignMask, f.e, f.w);
}

// RealDivideCore(a, Ln2) for a non-zero positive a given by its significand
// and exponent byte; the caller tests the result's exponent. It is
// steps::DividePositive with the divisor fixed: the 42 quotient bits come
// from a product with its reciprocal, one short, and one correction by the
// remainder, for every 40-bit significand.
constexpr uint64_t kLn2Significand = kLn2.Significand();
constexpr int kLn2ReciprocalShift = 103;
// 2^103 / m(Ln2) as the quotient of 2^39 2^64; 2^39 < m(Ln2) keeps it in 64 bits.
static_assert(uint64_t{1} << (kLn2ReciprocalShift - 64) < kLn2Significand);
constexpr uint64_t kLn2Reciprocal =
    DivideWide(uint64_t{1} << (kLn2ReciprocalShift - 64), 0, kLn2Significand);

Positive QuotientByLn2(uint64_t ma, int64_t ea) noexcept {
  // m(a) R / 2^62 falls short of m(a) 2^41 / m(Ln2) by less than 2^-22.
  uint64_t q = static_cast<uint64_t>(MulWide(ma, kLn2Reciprocal) >> (kLn2ReciprocalShift - 41));
  // The remainder is below 2 m(Ln2), so its low word is all of it.
  const uint64_t remainder = (ma << 41) - q * kLn2Significand;
  q += remainder >= kLn2Significand;
  const uint64_t top = q >> 41;
  return steps::Rounded((q << 7) >> top, ea - int64_t(kLn2.ExponentByte()) + F::kExponentBias - 1 +
                                             static_cast<int64_t>(top));
}

// Exponent byte below which f is left to the general steps: there c[0] f
// could leave the range (only a quotient below 2^-89 gets there).
constexpr int64_t kTinyF = 40;

// The series for |f| from 2^-35 on, with each product left in place (see
// steps::ProductInPlace): a product reaches the next coefficient by a shift
// of the coefficient's exponent byte less the sum's and f's, plus 128,
// known before the product is made. The coefficients' exponent bytes lie at
// most four apart and a sum loses at most one place, so from |f| = 2^-35 on
// that shift stays below 40, where the general rule aligns and adds. Each
// sum is steps::AddNearTop's, with the product already aligned; with |f| <=
// 1/4 the sums with (ln 2)^k / k! for k = 6, 5, 4, 3 and 1 stay inside
// their coefficients' binades (at 1.5e-4 +- 4e-6, 1.33e-3 +- 4e-5, 9.6e-3
// +- 3.5e-4, 0.0555 +- 0.0025 and 0.693 +- 0.064), so they keep the
// coefficient's exponent byte and need no normalising (steps::AddInBinade).
// Each step is RealAddCore(RealMultiplyCore(sum, f), c).
constexpr int64_t kSeriesInPlaceFrom = 94;  // exponent byte of |f|
constexpr std::array<bool, 7> kSumInBinade = {false, true, true, true, true, false, true};

Positive SeriesInPlace(Positive f, uint64_t flip) noexcept {
  const uint64_t f_high = f.w << 16;
  Positive sum = Unpack(kExp2Series[0]);
  uint64_t product = steps::ProductInPlace(sum.w, f_high);
  const auto add = [&](Positive c, bool in_binade) {
    const Positive before = sum;
    const uint64_t aligned = product >> static_cast<uint64_t>(c.e - sum.e - f.e + 128);
    sum = in_binade ? steps::AddInBinade(c, (aligned ^ flip) - flip)
                    : steps::AddNearTop(c, aligned, flip);
    if constexpr (kCheckedSteps) {
      const Real6 general =
          RealAddCore(RealMultiplyCore(PackPositive(before), Packed(f, flip)).value,
                      PackPositive(c))
              .value;
      CheckStep("exponential: a step of the series", PackPositive(sum), general,
                {PackPositive(before), Packed(f, flip), PackPositive(c)});
    }
  };
  for (size_t i = 1; i < kExp2Series.size(); ++i) {
    add(Unpack(kExp2Series[i]), kSumInBinade[i - 1]);
    product = steps::ProductInPlace(sum.w, f_high);
  }
  add(Unpack(kRealOne), false);
  return sum;
}

// The series for |f| from 2^-89 to 2^-35: the general product, and sums
// that stay within one place of the coefficient (each partial sum is at
// least four times the term added to it), where steps::AddNearTop is
// RealAddCore.
Positive SeriesSmallF(Positive f, uint64_t flip) noexcept {
  const auto sum = [&](Positive c, Positive acc) {
    const Positive r = steps::AddNearTop(c, steps::Aligned(acc.w, uint64_t(c.e - acc.e)), flip);
    if constexpr (kCheckedSteps) {
      const Real6 term = Packed(acc, flip);
      CheckStep("exponential: a sum of the series", PackPositive(r),
                RealAddCore(term, PackPositive(c)).value, {term, PackPositive(c)});
    }
    return r;
  };
  const auto product = [&](Positive a) {
    const Positive r = steps::MultiplyPositive(a, f);
    if constexpr (kCheckedSteps)
      CheckStep("exponential: a product of the series", PackPositive(r),
                RealMultiplyCore(PackPositive(a), PackPositive(f)).value,
                {PackPositive(a), PackPositive(f)});
    return r;
  };
  Positive acc = product(Unpack(kExp2Series[0]));
  for (size_t i = 1; i < kExp2Series.size(); ++i) acc = product(sum(Unpack(kExp2Series[i]), acc));
  return sum(Unpack(kRealOne), acc);
}

// The last steps from p = 2^f: the odd factor, the scaling by 2^(n div 2)
// and the reciprocal for a negative argument. The odd factor is taken by
// selection, as the parity of n is not predictable; a positive argument
// skips the division.
FunctionResult Result(Positive p, uint64_t n, bool negative) noexcept {
  const Positive odd = steps::MultiplyPositive(p, Unpack(kSqrtTwo));
  if constexpr (kCheckedSteps)
    CheckStep("exponential: p sqrt 2", PackPositive(odd),
              RealMultiplyCore(PackPositive(p), kSqrtTwo).value, {PackPositive(p)});
  const bool is_odd = (n & 1) != 0;
  p.w = is_odd ? odd.w : p.w;
  p.e = is_odd ? odd.e : p.e;
  p.e += static_cast<int64_t>(n >> 1);
  if (p.e > F::kMaxExponentByte) return FunctionResult::Failure(kFloatOverflow);
  if (!negative) return PackPositive(p);
  const Positive reciprocal = steps::DividePositive(F::kHiddenBit, F::kExponentBias, p);
  if constexpr (kCheckedSteps)
    CheckStep("exponential: 1 / p", PackPositive(reciprocal),
              RealDivideCore(kRealOne, PackPositive(p)).value, {PackPositive(p)});
  return PackPositive(reciprocal);
}

}  // namespace

FunctionResult FastExp(Real6 x) noexcept {
  // e^|x| = 2^q; a negative argument takes the reciprocal at the end, so
  // both signs share one range test. A zero gives 2^0 = 1 for either sign.
  if (x.IsZero()) return kRealOne;
  const Positive q = QuotientByLn2(x.Significand(), x.ExponentByte());
  if constexpr (kCheckedSteps) {
    const CoreResult general = RealDivideCore(x.WithSignBit(false), kLn2);
    const bool stops = general.overflow || general.value.ExponentByte() >= kExpQuotientLimit;
    if (stops != (q.e >= kExpQuotientLimit) || (!stops && !(PackPositive(q) == general.value)))
      steps::StepDiffers("exponential: |x| / ln 2", {x}, PackPositive(q), general.value);
  }
  // A quotient beyond the range has an exponent above 255 here as well.
  if (q.e >= kExpQuotientLimit) return FunctionResult::Failure(kFloatOverflow);

  // 2^q = 2^f * sqrt2^(n mod 2) * 2^(n div 2), with n/2 the nearest half.
  // On the scale of q's working value n/2 is n << shift; below 2q = 1/2 the
  // capped shift makes n zero.
  const int64_t shift_wide = F::kExponentBias + 46 - q.e;
  const unsigned shift = static_cast<unsigned>(shift_wide < 63 ? shift_wide : 63);
  const uint64_t n = (q.w + (uint64_t{1} << (shift - 1))) >> shift;
  // q - n/2 is exact: n/2 is a multiple of q's last place, and the
  // difference is smaller than q.
  const int64_t diff = static_cast<int64_t>(q.w) - static_cast<int64_t>(n << shift);
  // f = 0 (q a multiple of 1/2, such as x = ln 2): the series is 1 exactly.
  if (diff == 0) [[unlikely]]
    return Result(Unpack(kRealOne), n, x.SignBit());
  const uint64_t flip = static_cast<uint64_t>(diff >> 63);
  uint64_t magnitude = (static_cast<uint64_t>(diff) ^ flip) - flip;
  int64_t fe = q.e;
  steps::NormaliseAny(magnitude, fe);
  const Positive f{magnitude, fe};
  if constexpr (kCheckedSteps) {
    const Real6 h = RealFromInteger(static_cast<int32_t>(n));
    const Real6 half = n == 0 ? h : h.WithExponentByte(h.ExponentByte() - 1);
    CheckStep("exponential: f = q - n/2", Packed(f, flip),
              RealSubtractCore(PackPositive(q), half).value, {PackPositive(q), half});
  }
  if (f.e < kTinyF) [[unlikely]]
    return Result(Unpack(SeriesStep(Packed(f, flip), kExp2Series)), n, x.SignBit());

  // The series with |f| <= 1/4: each partial sum is positive and at least
  // four times the term added to it, so the sign of every step is known.
  if (f.e >= kSeriesInPlaceFrom) [[likely]]
    return Result(SeriesInPlace(f, flip), n, x.SignBit());
  return Result(SeriesSmallF(f, flip), n, x.SignBit());
}

}  // namespace numtext
