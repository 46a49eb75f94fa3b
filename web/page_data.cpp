/*
 * Builds the JSON texts for the page's plot and number converter. FitJson reads the finished fit
 * from the shared fit::driver, repeats its arithmetic in six-byte reals point by point, and passes
 * doubles to LogAxis for the axis ranges and ticks. ConvertJson reads a typed text into one
 * six-byte real, and Forms writes out its representations. Both assemble their answer with Json,
 * and a step that stops them returns the object from Error, with "ok" false, in place of a partial
 * answer. FitJson must run while the driver still holds the fit, so powerfit_run calls it at the
 * final input.
 */
#include "web/page_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fit/driver.h"
#include "real6/real6.hpp"

namespace page {
namespace {

using real6::Real6;
using real6::Status;

// Copies the bytes one for one, in the same order, so moving a number from the core's type to the
// library's rounds nothing.
Real6 Public(numtext::Real6 x) {
  return Real6{{x.Byte(0), x.Byte(1), x.Byte(2), x.Byte(3), x.Byte(4), x.Byte(5)}};
}

// A double in the fewest digits that read back to it (17 significant
// digits always do).
std::string DoubleText(double d) {
  char text[32];
  // 0.1 already reads back at 15 digits, while 0.1 + 0.2 goes on to 17 and prints
  // 0.30000000000000004.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, d);
    if (std::strtod(text, nullptr) == d) break;
  }
  return text;
}

std::string HexText(const Real6& x) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < x.bytes.size(); ++i) {
    if (i > 0) text.push_back(' ');
    text.push_back(kDigits[x.bytes[i] >> 4]);
    text.push_back(kDigits[x.bytes[i] & 0xF]);
  }
  return text;
}

// A JSON object written field by field; texts here are ASCII without
// quotes or backslashes (the core's forms, hex, the library's messages),
// escaped all the same.
class Json {
 public:
  Json& Text(const char* name, std::string_view value) {
    Name(name);
    out_.push_back('"');
    for (char c : value) {
      if (c == '"' || c == '\\') out_.push_back('\\');
      // Control characters are dropped, not escaped. The cast matters where char is signed:
      // without it, bytes from 0x80 up would be negative and vanish too.
      if (static_cast<unsigned char>(c) < 0x20) continue;
      out_.push_back(c);
    }
    out_.push_back('"');
    return *this;
  }
  Json& Number(const char* name, double value) {
    Name(name);
    // JSON has no way to write infinity or NaN, so they become null.
    out_ += std::isfinite(value) ? DoubleText(value) : "null";
    return *this;
  }
  Json& Integer(const char* name, long long value) {
    Name(name);
    out_ += std::to_string(value);
    return *this;
  }
  Json& Bool(const char* name, bool value) {
    Name(name);
    out_ += value ? "true" : "false";
    return *this;
  }
  // The value goes in unquoted and unescaped, so it must already be complete JSON, as Array and
  // LogAxis return.
  Json& Raw(const char* name, const std::string& json) {
    Name(name);
    out_ += json;
    return *this;
  }
  std::string Done() { return out_ + "}"; }

 private:
  void Name(const char* name) {
    // A length of 1 means only the opening brace is there, so the first field gets no comma.
    out_ += out_.size() > 1 ? ",\"" : "\"";
    out_ += name;
    out_ += "\":";
  }
  std::string out_ = "{";
};

std::string Array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

std::string Error(std::string_view message) {
  return Json().Bool("ok", false).Text("error", message).Done();
}

