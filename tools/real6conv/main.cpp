// real6conv: six-byte reals to decimal text and doubles and back, and the
// reals of fixed-length records in a binary file as CSV. Uses the real6
// library's public interface only.
#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "real6/real6.hpp"

namespace {

// Turns each input value into one tab-separated line, or each record of a binary file into one CSV
// line. main fills an Options from the command line, then hands it to Dump, to ConvertStream for
// standard input, or to Convert for each argument. Convert reads a value to a Real6 by the chosen
// input kind and prints it; Dump copies the bytes straight out of the record, and both get the
// decimal column from DecimalText. A bad value or a short file is reported on standard error and
// turns the running result false, while a usage error ends the process with status 2 before any
// conversion starts.
constexpr const char* kProgram = "real6conv";

// How Convert reads the text of a value. Dump does not look at it, because its reals come as raw
// bytes.
enum class Input { kHex, kDecimal, kProgramDecimal, kDouble };
// Order of the hex digit pairs, applied by ParseHex on the way in and by HexText on the way out.
// Dump takes record bytes in storage order whatever is chosen here.
enum class Order { kStorage, kReversed };

// ParseForm fills this and DecimalText acts on it. For kShortest and kDouble the number stays 0
// and is not read.
struct Form {
  enum Kind { kShortest, kScientific, kFixed, kDouble } kind = kShortest;
  int number = 0;  // width of the scientific form, decimals of the fixed form
};

// Defaults hold for whatever the command line leaves out, and a repeated option overwrites the
// earlier one. A record_length of 0 means not given, which main refuses in dump mode.
struct Options {
  Input input = Input::kHex;
  Order order = Order::kStorage;
  Form form;
  bool dump = false;
  bool header = false;
  unsigned long long offset = 0;
  unsigned long long record_length = 0;
  unsigned long long count = 0;
  // Needed beside count because 0 is a valid count: --count=0 reads no record, while no --count
  // reads to the end of the file.
  bool count_given = false;
  std::vector<unsigned long long> fields;
};

// A byte as a message shows it: C escapes for what a terminal would act on,
// for bytes outside ASCII, and for the quote and the backslash.
std::string Escaped(unsigned char c) {
  switch (c) {
    case '\\':
      return "\\\\";
    case '\'':
      return "\\'";
    case '\a':
      return "\\a";
    case '\b':
      return "\\b";
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\v':
      return "\\v";
    case '\f':
      return "\\f";
    case '\r':
      return "\\r";
    default:
      break;
  }
  // Printable ASCII passes as it is. Anything else left over becomes octal below: 0x1B gives 0, 3,
  // 3 and so \033, and 0xE9 gives \351.
  if (c >= 0x20 && c < 0x7F) return std::string(1, static_cast<char>(c));
  // Three octal digits, so that a digit after it cannot join it.
  const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)),
                        static_cast<char>('0' + (c >> 3 & 7)), static_cast<char>('0' + (c & 7))};
  return std::string(octal, sizeof octal);
}

std::string Escaped(std::string_view text) {
  std::string escaped;
  for (char c : text) escaped += Escaped(static_cast<unsigned char>(c));
  return escaped;
}

// A value in a message: quoted and escaped, and a long one cut after about
// 60 characters, its length in bytes after it.
std::string Shown(std::string_view value) {
  constexpr size_t kShownLimit = 60;
  std::string text;
  size_t used = 0;
  for (; used < value.size(); ++used) {
    // The limit counts escaped characters and is tested before appending, so an escape is never
    // cut in half. Sixteen bytes of value 1 take four characters each: fifteen fill the 60, the
    // last is dropped and "... (16 bytes)" follows.
    const std::string e = Escaped(static_cast<unsigned char>(value[used]));
    if (text.size() + e.size() > kShownLimit) break;
    text += e;
  }
  std::string shown = "'" + text + "'";
  if (used < value.size()) shown += "... (" + std::to_string(value.size()) + " bytes)";
  return shown;
}

void Error(const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
}

// Does not return, and callers rely on that: ParseForm and the option switch in main go on without
// a break or return after it.
[[noreturn]] void UsageError(const std::string& message) {
  Error(message);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
  std::exit(2);
}

