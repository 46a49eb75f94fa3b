// Reading and writing numbers as text: the pure conversions against exact
// integer references, the item operations on files kept in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "numtext/memory_file.h"
#include "numtext/numforms.h"
#include "numtext/real6.h"
#include "numtext/textfile.h"
#include "numtext/wide.h"
#include "tests/support/real6_text.h"

namespace {

using numtext::Real6;
using numtext::TextFile;

using numtext::u128;

// ---- exact references ------------------------------------------------------

// num / den * 2^shift rounded to the nearest Real6, halves away from zero;
// nullopt beyond the largest magnitude. num and den below 2^126.
std::optional<Real6> NearestReal(u128 num, u128 den, int shift, bool negative = false) {
  // Zero must leave here: the second loop below doubles num until it reaches den, and a num of 0
  // would never get there.
  if (num == 0) return numtext::kRealZero;
  int e = shift;
  // The two loops bring num / den into [1, 2) and move the powers of two into e. For 10 / 1 with
  // shift 0, den grows to 8 and e to 3, since 10 = 1.25 * 2^3. The bound of 2^126 on the arguments
  // leaves room for the doublings.
  while (num >= 2 * den) {
    den <<= 1;
    ++e;
  }
  while (num < den) {
    num <<= 1;
    --e;
  }
  uint64_t bits = 0;  // 40 significand bits and one rounding bit
  // Binary long division, one quotient bit a turn. The first bit is 1 because num >= den holds on
  // entry; after each subtraction num < den, so the doubled remainder stays below 2 * den and the
  // next bit is again 0 or 1.
  for (int i = 0; i < 41; ++i) {
    bits <<= 1;
    if (num >= den) {
      bits |= 1;
      num -= den;
    }
    num <<= 1;
  }
  // The rounding bit alone decides: when it is 1 the dropped part is at least half a unit, and
  // halves go away from zero, so the remainder left in num need not be looked at.
  uint64_t significand = (bits >> 1) + (bits & 1);
  // Rounding up a significand of forty ones gives 2^40, one bit too many. It becomes 2^39 with the
  // next exponent, which is why the range is checked only after this step.
  if (significand >> 40) {
    significand >>= 1;
    ++e;
  }
  // The exponent byte is biased by 129, so 1.0, with e = 0, has the byte 129. Bytes 1 to 255 are
  // numbers; a result below that range becomes zero, not a failure.
  const int exponent_byte = e + 129;
  if (exponent_byte > 255) return std::nullopt;
  if (exponent_byte < 1) return numtext::kRealZero;
  return Real6::Pack(negative, static_cast<unsigned>(exponent_byte), significand);
}

// Exact as long as the power fits 128 bits, that is up to 5^55. As an argument of NearestReal it
// has to stay below 2^126, which 5^54 still does.
u128 PowerOfFive(int n) {
  u128 p = 1;
  for (int i = 0; i < n; ++i) p *= 5;
  return p;
}

// digits * 10^k rounded to the nearest Real6 (10^k = 5^k 2^k).
Real6 NearestDecimal(uint64_t digits, int k, bool negative = false) {
  // Only the power of five enters the fraction and the power of two goes into the shift, which
  // keeps the integers small: 10^38 needs 127 bits, 5^38 only 89. For negative k the power of five
  // is the divisor.
  std::optional<Real6> r = k >= 0 ? NearestReal(u128{digits} * PowerOfFive(k), 1, k, negative)
                                  : NearestReal(digits, PowerOfFive(-k), k, negative);
  // A value beyond the range is a mistake in the test's own reference. It is reported here, and
  // the caller goes on with zero instead of reading an empty optional.
  EXPECT_TRUE(r.has_value());
  return r.value_or(numtext::kRealZero);
}

// Position in the ordered sequence of magnitudes, signed.
int64_t OrderOf(Real6 x) {
  if (x.IsZero()) return 0;
  // With the exponent byte above the 39 fraction bits, neighbouring values differ by 1 even across
  // a power of two: the largest fraction under byte 129 is followed directly by fraction 0 under
  // byte 130. Zero lies apart, 2^39 steps below the smallest positive value.
  const int64_t magnitude =
      static_cast<int64_t>(x.ExponentByte()) << 39 | static_cast<int64_t>(x.Fraction());
  return x.SignBit() ? -magnitude : magnitude;
}

// Counts the representable steps between two values. Values of opposite sign are as far apart as
// the sum of their magnitudes, so a wrong sign shows up as a huge distance. Orders stay below
// 2^47, so the difference cannot overflow.
int64_t UlpDistance(Real6 a, Real6 b) {
  const int64_t d = OrderOf(a) - OrderOf(b);
  return d < 0 ? -d : d;
}

Real6 Int(int32_t n) {
  return numtext::RealFromInteger(n);
}
// The overflow flag of the division is not looked at, so this is for small operands only. A
// divisor that is a power of two gives an exact constant, such as 13 / 4 = 3.25; 2 / 3 is rounded.
Real6 Quotient(int32_t a, int32_t b) {
  return numtext::RealDivideCore(Int(a), Int(b)).value;
}

// The exponent byte is drawn evenly, so tiny and huge values are as frequent as those near 1. It
// starts at 1 because 0 would mean zero. The sign comes from bit 63, the fraction from the low
// bits, and bit 39 is the leading one of a normalised significand.
Real6 RandomReal(std::mt19937_64& rng, unsigned min_exponent = 1, unsigned max_exponent = 255) {
  std::uniform_int_distribution<unsigned> exponent(min_exponent, max_exponent);
  const uint64_t bits = rng();
  return Real6::Pack((bits >> 63) != 0, exponent(rng), bits | (uint64_t{1} << 39));
}

using testsupport::Hex;

// ---- files in memory --------------------------------------------------------

using numtext::MemorySource;

TextFile ReaderOver(MemorySource& source) {
  return numtext::MemoryReader(source);
}
TextFile WriterInto(std::string& sink) {
  return numtext::MemoryWriter(sink);
}

// What the file received plus what still waits in its buffer.
std::string Written(const TextFile& file) {
  // The owner of a file made by WriterInto is its sink string, so the cast holds for those files
  // only, and the sink has to outlive the file. Both parts are needed because short texts are
  // still in the buffer when a test looks.
  return *static_cast<const std::string*>(file.owner) +
         std::string(reinterpret_cast<const char*>(file.buffer), file.position);
}

// IoResult is one global shared by all item operations, and while it is set they do nothing. It is
// cleared before each test so that no earlier failure silences it, and afterwards for tests that
// do not use this fixture.
class NumFormsTest : public ::testing::Test {
 protected:
  void SetUp() override { numtext::IoResult = 0; }
  void TearDown() override { numtext::IoResult = 0; }
};

// ---- the constants and the scaling steps -----------------------------------

TEST(PowerOfTenTable, EntriesAreTheNearestValuesOfTheExactPowers) {
  // Entry j stands for 10^(4j), from 1 up to 10^36; the powers in between are reached by tenfold
  // steps. The comparison is bit for bit, with no tolerance.
  for (int j = 0; j < 10; ++j) {
    EXPECT_EQ(Hex(numtext::PowerOfTenTable[j]), Hex(NearestDecimal(1, 4 * j))) << "10^" << 4 * j;
  }
}

TEST(MultiplyByTen, IsTheExactProductRoundedToNearest) {
  std::mt19937_64 rng(10);
  // The first byte is the exponent and the top bit of the last byte the sign. These are 1, the
  // smallest positive value and the largest one under exponent byte 251. Ten times a significand
  // just below 2 is just below 20, which adds 4 to the exponent: 251 + 4 = 255 still fits, so the
  // random values stop at 251 too.
  std::vector<Real6> cases = {numtext::kRealOne, Real6::FromBytes(1, 0, 0, 0, 0, 0),
                              Real6::FromBytes(0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F)};
  for (int i = 0; i < 20000; ++i) cases.push_back(RandomReal(rng, 1, 251).WithSignBit(false));
  for (Real6 v : cases) {
    Real6 r = v;
    ASSERT_TRUE(numtext::MultiplyByTen(r)) << Hex(v);
    // The significand is an integer with 39 fraction bits, so the value is significand * 2^(byte -
    // 129 - 39). For 1 that is 2^39 * 2^-39. The product with 10 is exact in 128 bits, and
    // NearestReal then rounds just once.
    const std::optional<Real6> exact =
        NearestReal(u128{v.Significand()} * 10, 1, static_cast<int>(v.ExponentByte()) - 129 - 39);
    ASSERT_EQ(Hex(r), Hex(*exact)) << Hex(v);
  }
}

TEST(MultiplyByTen, ZeroStaysZeroAndTheTopOfTheRangeOverflows) {
  Real6 zero = numtext::kRealZero;
  EXPECT_TRUE(numtext::MultiplyByTen(zero));
  EXPECT_TRUE(zero.IsZero());
  // Above a tenth of the largest value the exponent byte passes 255.
  for (Real6 v : {Real6::FromBytes(0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F),
                  Real6::FromBytes(0xFD, 0, 0, 0, 0, 0x4D),
                  Real6::FromBytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F)}) {
    // The last two fail whatever their fraction, since a tenfold step adds at least 3 to the
    // exponent byte. Byte 252 fails only because its fraction is large enough to add 4.
    EXPECT_FALSE(numtext::MultiplyByTen(v)) << Hex(v);
  }
}

