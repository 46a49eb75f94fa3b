// The logarithm's fast form: the bits of PlainLn (stdfunc.cpp), its values
// held unpacked between the steps and the series' products left in place.
#include <array>
#include <cstddef>

#include "numtext/checked_steps.h"
#include "numtext/stdfunc.h"
#include "numtext/stdfunc_parts.h"

namespace numtext {
namespace {

using namespace stdfunc_parts;
using steps::CheckStep;
using steps::F;
using steps::kCheckedSteps;
using steps::PackPositive;
using steps::Positive;
using steps::Signed;
using steps::Unpack;

// The general multiply, divide and add of steps.h with their checks.
Positive Multiply(Positive x, Positive y, const char* step) noexcept {
  const Positive r = steps::MultiplyPositive(x, y);
  if constexpr (kCheckedSteps) {
    const Real6 a = PackPositive(x);
    const Real6 b = PackPositive(y);
    CheckStep(step, PackPositive(r), RealMultiplyCore(a, b).value, {a, b});
  }
  return r;
}

Signed Add(Signed x, Signed y, const char* step) noexcept {
  const Signed r = steps::AddSigned(x, y);
  if constexpr (kCheckedSteps)
    CheckStep(step, r.Packed(), RealAddCore(x.Packed(), y.Packed()).value,
              {x.Packed(), y.Packed()});
  return r;
}

// t on the scale 2^-48, for 1/2 <= t < 2: an integer with a zero guard byte.
constexpr uint64_t OnHalfScale(Positive t) noexcept {
  return t.w << (t.e - (F::kExponentBias - 1));
}

// RealAddCore(1.0, t) for 1/2 <= t < 2. The exact sum on the scale 2^-48 is
// below 2^50; for t >= 1 it is halved once more (the carry), and the bit
// lost there is zero, as the general rule's alignment and carry lose.
Positive OnePlusT(Positive t) noexcept {
  const uint64_t sum = OnHalfScale(t) + F::kWorkingLimit;
  const uint64_t carry = sum >> (F::kWorkingBits + 1);
  const Positive u = steps::Rounded(sum >> (1 + carry), F::kExponentBias + int64_t(carry));
  if constexpr (kCheckedSteps)
    CheckStep("logarithm: 1 + t", PackPositive(u), RealAddCore(kRealOne, PackPositive(t)).value,
              {PackPositive(t)});
  return u;
}

// RealAddCore(-1.0, t) for 1/2 <= t < 2, exact: on the scale 2^-48 both are
// integers with a zero guard byte, and so is their difference.
Signed TMinusOne(Positive t) noexcept {
  const uint64_t scaled = OnHalfScale(t);
  const int64_t diff = static_cast<int64_t>(scaled) - static_cast<int64_t>(F::kWorkingLimit);
  Signed v{0, 0, 0};
  if (diff != 0) {
    const uint64_t flip = static_cast<uint64_t>(diff >> 63);
    uint64_t w = (static_cast<uint64_t>(diff) ^ flip) - flip;
    int64_t e = F::kExponentBias - 1;
    steps::NormaliseAny(w, e);
    v = {w, static_cast<int32_t>(e), static_cast<uint32_t>(flip & 1)};
  }
  if constexpr (kCheckedSteps)
    CheckStep("logarithm: t - 1", v.Packed(), RealAddCore(kRealMinusOne, PackPositive(t)).value,
              {PackPositive(t)});
  return v;
}

// k ln 2 for the exponent k = E - 129 of the logarithm's argument, made by
// the core steps themselves at compile time, by E; k = 0 gives zero.
constexpr std::array<uint64_t, 256> kKTimesLn2 = [] {
  std::array<uint64_t, 256> table{};
  for (int e = 1; e <= F::kMaxExponentByte; ++e)
    table[static_cast<size_t>(e)] =
        RealMultiplyCore(RealFromInteger(e - F::kExponentBias), kLn2).value.Bits();
  return table;
}();

inline Signed KTimesLn2(unsigned exponent_byte) noexcept {
  return Signed::Of(Real6::FromBits(kKTimesLn2[exponent_byte]));
}

// c + acc for a coefficient c of the series (or 1.0) and the positive term
// acc added to it, so much smaller that the sum stays in c's binade: the
// aligned add without normalising, which is RealAddCore on that domain.
Positive AddToCoefficient(Positive c, Positive acc) noexcept {
  const Positive sum = steps::AddInBinade(c, steps::Aligned(acc.w, uint64_t(c.e - acc.e)));
  if constexpr (kCheckedSteps)
    CheckStep("logarithm: a sum of the series", PackPositive(sum),
              RealAddCore(PackPositive(acc), PackPositive(c)).value,
              {PackPositive(acc), PackPositive(c)});
  return sum;
}

Real6 LnResult(Signed r) noexcept {
  return r.e < int32_t{kLnZeroBelow} ? kRealZero : r.Packed();
}

// The series for w from 2^-38 on, with each product left in place (see
// steps::ProductInPlace). The partial sums have their coefficients'
// exponent bytes (see AddToCoefficient), so each product reaches the next
// coefficient by a shift known before it is made: the coefficient's
// exponent byte less the sum's and w's, plus 128. With w from 2^-38 on
// that shift stays below 40, where the general rule aligns and adds;
// shifting the product in place drops the same bits as shifting the
// normalised one. Each step is RealAddCore(RealMultiplyCore(sum, w), c).
constexpr int64_t kSeriesInPlaceFrom = 91;  // exponent byte of w

Positive SeriesInPlace(Positive w) noexcept {
  const uint64_t w_high = w.w << 16;
  Positive sum = Unpack(kLnSeries[0]);
  uint64_t product = steps::ProductInPlace(sum.w, w_high);
  const auto add = [&](Positive c) {
    const Positive before = sum;
    sum = steps::AddInBinade(c, product >> uint64_t(c.e - sum.e - w.e + 128));
    if constexpr (kCheckedSteps) {
      const Real6 general =
          RealAddCore(RealMultiplyCore(PackPositive(before), PackPositive(w)).value,
                      PackPositive(c))
              .value;
      CheckStep("logarithm: a step of the series", PackPositive(sum), general,
                {PackPositive(before), PackPositive(w), PackPositive(c)});
    }
  };
  for (size_t i = 1; i < kLnSeries.size(); ++i) {
    add(Unpack(kLnSeries[i]));
    product = steps::ProductInPlace(sum.w, w_high);
  }
  add(Unpack(kRealOne));
  return sum;
}

}  // namespace

FunctionResult FastLn(Real6 x) noexcept {
  if (x.IsZero() || x.SignBit()) return FunctionResult::Failure(kInvalidFloatOperation);

  // x = m * 2^k with 1 <= m < 2; t = m / sqrt 2 lies around 1.
  const Positive t =
      Multiply({steps::WorkingOf(x.Bits()), F::kExponentBias}, Unpack(kSqrtHalf), "logarithm: t");

  // ln t = 2 artanh z with z = (t - 1) / (t + 1).
  const Positive u = OnePlusT(t);
  const Signed v = TMinusOne(t);
  const Signed h = KTimesLn2(x.ExponentByte());
  // t = 1 exactly: z, w and s are zero and the series is 1, so r = ln(2)/2.
  if (v.e == 0) [[unlikely]]
    return LnResult(Add(h, Signed::Of(kHalfLn2), "logarithm: k ln 2 + ln(2)/2"));
  const Positive z = steps::DividePositive(v.w >> F::kGuardBits, v.e, u);
  if constexpr (kCheckedSteps) {
    const Real6 magnitude = Signed{v.w, v.e, 0}.Packed();
    CheckStep("logarithm: z", PackPositive(z), RealDivideCore(magnitude, PackPositive(u)).value,
              {magnitude, PackPositive(u)});
  }
  // w = z^2 <= 0.03 lies between 2^-82 and 1: every step of the series
  // stays in range, and each term added is below a tenth of the sum: the
  // largest partial sums, 0.114, 0.147, 0.205, 0.34 and 1.011, stay below
  // the tops of their coefficients' binades.
  const Positive w = Multiply(z, z, "logarithm: z^2");
  Positive acc;
  if (w.e >= kSeriesInPlaceFrom) [[likely]] {
    acc = SeriesInPlace(w);
  } else {
    acc = Multiply(Unpack(kLnSeries[0]), w, "logarithm: a product of the series");
    for (size_t i = 1; i < kLnSeries.size(); ++i)
      acc = Multiply(AddToCoefficient(Unpack(kLnSeries[i]), acc), w,
                     "logarithm: a product of the series");
    acc = AddToCoefficient(Unpack(kRealOne), acc);
  }
  const Positive s = Multiply(acc, z, "logarithm: s");

  // ln m = ln t + ln(2)/2, then add k ln 2. Both sums may cancel.
  const Signed r = Add({s.w, static_cast<int32_t>(s.e + 1), v.negative}, Signed::Of(kHalfLn2),
                       "logarithm: 2s + ln(2)/2");
  // For |k| >= 2, |k ln 2| >= 1.386 against |r| <= 0.694: k ln 2 leads and
  // the sum stays at least half its binade's low end, so it moves by one
  // place at most and needs no bit scan.
  const unsigned k_plus_1 = x.ExponentByte() - (F::kExponentBias - 1);  // k + 1, wrapping
  if (k_plus_1 > 2 && r.e != 0) [[likely]] {
    const Positive sum = steps::AddNearTop({h.w, h.e}, steps::Aligned(r.w, uint64_t(h.e - r.e)),
                                           uint64_t{0} - uint64_t{h.negative != r.negative});
    const Signed result{sum.w, static_cast<int32_t>(sum.e), h.negative};
    if constexpr (kCheckedSteps)
      CheckStep("logarithm: k ln 2 + r", result.Packed(), RealAddCore(h.Packed(), r.Packed()).value,
                {h.Packed(), r.Packed()});
    return LnResult(result);
  }
  return LnResult(Add(h, r, "logarithm: k ln 2 + r"));
}

}  // namespace numtext