void PrintHelp() {
  std::printf(
      "Usage: %s [OPTION]... [VALUE]...\n"
      "  or:  %s --dump --record-length=N [OPTION]... [FILE]\n"
      "Convert six-byte reals (the six-byte floating-point type of old DOS-era\n"
      "programs) to decimal text and IEEE doubles and back, exactly.\n"
      "\n"
      "Each VALUE gives one line: the six bytes in hex, the decimal text and the\n"
      "double, separated by tabs. With no VALUE, or with -, values are read from\n"
      "standard input, separated by blanks or line ends. Options come first; put\n"
      "-- before a first value that begins with a minus sign.\n"
      "\n"
      "What the values are:\n"
      "  -x, --from-hex         six bytes in hex, 12 digits (the default); blanks,\n"
      "                         ':' and '-' between bytes and a leading 0x are allowed\n"
      "  -d, --from-decimal     decimal text, read exactly (to the nearest real)\n"
      "  -p, --program-reader   decimal text, read as the old program reads it\n"
      "  -D, --from-double      IEEE doubles (decimal or hexadecimal text)\n"
      "  -o, --order=ORDER      order of the hex bytes, in and out: 'storage'\n"
      "                         (byte 0, the exponent byte, first: as the bytes lie\n"
      "                         in memory and in a file; the default) or 'reversed'\n"
      "                         (byte 5, the sign's, first: the 48-bit number as one\n"
      "                         reads it)\n"
      "  -f, --form=FORM        decimal form: 'shortest' (the default: the shortest\n"
      "                         text that reads back exactly), 'sci' or 'sci:WIDTH'\n"
      "                         (the old program's scientific form, width 17 unless\n"
      "                         given), 'fixed:DECIMALS' (its fixed form), 'double'\n"
      "                         (the shortest text of the exact double)\n"
      "\n"
      "Dump mode, the reals of fixed-length records in a binary file as CSV:\n"
      "      --dump             read records from FILE (- or none: standard input)\n"
      "      --offset=N         bytes before the first record (default 0)\n"
      "      --record-length=N  bytes in a record (required)\n"
      "      --fields=LIST      byte offsets of the reals in a record, separated\n"
      "                         by commas (default 0)\n"
      "      --count=N          records to read (default: to the end of the file)\n"
      "      --header           a first line naming the columns\n"
      "\n"
      "  -h, --help             show this help and exit\n"
      "  -V, --version          show the version and exit\n"
      "\n"
      "A real whose exponent byte is 0 is zero whatever its other bytes hold:\n"
      "it converts to 0 and back to six zero bytes.\n"
      "Exit status: 0 when every value converted, 1 when one did not (each is\n"
      "reported on standard error), 2 for a usage error.\n",
      kProgram, kProgram);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Reads a whole text as an unsigned number and refuses empty text, trailing characters and values
// beyond 64 bits.
bool ParseCount(const char* text, unsigned long long& out) {
  // strtoull would skip blanks and take a minus sign modulo 2^64.
  if (!IsDigit(*text)) return false;
  // strtoull reports overflow only through errno and never resets it, so an old value must be
  // cleared first.
  errno = 0;
  char* end = nullptr;
  // Base 0 lets the prefix choose the base: "16" and "0x10" are both 16, and "010" is octal, so 8.
  out = std::strtoull(text, &end, 0);
  return errno == 0 && *end == '\0';
}

// Splits NAME or NAME:NUMBER at the first colon. shortest and double refuse a number, fixed
// demands one, and sci takes one or falls back to 17.
Form ParseForm(const std::string& text) {
  Form form;
  const size_t colon = text.find(':');
  // Without a colon the position is npos, and substr then returns the whole text.
  const std::string name = text.substr(0, colon);
  const bool has_number = colon != std::string::npos;
  int number = 0;
  if (has_number) {
    const std::string digits = text.substr(colon + 1);
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars stops at the first character it cannot use, so the end pointer must reach the end
    // of the digits: "fixed:2x" fails here, as do "sci:" and "fixed:-1". The upper bound of 255 is
    // what kTextRoom is sized for.
    if (digits.empty() || r.ec != std::errc() || r.ptr != digits.data() + digits.size() ||
        number < 0 || number > 255) {
      UsageError("invalid number in form " + Shown(text));
    }
  }
  if (name == "shortest" && !has_number) {
    form.kind = Form::kShortest;
  } else if (name == "double" && !has_number) {
    form.kind = Form::kDouble;
  } else if (name == "sci") {
    form.kind = Form::kScientific;
    form.number = has_number ? number : 17;
  } else if (name == "fixed" && has_number) {
    form.kind = Form::kFixed;
    form.number = number;
  } else {
    UsageError("invalid form " + Shown(text));
  }
  return form;
}

std::string DoubleText(double d) {
  char text[64];
  // Without a format argument to_chars gives the shortest text that reads back to the same double.
  // It writes no terminating null, so r.ptr marks the end.
  const auto r = std::to_chars(text, text + sizeof text, d);
  return std::string(text, r.ptr);
}

// Room for any decimal text: a written form is padded to its width (at
// most 255), and no text is longer than kFormatLimit.
constexpr size_t kTextRoom = 255 + real6::kFormatLimit;

// The text of x in the form, into out (kTextRoom bytes); returns its length.
size_t DecimalText(const real6::Real6& x, const Form& form, char* out) {
  switch (form.kind) {
    case Form::kShortest:
      return real6::Shortest(x, out);
    case Form::kDouble:
      return static_cast<size_t>(std::to_chars(out, out + kTextRoom, real6::ToDouble(x)).ptr - out);
    case Form::kScientific:
    case Form::kFixed: {
      // The fixed form is asked for with width 0 and its decimals, the scientific form with its
      // width and -1 for decimals.
      const size_t length = form.kind == Form::kFixed ? real6::Format(x, 0, form.number, out)
                                                      : real6::Format(x, form.number, -1, out);
      // The written form's blanks (padding, the place of a plus sign) go.
      size_t blanks = 0;
      while (blanks < length && out[blanks] == ' ') ++blanks;
      // Source and target overlap, hence memmove. With one leading blank in a text of length 5,
      // four characters move down by one and 4 is returned.
      std::memmove(out, out + blanks, length - blanks);
      return length - blanks;
    }
  }
  // Reached only if kind holds a value outside its enumerators, since each case above returns.
  return 0;
}

// Same text as a string. The inner call fills the buffer and yields the length before the string
// is built, so no terminating null is needed.
std::string DecimalText(const real6::Real6& x, const Form& form) {
  char text[kTextRoom];
  return std::string(text, DecimalText(x, form, text));
}

std::string HexText(const real6::Real6& x, Order order) {
  char text[13];
  for (int i = 0; i < 6; ++i) {
    // The bytes 81 00 00 00 00 02 print as 810000000002 in storage order and as 020000000081
    // reversed.
    const int byte = order == Order::kStorage ? i : 5 - i;
    // Each call writes two digits and a null. The next pair overwrites that null, and the last one
    // lands in text[12], which is why the buffer has 13 places.
    std::snprintf(text + 2 * i, 3, "%02X", x.bytes[static_cast<size_t>(byte)]);
  }
  return std::string(text, 12);
}

// Value of one hex digit, or -1 for any other character; ParseHex and ProgramExponent test for the
// negative.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Collects the digits first and writes to out only once exactly twelve are found, so a refused
// text leaves out unchanged.
bool ParseHex(std::string_view text, Order order, real6::Real6& out) {
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
  }
  std::string digits;
  for (char c : text) {
    // Separators are dropped wherever they stand, not just between bytes. Blanks get this far only
    // in a command-line VALUE, because ConvertStream splits its input at them.
    if (c == ' ' || c == ':' || c == '-') continue;
    if (HexDigit(c) < 0) return false;
    digits += c;
  }
  if (digits.size() != 12) return false;
  for (int i = 0; i < 6; ++i) {
    const int byte = order == Order::kStorage ? i : 5 - i;
    // The first digit of a pair is the high half: '8' and '1' give 8 << 4 | 1, which is 0x81.
    out.bytes[static_cast<size_t>(byte)] =
        static_cast<uint8_t>(HexDigit(digits[2 * i]) << 4 | HexDigit(digits[2 * i + 1]));
  }
  return true;
}

