// The C interface: each function is its C++ counterpart with the result
// written through a pointer.
#include <algorithm>
#include <cstring>

#include "libreal6/src/bridge.h"
#include "real6/real6.h"
#include "real6/real6.hpp"

namespace {

// In and Out copy exactly six bytes, so the C struct must hold nothing but its byte array, with no
// padding.
static_assert(sizeof(real6_t) == 6);

// Returns a copy, so by the time a result is written the operands are no longer read, and result
// may point to the same object as x or y.
real6::Real6 In(const real6_t* x) noexcept {
  real6::Real6 r;
  std::memcpy(r.bytes.data(), x->bytes, 6);
  return r;
}

void Out(const real6::Real6& x, real6_t* out) noexcept {
  std::memcpy(out->bytes, x.bytes.data(), 6);
}

// A plain cast, so both enumerations must give each status the same number; a new status needs the
// same value in each.
real6_status Status(real6::Status s) noexcept {
  return static_cast<real6_status>(s);
}

// The value is written whatever the status: an overflowing sum, for example, stores zero in *out
// and returns the overflow status.
real6_status Put(const real6::Result<real6::Real6>& r, real6_t* out) noexcept {
  Out(r.value, out);
  return Status(r.status);
}

real6_status Put(const real6::Result<int32_t>& r, int32_t* out) noexcept {
  *out = r.value;
  return Status(r.status);
}

// snprintf's contract: the full length back, at most size - 1 bytes and a NUL.
size_t Copy(const char* text, size_t length, char* buffer, size_t size) noexcept {
  // With size 0 the buffer is not touched, so a caller can ask for the length first and then
  // provide length + 1 bytes.
  if (size > 0) {
    // One byte is held back for the NUL: length 5 with size 4 copies 3 characters, ends them and
    // still returns 5, which tells the caller that the text was cut.
    const size_t n = std::min(length, size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
  }
  return length;
}

}  // namespace

extern "C" {

// A number outside the enumeration gives "unknown status" here and -1 from real6_program_code.
const char* real6_status_text(real6_status status) {
  return real6::StatusText(static_cast<real6::Status>(status));
}

int real6_program_code(real6_status status) {
  return real6::ProgramCode(static_cast<real6::Status>(status));
}

const char* real6_version(void) {
  return real6::Version();
}

real6_status real6_add(const real6_t* x, const real6_t* y, real6_t* result) {
  return Put(real6::Add(In(x), In(y)), result);
}

real6_status real6_subtract(const real6_t* x, const real6_t* y, real6_t* result) {
  return Put(real6::Subtract(In(x), In(y)), result);
}

real6_status real6_multiply(const real6_t* x, const real6_t* y, real6_t* result) {
  return Put(real6::Multiply(In(x), In(y)), result);
}

real6_status real6_square(const real6_t* x, real6_t* result) {
  return Put(real6::Square(In(x)), result);
}

real6_status real6_divide(const real6_t* x, const real6_t* y, real6_t* result) {
  return Put(real6::Divide(In(x), In(y)), result);
}

void real6_negate(const real6_t* x, real6_t* result) {
  Out(real6::Negate(In(x)), result);
}

int real6_compare(const real6_t* x, const real6_t* y) {
  const auto order = real6::Compare(In(x), In(y));
  // C has no ordering type, so the result is reduced to exactly -1, 0 or 1.
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

real6_status real6_sqrt(const real6_t* x, real6_t* result) {
  return Put(real6::Sqrt(In(x)), result);
}

real6_status real6_ln(const real6_t* x, real6_t* result) {
  return Put(real6::Ln(In(x)), result);
}

real6_status real6_exp(const real6_t* x, real6_t* result) {
  return Put(real6::Exp(In(x)), result);
}

void real6_from_int(int32_t n, real6_t* result) {
  Out(real6::FromInteger(n), result);
}

// A value outside int32_t stores 0 and returns the overflow status, as in real6_round.
real6_status real6_truncate(const real6_t* x, int32_t* result) {
  return Put(real6::Truncate(In(x)), result);
}

real6_status real6_round(const real6_t* x, int32_t* result) {
  return Put(real6::Round(In(x)), result);
}

double real6_to_double(const real6_t* x) {
  return real6::ToDouble(In(x));
}

real6_status real6_from_double(double d, real6_t* result) {
  return Put(real6::FromDouble(d), result);
}

// The text is read by its length and needs no NUL at the end.
real6_status real6_parse(const char* text, size_t length, real6_t* result) {
  return Put(real6::Parse(std::string_view(text, length)), result);
}

real6_status real6_parse_exact(const char* text, size_t length, real6_t* result) {
  return Put(real6::ParseExact(std::string_view(text, length)), result);
}

size_t real6_format(const real6_t* x, int width, int decimals, char* buffer, size_t size) {
  char text[real6::kFormatLimit];
  size_t pad = 0;
  // The blanks are only counted here, since a large width would not fit in the local array.
  const size_t length = real6_impl::FormatBody(In(x), width, decimals, text, pad);
  if (size > 0) {
    // At least one byte is left for Copy, so the NUL always fits. With pad 4, length 6 and size 8,
    // 4 blanks, 3 characters and the NUL are written and 10 is returned; with size 3, 2 blanks and
    // the NUL.
    const size_t blanks = std::min(pad, size - 1);
    std::memset(buffer, ' ', blanks);
    Copy(text, length, buffer + blanks, size - blanks);
  }
  return pad + length;
}

size_t real6_shortest(const real6_t* x, char* buffer, size_t size) {
  char text[real6::kShortestLimit];
  return Copy(text, real6::Shortest(In(x), text), buffer, size);
}

}  // extern "C"