// A logarithmic axis over the values (all positive): its range, a little
// wider than theirs, and ticks at 1, 2 and 5 (or 1 alone, or every digit,
// as the range allows) times the powers of ten inside it, each labelled
// with the shortest text of the six-byte real nearest it.
std::string LogAxis(const std::vector<double>& values) {
  // The list must not be empty, because the iterators are dereferenced at once.
  double lowest = *std::min_element(values.begin(), values.end());
  double highest = *std::max_element(values.begin(), values.end());
  // With a single distinct value the span would be zero; 10 alone becomes the range 5 to 20.
  if (!(highest > lowest)) {
    lowest /= 2;
    highest *= 2;
  }
  const double span = std::log10(highest / lowest);
  // The margin is 6% of the span but at least 0.04 of a decade. Values from 1 to 1000 span 3, so
  // the axis runs from about -0.18 to 3.18 in logarithms; that is wider than 3, and only 1, 10,
  // 100 and 1000 get ticks.
  const double pad = std::max(span * 0.06, 0.04);
  const double from = std::max(std::log10(lowest) - pad, -38.5);
  const double to = std::min(std::log10(highest) + pad, 38.2);
  const double wide = to - from;
  const std::vector<int> digits = wide > 3     ? std::vector<int>{1}
                                  : wide > 0.9 ? std::vector<int>{1, 2, 5}
                                               : std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9};
  const int first = static_cast<int>(std::floor(from));
  const int last = static_cast<int>(std::ceil(to));
  // Division by 9 rounded up, which leaves at most ten powers of ten: 20 decades give 28 / 9 = 3,
  // so every third power is tried.
  const int step = std::max(1, (last - first + 8) / 9);
  std::vector<std::string> ticks;
  for (int k = first; k <= last; k += step) {
    for (int digit : digits) {
      const auto tick = real6::ParseExact(std::to_string(digit) + "E" + std::to_string(k));
      if (!tick.ok() || tick.value.IsZero()) continue;
      const double value = real6::ToDouble(tick.value);
      // first and last were rounded outwards, so candidates beyond the padded range turn up here
      // and are dropped.
      if (std::log10(value) < from || std::log10(value) > to) continue;
      ticks.push_back(
          Json().Number("value", value).Text("text", real6::Shortest(tick.value)).Done());
    }
  }
  return Json()
      .Number("low", std::pow(10.0, from))
      .Number("high", std::pow(10.0, to))
      .Raw("ticks", Array(ticks))
      .Done();
}

// Every form of one six-byte real.
Json& Forms(Json& json, const Real6& x) {
  return json.Text("hex", HexText(x))
      .Bool("negative", x.IsNegative())
      .Integer("exponentByte", x.ExponentByte())
      .Text("shortest", real6::Shortest(x))
      .Text("scientific", real6::Format(x, 17, -1))
      .Text("double", DoubleText(real6::ToDouble(x)));
}

}  // namespace

std::string FitJson() {
  const auto& d = fit::driver;
  const Real6 a = Public(d.a);
  const Real6 b = Public(d.b);
  // The fitted value and the residual at each point, by the same steps as
  // the fit error: a x^b as exp(b ln x) a, then y minus it.
  Real6 sum = real6::kZero;
  Real6 largest = real6::kZero;  // the largest residual's magnitude
  std::vector<std::string> points;
  std::vector<double> xs, ys;
  // The driver's points are numbered from 1.
  for (int i = 1; i <= fit::PointCount; ++i) {
    const Real6 x = Public(d.X[i]);
    const Real6 y = Public(d.Y[i]);
    // Each operation rounds to six bytes, so regrouping these steps or using doubles could change
    // the last digits shown.
    const auto ln_x = real6::Ln(x);
    const auto product = real6::Multiply(ln_x.value, b);
    const auto power = real6::Exp(product.value);
    const auto fitted = real6::Multiply(power.value, a);
    const auto residual = real6::Subtract(y, fitted.value);
    const auto square = real6::Square(residual.value);
    const auto next = real6::Add(square.value, sum);
    // The list follows the order of calculation, so the status reported is the first that failed,
    // not a later one it caused. The sum and the lists are touched only after this check.
    for (Status s : {ln_x.status, product.status, power.status, fitted.status, residual.status,
                     square.status, next.status}) {
      if (s != Status::kOk) return Error(real6::StatusText(s));
    }
    sum = next.value;
    const Real6 size = residual.value.IsNegative() ? real6::Negate(residual.value) : residual.value;
    if (real6::Compare(size, largest) > 0) largest = size;
    const double xd = real6::ToDouble(x);
    const double yd = real6::ToDouble(y);
    const double fd = real6::ToDouble(fitted.value);
    xs.push_back(xd);
    ys.push_back(yd);
    // A fitted value of zero or less has no logarithm, so it stays out of the axis range, though
    // the point is still listed.
    if (fd > 0) ys.push_back(fd);
    points.push_back(Json()
                         .Number("x", xd)
                         .Number("y", yd)
                         .Number("fitted", fd)
                         .Number("residual", real6::ToDouble(residual.value))
                         .Text("xText", real6::Format(x, 6, 1))
                         .Text("yText", real6::Format(y, 7, 2))
                         .Text("fittedText", real6::Format(fitted.value, 17, -1))
                         .Text("residualText", real6::Format(residual.value, 17, -1))
                         .Done());
  }
  // e is the root of the mean square: residuals 3 and -4 alone would give the root of 12.5, about
  // 3.54.
  const auto mean = real6::Divide(sum, real6::FromInteger(fit::PointCount));
  const auto e = real6::Sqrt(mean.value);
  if (!mean.ok() || !e.ok()) return Error(real6::StatusText(mean.ok() ? e.status : mean.status));
  return Json()
      .Bool("ok", true)
      .Raw("points", Array(points))
      .Number("a", real6::ToDouble(a))
      .Number("b", real6::ToDouble(b))
      .Text("aShown", real6::Format(a, 7, 3))
      .Text("bShown", real6::Format(b, 7, 3))
      .Text("aText", real6::Format(a, 17, -1))
      .Text("bText", real6::Format(b, 17, -1))
      .Text("eText", real6::Format(e.value, 17, -1))
      .Text("largestResidualText", real6::Format(largest, 17, -1))
      .Raw("xAxis", LogAxis(xs))
      .Raw("yAxis", LogAxis(ys))
      .Done();
}