bool ParseDouble(const std::string& text, double& out) {
  // strtod reads decimal and hexadecimal text, correctly rounded.
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  // A range error is let through on purpose of the test: strtod then still returns a value,
  // infinite or close to zero, and the status from FromDouble decides in Convert.
  return *end == '\0' && errno != EINVAL;
}

// The exponent of the old program's reader: a 32-bit integer, decimal or
// $ and hex digits (two's complement, a minus negating modulo 2^32).
bool ProgramExponent(std::string_view text, long long& out) {
  size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i < text.size() && text[i] == '$') {
    if (++i == text.size()) return false;
    uint32_t bits = 0;
    for (; i < text.size(); ++i) {
      const int h = HexDigit(text[i]);
      // The top four bits must be clear before the shift, or a digit would be lost. That allows
      // eight significant digits after any number of leading zeros.
      if (h < 0 || (bits >> 28) != 0) return false;
      bits = bits << 4 | static_cast<uint32_t>(h);
    }
    // Negation wraps in 32 bits: "-$1" becomes $FFFFFFFF and so -1, while "-$FFFFFFFF" becomes 1.
    if (negative) bits = 0u - bits;
    out = static_cast<int32_t>(bits);
    return true;
  }
  if (i == text.size()) return false;
  long long magnitude = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    magnitude = magnitude * 10 + (text[i] - '0');
    // Tested after every digit, so magnitude never grows far enough to overflow a long long,
    // however long the text is.
    if (magnitude > (1ll << 31)) return false;
  }
  // 2147483648 fits a 32-bit integer only with a minus sign.
  if (!negative && magnitude == (1ll << 31)) return false;
  out = negative ? -magnitude : magnitude;
  return true;
}

