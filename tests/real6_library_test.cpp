// The library's interface: errors as values, the exact conversions to and
// from double and decimal text, and the round trips over every exponent.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "real6/real6.hpp"
#include "tests/support/shortest_reference.h"

namespace {

using real6::Real6;
using real6::Status;

Real6 Hex(const char* text) {
  Real6 r;
  for (int i = 0; i < 6; ++i) {
    unsigned byte = 0;
    std::sscanf(text + 2 * i, "%2x", &byte);
    r.bytes[i] = static_cast<uint8_t>(byte);
  }
  return r;
}

Real6 RealAt(const uint8_t* p) {
  Real6 r;
  std::memcpy(r.bytes.data(), p, 6);
  return r;
}

std::string HexOf(const Real6& r) {
  char text[13];
  for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%02X", r.bytes[i]);
  return text;
}

// A random value of the given exponent byte and sign; the fraction from a
// mix of random bits and the patterns at the edges of a binade.
Real6 Generated(std::mt19937_64& rng, unsigned exponent_byte, bool negative, int i) {
  constexpr uint64_t kAll = (uint64_t{1} << 39) - 1;
  uint64_t fraction = rng() & kAll;
  switch (i) {
    case 0:
      fraction = 0;
      break;
    case 1:
      fraction = kAll;
      break;
    case 2:
      fraction = 1;
      break;
    case 3:
      fraction = kAll - 1;
      break;
    default:
      // Short runs of ones or zeros at the bottom, where roundings differ.
      if (i % 3 == 0) fraction |= (uint64_t{1} << (rng() % 20)) - 1;
      if (i % 3 == 1) fraction &= ~((uint64_t{1} << (rng() % 20)) - 1);
      break;
  }
  return Real6::FromParts(negative, exponent_byte, fraction);
}

TEST(Real6Library, RoundTripsOverEveryExponentByte) {
  std::mt19937_64 rng(21);
  int failures = 0;
  for (unsigned e = 1; e <= 255; ++e) {
    for (bool negative : {false, true}) {
      for (int i = 0; i < 200; ++i) {
        const Real6 x = Generated(rng, e, negative, i);
        const auto via_double = real6::FromDouble(real6::ToDouble(x));
        const std::string text = real6::Shortest(x);
        const auto via_text = real6::ParseExact(text);
        if (!via_double.ok() || via_double.value != x || !via_text.ok() || via_text.value != x) {
          if (++failures <= 10) {
            ADD_FAILURE() << HexOf(x) << " -> double " << HexOf(via_double.value) << ", text "
                          << text << " -> " << HexOf(via_text.value);
          }
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// Shortest really is the shortest: no text with one digit fewer reads back
// to the same value.
TEST(Real6Library, ShortestHasNoShorterNeighbour) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const Real6 x = Generated(rng, 1 + static_cast<unsigned>(rng() % 255), false, i);
    const std::string text = real6::Shortest(x);
    // The digits and the decimal exponent of the text, from the double's
    // exact value (x is exactly a double).
    char digits[64];
    std::snprintf(digits, sizeof digits, "%.25e", real6::ToDouble(x));
    const std::string mantissa(digits, std::strchr(digits, 'e'));
    const int exponent = std::atoi(std::strchr(digits, 'e') + 1);
    std::string sig;  // the significant digits of the text
    for (char c : text) {
      if (c == 'E') break;
      if (c >= '0' && c <= '9') sig += c;
    }
    sig.erase(0, sig.find_first_not_of('0'));
    while (!sig.empty() && sig.back() == '0') sig.pop_back();
    const int keep = static_cast<int>(sig.size()) - 1;
    if (keep == 0) continue;
    // The two decimals of keep digits on either side of x: if neither reads
    // back to x, none of that length does.
    const std::string all = mantissa.substr(0, 1) + mantissa.substr(2);
    for (int up = 0; up <= 1; ++up) {
      long long head = std::stoll(all.substr(0, static_cast<size_t>(keep))) + up;
      const std::string candidate =
          std::to_string(head) + "E" + std::to_string(exponent - keep + 1);
      EXPECT_NE(real6::ParseExact(candidate).value, x) << text << " vs " << candidate;
    }
  }
}

// The bulk forms give what the single forms give, field by field, inside
// records with bytes around the fields, which they neither read as values
// nor write.
TEST(Real6Library, BulkFormsMatchTheSingleFormsInsideRecords) {
  constexpr size_t kLength = 17;  // fields at 3 and 10, odd bytes around them
  std::mt19937_64 rng(11);
  std::vector<Real6> values;
  for (unsigned e = 0; e <= 255; ++e) {
    for (int i = 0; i < 6; ++i) {
      Real6 x = Generated(rng, e == 0 ? 1 : e, i % 2 == 1, i);
      if (e == 0) x.bytes[0] = 0;  // zeros with stray bytes, a sign bit too
      values.push_back(x);
    }
  }
  const size_t n = values.size() / 2;
  std::vector<uint8_t> records(n * kLength);
  for (auto& b : records) b = static_cast<uint8_t>(rng());
  for (size_t i = 0; i < n; ++i) {
    std::memcpy(&records[i * kLength + 3], values[2 * i].bytes.data(), 6);
    std::memcpy(&records[i * kLength + 10], values[2 * i + 1].bytes.data(), 6);
  }

  std::vector<double> at3(n);
  std::vector<double> at10(n);
  real6::ToDoubles(records.data(), 3, kLength, n, at3.data());
  real6::ToDoubles(records.data(), 10, kLength, n, at10.data());
  for (size_t i = 0; i < n; ++i) {
    ASSERT_EQ(std::bit_cast<uint64_t>(at3[i]),
              std::bit_cast<uint64_t>(real6::ToDouble(values[2 * i])))
        << HexOf(values[2 * i]);
    ASSERT_EQ(std::bit_cast<uint64_t>(at10[i]),
              std::bit_cast<uint64_t>(real6::ToDouble(values[2 * i + 1])))
        << HexOf(values[2 * i + 1]);
  }

  // Back into the same places: every non-zero value as it was, every zero
  // as six zero bytes, every other byte of the records unchanged.
  std::vector<uint8_t> again = records;
  EXPECT_EQ(real6::FromDoubles(at3.data(), n, again.data(), 3, kLength), n);
  EXPECT_EQ(real6::FromDoubles(at10.data(), n, again.data(), 10, kLength), n);
  for (size_t i = 0; i < n; ++i) {
    for (size_t b = 0; b < kLength; ++b) {
      const size_t at = i * kLength + b;
      const bool in_field = (b >= 3 && b < 9) || (b >= 10 && b < 16);
      const Real6& x = values[2 * i + (b >= 10)];
      const uint8_t want = !in_field    ? records[at]
                           : x.IsZero() ? 0
                                        : x.bytes[b - (b >= 10 ? 10 : 3)];
      ASSERT_EQ(again[at], want) << "record " << i << " byte " << b;
    }
  }

  // The texts, separated, against the single forms; each end is where the
  // text's separator stands.
  auto joined = [&](auto text_of, char separator) {
    std::string all;
    std::vector<size_t> ends;
    for (size_t i = 0; i < n; ++i) {
      all += text_of(values[2 * i + 1]);
      ends.push_back(all.size());
      all += separator;
    }
    return std::make_pair(all, ends);
  };
  struct Form {
    int width;
    int decimals;
    bool shortest;
  };
  for (const Form form : {Form{0, 0, true}, Form{17, -1, false}, Form{0, 3, false},
                          Form{80, 11, false}, Form{-5, -1, false}}) {
    const char separator = form.decimals == 3 ? '\0' : '\n';
    auto write = [&](char* buffer, size_t size, size_t* ends) {
      return form.shortest ? real6::ShortestTexts(records.data(), 10, kLength, n, separator, buffer,
                                                  size, ends)
                           : real6::FormatTexts(records.data(), 10, kLength, n, form.width,
                                                form.decimals, separator, buffer, size, ends);
    };
    const auto [want, want_ends] =
        form.shortest ? joined([](Real6 x) { return real6::Shortest(x); }, separator)
                      : joined([&](Real6 x) { return real6::Format(x, form.width, form.decimals); },
                               separator);
    SCOPED_TRACE(testing::Message() << form.width << " " << form.decimals);
    const size_t length = write(nullptr, 0, nullptr);
    ASSERT_EQ(length, want.size());
    std::vector<char> buffer(length + 1, 'x');
    std::vector<size_t> ends(n);
    EXPECT_EQ(write(buffer.data(), buffer.size(), ends.data()), length);
    EXPECT_EQ(std::string(buffer.data(), length), want);
    EXPECT_EQ(buffer[length], '\0');
    EXPECT_EQ(ends, want_ends);
    // Too small a buffer: the same length back, the front of the text and a NUL.
    for (size_t size : {size_t{1}, size_t{2}, length / 2, length}) {
      std::fill(buffer.begin(), buffer.end(), 'x');
      EXPECT_EQ(write(buffer.data(), size, nullptr), length);
      EXPECT_EQ(std::string(buffer.data(), size - 1), want.substr(0, size - 1));
      EXPECT_EQ(buffer[size - 1], '\0');
      EXPECT_EQ(buffer[size], 'x');
    }
  }

  // The shortest texts read back by the exact reader, in a row without
  // separators, give the same bytes (a zero as six zero bytes).
  const auto [text, text_ends] = joined([](Real6 x) { return real6::Shortest(x); }, '\n');
  std::string unseparated;
  std::vector<size_t> unseparated_ends;
  for (size_t i = 0, start = 0; i < n; start = text_ends[i++] + 1) {
    unseparated += text.substr(start, text_ends[i] - start);
    unseparated_ends.push_back(unseparated.size());
  }
  std::vector<uint8_t> read(n * 6, 0xAA);
  EXPECT_EQ(
      real6::ParseExactTexts(unseparated.data(), unseparated_ends.data(), n, read.data(), 0, 6), n);
  for (size_t i = 0; i < n; ++i) {
    const Real6& x = values[2 * i + 1];
    ASSERT_EQ(HexOf(RealAt(read.data() + 6 * i)), HexOf(x.IsZero() ? real6::kZero : x));
  }
}

TEST(Real6Library, BulkFormsReportEveryFailureAndTheFirstOne) {
  const double inf = std::numeric_limits<double>::infinity();
  const double values[] = {1.0, -0.0, 0x1.ffffffffff8p126, std::nan(""), 1e-300, -inf, 0.1};
  const Status want[] = {
      Status::kOk, Status::kOk,       Status::kOverflow, Status::kInvalidOperation,
      Status::kOk, Status::kOverflow, Status::kOk};
  constexpr size_t n = std::size(values);
  std::vector<uint8_t> out(6 * n, 0xAA);
  Status statuses[n];
  EXPECT_EQ(real6::FromDoubles(values, n, out.data(), 0, 6, statuses), 2u);
  for (size_t i = 0; i < n; ++i) {
    EXPECT_EQ(statuses[i], want[i]) << i;
    const auto single = real6::FromDouble(values[i]);
    EXPECT_EQ(HexOf(RealAt(out.data() + 6 * i)), HexOf(single.value)) << i;
  }
  EXPECT_EQ(real6::FromDoubles(values + 4, 3, out.data(), 0, 6, nullptr), 1u);
  EXPECT_EQ(real6::FromDoubles(values, 2, out.data(), 0, 6, nullptr), 2u);
  EXPECT_EQ(real6::FromDoubles(values, 0, nullptr, 0, 6, nullptr), 0u);

  // The two readers: the old one's hex exponent and limits, the exact
  // one's range; an empty text is no number for either.
  struct Case {
    const char* text;
    Status program;
    Status exact;
  };
  const Case cases[] = {
      {"12", Status::kOk, Status::kOk},
      {"1E$A", Status::kOk, Status::kBadNumber},
      {"1e39", Status::kBadNumber, Status::kOverflow},
      {"", Status::kBadNumber, Status::kBadNumber},
      {"1e-64", Status::kBadNumber, Status::kOk},
      {"x", Status::kBadNumber, Status::kBadNumber},
      {"-0.5", Status::kOk, Status::kOk},
  };
  std::string texts;
  std::vector<size_t> ends;
  for (const Case& c : cases) {
    texts += c.text;
    ends.push_back(texts.size());
  }
  constexpr size_t m = std::size(cases);
  for (bool exact : {false, true}) {
    std::vector<uint8_t> fields(8 * m, 0xAA);  // fields at 1 of 8-byte records
    Status got[m];
    const size_t first =
        exact ? real6::ParseExactTexts(texts.data(), ends.data(), m, fields.data(), 1, 8, got)
              : real6::ParseTexts(texts.data(), ends.data(), m, fields.data(), 1, 8, got);
    size_t want_first = m;
    for (size_t i = 0; i < m; ++i) {
      const Status s = exact ? cases[i].exact : cases[i].program;
      if (s != Status::kOk && want_first == m) want_first = i;
      EXPECT_EQ(got[i], s) << cases[i].text;
      const auto single = exact ? real6::ParseExact(cases[i].text) : real6::Parse(cases[i].text);
      EXPECT_EQ(HexOf(RealAt(fields.data() + 8 * i + 1)), HexOf(single.value)) << cases[i].text;
      EXPECT_EQ(fields[8 * i], 0xAA);
      EXPECT_EQ(fields[8 * i + 7], 0xAA);
    }
    EXPECT_EQ(first, want_first) << exact;
  }
}

// The shortest text against the exact comparisons it replaces, on operands
// of every exponent byte and both signs, and on the neighbours of short
// decimals (a power of ten, 9E+16 exactly halfway between two reals), where
// an end of the interval of values that read back falls on a candidate.
TEST(Real6Library, ShortestAgreesWithTheExactComparisons) {
  std::mt19937_64 rng(28);
  std::vector<Real6> operands;
  for (unsigned e = 1; e <= 255; ++e) {
    for (bool negative : {false, true}) {
      for (int i = 0; i < 200; ++i) operands.push_back(Generated(rng, e, negative, i));
    }
  }
  constexpr uint64_t kFractionMask = (uint64_t{1} << 39) - 1;
  for (int t = -40; t <= 38; ++t) {
    for (int d = 1; d < 120; d += d < 20 ? 1 : 1 + static_cast<int>(rng() % 40)) {
      const auto near = real6::ParseExact(std::to_string(d) + "e" + std::to_string(t));
      if (!near.ok() || near.value.IsZero()) continue;
      // The magnitude's bits in order: exponent byte, then fraction.
      const uint64_t key = uint64_t{near.value.ExponentByte()} << 39 | near.value.Fraction();
      for (int step = -2; step <= 2; ++step) {
        const uint64_t k = key + static_cast<uint64_t>(step);
        if ((k >> 39) < 1 || (k >> 39) > 255) continue;
        operands.push_back(
            Real6::FromParts((rng() & 1) != 0, static_cast<unsigned>(k >> 39), k & kFractionMask));
      }
    }
  }
  // Short decimals exactly halfway between two reals: D = d 2^v 10^t, d odd
  // and d 5^t of 41 bits, is the excluded upper end of the interval of the
  // significand m = (d 5^t - 1) / 2 in the binade 2^(40 + v + t), and the
  // included lower end of m + 1's.
  for (int e = 40; e <= 126; ++e) {
    for (int t = 0; t <= std::min(17, e - 40); ++t) {
      uint64_t five = 1;
      for (int i = 0; i < t; ++i) five *= 5;
      uint64_t d = (((uint64_t{1} << 40) + five - 1) / five) | 1;
      for (int n = 0; n < 3 && d * five < (uint64_t{1} << 41); ++n, d += 2) {
        const uint64_t m = (d * five - 1) / 2;
        for (uint64_t significand : {m, m + 1}) {
          if (significand >> 40 != 0) continue;
          operands.push_back(Real6::FromParts((rng() & 1) != 0,
                                              static_cast<unsigned>(e + Real6::kExponentBias),
                                              significand & kFractionMask));
        }
      }
    }
  }
  int failures = 0;
  for (const Real6& x : operands) {
    char fast[real6::kShortestLimit];
    char exact[real6::kShortestLimit];
    const std::string got(fast, real6::Shortest(x, fast));
    const std::string want(exact, shortest_reference::Shortest(x, exact));
    if (got != want && ++failures <= 10) {
      ADD_FAILURE() << HexOf(x) << ": " << got << ", exactly " << want;
    }
  }
  EXPECT_EQ(failures, 0) << "of " << operands.size();
}

TEST(Real6Library, ZeroWithOtherBytesReadsAsZeroAndComesBackAsSixZeroBytes) {
  for (const char* bytes : {"00FFFFFFFFFF", "00AABBCCDDEE", "00123456789A", "000000000080"}) {
    const Real6 z = Hex(bytes);
    SCOPED_TRACE(bytes);
    EXPECT_TRUE(z.IsZero());
    EXPECT_FALSE(z.IsNegative());
    const double d = real6::ToDouble(z);
    EXPECT_EQ(d, 0.0);
    EXPECT_FALSE(std::signbit(d));
    EXPECT_EQ(real6::FromDouble(d).value, real6::kZero);
    EXPECT_EQ(real6::Shortest(z), "0");
    EXPECT_EQ(real6::ParseExact(real6::Shortest(z)).value, real6::kZero);
    EXPECT_EQ(real6::Format(z, 17, -1), " 0.0000000000E+00");
    EXPECT_EQ(real6::Multiply(z, real6::kOne).value, real6::kZero);
    EXPECT_EQ(real6::Compare(z, real6::kZero), std::weak_ordering::equivalent);
    EXPECT_EQ(real6::Truncate(z).value, 0);
    // The arithmetic's own rule: an operand returned unchanged keeps its bytes.
    EXPECT_EQ(real6::Add(real6::kOne, z).value, real6::kOne);
    EXPECT_EQ(real6::Add(z, z).value, z);
  }
  EXPECT_EQ(real6::FromDouble(-0.0).value, real6::kZero);
  EXPECT_EQ(real6::ParseExact("-0.000").value, real6::kZero);
}

// An exact reference for double -> Real6: both are dyadic rationals, so the
// nearest Real6 is found by exact comparisons of a * 2^x with b * 2^y.
struct Dyadic {
  uint64_t a;  // a * 2^x
  int x;
};

int BitLength(uint64_t v) {
  return v == 0 ? 0 : 64 - __builtin_clzll(v);
}

int CompareDyadic(Dyadic p, Dyadic q) {
  if (p.a == 0 || q.a == 0) return (p.a != 0) - (q.a != 0);
  const int lp = BitLength(p.a) + p.x;
  const int lq = BitLength(q.a) + q.x;
  if (lp != lq) return lp < lq ? -1 : 1;
  // Same leading place: the significands aligned at the top compare as the values.
  const uint64_t vp = p.a << (64 - BitLength(p.a));
  const uint64_t vq = q.a << (64 - BitLength(q.a));
  return vp < vq ? -1 : vp > vq ? 1 : 0;
}

Dyadic OfReal(uint64_t magnitude_index) {  // E * 2^39 + f, E >= 1
  const unsigned e = static_cast<unsigned>(magnitude_index >> 39);
  const uint64_t m = (magnitude_index & ((uint64_t{1} << 39) - 1)) | uint64_t{1} << 39;
  return {m, static_cast<int>(e) - 129 - 39};
}

// The nearest magnitude to d > 0 (ties to the larger), as a status and a
// Real6, by bisection over the ordered magnitudes.
real6::Result<Real6> ReferenceFromDouble(double d) {
  int exponent = 0;
  const double fraction = std::frexp(d, &exponent);  // exact: d = fraction * 2^exponent
  const Dyadic v{static_cast<uint64_t>(std::ldexp(fraction, 53)), exponent - 53};
  const uint64_t first = uint64_t{1} << 39;         // 2^-128
  const uint64_t last = (uint64_t{256} << 39) - 1;  // the largest
  if (CompareDyadic(v, OfReal(first)) < 0) {
    // Below the smallest: it rounds up to it from halfway between it and
    // the largest value of the binade below (a quarter unit lower).
    const Dyadic half{(uint64_t{1} << 41) - 1, -128 - 41};
    if (CompareDyadic(v, half) >= 0) return {Real6::FromParts(false, 1, 0), Status::kOk};
    return {real6::kZero, Status::kOk};
  }
  if (CompareDyadic(v, OfReal(last)) >= 0) {
    const Dyadic half{(uint64_t{1} << 41) - 1, 127 - 41};  // largest + half a unit
    if (CompareDyadic(v, half) >= 0) return {real6::kZero, Status::kOverflow};
    return {real6::kLargest, Status::kOk};
  }
  uint64_t lo = first;  // OfReal(lo) <= v < OfReal(hi)
  uint64_t hi = last;
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (CompareDyadic(OfReal(mid), v) <= 0) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // Twice v against the sum of the neighbours, exactly.
  const Dyadic a = OfReal(lo);
  const Dyadic b = OfReal(hi);
  const int low = std::min(a.x, b.x);
  const Dyadic sum{(a.a << (a.x - low)) + (b.a << (b.x - low)), low};
  const uint64_t pick = CompareDyadic({v.a, v.x + 1}, sum) >= 0 ? hi : lo;
  return {Real6::FromParts(false, static_cast<unsigned>(pick >> 39), pick), Status::kOk};
}

TEST(Real6Library, FromDoubleMatchesAnExactReferenceAtRoundingBoundaries) {
  std::mt19937_64 rng(3);
  int checked = 0;
  auto check = [&](double d) {
    const auto got = real6::FromDouble(d);
    auto want = ReferenceFromDouble(std::fabs(d));
    if (want.ok() && d < 0 && !want.value.IsZero()) want.value = real6::Negate(want.value);
    ASSERT_EQ(got.status, want.status) << d;
    ASSERT_EQ(got.value, want.value) << std::hexfloat << d;
    ++checked;
  };
  for (unsigned e = 1; e <= 255; ++e) {
    for (int i = 0; i < 40; ++i) {
      const Real6 x = Generated(rng, e, i % 2 == 1, i);
      const double v = real6::ToDouble(x);
      // Halfway to the next magnitude up and to the one below, and the
      // doubles on either side of each.
      const double unit = std::ldexp(1.0, static_cast<int>(e) - 129 - 39);
      const double below_unit = x.Fraction() == 0 ? unit / 2 : unit;
      for (double boundary :
           {v + std::copysign(unit / 2, v), v - std::copysign(below_unit / 2, v)}) {
        check(boundary);
        check(std::nextafter(boundary, 0.0));
        check(std::nextafter(boundary, boundary * 2));
      }
      check(v);
    }
  }
  // The ends of the range, and doubles far outside it.
  for (double d :
       {std::ldexp(1.0, -128), std::ldexp(1.0, -129), std::ldexp(1.0, -128) * (1 - 0x1p-41),
        std::nextafter(std::ldexp(1.0, -128) * (1 - 0x1p-41), 0.0), 0x1.ffffffffffp126,
        0x1.ffffffffff8p126, std::nextafter(0x1.ffffffffff8p126, 0.0), 0x1p127, 1e300, 1e-300,
        std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()}) {
    check(d);
    check(-d);
  }
  EXPECT_GT(checked, 50000);

  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(real6::FromDouble(inf).status, Status::kOverflow);
  EXPECT_EQ(real6::FromDouble(-inf).status, Status::kOverflow);
  EXPECT_EQ(real6::FromDouble(std::nan("")).status, Status::kInvalidOperation);
  EXPECT_EQ(real6::FromDouble(std::nan("")).value, real6::kZero);
}

TEST(Real6Library, ExactReaderRoundsDecimalBoundariesToNearest) {
  // Every boundary between neighbours is a double with a finite decimal
  // expansion; glibc prints it exactly. Halfway goes to the larger magnitude.
  std::mt19937_64 rng(5);
  char text[1200];
  for (unsigned e = 1; e <= 255; e += 2) {
    for (int i = 0; i < 8; ++i) {
      const Real6 x = Generated(rng, e, i % 2 == 1, i + 4);
      const Real6 up = Real6::FromParts(x.SignBit(), e + (x.Fraction() == (uint64_t{1} << 39) - 1),
                                        x.Fraction() + 1);
      const double v = real6::ToDouble(x);
      const double half = v + std::copysign(std::ldexp(1.0, static_cast<int>(e) - 129 - 40), v);
      std::snprintf(text, sizeof text, "%.1100g", half);
      const auto at = real6::ParseExact(text);
      if (e == 255 && x.Fraction() == (uint64_t{1} << 39) - 1) {
        EXPECT_EQ(at.status, Status::kOverflow) << text;
        continue;
      }
      EXPECT_EQ(at.value, up) << text;
      std::snprintf(text, sizeof text, "%.1100g", std::nextafter(half, 0.0));
      EXPECT_EQ(real6::ParseExact(text).value, x) << text;
      // Just below halfway by far less than any double can show.
      std::snprintf(text, sizeof text, "%.1100e", half);
      std::string s = text;
      const size_t mark = s.find('e');
      std::string digits = s.substr(0, mark);
      while (digits.back() == '0') digits.pop_back();
      // Decrement the last digit and append nines: below halfway.
      size_t last = digits.size() - 1;
      while (digits[last] == '0' || digits[last] == '.') {
        if (digits[last] == '0') digits[last] = '9';
        --last;
      }
      --digits[last];
      EXPECT_EQ(real6::ParseExact(digits + "99999999999999999999" + s.substr(mark)).value, x);
    }
  }
}

TEST(Real6Library, ExactReaderSyntaxAndRange) {
  struct Case {
    const char* text;
    Status status;
    const char* bytes;
  };
  const Case cases[] = {
      {"1", Status::kOk, "810000000000"},
      {"+1.", Status::kOk, "810000000000"},
      {"-.5", Status::kOk, "800000000080"},
      {".", Status::kOk, "000000000000"},
      {"0.1", Status::kOk, "7DCDCCCCCC4C"},
      {"12E0", Status::kOk, "840000000040"},
      {"1e-1000000000000", Status::kOk, "000000000000"},
      {"0e99999999999", Status::kOk, "000000000000"},
      {"1.7014118346031e38", Status::kOk, "FFFFFFFFFF7F"},
      {"1.8e38", Status::kOverflow, "000000000000"},
      {"1e39", Status::kOverflow, "000000000000"},
      {"1e99999999999", Status::kOverflow, "000000000000"},
      {"2.9387358770557e-39", Status::kOk, "010000000000"},
      {"1e-39", Status::kOk, "000000000000"},
      {"", Status::kBadNumber, "000000000000"},
      {"-", Status::kBadNumber, "000000000000"},
      {"e5", Status::kBadNumber, "000000000000"},
      {"1e", Status::kBadNumber, "000000000000"},
      {"1e+", Status::kBadNumber, "000000000000"},
      {"1E$A", Status::kBadNumber, "000000000000"},
      {"1.5x", Status::kBadNumber, "000000000000"},
      {"1.2.3", Status::kBadNumber, "000000000000"},
      {" 1", Status::kBadNumber, "000000000000"},
      {"--5", Status::kBadNumber, "000000000000"},
  };
  for (const Case& c : cases) {
    const auto r = real6::ParseExact(c.text);
    EXPECT_EQ(r.status, c.status) << c.text;
    EXPECT_EQ(HexOf(r.value), c.bytes) << c.text;
  }
  // A long text is read in full: a thousand digits of 1/3 are 1/3.
  std::string third = "0." + std::string(1000, '3');
  EXPECT_EQ(HexOf(real6::ParseExact(third).value), "7FABAAAAAA2A");
  // Digits far beyond the first ones still decide a near-halfway case.
  EXPECT_EQ(real6::ParseExact(std::string(500, '9')).status, Status::kOverflow);
}

TEST(Real6Library, ShortestTexts) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  const Case cases[] = {
      {"810000000000", "1"},
      {"8100000000C0", "-1.5"},
      {"7DCDCCCCCC4C", "0.1"},
      {"7FABAAAAAA2A", "0.3333333333335"},
      {"840000000040", "12"},
      {"FFFFFFFFFF7F", "1.701411834603E+38"},
      {"010000000000", "2.938735877056E-39"},
      {"701B47ACC527", "0.00001"},
  };
  for (const Case& c : cases) EXPECT_EQ(real6::Shortest(Hex(c.bytes)), c.text) << c.bytes;
}

TEST(Real6Library, ArithmeticReportsFailuresAsValues) {
  const Real6 largest = real6::kLargest;
  const Real6 two = real6::FromInteger(2);
  EXPECT_EQ(real6::Add(real6::kOne, real6::kOne).value, two);
  EXPECT_EQ(real6::Multiply(largest, two).status, Status::kOverflow);
  EXPECT_EQ(real6::Add(largest, largest).status, Status::kOverflow);
  EXPECT_EQ(real6::Square(largest).status, Status::kOverflow);
  EXPECT_EQ(real6::Divide(real6::kOne, real6::kZero).status, Status::kDivisionByZero);
  EXPECT_EQ(real6::Divide(real6::kZero, real6::kZero).status, Status::kDivisionByZero);
  EXPECT_EQ(real6::Divide(largest, Hex("7F0000000000")).status, Status::kOverflow);
  EXPECT_EQ(HexOf(real6::Divide(real6::kOne, real6::FromInteger(3)).value), "7FABAAAAAA2A");
  // Below the smallest is zero, not a failure.
  const auto tiny = real6::Multiply(real6::kSmallest, Hex("800000000000"));
  EXPECT_TRUE(tiny.ok());
  EXPECT_EQ(tiny.value, real6::kZero);
  EXPECT_EQ(real6::Compare(real6::FromInteger(-1), real6::FromInteger(-2)),
            std::weak_ordering::greater);
  EXPECT_EQ(real6::Negate(real6::kZero), real6::kZero);
  EXPECT_EQ(real6::ProgramCode(Status::kOverflow), 205);
  EXPECT_EQ(real6::ProgramCode(Status::kDivisionByZero), 200);
  EXPECT_EQ(real6::ProgramCode(Status::kInvalidOperation), 207);
  EXPECT_EQ(real6::ProgramCode(Status::kBadNumber), 106);
  EXPECT_STREQ(real6::StatusText(Status::kOverflow), "overflow");
}

TEST(Real6Library, StandardFunctionsReportTheirDomainsAsValues) {
  EXPECT_EQ(HexOf(real6::Sqrt(real6::FromInteger(2)).value), "81FA33F30435");
  EXPECT_EQ(real6::Sqrt(real6::FromInteger(-1)).status, Status::kInvalidOperation);
  EXPECT_EQ(real6::Sqrt(Hex("00FFFFFFFFFF")).value, Hex("00FFFFFFFFFF"));  // returned as it is
  EXPECT_EQ(HexOf(real6::Ln(real6::FromInteger(10)).value), "82ACDD8D5D13");
  EXPECT_EQ(real6::Ln(real6::kZero).status, Status::kInvalidOperation);
  EXPECT_EQ(real6::Ln(real6::FromInteger(-1)).status, Status::kInvalidOperation);
  EXPECT_EQ(HexOf(real6::Exp(real6::kOne).value), "82A35854F82D");
  // The last accepted argument of the exponential and the next one up, both signs.
  const Real6 limit = Hex("87E2C7330F30");
  const Real6 next = Hex("87E3C7330F30");
  EXPECT_EQ(HexOf(real6::Exp(limit).value), "FFA7FFFFFF7F");
  EXPECT_EQ(HexOf(real6::Exp(real6::Negate(limit)).value), "022D00000000");
  EXPECT_EQ(real6::Exp(next).status, Status::kOverflow);
  EXPECT_EQ(real6::Exp(real6::Negate(next)).status, Status::kOverflow);
  EXPECT_EQ(real6::Exp(real6::kLargest).status, Status::kOverflow);
  // Every argument accepted by the bound gives a value: the core's stop
  // (an exception here) is never reached. The whole top binade in steps,
  // and every value in the last stretch below the bound.
  const uint64_t limit_fraction = limit.Fraction();
  int accepted = 0;
  auto accepts = [&](uint64_t fraction) {
    for (bool negative : {false, true}) {
      const auto r = real6::Exp(Real6::FromParts(negative, 0x87, fraction));
      accepted += r.ok() && !r.value.IsZero();
    }
  };
  for (uint64_t f = 0; f <= limit_fraction; f += uint64_t{1} << 19) accepts(f);
  for (uint64_t f = limit_fraction - 100000; f <= limit_fraction; ++f) accepts(f);
  EXPECT_EQ(accepted, 2 * (static_cast<int>(limit_fraction >> 19) + 1 + 100001));
}

TEST(Real6Library, Integers) {
  struct Case {
    double value;
    Status truncate_status;
    int32_t truncated;
    Status round_status;
    int32_t rounded;
  };
  const Case cases[] = {
      {0.0, Status::kOk, 0, Status::kOk, 0},
      {0.4990234375, Status::kOk, 0, Status::kOk, 0},
      {0.5, Status::kOk, 0, Status::kOk, 1},
      {-0.5, Status::kOk, 0, Status::kOk, -1},
      {2.5, Status::kOk, 2, Status::kOk, 3},
      {-2.75, Status::kOk, -2, Status::kOk, -3},
      {2147483647.0, Status::kOk, 2147483647, Status::kOk, 2147483647},
      {2147483647.5, Status::kOk, 2147483647, Status::kOverflow, 0},
      {2147483648.0, Status::kOverflow, 0, Status::kOverflow, 0},
      {-2147483648.0, Status::kOk, INT32_MIN, Status::kOk, INT32_MIN},
      {-2147483648.5, Status::kOk, INT32_MIN, Status::kOverflow, 0},
      {0x1p100, Status::kOverflow, 0, Status::kOverflow, 0},
  };
  for (const Case& c : cases) {
    const Real6 x = real6::FromDouble(c.value).value;
    ASSERT_EQ(real6::ToDouble(x), c.value);
    EXPECT_EQ(real6::Truncate(x).status, c.truncate_status) << c.value;
    EXPECT_EQ(real6::Truncate(x).value, c.truncated) << c.value;
    EXPECT_EQ(real6::Round(x).status, c.round_status) << c.value;
    EXPECT_EQ(real6::Round(x).value, c.rounded) << c.value;
  }
  for (int32_t n : {0, 1, -1, 12, 70000, INT32_MAX, INT32_MIN}) {
    EXPECT_EQ(real6::Truncate(real6::FromInteger(n)).value, n);
  }
}

TEST(Real6Library, ProgramReaderAndWriterForms) {
  EXPECT_EQ(HexOf(real6::Parse("12").value), "840000000040");
  EXPECT_EQ(real6::Parse("1e39").status, Status::kBadNumber);
  EXPECT_EQ(real6::Parse("1E$A").value, real6::ParseExact("1e10").value);
  EXPECT_TRUE(real6::Parse("1e-39").ok());
  EXPECT_EQ(real6::Parse("").status, Status::kBadNumber);
  EXPECT_EQ(real6::Parse(std::string(65, '1')).status, Status::kBadNumber);
  EXPECT_EQ(real6::Parse(" 1").status, Status::kBadNumber);

  const Real6 x = real6::ParseExact("3.25").value;
  EXPECT_EQ(real6::Format(x, 0, -1), " 3.3E+00");
  EXPECT_EQ(real6::Format(x, 10, -1), " 3.250E+00");
  EXPECT_EQ(real6::Format(x, 25, -1), "         3.2500000000E+00");
  EXPECT_EQ(real6::Format(real6::ParseExact("2.5").value, 7, 3), "  2.500");
  EXPECT_EQ(real6::Format(real6::ParseExact("-0.0004").value, 7, 3), " -0.000");
  EXPECT_EQ(real6::Format(x, 100, 2).size(), 100u);
  char out[real6::kFormatLimit];
  EXPECT_EQ(std::string(out, real6::Format(real6::kOne, 17, -1, out)), " 1.0000000000E+00");
}

}  // namespace