TEST(ScaleByPowerOfTen, PowersOfTenAreExactAsFarAsTheFormatHoldsThem) {
  // 38 is the last power in range: the format ends just below 2^127, about 1.7 * 10^38.
  for (int n = 0; n <= 38; ++n) {
    Real6 v = numtext::kRealOne;
    ASSERT_TRUE(numtext::ScaleByPowerOfTen(v, n));
    // 10^17 = 5^17 2^17 and 5^17 has 40 bits: exact; above, the table entry
    // and up to three roundings of the tenfold step.
    const int64_t allowed = n <= 17 ? 0 : 1;
    EXPECT_LE(UlpDistance(v, NearestDecimal(1, n)), allowed) << "10^" << n;
  }
}

TEST(ScaleByPowerOfTen, FailsOutsideTheRangeAndOnOverflowButNotOnUnderflow) {
  // Powers beyond 38 either way are refused by their number alone, even for a value of 1.
  Real6 v = numtext::kRealOne;
  EXPECT_FALSE(numtext::ScaleByPowerOfTen(v, 39));
  EXPECT_FALSE(numtext::ScaleByPowerOfTen(v, -39));
  Real6 big = Real6::FromBytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F);
  EXPECT_FALSE(numtext::ScaleByPowerOfTen(big, 1));
  // The smallest positive value is 2^-128, about 2.9e-39. A tenth of it is below the range and
  // becomes zero, yet the call still succeeds; reading "1e-39" as 0 depends on this.
  Real6 tiny = Real6::FromBytes(0x01, 0, 0, 0, 0, 0);
  EXPECT_TRUE(numtext::ScaleByPowerOfTen(tiny, -1));
  EXPECT_TRUE(tiny.IsZero());
  Real6 three = Int(3);
  ASSERT_TRUE(numtext::ScaleByPowerOfTen(three, -1));
  EXPECT_EQ(Hex(three), Hex(NearestDecimal(3, -1)));
}

// ---- decimal digits ---------------------------------------------------------

std::string DigitText(const numtext::DecimalExpansion& d) {
  // The twelve digits stand for d.ddddddddddd times 10^k, so "123454999999 k=4" is 12345.4999999.
  std::string s;
  for (uint8_t digit : d.digit) s += static_cast<char>('0' + digit);
  return s + " k=" + std::to_string(d.k);
}