namespace {

bool HexDigit(char c, uint8_t& value) {
  if (c >= '0' && c <= '9')
    value = static_cast<uint8_t>(c - '0');
  else if (c >= 'a' && c <= 'f')
    value = static_cast<uint8_t>(c - 'a' + 10);
  else if (c >= 'A' && c <= 'F')
    value = static_cast<uint8_t>(c - 'A' + 10);
  else
    return false;
  return true;
}

bool ParseHex(std::string_view text, Real6& x) {
  size_t digits = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == ':' || c == '-') continue;
    uint8_t value = 0;
    if (!HexDigit(c, value) || digits == 12) return false;
    // The first digit of a pair ends up in the high half: 8 then 2 gives 0x82. Two shifts push out
    // whatever the byte held before, so x needs no clearing. After a false return x may be partly
    // overwritten.
    x.bytes[digits / 2] = static_cast<uint8_t>(x.bytes[digits / 2] << 4 | value);
    ++digits;
  }
  return digits == 12;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string ConvertJson(ConvertFrom from, std::string_view text) {
  text = Trimmed(text);
  Real6 x;
  Json json;
  switch (from) {
    case ConvertFrom::kHex:
      if (!ParseHex(text, x)) {
        return Error("six bytes are twelve hex digits, in storage order (exponent byte first)");
      }
      break;
    case ConvertFrom::kDecimal: {
      const auto exact = real6::ParseExact(text);
      if (!exact.ok()) return Error(real6::StatusText(exact.status));
      // The forms below describe this exact reading; the other reader's outcome is only added
      // beside it, and its refusal is not an error here.
      x = exact.value;
      // The old program's reader takes its own rounded steps; it may land
      // on a neighbour, or refuse what the exact reader takes.
      const auto program = real6::Parse(text);
      if (program.ok())
        json.Text("programHex", HexText(program.value));
      else
        json.Text("programError", real6::StatusText(program.status));
      break;
    }
    case ConvertFrom::kDouble: {
      // strtod needs a terminating null, which a string_view does not promise.
      const std::string copy(text);
      char* end = nullptr;
      const double value = std::strtod(copy.c_str(), &end);
      // The whole text must be consumed, so "1.5x" is refused. Empty text needs its own test, as
      // there end already equals the end of the copy.
      if (copy.empty() || end != copy.c_str() + copy.size()) return Error("not a double");
      const auto converted = real6::FromDouble(value);
      if (!converted.ok()) return Error(real6::StatusText(converted.status));
      x = converted.value;
      // True when the trip through six bytes loses nothing: 0.5 survives, but 0.1 does not, as its
      // double uses more bits than the five bytes beside the exponent can hold.
      json.Bool("exact", real6::ToDouble(x) == value);
      break;
    }
  }
  json.Bool("ok", true);
  return Forms(json, x).Done();
}

}  // namespace page