// The old program's reader refuses text that is not a number and numbers
// outside its ranges alike. A number of its syntax that is above the
// largest magnitude when read exactly is reported as an overflow.
bool ProgramReaderOverflows(std::string_view text) {
  constexpr size_t kTokenLimit = 64;
  if (text.size() > kTokenLimit) return false;
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Moves i past a run of digits and tells whether there was at least one.
  const auto skip_digits = [&] {
    const size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i > start;
  };
  bool mantissa = skip_digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    skip_digits();
    // A point is enough for a mantissa here, with or without digits on either side; ParseExact
    // below has the last word on such text.
    mantissa = true;
  }
  if (!mantissa) return false;
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    if (!ProgramExponent(text.substr(i + 1), exponent)) return false;
  } else if (i != text.size()) {
    return false;
  }
  // i stands at the E or at the end, so the prefix is the mantissa alone. The exponent is written
  // again in decimal because it may have been in $ form: "1E$40" is passed on as "1e64".
  const std::string exact = std::string(text.substr(0, i)) + "e" + std::to_string(exponent);
  return real6::ParseExact(exact).status == real6::Status::kOverflow;
}

// One value to its line; false (with the reason on standard error) when it
// does not convert.
bool Convert(const std::string& value, const Options& options) {
  real6::Result<real6::Real6> r;
  switch (options.input) {
    case Input::kHex:
      // This branch fills only r.value, so it depends on a default-constructed result passing the
      // r.ok() test below.
      if (!ParseHex(value, options.order, r.value)) {
        Error(Shown(value) + ": not six bytes in hex");
        return false;
      }
      break;
    case Input::kDecimal:
      r = real6::ParseExact(value);
      break;
    case Input::kProgramDecimal:
      r = real6::Parse(value);
      break;
    case Input::kDouble: {
      double d = 0;
      if (!ParseDouble(value, d)) {
        Error(Shown(value) + ": not a double");
        return false;
      }
      r = real6::FromDouble(d);
      break;
    }
  }
  // Only a value the program reader has refused is looked at a second time. This changes the
  // reason shown, not the outcome: the value still fails.
  if (r.status == real6::Status::kBadNumber && options.input == Input::kProgramDecimal &&
      ProgramReaderOverflows(value)) {
    r.status = real6::Status::kOverflow;
  }
  if (!r.ok()) {
    Error(Shown(value) + ": " + real6::StatusText(r.status));
    return false;
  }
  // Reached only for a converted value, so a failed one leaves no line on standard output. The
  // third column is the double whatever form was chosen for the second.
  std::printf("%s\t%s\t%s\n", HexText(r.value, options.order).c_str(),
              DecimalText(r.value, options.form).c_str(),
              DoubleText(real6::ToDouble(r.value)).c_str());
  return true;
}

// Converts blank-separated values up to the end of the stream. A value that fails does not stop
// the ones after it.
bool ConvertStream(std::FILE* in, const Options& options) {
  bool ok = true;
  std::string token;
  for (int c = std::fgetc(in);; c = std::fgetc(in)) {
    // End of input counts as a blank, so a last value without a line end is still converted before
    // the loop breaks.
    const bool blank = c == EOF || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    if (!blank) {
      token += static_cast<char>(c);
      continue;
    }
    if (!token.empty()) ok &= Convert(token, options);
    token.clear();
    if (c == EOF) break;
  }
  // fgetc returns EOF for a read error too, so the two are told apart only here, after the loop.
  if (std::ferror(in)) {
    Error(std::string("standard input: ") + std::strerror(errno));
    return false;
  }
  return ok;
}