TEST(DecimalDigits, StatedExpansions) {
  EXPECT_EQ(DigitText(numtext::DecimalDigits(numtext::kRealZero)), "000000000000 k=0");
  // 24691 / 2 is exactly 12345.5, but scaling it down to one leading digit rounds, and cutting at
  // twelve digits then leaves 4999999 in place of 5. WriteReal works from these digits, so it
  // shows 12345 here and not 12346.
  EXPECT_EQ(DigitText(numtext::DecimalDigits(Quotient(24691, 2))), "123454999999 k=4");
  EXPECT_EQ(DigitText(numtext::DecimalDigits(Quotient(2469135, 2))), "123456749999 k=6");
}

// Below 8 no scaling rounds, so the digits are the exact expansion of v.
TEST(DecimalDigits, BetweenOneAndEightTheDigitsAreTheExactTruncatedExpansion) {
  std::mt19937_64 rng(8);
  for (int i = 0; i < 20000; ++i) {
    const Real6 v = RandomReal(rng, 129, 131).WithSignBit(false);
    // Twelve digits of a value in [1, 8) are the value times 10^11, cut. The significand has 40
    // bits and 10^11 has 37, hence the 128-bit product. The shift by 168 - byte removes the 39
    // fraction bits less the exponent: for 1 it is 39 and leaves 100000000000.
    const u128 scaled = u128{v.Significand()} * 100000000000ull;  // 10^11
    uint64_t expected = static_cast<uint64_t>(scaled >> (168 - v.ExponentByte()));
    const numtext::DecimalExpansion d = numtext::DecimalDigits(v);
    uint64_t got = 0;
    for (uint8_t digit : d.digit) got = got * 10 + digit;
    ASSERT_EQ(d.k, 0) << Hex(v);
    ASSERT_EQ(got, expected) << Hex(v);
  }
}

// The estimate of the decade must land every value in [1, 10) after at most
// one tenfold step: the ends of every binade and the neighbours of every
// power of ten.
TEST(DecimalDigits, LeadingDigitIsNonZeroForEveryBinadeAndAroundEveryPowerOfTen) {
  std::vector<Real6> cases;
  for (unsigned e = 1; e <= 255; ++e) {
    // The lowest and the highest value of each binade: an error in the estimated decade is most
    // likely to show at such an end.
    cases.push_back(Real6::Pack(false, e, uint64_t{1} << 39));
    cases.push_back(Real6::Pack(false, e, (uint64_t{1} << 40) - 1));
  }
  for (int j = -38; j <= 38; ++j) {
    const Real6 p = NearestDecimal(1, j);
    for (int64_t step = -2; step <= 2; ++step) {
      // The exponent byte sits in the low eight bits, so a step of one unit in the last place is 1
      // << 8.
      cases.push_back(Real6::FromBits(p.Bits() + static_cast<uint64_t>(step << 8)));
    }
  }
  for (Real6 v : cases) {
    const numtext::DecimalExpansion d = numtext::DecimalDigits(v);
    EXPECT_GE(d.digit[0], 1) << Hex(v);
    EXPECT_LE(*std::max_element(std::begin(d.digit), std::end(d.digit)), 9) << Hex(v);
    // The range of k follows from the format: the smallest value is about 2.9e-39 and the largest
    // about 1.7e38.
    EXPECT_GE(d.k, -39) << Hex(v);
    EXPECT_LE(d.k, 38) << Hex(v);
  }
}

// ---- writing -----------------------------------------------------------------

struct RealWriteCase {
  const char* what;
  Real6 x;
  // In the scientific form the width also sets the number of digits: up to 8 gives two digits, 10
  // gives four and 17 gives eleven. Beyond 17 only blanks are added in front. In the fixed form it
  // is just a minimum.
  int16_t width;
  // Any negative number selects the scientific form, so -7 acts like -1; from 0 up it is the count
  // of decimals in the fixed form, of which at most 11 are shown.
  int16_t decimals;
  const char* text;
};

TEST_F(NumFormsTest, WriteRealGivesTheStatedTexts) {
  const Real6 three_and_a_quarter = Quotient(13, 4);
  // The fixed form rounds the cut decimal expansion, not the value itself. 2.5 has exact digits
  // and becomes 3, while 12345.5 expands to 12345.4999999 and becomes 12345. No more than eleven
  // significant digits are shown and zeros fill the rest, so 123456789012000 appears as
  // 123456789010000.
  const RealWriteCase cases[] = {
      // Scientific form, width 17.
      {"1", Int(1), 17, -1, " 1.0000000000E+00"},
      {"-0.5", Quotient(-1, 2), 17, -1, "-5.0000000000E-01"},
      {"12", Int(12), 17, -1, " 1.2000000000E+01"},
      {"0", numtext::kRealZero, 17, -1, " 0.0000000000E+00"},
      {"2/3", Quotient(2, 3), 17, -1, " 6.6666666667E-01"},
      {"carry raises the exponent", NearestDecimal(999999999999, -11), 17, -1, " 1.0000000000E+01"},
      {"3e-39", NearestDecimal(3, -39), 17, -1, " 3.0000000000E-39"},
      {"largest", Real6::FromBytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF), 17, -1,
       "-1.7014118346E+38"},
      // Width of the scientific form.
      {"3.25 width 0", three_and_a_quarter, 0, -1, " 3.3E+00"},
      {"3.25 width 8", three_and_a_quarter, 8, -1, " 3.3E+00"},
      {"3.25 negative width", three_and_a_quarter, -20, -1, " 3.3E+00"},
      {"3.25 width 9", three_and_a_quarter, 9, -1, " 3.25E+00"},
      {"3.25 width 10", three_and_a_quarter, 10, -1, " 3.250E+00"},
      {"3.25 width 18", three_and_a_quarter, 18, -1, "  3.2500000000E+00"},
      {"3.25 width 25", three_and_a_quarter, 25, -1, "         3.2500000000E+00"},
      {"other negative decimals", three_and_a_quarter, 10, -7, " 3.250E+00"},
      // Fixed form.
      {"2.5 (7,3)", Quotient(5, 2), 7, 3, "  2.500"},
      {"-0.0004 keeps its sign", NearestDecimal(4, -4, true), 7, 3, " -0.000"},
      {"0.5 rounds up", Quotient(1, 2), 0, 0, "1"},
      {"1.5", Quotient(3, 2), 0, 0, "2"},
      {"2.5", Quotient(5, 2), 0, 0, "3"},
      {"-0.4", NearestDecimal(4, -1, true), 0, 0, "-0"},
      {"0.0006", NearestDecimal(6, -4), 0, 3, "0.001"},
      {"0.00006", NearestDecimal(6, -5), 0, 3, "0.000"},
      {"-0.0006", NearestDecimal(6, -4, true), 0, 3, "-0.001"},
      {"99.96", NearestDecimal(9996, -2), 6, 1, " 100.0"},
      {"123.456", NearestDecimal(123456, -3), 6, 1, " 123.5"},
      {"-1", Int(-1), 6, 1, "  -1.0"},
      {"2", Int(2), 6, 1, "   2.0"},
      {"3.456", NearestDecimal(3456, -3), 7, 2, "   3.46"},
      {"0 (7,2)", numtext::kRealZero, 7, 2, "   0.00"},
      {"123456.5", Quotient(246913, 2), 0, 0, "123457"},
      {"12345.5 rounds on its twelve digits", Quotient(24691, 2), 0, 0, "12345"},
      {"1234567.5 rounds on its twelve digits", Quotient(2469135, 2), 0, 0, "1234567"},
      {"99.95", NearestDecimal(9995, -2), 6, 1, "  99.9"},
      {"about 1.23456789012e14", NearestDecimal(123456789012, 3), 0, 2, "123456789010000.00"},
      {"at most 11 decimals", NearestDecimal(314159, -5), 0, 15, "3.14159000000"},
      {"text longer than the width", Int(-1234), 2, 1, "-1234.0"},
      {"longest text", Real6::FromBytes(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF), 0, 11,
       "-17014118346"
       "0000000000000000000000000000"
       ".00000000000"},
  };
  for (const RealWriteCase& c : cases) {
    std::string sink;
    TextFile file = WriterInto(sink);
    numtext::WriteReal(file, c.x, c.width, c.decimals);
    EXPECT_EQ(Written(file), c.text) << c.what;
    EXPECT_EQ(numtext::IoResult, 0) << c.what;
  }
}

