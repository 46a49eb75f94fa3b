// What the plain and the fast forms of the square root, the logarithm and
// the exponential share: the fixed constants and limits, and the series
// step. Internal to numtext.
#pragma once

#include <array>
#include <cstddef>

#include "numtext/real6.h"

namespace numtext::stdfunc_parts {

// Held as their bytes so that no conversion can move them by a unit. The
// two roots sit one unit above the nearest value.
inline constexpr Real6 kSqrtHalf = Real6::FromBytes(0x80, 0xFB, 0x33, 0xF3, 0x04, 0x35);
inline constexpr Real6 kSqrtTwo = Real6::FromBytes(0x81, 0xFB, 0x33, 0xF3, 0x04, 0x35);
inline constexpr Real6 kLn2 = Real6::FromBytes(0x80, 0xD2, 0xF7, 0x17, 0x72, 0x31);
inline constexpr Real6 kHalfLn2 = Real6::FromBytes(0x7F, 0xD2, 0xF7, 0x17, 0x72, 0x31);

// 1/13, 1/11, ..., 1/3: the odd terms of artanh, highest power first.
inline constexpr std::array<Real6, 6> kLnSeries = {
    Real6::FromBytes(0x7D, 0x8A, 0x9D, 0xD8, 0x89, 0x1D),
    Real6::FromBytes(0x7D, 0xE9, 0xA2, 0x8B, 0x2E, 0x3A),
    Real6::FromBytes(0x7D, 0x8E, 0xE3, 0x38, 0x8E, 0x63),
    Real6::FromBytes(0x7E, 0x49, 0x92, 0x24, 0x49, 0x12),
    Real6::FromBytes(0x7E, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C),
    Real6::FromBytes(0x7F, 0xAB, 0xAA, 0xAA, 0xAA, 0x2A),
};

// (ln 2)^k / k! for k = 8 down to 1: 2^f as a polynomial in f.
inline constexpr std::array<Real6, 8> kExp2Series = {
    Real6::FromBytes(0x6D, 0x2E, 0x1D, 0x11, 0x60, 0x31),
    Real6::FromBytes(0x70, 0x46, 0x2C, 0xFE, 0xE5, 0x7F),
    Real6::FromBytes(0x74, 0x36, 0x7C, 0x89, 0x84, 0x21),
    Real6::FromBytes(0x77, 0x53, 0x3C, 0xFF, 0xC3, 0x2E),
    Real6::FromBytes(0x7A, 0xD2, 0x7D, 0x5B, 0x95, 0x1D),
    Real6::FromBytes(0x7C, 0x25, 0xB8, 0x46, 0x58, 0x63),
    Real6::FromBytes(0x7E, 0x16, 0xFC, 0xEF, 0xFD, 0x75),
    Real6::FromBytes(0x80, 0xD2, 0xF7, 0x17, 0x72, 0x31),
};

// The root's loop ends once a round moves the guess by less than 2^-20 of
// the first guess's binade: d's exponent byte below g - 20.
inline constexpr int kSqrtSteps = 20;
// A logarithm below 2^-26 in magnitude counts as zero: this hides the
// cancellation error near 1 and makes ln 1 exact.
inline constexpr unsigned kLnZeroBelow = 103;
// First exponent byte of a quotient |x| / ln 2 of 128 or more.
inline constexpr unsigned kExpQuotientLimit = 136;

// 1 + c[N-1]*w + ... + c[0]*w^N with the core operations, nested as
// ((c[0]*w + c[1])*w + ...)*w + 1. The nesting fixes the rounding of every
// step. None of its steps can overflow for the functions' arguments, so
// the flags are not looked at.
template <size_t N>
Real6 SeriesStep(Real6 w, const std::array<Real6, N>& c) noexcept {
  Real6 acc = RealMultiplyCore(c[0], w).value;
  for (size_t i = 1; i < N; ++i) acc = RealMultiplyCore(RealAddCore(acc, c[i]).value, w).value;
  return RealAddCore(acc, kRealOne).value;
}

}  // namespace numtext::stdfunc_parts