// Relies on main having checked that record_length is not 0 and that six bytes from each field
// offset lie inside the record; the copy below makes no check of its own.
bool Dump(const char* name, const Options& options) {
  const bool standard_input = std::strcmp(name, "-") == 0;
  std::FILE* in = standard_input ? stdin : std::fopen(name, "rb");
  if (in == nullptr) {
    Error(Escaped(name) + ": " + std::strerror(errno));
    return false;
  }
  bool ok = true;
  std::vector<unsigned char> record(options.record_length);
  // The offset is read past, not sought, so that pipes work too.
  unsigned long long skipped = 0;
  while (skipped < options.offset && std::fgetc(in) != EOF) ++skipped;

  // Written before the first record is read, so even an input with no records gets its header.
  // Fields 0 and 6 give "record,at_0,at_6".
  if (options.header) {
    std::printf("record");
    for (unsigned long long field : options.fields) std::printf(",at_%llu", field);
    std::printf("\n");
  }
  // A record's line is made in one buffer and written with one call.
  std::vector<char> line(std::numeric_limits<unsigned long long>::digits10 + 2 +
                         options.fields.size() * (1 + kTextRoom) + 1);
  unsigned long long n = 0;
  for (; !options.count_given || n < options.count; ++n) {
    const size_t got = std::fread(record.data(), 1, record.size(), in);
    // fread comes back short only at the end of the input or on an error, and the tests below go
    // from the most to the least specific cause. Ending exactly between records without --count is
    // the normal end and leaves ok alone. With 10-byte records and 25 bytes of input, records 0
    // and 1 are written and the third read gets 5 bytes: "ends inside record 2".
    if (got < record.size()) {
      if (std::ferror(in)) {
        Error(Escaped(name) + ": " + std::strerror(errno));
        ok = false;
      } else if (skipped < options.offset) {
        Error(Escaped(name) + ": ends before the first record");
        ok = false;
      } else if (got != 0) {
        Error(Escaped(name) + ": ends inside record " + std::to_string(n));
        ok = false;
      } else if (options.count_given) {
        Error(Escaped(name) + ": ends after " + std::to_string(n) + " of " +
              std::to_string(options.count) + " records");
        ok = false;
      }
      break;
    }
    // The line buffer has room for the longest record number, a comma and kTextRoom for each
    // field, and the line end, so no step here checks for space.
    char* end = std::to_chars(line.data(), line.data() + line.size(), n).ptr;
    for (unsigned long long field : options.fields) {
      real6::Real6 x;
      std::memcpy(x.bytes.data(), record.data() + field, 6);
      *end++ = ',';
      // DecimalText writes at end and returns the length after dropping blanks, so the next comma
      // follows the text directly.
      end += DecimalText(x, options.form, end);
    }
    *end++ = '\n';
    // The result is not looked at here: a failed write stays marked on stdout, and main tests for
    // it at the end.
    std::fwrite(line.data(), 1, static_cast<size_t>(end - line.data()), stdout);
  }
  // Standard input was not opened here, so it is left open.
  if (!standard_input) std::fclose(in);
  return ok;
}

// Keeps the offsets in the order given, repeats included, and each becomes a column. The result
// has at least one entry; whether an offset fits the record is checked in main, as --record-length
// may come later.
std::vector<unsigned long long> ParseFields(const char* text) {
  std::vector<unsigned long long> fields;
  std::string list = text;
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    // After the last comma, npos - start is larger than what is left, and substr stops at the end
    // of the list. An empty item, as in "0,,6", is refused by ParseCount.
    const std::string item = list.substr(start, comma - start);
    unsigned long long value = 0;
    if (!ParseCount(item.c_str(), value)) UsageError("invalid field offset " + Shown(item));
    fields.push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

// The option getopt_long has just refused.
std::string OptionName(char** argv) {
  const std::string_view last = argv[optind - 1];
  // optopt can also be set for a long option, for example to 'o' when --order lacks its argument,
  // so the leading "--" is tested to show such an option as it was typed.
  if (optopt != 0 && last.substr(0, 2) != "--") return std::string("-") + static_cast<char>(optopt);
  return argv[optind - 1];
}

}  // namespace