TEST_F(NumFormsTest, WriteIntegerCharAndStringPadToTheWidthAndNeverCut) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*write)(TextFile&);
    const char* text;
  };
  const Case cases[] = {
      {"12", [](TextFile& f) { numtext::WriteInteger(f, 12, 0); }, "12"},
      {"-5 width 4", [](TextFile& f) { numtext::WriteInteger(f, -5, 4); }, "  -5"},
      {"six digits width 2", [](TextFile& f) { numtext::WriteInteger(f, 123456, 2); }, "123456"},
      {"zero", [](TextFile& f) { numtext::WriteInteger(f, 0, 0); }, "0"},
      {"-2^31", [](TextFile& f) { numtext::WriteInteger(f, INT32_MIN, 0); }, "-2147483648"},
      {"2^31-1", [](TextFile& f) { numtext::WriteInteger(f, INT32_MAX, 11); }, " 2147483647"},
      {"char width 3", [](TextFile& f) { numtext::WriteChar(f, 'x', 3); }, "  x"},
      {"char width 0", [](TextFile& f) { numtext::WriteChar(f, 'x', 0); }, "x"},
      {"char width 1", [](TextFile& f) { numtext::WriteChar(f, 'x', 1); }, "x"},
      {"char width -4", [](TextFile& f) { numtext::WriteChar(f, 'x', -4); }, "x"},
      {"string width 5", [](TextFile& f) { numtext::WriteString(f, "ab", 5); }, "   ab"},
      {"string width 3", [](TextFile& f) { numtext::WriteString(f, "abcdef", 3); }, "abcdef"},
      {"empty string", [](TextFile& f) { numtext::WriteString(f, "", 3); }, "   "},
      {"line end", [](TextFile& f) { numtext::WriteLineEnd(f); }, "\r\n"},
  };
  for (const Case& c : cases) {
    std::string sink;
    TextFile file = WriterInto(sink);
    c.write(file);
    EXPECT_EQ(Written(file), c.text) << c.what;
  }
}

TEST_F(NumFormsTest, BytesAreWrittenWithoutTranslation) {
  std::string sink;
  TextFile file = WriterInto(sink);
  numtext::WriteChar(file, 0x00, 2);
  numtext::WriteString(file, std::string_view("\x1A\xFF\n", 3), 0);
  // The length is given because the text holds a NUL, at which a string built from the bare
  // literal would end. The blank in front is the padding of the one-byte item to width 2.
  EXPECT_EQ(Written(file), std::string(" \0\x1A\xFF\n", 5));
}

TEST_F(NumFormsTest, AnItemLongerThanTheFreeRoomIsSplitOverBufferLoads) {
  std::string sink;
  TextFile file = WriterInto(sink);
  numtext::WriteString(file, std::string(100, 'a'), 0);
  numtext::WriteReal(file, Int(1), 200, -1);
  // 100 + 200 bytes make 300: the first load takes the letters and 28 blanks, the second 128 more
  // blanks, and the last 44 bytes still wait in the buffer. Written puts both parts together.
  EXPECT_EQ(sink.size(), 256u);  // two full loads handed over
  EXPECT_EQ(Written(file), std::string(100, 'a') + std::string(183, ' ') + " 1.0000000000E+00");
}

TEST_F(NumFormsTest, WriteItemsNeedAFileOpenForWritingAndStopAfterAFailure) {
  MemorySource source;
  TextFile reading = ReaderOver(source);
  numtext::WriteChar(reading, 'x', 0);
  EXPECT_EQ(numtext::IoResult, numtext::kFileNotOpenForOutput);

  // IoResult is left set on purpose. This file is open for writing, so it is the earlier failure
  // on another file that keeps the three items from being written.
  std::string sink;
  TextFile writing = WriterInto(sink);
  numtext::WriteReal(writing, Int(1), 17, -1);
  numtext::WriteInteger(writing, 1, 0);
  numtext::WriteString(writing, "ab", 0);
  EXPECT_EQ(Written(writing), "");  // nothing while IoResult is set
  EXPECT_EQ(numtext::IoResult, numtext::kFileNotOpenForOutput);
}

