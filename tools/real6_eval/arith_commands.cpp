/*
 * Exposes the arithmetic on six-byte reals as text commands. A handler decodes its words with
 * RealArg or IntArg, calls one numtext function and encodes the result as the answer line.
 * Handlers index their arguments unchecked, because the main loop first compares the word count
 * with the one in the table. ArithCommands hands that table to the main loop.
 */
#include <cstdint>

#include "tools/real6_eval/eval.h"

namespace eval {
namespace {

using numtext::CoreResult;
using numtext::Real6;

// On overflow the value is dropped, so no digits appear that could pass for a result.
std::string CoreAnswer(CoreResult r) {
  return r.overflow ? "overflow" : RealAnswer(r.value);
}

// The stopping forms; a stop is answered by the main loop.
std::string Add(Args a) {
  return RealAnswer(numtext::RealAdd(RealArg(a[0]), RealArg(a[1])));
}
std::string Sub(Args a) {
  return RealAnswer(numtext::RealSubtract(RealArg(a[0]), RealArg(a[1])));
}
std::string Mul(Args a) {
  return RealAnswer(numtext::RealMultiply(RealArg(a[0]), RealArg(a[1])));
}
std::string Sqr(Args a) {
  return RealAnswer(numtext::RealSquare(RealArg(a[0])));
}
std::string Div(Args a) {
  return RealAnswer(numtext::RealDivide(RealArg(a[0]), RealArg(a[1])));
}

std::string Cmp(Args a) {
  switch (numtext::RealCompare(RealArg(a[0]), RealArg(a[1]))) {
    case numtext::Ordering::kLess:
      return "less";
    case numtext::Ordering::kEqual:
      return "equal";
    case numtext::Ordering::kGreater:
      return "greater";
  }
  return "equal";
}

std::string Neg(Args a) {
  return RealAnswer(numtext::RealNegate(RealArg(a[0])));
}

std::string FromInt(Args a) {
  // The bounds make the narrowing below exact: 2147483648 is answered as out of range, not wrapped
  // to a negative number.
  const int64_t n = IntArg(a[0], INT32_MIN, INT32_MAX);
  return RealAnswer(numtext::RealFromInteger(static_cast<int32_t>(n)));
}

// The core forms answer "overflow" for a set flag.
std::string AddCore(Args a) {
  return CoreAnswer(numtext::RealAddCore(RealArg(a[0]), RealArg(a[1])));
}
std::string SubCore(Args a) {
  return CoreAnswer(numtext::RealSubtractCore(RealArg(a[0]), RealArg(a[1])));
}
std::string MulCore(Args a) {
  return CoreAnswer(numtext::RealMultiplyCore(RealArg(a[0]), RealArg(a[1])));
}
std::string DivCore(Args a) {
  // Both words are decoded before the zero test, so a malformed dividend is reported even when the
  // divisor is zero.
  const Real6 x = RealArg(a[0]);
  const Real6 y = RealArg(a[1]);
  // The core division has no answer for a zero divisor.
  if (y.IsZero()) throw EvalError{"divc needs a non-zero divisor"};
  return CoreAnswer(numtext::RealDivideCore(x, y));
}

// The number is how many words must follow the name; it has to cover the highest index the handler
// reads.
constexpr Command kCommands[] = {
    {"add", 2, Add},      {"sub", 2, Sub},      {"mul", 2, Mul},      {"sqr", 1, Sqr},
    {"div", 2, Div},      {"cmp", 2, Cmp},      {"neg", 1, Neg},      {"fromint", 1, FromInt},
    {"addc", 2, AddCore}, {"subc", 2, SubCore}, {"mulc", 2, MulCore}, {"divc", 2, DivCore},
};

}  // namespace

std::span<const Command> ArithCommands() {
  return kCommands;
}

}  // namespace eval
