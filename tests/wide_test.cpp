/*
 * Tests the 128-bit steps at two levels: the portable two-half U128 with its free functions, and
 * the numtext functions of the same names. Tables of exact products and quotients go through both.
 * Random divisions are then judged by multiplying back, which needs no reference integer, and the
 * portable quotient so confirmed becomes the expected value for the numtext one. Shifts, carries
 * and compares have hand-worked cases, and a native 128-bit integer, where there is one, checks
 * the portable operators last.
 */
#include "numtext/wide.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>

namespace numtext::wide_portable {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of U128.
// The 32 digits and the terminator fit in 40 bytes.
void PrintTo(const U128& v, std::ostream* os) {
  char text[40];
  std::snprintf(text, sizeof text, "%016llX%016llX", static_cast<unsigned long long>(v.High()),
                static_cast<unsigned long long>(v.Low()));
  *os << text;
}

}  // namespace numtext::wide_portable

namespace {

namespace portable = numtext::wide_portable;
using numtext::u128;

// Padding to 16 digits lets two halves be joined into one string without ambiguity: halves 1 and 0
// cannot read the same as halves 0 and 0x10.
std::string Hex(uint64_t v) {
  char text[20];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(v));
  return text;
}

uint64_t HighOf(u128 v) {
  return static_cast<uint64_t>(v >> 64);
}

// The halves high and low together are the full a * b. With both operands 2^64 - 1 the product is
// 2^128 - 2^65 + 1, hence a high half ending in E and a low half of 1.
struct Product {
  uint64_t a, b, high, low;
};

// Exact values from arbitrary-precision integers: carries across both
// 32-bit boundaries and the largest operands.
constexpr Product kProducts[] = {
    {0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000},
    {0x0000000000000001, 0xFFFFFFFFFFFFFFFF, 0x0000000000000000, 0xFFFFFFFFFFFFFFFF},
    {0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFE, 0x0000000000000001},
    {0xFEDCBA9876543210, 0x0123456789ABCDEF, 0x0121FA00AD77D742, 0x2236D88FE5618CF0},
    {0x00000000FFFFFFFF, 0x00000000FFFFFFFF, 0x0000000000000000, 0xFFFFFFFE00000001},
    {0x0000000100000000, 0x0000000100000000, 0x0000000000000001, 0x0000000000000000},
    {0x0000800000000000, 0x8000000000000000, 0x0000400000000000, 0x0000000000000000},
    {0x000000B17217F7D1, 0xB8AA3B295CEFDB4E, 0x0000007FFFFFFFFF, 0xFFFFFF93BC6C4CAE},
};

TEST(WideSteps, ProductsAreExact) {
  for (const Product& c : kProducts) {
    const portable::U128 p = portable::MulWide(c.a, c.b);
    EXPECT_EQ(Hex(p.High()) + Hex(p.Low()), Hex(c.high) + Hex(c.low))
        << Hex(c.a) << " " << Hex(c.b);
    EXPECT_EQ(portable::MulHigh(c.a, c.b), c.high) << Hex(c.a) << " " << Hex(c.b);
    const u128 q = numtext::MulWide(c.a, c.b);
    EXPECT_EQ(Hex(HighOf(q)) + Hex(static_cast<uint64_t>(q)), Hex(c.high) + Hex(c.low));
    EXPECT_EQ(numtext::MulHigh(c.a, c.b), c.high) << Hex(c.a) << " " << Hex(c.b);
  }
}

// Each row keeps high below divisor, since otherwise the quotient would not fit in 64 bits. For
// example 3 * 2^64 / 4 is 0xC000000000000000.
struct Quotient {
  uint64_t high, low, divisor, quotient;
};