// A negative code asks for that many significant digits in the scientific form, a positive one for
// decimals in the fixed form. The text has no terminator, so the returned length bounds it; the
// buffer is filled before the string copies it, because both arguments are evaluated first.
TEST(FormatReal, CodeIsClampedToElevenDigitsEitherWay) {
  char a[numtext::kRealTextLimit];
  char b[numtext::kRealTextLimit];
  const Real6 x = Quotient(2, 3);
  EXPECT_EQ(std::string(a, numtext::FormatReal(x, -30, a)),
            std::string(b, numtext::FormatReal(x, -11, b)));
  EXPECT_EQ(std::string(a, numtext::FormatReal(x, 30, a)), "0.66666666667");
}

// ---- parsing -----------------------------------------------------------------

std::optional<Real6> Parse(const std::string& token) {
  // The token is passed by pointer and length, so its bytes reach the parser unchanged. A rejected
  // token becomes nullopt, which keeps it apart from one accepted with the value zero.
  const numtext::ParsedReal r =
      numtext::ParseReal({reinterpret_cast<const uint8_t*>(token.data()), token.size()});
  if (!r.ok) return std::nullopt;
  return r.value;
}

std::optional<int32_t> ParseInt(const std::string& token) {
  const numtext::ParsedInteger r =
      numtext::ParseInteger({reinterpret_cast<const uint8_t*>(token.data()), token.size()});
  if (!r.ok) return std::nullopt;
  return r.value;
}

TEST(ParseReal, AcceptedTokensAndTheirValues) {
  // 0.1 is 1.6 * 2^-4: exponent byte 125, which is 0x7D, and the repeating pattern CC of 1.6,
  // rounded up to CD in the lowest byte.
  const Real6 tenth = Real6::FromBytes(0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C);
  const struct {
    std::string token;
    Real6 value;
  } cases[] = {
      {"1.5e3", Int(1500)},
      {"1.5E+3", Int(1500)},
      {".5", Quotient(1, 2)},
      {"5.", Int(5)},
      {"1.e2", Int(100)},
      {"-.5", Quotient(-1, 2)},
      {"+7", Int(7)},
      {".", numtext::kRealZero},
      {"-.", numtext::kRealZero},
      {".e2", numtext::kRealZero},
      {"-0", numtext::kRealZero},
      {"-0.000e-5", numtext::kRealZero},
      {"1E$A", NearestDecimal(1, 10)},
      {"1e-$1", tenth},
      {"1e-1", tenth},
      {"1E$FFFFFFFF", tenth},  // the exponent is a 32-bit integer read as -1
      {"1e-01", tenth},
      {"0001.2500", Quotient(5, 4)},
      {"12.75", Quotient(51, 4)},
      {"1e-39", numtext::kRealZero},
      {"1e-63", numtext::kRealZero},
      {".00000000001E-63", numtext::kRealZero},
  };
  for (const auto& c : cases) {
    const std::optional<Real6> r = Parse(c.token);
    ASSERT_TRUE(r.has_value()) << c.token;
    EXPECT_EQ(Hex(*r), Hex(c.value)) << c.token;
  }
}

TEST(ParseReal, RejectedTokens) {
  // Some well-formed tokens fail on range alone. The written exponent may be -63 to 63, and the
  // exponent less the number of fraction digits has to lie within -74 to 38. This holds for a zero
  // mantissa as well, so "0e39" is refused while ".e2" is accepted.
  const std::string cases[] = {
      "1E",
      "1E+",
      "1Ex",
      "e5",
      "E",
      "+",
      "-",
      "--5",
      "+-5",
      "1,5",
      "1.5x",
      "$10",
      "1.2.3",
      "1e5.0",
      "1e+-5",
      "1e$",
      "1e$100000000",
      "1e39",
      "1e63",
      "1e64",
      "9e38",
      "1.8e38",
      "0e39",
      "0e50",
      "1e-64",
      "1e-74",
      ".000000000001E-63",
      std::string("1").append(39, '0'),
      std::string("0.").append(41, '1'),
      ".1e",
      "1\x7F",
      " 1",
      "1 ",
  };
  for (const std::string& token : cases) {
    EXPECT_FALSE(Parse(token).has_value()) << token;
  }
}

TEST(ParseReal, LargeValuesNearTheTopOfTheRange) {
  // The fraction digit takes one off the exponent: 39 - 1 = 38 is within range, though "1e39" is
  // not.
  EXPECT_EQ(Parse("0.1e39"), Parse("1e38"));
  const std::optional<Real6> hundred_digits = Parse(std::string("1").append(38, '0'));
  ASSERT_TRUE(hundred_digits.has_value());
  EXPECT_LE(UlpDistance(*hundred_digits, NearestDecimal(1, 38)), 2);
  // 2^127 is about 1.70141183460469e38 and lies between these two tokens. The first is also the
  // text that WriteReal gives for the largest magnitude, so that value can be read back.
  ASSERT_TRUE(Parse("1.7014118346E+38").has_value());
  EXPECT_FALSE(Parse("1.7014118347E+38").has_value());
}

// The conversion rounds several times; measured over many random decimal
// tokens it stays within this many units in the last place of the nearest
// value.
constexpr int64_t kParseUlpBound = 2;

