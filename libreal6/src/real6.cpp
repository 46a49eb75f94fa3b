// The C++ interface over the numeric core: each function hands its operands
// to the core's non-stopping forms and turns their flags and failure codes
// into a Status. Nothing here can reach the core's stops.
#include "real6/real6.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "libreal6/src/bridge.h"
#include "numtext/numforms.h"
#include "numtext/real6.h"
#include "numtext/stdfunc.h"

namespace real6 {
namespace {

using real6_impl::ToCore;
using real6_impl::ToPublic;

static_assert(sizeof(Real6) == 6 && alignof(Real6) == 1);
// The doubles are taken apart and built by their bits (memcpy, as some
// standard libraries lack std::bit_cast).
static_assert(std::numeric_limits<double>::is_iec559 && sizeof(double) == 8);

Result<Real6> FromCore(numtext::CoreResult r) noexcept {
  if (r.overflow) return {kZero, Status::kOverflow};
  return {ToPublic(r.value), Status::kOk};
}

Result<Real6> FromFunction(numtext::FunctionResult r) noexcept {
  switch (r.failure) {
    case 0:
      return {ToPublic(r.value), Status::kOk};
    case numtext::kFloatOverflow:
      return {kZero, Status::kOverflow};
    default:
      return {kZero, Status::kInvalidOperation};
  }
}

constexpr uint64_t kSignificandTop = uint64_t{1} << 39;

// |x| as an integer: truncated, or (when nearest) rounded half away from
// zero; false when it exceeds limit.
bool IntegerMagnitude(const Real6& x, bool nearest, uint64_t limit, uint64_t& out) noexcept {
  out = 0;
  if (x.IsZero()) return true;
  const int e = x.Exponent();
  if (e >= 32) return false;  // at least 2^32
  const uint64_t m = x.Significand();
  if (e < -1) return true;  // below one half
  // 2|x| truncated (exact enough: one bit below the point decides), then
  // halved with the half rounded up when asked.
  const uint64_t twice = m >> (38 - e);
  out = nearest ? (twice + 1) >> 1 : twice >> 1;
  return out <= limit;
}

Result<int32_t> ToInteger(Real6 x, bool nearest) noexcept {
  const bool negative = x.IsNegative();
  const uint64_t limit = negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1;
  uint64_t magnitude = 0;
  if (!IntegerMagnitude(x, nearest, limit, magnitude)) return {0, Status::kOverflow};
  const int64_t value =
      negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return {static_cast<int32_t>(value), Status::kOk};
}

}  // namespace

const char* StatusText(Status status) noexcept {
  switch (status) {
    case Status::kOk:
      return "ok";
    case Status::kDivisionByZero:
      return "division by zero";
    case Status::kOverflow:
      return "overflow";
    case Status::kInvalidOperation:
      return "invalid operation";
    case Status::kBadNumber:
      return "bad number";
  }
  return "unknown status";
}

int ProgramCode(Status status) noexcept {
  switch (status) {
    case Status::kOk:
      return 0;
    case Status::kDivisionByZero:
      return numtext::kDivisionByZero;
    case Status::kOverflow:
      return numtext::kFloatOverflow;
    case Status::kInvalidOperation:
      return numtext::kInvalidFloatOperation;
    case Status::kBadNumber:
      return 106;
  }
  return -1;
}

Result<Real6> Add(Real6 x, Real6 y) noexcept {
  return FromCore(numtext::RealAddCore(ToCore(x), ToCore(y)));
}

Result<Real6> Subtract(Real6 x, Real6 y) noexcept {
  return FromCore(numtext::RealSubtractCore(ToCore(x), ToCore(y)));
}

Result<Real6> Multiply(Real6 x, Real6 y) noexcept {
  return FromCore(numtext::RealMultiplyCore(ToCore(x), ToCore(y)));
}

Result<Real6> Square(Real6 x) noexcept {
  return Multiply(x, x);
}

Result<Real6> Divide(Real6 x, Real6 y) noexcept {
  // Tested first, so 0 / 0 is a zero divisor too.
  if (y.IsZero()) return {kZero, Status::kDivisionByZero};
  return FromCore(numtext::RealDivideCore(ToCore(x), ToCore(y)));
}

Real6 Negate(Real6 x) noexcept {
  return ToPublic(numtext::RealNegate(ToCore(x)));
}

std::weak_ordering Compare(Real6 x, Real6 y) noexcept {
  // Every zero reads as 0 here, also one with its sign bit set, which the
  // old comparison would order below the others.
  if (x.IsZero()) x = kZero;
  if (y.IsZero()) y = kZero;
  switch (numtext::RealCompare(ToCore(x), ToCore(y))) {
    case numtext::Ordering::kLess:
      return std::weak_ordering::less;
    case numtext::Ordering::kEqual:
      return std::weak_ordering::equivalent;
    case numtext::Ordering::kGreater:
      break;
  }
  return std::weak_ordering::greater;
}

Result<Real6> Sqrt(Real6 x) noexcept {
  return FromFunction(numtext::RealSqrtCore(ToCore(x)));
}

Result<Real6> Ln(Real6 x) noexcept {
  return FromFunction(numtext::RealLnCore(ToCore(x)));
}

Result<Real6> Exp(Real6 x) noexcept {
  return FromFunction(numtext::RealExpCore(ToCore(x)));
}

Real6 FromInteger(int32_t n) noexcept {
  return ToPublic(numtext::RealFromInteger(n));
}

Result<int32_t> Truncate(Real6 x) noexcept {
  return ToInteger(x, false);
}

Result<int32_t> Round(Real6 x) noexcept {
  return ToInteger(x, true);
}

double ToDouble(Real6 x) noexcept {
  return real6_impl::DoubleOf(x.bytes.data());
}

Result<Real6> FromDouble(double d) noexcept {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (biased == 0x7FF)
    return {kZero, fraction != 0 ? Status::kInvalidOperation : Status::kOverflow};
  // Zero, and the subnormal doubles, far below the smallest Real6.
  if (biased == 0) return {kZero, Status::kOk};
  // 53 bits to 40: add half of the last kept place, so that exactly half goes
  // up, as the format's rounding does; a carry makes the significand 2^40.
  uint64_t m = ((fraction | uint64_t{1} << 52) + (uint64_t{1} << 12)) >> 13;
  int exponent_byte = biased - 1023 + Real6::kExponentBias;
  if (m == kSignificandTop << 1) {
    m = kSignificandTop;
    ++exponent_byte;
  }
  if (exponent_byte <= 0) return {kZero, Status::kOk};
  if (exponent_byte > 255) return {kZero, Status::kOverflow};
  return {Real6::FromParts(negative, static_cast<unsigned>(exponent_byte), m), Status::kOk};
}

Result<Real6> Parse(std::string_view text) noexcept {
  if (text.empty() || text.size() > numtext::kRealTokenLimit) return {kZero, Status::kBadNumber};
  const numtext::ParsedReal r =
      numtext::ParseReal({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  if (!r.ok) return {kZero, Status::kBadNumber};
  return {ToPublic(r.value), Status::kOk};
}

size_t Format(Real6 x, int width, int decimals, char* out) noexcept {
  char text[numtext::kRealTextLimit];
  size_t pad = 0;
  const size_t length = real6_impl::FormatBody(x, width, decimals, text, pad);
  std::fill_n(out, pad, ' ');
  std::copy_n(text, length, out + pad);
  return pad + length;
}

std::string Format(Real6 x, int width, int decimals) {
  std::string s(std::max<size_t>(kFormatLimit, static_cast<size_t>(std::clamp(width, 0, 32767))),
                '\0');
  s.resize(Format(x, width, decimals, s.data()));
  return s;
}

std::string Shortest(Real6 x) {
  char text[kShortestLimit];
  return std::string(text, Shortest(x, text));
}

const char* Version() noexcept {
  return REAL6_VERSION_STRING;
}

}  // namespace real6

namespace real6_impl {

size_t FormatBody(Real6 x, int width, int decimals, char* text, size_t& pad) noexcept {
  // The old writer takes 16-bit widths and decimals.
  width = std::clamp(width, -32768, 32767);
  decimals = std::clamp(decimals, -32768, 32767);
  const int code = decimals >= 0 ? decimals : std::min(6 - width, -2);
  const size_t length = numtext::FormatReal(ToCore(x), code, text);
  pad = width > 0 && static_cast<size_t>(width) > length ? width - length : 0;
  return length;
}

}  // namespace real6_impl