// Quotients that need no correction of the estimate, one, or two (a
// divisor whose lower half is large against its upper half), and the
// extremes: the largest quotient, divisors of one and of all ones.
constexpr Quotient kQuotients[] = {
    {0x0000000000000000, 0x0000000000000000, 0x0000000000000001, 0x0000000000000000},
    {0x0000000000000000, 0xFFFFFFFFFFFFFFFF, 0x0000000000000001, 0xFFFFFFFFFFFFFFFF},
    {0xFFFFFFFFFFFFFFFE, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF},
    {0x0123456789ABCDEE, 0xFFFFFFFFFFFFFFFF, 0x0123456789ABCDEF, 0xFFFFFFFFFFFFFFFF},
    {0x7FFFFFFFFFFFFFFF, 0x0000000000000000, 0x8000000000000000, 0xFFFFFFFFFFFFFFFE},
    {0x0000008000000000, 0x0000000000000000, 0x000000B17217F7D1, 0xB8AA3B295CEFDB4E},
    {0x0000000000000005, 0x0000000000000007, 0x6000000000000001, 0x000000000000000D},
    {0x00000000FFFFFFFF, 0xFFFFFFFF00000000, 0x0000000100000000, 0xFFFFFFFFFFFFFFFF},
    {0x7FFF800000000000, 0x0000000000000000, 0x8000000000010000, 0xFFFEFFFFFFFE0002},
    {0x0000000000000003, 0x0000000000000000, 0x0000000000000004, 0xC000000000000000},
    {0x3FFFFFFFFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x4000000000000000, 0xFFFFFFFFFFFFFFFF},
    {0x000000000000FFFE, 0x0000000000000001, 0x000000000000FFFF, 0xFFFEFFFEFFFEFFFF},
    {0x7FFFFFFF00000000, 0x0000000000000001, 0x8000000000000001, 0xFFFFFFFDFFFFFFFE},
    {0x80000000FFFFFFFE, 0xFFFFFFFFFFFFFFFF, 0x80000000FFFFFFFF, 0xFFFFFFFFFFFFFFFF},
};

TEST(WideSteps, QuotientsAreExact) {
  for (const Quotient& c : kQuotients) {
    const std::string what = Hex(c.high) + Hex(c.low) + " / " + Hex(c.divisor);
    EXPECT_EQ(Hex(portable::DivideWide(c.high, c.low, c.divisor)), Hex(c.quotient)) << what;
    EXPECT_EQ(Hex(numtext::DivideWide(c.high, c.low, c.divisor)), Hex(c.quotient)) << what;
  }
}

// Random operands of every width, the divisor's halves drawn apart so that
// the corrections of the estimate are all reached. The quotient is right
// when what is left of the dividend is below the divisor.
TEST(WideSteps, QuotientLeavesLessThanTheDivisor) {
  // The fixed seed repeats the same operands on each run, so a failure can be reproduced.
  std::mt19937_64 rng(16);
  for (int i = 0; i < 200000; ++i) {
    // Width runs from 1 to 64, which keeps the shift by 64 - width within 0 to 63; a shift by 64
    // would be undefined.
    const int width = 1 + i % 64;
    uint64_t divisor = rng() >> (64 - width);
    // Sets the top bit and fills the lower width / 2 bits with ones: at width 8 the divisor is
    // ORed with 0x8F. As 3 and 64 share no factor, each width gets this form in turn.
    if (i % 3 == 0) divisor |= (uint64_t{1} << (width - 1)) | ((uint64_t{1} << (width / 2)) - 1);
    // Narrow draws are often zero, and the remainder taken next needs a nonzero divisor.
    if (divisor == 0) divisor = 1;
    const uint64_t high = rng() % divisor;
    const uint64_t low = rng();
    const uint64_t q = portable::DivideWide(high, low, divisor);
    const portable::U128 n = portable::U128::FromHalves(high, low);
    const portable::U128 taken = portable::MulWide(q, divisor);
    // This must come before the subtraction, which would wrap if q were too large. For 23 / 5, a q
    // of 5 fails here with 25, a q of 3 fails the next check by leaving 8, and only 4 passes both.
    ASSERT_LE(taken, n) << Hex(high) << Hex(low) << " / " << Hex(divisor);
    ASSERT_LT(n - taken, portable::U128{divisor}) << Hex(high) << Hex(low) << " / " << Hex(divisor);
    ASSERT_EQ(numtext::DivideWide(high, low, divisor), q)
        << Hex(high) << Hex(low) << " / " << Hex(divisor);
  }
}

TEST(WideSteps, LeadingZerosOfEveryTopBit) {
  for (int top = 0; top < 64; ++top) {
    const uint64_t bit = uint64_t{1} << top;
    EXPECT_EQ(numtext::LeadingZeros(bit), 63 - top);
    // Filling the bits below the top one must not change the count: 8 and 15 both give 60.
    EXPECT_EQ(numtext::LeadingZeros(bit | (bit - 1)), 63 - top);
  }
}