TEST(ParseReal, StaysCloseToTheNearestValue) {
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<uint64_t> mantissa(1, 99999999999);  // up to 11 digits
  // The upper end avoids overflow: the largest mantissa, just under 10^11, times 10^27 stays below
  // 10^38. At the lower end results underflow, and the loop drops tokens whose leading digit
  // stands for less than 10^-37.
  std::uniform_int_distribution<int> exponent(-48, 27);
  int64_t worst = 0;
  for (int i = 0; i < 50000; ++i) {
    const uint64_t digits = mantissa(rng);
    const int k = exponent(rng);
    const std::string token = std::to_string(digits) + "e" + std::to_string(k);
    // Keep clear of the bottom of the range, where the nearest value may be 0.
    if (static_cast<int>(token.find('e')) - 1 + k < -37) continue;
    const std::optional<Real6> r = Parse(token);
    ASSERT_TRUE(r.has_value()) << token;
    worst = std::max(worst, UlpDistance(*r, NearestDecimal(digits, k)));
  }
  std::cout << "parse: worst distance from the nearest value " << worst << " ulp\n";
  EXPECT_LE(worst, kParseUlpBound);
}

// The value rule step by step: every digit as acc = 10 acc + digit in Real6
// arithmetic, then the scaling. ParseReal keeps short mantissas as a plain
// integer; this pins it to the same bits for every length, across 2^40.
std::optional<Real6> StepwiseParse(const std::string& digits, int fraction_digits, int exponent,
                                   bool negative) {
  Real6 acc = numtext::kRealZero;
  for (char c : digits) {
    // The accumulator itself can overflow, whatever the exponent says: 1 followed by 39 zeros is
    // already beyond the range, so even a token that would be scaled down again is refused.
    if (!numtext::MultiplyByTen(acc)) return std::nullopt;
    const numtext::CoreResult sum = numtext::RealAddCore(acc, Int(c - '0'));
    if (sum.overflow) return std::nullopt;
    acc = sum.value;
  }
  // The digits are taken as one integer, so each fraction digit lowers the power by one: 1.25e3 is
  // 125 with p = 3 - 2 = 1, which gives 1250.
  int p = exponent - fraction_digits;
  // One scaling reaches no further than 10^-38, so lower powers take two. p = -74 splits into -36
  // and -38 and succeeds; p = -75 would leave -39 and fails. Each scaling rounds, so the split
  // must be at the same place as in ParseReal for the bits to agree.
  if (p < -36) {
    if (!numtext::ScaleByPowerOfTen(acc, -36)) return std::nullopt;
    p += 36;
  }
  if (!numtext::ScaleByPowerOfTen(acc, p)) return std::nullopt;
  // Zero gets no sign: "-0" reads as plain zero.
  if (negative && !acc.IsZero()) acc = acc.WithSignBit(true);
  return acc;
}

TEST(ParseReal, MatchesTheDigitByDigitRuleForEveryMantissaLength) {
  std::mt19937_64 rng(40);
  int compared = 0;
  for (int i = 0; i < 200000; ++i) {
    const int length = 1 + static_cast<int>(rng() % 40);
    std::string digits;
    const int leading_zeros = rng() % 4 == 0 ? static_cast<int>(rng() % 5) : 0;
    digits.append(static_cast<size_t>(leading_zeros), '0');
    for (int j = 0; j < length; ++j) digits.push_back(static_cast<char>('0' + rng() % 10));
    // Runs of nines and the largest mantissas below 2^40 and just above.
    if (i % 7 == 0) digits.assign(static_cast<size_t>(length), '9');
    // Takes the four integers from 2^40 - 2 to 2^40 + 1, on both sides of the point where a
    // mantissa no longer fits the 40-bit significand.
    if (i % 11 == 0) digits = std::to_string((uint64_t{1} << 40) - 2 + rng() % 4);
    // The point may fall before the first digit or after the last, so forms such as ".5" and "5."
    // are covered too.
    const int point = static_cast<int>(rng() % (digits.size() + 1));
    const int exponent = static_cast<int>(rng() % 100) - 50;
    const bool negative = rng() & 1;
    std::string token = negative ? "-" : "";
    token.append(digits, 0, static_cast<size_t>(point));
    token.push_back('.');
    token.append(digits, static_cast<size_t>(point));
    token.push_back('e');
    token.append(std::to_string(exponent));
    const int fraction_digits = static_cast<int>(digits.size()) - point;
    const bool exponent_ok = exponent >= -63 && exponent <= 63;
    const std::optional<Real6> want =
        exponent_ok ? StepwiseParse(digits, fraction_digits, exponent, negative) : std::nullopt;
    const std::optional<Real6> got = Parse(token);
    // Acceptance is compared before the value, so a token that one side refuses and the other
    // reads is a failure as well.
    ASSERT_EQ(got.has_value(), want.has_value()) << token;
    if (want) {
      ASSERT_EQ(Hex(*got), Hex(*want)) << token;
      ++compared;
    }
  }
  // Tokens refused by both sides prove little. This makes sure that more than half of the 200000
  // tokens compared actual values.
  EXPECT_GT(compared, 100000);
}

TEST(ParseInteger, AcceptedAndRejectedTokens) {
  // Hexadecimal digits are a 32-bit pattern, so $FFFFFFFF is -1, and a minus sign negates that to
  // 1; $80000000 is its own negative. Decimal tokens are checked against the signed range instead,
  // where 2147483648 is valid only with a minus. Leading zeros do not count toward any limit.
  const struct {
    std::string token;
    std::optional<int32_t> value;
  } cases[] = {
      {"12", 12},
      {"+12", 12},
      {"-12", -12},
      {"007", 7},
      {"$FF", 255},
      {"$ff", 255},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"-$FFFFFFFF", 1},
      {"$80000000", INT32_MIN},
      {"-$80000000", INT32_MIN},
      {"$0000000001", 1},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"0000000000002147483647", INT32_MAX},
      {"70000", 70000},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"9999999999", std::nullopt},
      {"$100000000", std::nullopt},
      {"12x", std::nullopt},
      {"x", std::nullopt},
      {"1.5", std::nullopt},
      {"-", std::nullopt},
      {"$", std::nullopt},
      {"-$", std::nullopt},
      {"+-1", std::nullopt},
      {"$G", std::nullopt},
      {"1e2", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseInt(c.token), c.value) << c.token;
  }
}

// ---- round trip --------------------------------------------------------------