int main(int argc, char** argv) {
  // Codes for options without a short letter start at 256, above every character value, so they
  // cannot collide with the letters in the switch.
  enum { kDump = 256, kOffset, kRecordLength, kFields, kCount, kHeader };
  static const option kLong[] = {
      {"from-hex", no_argument, nullptr, 'x'},
      {"from-decimal", no_argument, nullptr, 'd'},
      {"program-reader", no_argument, nullptr, 'p'},
      {"from-double", no_argument, nullptr, 'D'},
      {"order", required_argument, nullptr, 'o'},
      {"form", required_argument, nullptr, 'f'},
      {"dump", no_argument, nullptr, kDump},
      {"offset", required_argument, nullptr, kOffset},
      {"record-length", required_argument, nullptr, kRecordLength},
      {"fields", required_argument, nullptr, kFields},
      {"count", required_argument, nullptr, kCount},
      {"header", no_argument, nullptr, kHeader},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Options options;
  // Silences getopt's own messages; the cases for ':' and default report in this program's form
  // instead.
  opterr = 0;
  int c;
  // The plus stops parsing at the first VALUE, so in "-d 1 -2" the -2 is a value and not an
  // option. The colon right after it makes a missing argument come back as ':' instead of '?'.
  while ((c = getopt_long(argc, argv, "+:xdpDo:f:hV", kLong, nullptr)) != -1) {
    switch (c) {
      case 'x':
        options.input = Input::kHex;
        break;
      case 'd':
        options.input = Input::kDecimal;
        break;
      case 'p':
        options.input = Input::kProgramDecimal;
        break;
      case 'D':
        options.input = Input::kDouble;
        break;
      case 'o':
        if (std::strcmp(optarg, "storage") == 0) {
          options.order = Order::kStorage;
        } else if (std::strcmp(optarg, "reversed") == 0) {
          options.order = Order::kReversed;
        } else {
          UsageError(std::string("invalid order ") + Shown(optarg));
        }
        break;
      case 'f':
        options.form = ParseForm(optarg);
        break;
      case kDump:
        options.dump = true;
        break;
      case kOffset:
        if (!ParseCount(optarg, options.offset)) {
          UsageError(std::string("invalid offset ") + Shown(optarg));
        }
        break;
      case kRecordLength:
        // The upper bound of 2^24 also limits the record buffer that Dump allocates.
        if (!ParseCount(optarg, options.record_length) || options.record_length == 0 ||
            options.record_length > (1u << 24)) {
          UsageError(std::string("invalid record length ") + Shown(optarg));
        }
        break;
      case kFields:
        options.fields = ParseFields(optarg);
        break;
      case kCount:
        if (!ParseCount(optarg, options.count)) {
          UsageError(std::string("invalid count ") + Shown(optarg));
        }
        options.count_given = true;
        break;
      case kHeader:
        options.header = true;
        break;
      case 'h':
        PrintHelp();
        return 0;
      case 'V':
        // The macro is fixed when this program is compiled, while the call asks the library it
        // runs with.
        std::printf("%s %s (real6 library %s)\n", kProgram, REAL6_VERSION_STRING, real6::Version());
        return 0;
      case ':':
        UsageError("option " + Shown(OptionName(argv)) + " needs an argument");
      default:
        UsageError("unknown option " + Shown(OptionName(argv)));
    }
  }

  bool ok = true;
  if (options.dump) {
    if (options.record_length == 0) UsageError("--dump needs --record-length");
    if (options.fields.empty()) options.fields.push_back(0);
    for (unsigned long long field : options.fields) {
      // The size test comes first because the unsigned subtraction would wrap below 6. Subtracting
      // from the length, not adding to the field, also keeps a huge offset from wrapping: an
      // 8-byte record accepts offsets 0 to 2.
      if (options.record_length < 6 || field > options.record_length - 6) {
        UsageError("field at " + std::to_string(field) + " does not fit in a record of " +
                   std::to_string(options.record_length) + " bytes");
      }
    }
    if (argc - optind > 1) UsageError("--dump reads one file");
    ok = Dump(optind < argc ? argv[optind] : "-", options);
  } else if (optind == argc) {
    ok = ConvertStream(stdin, options);
  } else {
    for (int i = optind; i < argc; ++i) {
      // &= always evaluates its right side, so the values after a failed one are still converted
      // and only the exit status remembers the failure.
      ok &= std::strcmp(argv[i], "-") == 0 ? ConvertStream(stdin, options)
                                           : Convert(argv[i], options);
    }
  }
  // Output is buffered, so a full disk may show only at this flush; ferror adds the writes that
  // failed earlier. Either one gives status 1 even if every value converted.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    Error(std::string("standard output: ") + std::strerror(errno));
    return 1;
  }
  return ok ? 0 : 1;
}