TEST(WideSteps, ShiftsAndCompares) {
  const portable::U128 v = portable::U128::FromHalves(0x0123456789ABCDEF, 0xFEDCBA9876543210);
  EXPECT_EQ(v << 0, v);
  EXPECT_EQ(v >> 0, v);
  EXPECT_EQ(v << 4, portable::U128::FromHalves(0x123456789ABCDEFF, 0xEDCBA98765432100));
  EXPECT_EQ(v >> 4, portable::U128::FromHalves(0x00123456789ABCDE, 0xFFEDCBA987654321));
  EXPECT_EQ(v << 64, portable::U128::FromHalves(0xFEDCBA9876543210, 0));
  EXPECT_EQ(v >> 64, portable::U128{0x0123456789ABCDEF});
  // The low bit of v is clear, so without the OR nothing would be left to reach bit 127.
  EXPECT_EQ((v | 1) << 127, portable::U128::FromHalves(uint64_t{1} << 63, 0));
  EXPECT_EQ(v >> 120, portable::U128{0x01});
  EXPECT_LT(portable::U128::FromHalves(1, 0), portable::U128::FromHalves(1, 1));
  // The high half decides even when the other low half is at its maximum.
  EXPECT_GT(portable::U128::FromHalves(2, 0), portable::U128::FromHalves(1, ~uint64_t{0}));
  // Borrow and carry have to cross between the halves, and subtracting from zero wraps modulo
  // 2^128.
  EXPECT_EQ(portable::U128{0} - 1, portable::U128::FromHalves(~uint64_t{0}, ~uint64_t{0}));
  EXPECT_EQ(portable::U128::FromHalves(0, ~uint64_t{0}) + 1, portable::U128::FromHalves(1, 0));
}

#if defined(__SIZEOF_INT128__)
// Where the compiler has a 128-bit integer it is the reference for every
// operator of the portable type, on random operands of random widths.
__extension__ typedef unsigned __int128 Native;

// The high half is widened before the shift, because shifting a 64-bit value by 64 is undefined.
Native ToNative(portable::U128 v) {
  return (Native{v.High()} << 64) | v.Low();
}

TEST(WideSteps, PortableTypeAgreesWithTheCompilersOnRandomOperands) {
  std::mt19937_64 rng(128);
  // The final shift by 0 to 127 varies the operand's width; unshifted draws would nearly always
  // have bits set close to the top.
  const auto draw = [&] {
    const Native v = (Native{rng()} << 64) | rng();
    return v >> (rng() % 128);
  };
  for (int i = 0; i < 100000; ++i) {
    const Native a = draw();
    // The low bit keeps b nonzero for the division and remainder below.
    const Native b = draw() | 1;
    const int shift = static_cast<int>(rng() % 128);
    const portable::U128 pa =
        portable::U128::FromHalves(static_cast<uint64_t>(a >> 64), static_cast<uint64_t>(a));
    const portable::U128 pb =
        portable::U128::FromHalves(static_cast<uint64_t>(b >> 64), static_cast<uint64_t>(b));
    ASSERT_TRUE(ToNative(pa + pb) == a + b);
    ASSERT_TRUE(ToNative(pa - pb) == a - b);
    ASSERT_TRUE(ToNative(pa * pb) == a * b);
    ASSERT_TRUE(ToNative(pa / pb) == a / b);
    ASSERT_TRUE(ToNative(pa % pb) == a % b);
    ASSERT_TRUE(ToNative(pa << shift) == a << shift);
    ASSERT_TRUE(ToNative(pa >> shift) == a >> shift);
    ASSERT_EQ(pa < pb, a < b);
    ASSERT_EQ(pa == pb, a == b);
    const uint64_t x = rng(), y = rng() >> (rng() % 64);
    // Widening x first makes the reference a full 128-bit product instead of one cut to 64 bits.
    ASSERT_TRUE(ToNative(portable::MulWide(x, y)) == Native{x} * y);
    const uint64_t divisor = y | 1;
    // Keeping high below divisor means the cast of the reference quotient to 64 bits loses
    // nothing.
    const uint64_t high = rng() % divisor;
    ASSERT_EQ(portable::DivideWide(high, x, divisor),
              static_cast<uint64_t>(((Native{high} << 64) | x) / divisor));
  }
}
#else
TEST(WideSteps, PortableTypeAgreesWithTheCompilersOnRandomOperands) {
  // Keeping the test name here makes the run report a skip rather than silently lacking the test.
  GTEST_SKIP() << "this compiler has no 128-bit integer to compare with";
}
#endif

}  // namespace