// Eleven significant digits are up to half a unit of the eleventh digit
// away from the value: 5e-11 of it when the leading digit is 1, which is 55
// units in the last place at the top of a binade (2^-40 relative). The
// scaling on the way out and in adds up to two more. Measured: 57 over five
// million random values and ten million values at the ends of every binade.
constexpr int64_t kRoundTripUlpBound = 57;

TEST(RoundTrip, WidthSeventeenReadsBackWithinABoundOfTheOriginal) {
  std::mt19937_64 rng(17);
  std::vector<Real6> values;
  for (int i = 0; i < 200000; ++i) values.push_back(RandomReal(rng));
  // The worst cases sit just below a power of two.
  for (unsigned e = 1; e <= 255; ++e) {
    for (uint64_t j = 0; j < 400; ++j) {
      // Takes the 400 largest significands of each binade, with alternating signs, so that both
      // the blank and the minus in front are read back.
      values.push_back(Real6::Pack(j % 2 != 0, e, ((uint64_t{1} << 40) - 1) - j));
    }
  }
  int64_t worst = 0;
  char text[numtext::kRealTextLimit];
  for (Real6 x : values) {
    // The code 6 - 17 = -11 asks for eleven significant digits. The text is then a sign or blank,
    // one digit, the point, ten decimals and four characters of exponent: 17 in all.
    const size_t length = numtext::FormatReal(x, 6 - 17, text);
    ASSERT_EQ(length, 17u);
    // ParseReal takes a bare token and refuses a leading blank, which ScanToken would have skipped
    // in a file.
    const size_t skip = text[0] == ' ' ? 1 : 0;  // the blank of a positive value
    const numtext::ParsedReal back =
        numtext::ParseReal({reinterpret_cast<const uint8_t*>(text) + skip, length - skip});
    ASSERT_TRUE(back.ok) << std::string(text, length);
    ASSERT_EQ(back.value.SignBit(), x.SignBit()) << std::string(text, length);
    worst = std::max(worst, UlpDistance(back.value, x));
  }
  std::cout << "width 17 round trip: worst distance " << worst << " ulp\n";
  EXPECT_LE(worst, kRoundTripUlpBound);
  EXPECT_GE(worst, 50);  // the samples do reach the region of the worst case
}

// ---- reading items -----------------------------------------------------------

TEST_F(NumFormsTest, ScanTokenStopsAtTheLimitAndLeavesTheRestForTheNextToken) {
  MemorySource source{std::string(70, '0') + "5 " + std::string(40, '7')};
  TextFile file = ReaderOver(source);
  uint8_t token[64];
  // The first token ends at the limit of 64 inside the zeros, and the next starts right there with
  // the six zeros and the 5 left over. The forty sevens split the same way at 32 into 32 and 8. A
  // length of 0 means that no token is left.
  EXPECT_EQ(numtext::ScanToken(file, {token, numtext::kRealTokenLimit}), 64u);
  EXPECT_EQ(numtext::ScanToken(file, {token, numtext::kRealTokenLimit}), 7u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(token), 7), "0000005");
  EXPECT_EQ(numtext::ScanToken(file, {token, numtext::kIntegerTokenLimit}), 32u);
  EXPECT_EQ(numtext::ScanToken(file, {token, numtext::kIntegerTokenLimit}), 8u);
  EXPECT_EQ(numtext::ScanToken(file, {token, numtext::kIntegerTokenLimit}), 0u);
}

TEST_F(NumFormsTest, SeventyZerosAndAFiveReadAsZeroThenFive) {
  MemorySource source{std::string(70, '0') + "5"};
  TextFile file = ReaderOver(source);
  EXPECT_EQ(numtext::ReadReal(file), numtext::kRealZero);
  EXPECT_EQ(numtext::ReadReal(file), Int(5));
  EXPECT_EQ(numtext::IoResult, 0);
}

TEST_F(NumFormsTest, IntegerTokensAreSplitAtThirtyTwoBytes) {
  MemorySource source{std::string(36, '0') + "12"};
  TextFile file = ReaderOver(source);
  // The first 32 zeros are one number, and the remaining "000012" is the next.
  EXPECT_EQ(numtext::ReadInteger(file), 0);
  EXPECT_EQ(numtext::ReadInteger(file), 12);
  EXPECT_EQ(numtext::IoResult, 0);
}

TEST_F(NumFormsTest, EveryControlByteButTheEndMarkSeparatesNumbers) {
  for (int byte = 0; byte <= 0x20; ++byte) {
    // 0x1A marks the end of the text, so the 2 behind it would never be read.
    if (byte == 0x1A) continue;
    MemorySource source{std::string("1") + static_cast<char>(byte) + "2"};
    TextFile file = ReaderOver(source);
    EXPECT_EQ(numtext::ReadInteger(file), 1) << byte;
    EXPECT_EQ(numtext::ReadInteger(file), 2) << byte;
    EXPECT_EQ(numtext::IoResult, 0) << byte;
  }
  // Bytes above 0x20, 0x7F and the upper half included, belong to the token.
  for (int byte : {0x21, 0x7F, 0x80, 0xFF}) {
    // Each of these bytes leaves an error code behind, and with it set the next round would read
    // nothing.
    numtext::IoResult = 0;
    MemorySource source{std::string("1") + static_cast<char>(byte) + "2"};
    TextFile file = ReaderOver(source);
    EXPECT_EQ(numtext::ReadInteger(file), 0) << byte;
    EXPECT_EQ(numtext::IoResult, numtext::kInvalidNumericFormat) << byte;
  }
}

TEST_F(NumFormsTest, BlanksBeforeANumberAreSkippedAndTheByteAfterItStaysUnread) {
  MemorySource source{"  \t\r\n 7.25 rest"};
  TextFile file = ReaderOver(source);
  EXPECT_EQ(numtext::ReadReal(file), Quotient(29, 4));
  // The separator is only looked at, not taken. SkipLine relies on this to find the line end that
  // follows a number.
  EXPECT_EQ(numtext::PeekByte(file), ' ');
}

TEST_F(NumFormsTest, EndOfFileAndEndMarkGiveZeroWithoutFailure) {
  for (const char* text : {"", "   \r\n\t  ", "\x1A 5", "  \x1A\r\n5"}) {
    MemorySource source{text};
    TextFile file = ReaderOver(source);
    // Repeated reads show that the end is a lasting state: each further item gives zero again and
    // never sets an error code.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(numtext::ReadReal(file), numtext::kRealZero) << i;
      EXPECT_EQ(numtext::ReadInteger(file), 0) << i;
    }
    EXPECT_EQ(numtext::IoResult, 0);
    if (std::strchr(text, 0x1A) != nullptr) {
      EXPECT_EQ(numtext::PeekByte(file), 0x1A);  // never consumed
      numtext::SkipLine(file);
      EXPECT_EQ(numtext::PeekByte(file), 0x1A);
    }
  }
}

TEST_F(NumFormsTest, EndMarkRightAfterATokenEndsItAndStaysUnread) {
  // The literal is in two parts because a hexadecimal escape takes every hexadecimal digit that
  // follows, so "\x1A7" would be read as a single escape.
  MemorySource source{
      "5\x1A"
      "7"};
  TextFile file = ReaderOver(source);
  EXPECT_EQ(numtext::ReadReal(file), Int(5));
  EXPECT_EQ(numtext::ReadReal(file), numtext::kRealZero);
  EXPECT_EQ(numtext::PeekByte(file), 0x1A);
  EXPECT_EQ(numtext::IoResult, 0);
}

TEST_F(NumFormsTest, ABadTokenIsConsumedAndLeaves106) {
  MemorySource source{"1.5x 2"};
  TextFile file = ReaderOver(source);
  EXPECT_EQ(numtext::ReadReal(file), numtext::kRealZero);
  EXPECT_EQ(numtext::IoResult, numtext::kInvalidNumericFormat);
  // While the code is set nothing is read.
  EXPECT_EQ(numtext::ReadReal(file), numtext::kRealZero);
  // The first read consumed all of "1.5x" and stopped at the blank, and the second moved nothing.
  // Once the code is cleared, reading goes on with the 2, so one bad token costs only itself.
  EXPECT_EQ(numtext::PeekByte(file), ' ');
  numtext::IoResult = 0;
  EXPECT_EQ(numtext::ReadReal(file), Int(2));
}

TEST_F(NumFormsTest, ReadItemsNeedAFileOpenForReading) {
  std::string sink;
  TextFile writing = WriterInto(sink);
  EXPECT_EQ(numtext::ReadReal(writing), numtext::kRealZero);
  EXPECT_EQ(numtext::IoResult, numtext::kFileNotOpenForInput);
  // Cleared so that the code seen next can only come from the second file, one that was never
  // opened.
  numtext::IoResult = 0;
  TextFile closed{};
  EXPECT_EQ(numtext::ReadInteger(closed), 0);
  EXPECT_EQ(numtext::IoResult, numtext::kFileNotOpenForInput);
}

TEST_F(NumFormsTest, SkipLineAfterAReadFindsTheLineEndThatFollowedTheNumber) {
  MemorySource source{"1.5\r\n2.5 junk\r\n-3\r\n"};
  TextFile file = ReaderOver(source);
  EXPECT_EQ(numtext::ReadReal(file), Quotient(3, 2));
  // Only the line end is left to skip here. Had ReadReal taken it, this call would drop the whole
  // second line and the next number would be -3.
  numtext::SkipLine(file);
  EXPECT_EQ(numtext::ReadReal(file), Quotient(5, 2));
  numtext::SkipLine(file);
  EXPECT_EQ(numtext::ReadInteger(file), -3);
  EXPECT_EQ(numtext::IoResult, 0);
}

// A token that straddles two buffer loads reads like one that does not,
// whatever the size of the loads.
TEST_F(NumFormsTest, TokensReadTheSameWhereverTheBufferLoadsEnd) {
  // The blanks put the first number at bytes 125 to 134, so a load of 128 bytes ends after "1.2".
  std::string text = std::string(125, ' ') + "1.2345E+02\r\n";
  std::mt19937_64 rng(128);
  std::uniform_int_distribution<int> pick(0, 5);
  const std::string long_nines(66, '9');
  // The pieces include tokens longer than an integer or a real may be, a hexadecimal one that is
  // bad as a real, an underflowing one and a control byte as separator. The splits and failures
  // they cause have to fall at the same bytes for every load size.
  const char* pieces[] = {"-7.5 ", "$1F\t", "12345678901234567890123456789012345 ",
                          "0.000001e-20\r\n", "3.25\x01"};
  for (int i = 0; i < 200; ++i) {
    const int p = pick(rng);
    text += p == 5 ? long_nines + " " : pieces[p];
  }
  auto read_all = [&](size_t chunk) {
    MemorySource source{text, chunk};
    TextFile file = ReaderOver(source);
    std::vector<std::string> results;
    for (int i = 0; i < 600; ++i) {
      // Many reads fail by design, and a code left set would turn all later reads into nothing.
      numtext::IoResult = 0;
      // Every third read is an integer, so the same pieces meet both token limits, 64 and 32
      // bytes.
      const bool as_integer = i % 3 == 2;
      results.push_back(as_integer ? std::to_string(numtext::ReadInteger(file))
                                   : Hex(numtext::ReadReal(file)));
      // The error code is part of the result, so a zero from a bad token differs from a zero that
      // was read.
      results.back().append("/").append(std::to_string(numtext::IoResult));
    }
    return results;
  };
  // Full loads give the reference. The smaller sizes run from one byte at a time, where every
  // token straddles loads, up to 127, one short of a full load.
  const std::vector<std::string> whole = read_all(numtext::kBufferSize);
  EXPECT_EQ(whole[0], Hex(NearestDecimal(12345, -2)) + "/0");  // split at 128 in the first load
  for (size_t chunk : {1u, 3u, 7u, 64u, 127u}) {
    EXPECT_EQ(read_all(chunk), whole) << chunk;
  }
}

}  // namespace
