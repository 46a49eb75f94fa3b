// The converter as a user runs it: values both ways, the dump of a
// generated binary file, and the Unix conventions (status, standard error,
// standard input for -).
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "real6/real6.hpp"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"

namespace {

using testsupport::ProcessResult;
using testsupport::RunOptions;

// Runs the converter with given arguments, standard input and working directory, and compares its
// status, output and error text with exact strings. The value tests convert hex to decimal and
// double text, then feed those texts back to get the same bytes. The dump test builds a binary
// file from a seeded generator and works out the expected lines through the real6 library. The
// last tests cover failures and the manual page, whose examples are run as commands. Each test
// goes through this helper, which puts the program's path in front of the arguments.
ProcessResult Conv(std::vector<std::string> args, const std::string& input = "",
                   const std::string& dir = ".") {
  args.insert(args.begin(), REAL6CONV_BINARY);
  RunOptions options;
  options.input = input;
  options.dir = dir;
  return testsupport::RunProgram(args, options);
}

// Copies the six bytes in storage order. The explicit length matters because a zero byte would
// otherwise end the string early.
std::string Bytes(const real6::Real6& x) {
  return std::string(reinterpret_cast<const char*>(x.bytes.data()), 6);
}

TEST(Real6Conv, HexToDecimalAndDoubleAndBack) {
  // Byte 0 is the exponent, with 81 standing for a factor of one, and the top bit of byte 5 is the
  // sign. In 8100000000C0, C0 is the sign bit plus the bit worth one half, which gives -1.5. An
  // exponent byte of 00 means zero whatever the other five bytes hold.
  const ProcessResult r =
      Conv({"810000000000", "7F:AB:AA:AA:AA:2A", "00 12 34 56 78 9A", "8100000000C0"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "810000000000\t1\t1\n"
            "7FABAAAAAA2A\t0.3333333333335\t0.3333333333334849\n"
            "00123456789A\t0\t0\n"
            "8100000000C0\t-1.5\t-1.5\n");
  EXPECT_EQ(r.err, "");

  // The 48-bit number written the other way round.
  EXPECT_EQ(Conv({"-o", "reversed", "0x400000000084"}).out, "400000000084\t12\t12\n");
  // The old program's written forms.
  EXPECT_EQ(Conv({"-f", "sci", "840000000040"}).out, "840000000040\t1.2000000000E+01\t12\n");
  EXPECT_EQ(Conv({"-f", "fixed:2", "8100000000C0"}).out, "8100000000C0\t-1.50\t-1.5\n");

  // Back: decimal by the exact reader and by the old program's reader, and doubles.
  EXPECT_EQ(Conv({"-d", "0.1", "12"}).out,
            "7DCDCCCCCC4C\t0.1\t0.10000000000002274\n840000000040\t12\t12\n");
  // $A is hexadecimal ten, so the exponent is 10 and both readers must print the same line.
  EXPECT_EQ(Conv({"-p", "1E$A"}).out, Conv({"-d", "1e10"}).out);
  // The -- ends the options; without it the leading minus would make the value look like one.
  // 0x1.8p0 is 1.5.
  EXPECT_EQ(Conv({"-D", "--", "-0x1.8p0"}).out, "8100000000C0\t-1.5\t-1.5\n");
}

TEST(Real6Conv, GeneratedValuesGoRoundThroughTheirTexts) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 rng(11);
  std::string hex_input;
  for (int i = 0; i < 2000; ++i) {
    const uint64_t bits = rng() & ((uint64_t{1} << 48) - 1);
    char text[16];
    std::snprintf(text, sizeof text, "%012llX", static_cast<unsigned long long>(bits));
    // Storage order: the low byte of bits is byte 0.
    std::string storage;
    // Takes the digit pairs from the right: 123456789A81 becomes 819A78563412.
    for (int b = 0; b < 6; ++b) storage += std::string(text + 10 - 2 * b, 2);
    hex_input += storage + "\n";
  }
  const ProcessResult forward = Conv({"-"}, hex_input);
  ASSERT_EQ(forward.exit_code, 0) << forward.err;
  std::istringstream lines(forward.out);
  std::string hex, decimal, dbl, texts, doubles;
  std::vector<std::string> expected;
  while (lines >> hex >> decimal >> dbl) {
    // A zero of any bytes comes back as six zero bytes.
    expected.push_back(hex.substr(0, 2) == "00" ? "000000000000" : hex);
    texts += decimal + "\n";
    doubles += dbl + "\n";
  }
  // Checks the count first, since lost lines would otherwise just shorten the comparison below.
  ASSERT_EQ(expected.size(), 2000u);
  // Only the option is passed, without values or a -, so the converter takes its values from
  // standard input.
  for (const auto& [flag, input] : {std::pair{"-d", texts}, std::pair{"-D", doubles}}) {
    const ProcessResult back = Conv({flag}, input);
    ASSERT_EQ(back.exit_code, 0) << back.err;
    std::istringstream back_lines(back.out);
    for (const std::string& want : expected) {
      ASSERT_TRUE(back_lines >> hex >> decimal >> dbl);
      EXPECT_EQ(hex, want) << flag;
    }
  }
}

TEST(Real6Conv, DumpsTheRecordsOfAGeneratedBinaryFile) {
  // A 16-byte file header, then records of 20 bytes: a 2-byte number, a
  // real at 2, a real at 8, six other bytes.
  std::mt19937_64 rng(18);
  std::string file(16, 'H');
  std::vector<std::pair<real6::Real6, real6::Real6>> reals;
  const real6::Real6 fixed[] = {real6::kOne, real6::FromInteger(12), real6::kLargest,
                                real6::kSmallest, real6::Real6{{0, 1, 2, 3, 4, 0x85}}};
  for (int i = 0; i < 300; ++i) {
    real6::Real6 a;
    real6::Real6 b;
    for (auto& byte : a.bytes) byte = static_cast<uint8_t>(rng());
    for (auto& byte : b.bytes) byte = static_cast<uint8_t>(rng());
    if (i < 5) a = fixed[i];
    reals.emplace_back(a, b);
    file += std::string(1, static_cast<char>(i)) + std::string(1, static_cast<char>(i >> 8));
    file += Bytes(a) + Bytes(b) + "ZZZZZZ";
  }
  testsupport::ScratchDir dir;
  dir.Write("data.bin", file);

  const std::vector<std::string> args = {"--dump",       "--offset=16", "--record-length=20",
                                         "--fields=2,8", "--header",    "data.bin"};
  const ProcessResult r = Conv(args, "", dir.path());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string expected = "record,at_2,at_8\n";
  for (size_t i = 0; i < reals.size(); ++i) {
    expected += std::to_string(i) + "," + real6::Shortest(reals[i].first) + "," +
                real6::Shortest(reals[i].second) + "\n";
  }
  EXPECT_EQ(r.out, expected);
  // The fixed values, as a reader of the file expects them.
  EXPECT_EQ(r.out.substr(0, r.out.find("\n5,")),
            "record,at_2,at_8\n0,1," + real6::Shortest(reals[0].second) + "\n1,12," +
                real6::Shortest(reals[1].second) + "\n2,1.701411834603E+38," +
                real6::Shortest(reals[2].second) + "\n3,2.938735877056E-39," +
                real6::Shortest(reals[3].second) + "\n4,0," + real6::Shortest(reals[4].second));

  // The same from standard input, in the old program's scientific form.
  const ProcessResult piped = Conv(
      {"--dump", "--offset=16", "--record-length=20", "--fields=2", "--count=3", "-f", "sci", "-"},
      file);
  EXPECT_EQ(piped.exit_code, 0);
  EXPECT_EQ(piped.out, "0,1.0000000000E+00\n1,1.2000000000E+01\n2,1.7014118346E+38\n");

  // The widest written forms, their padding dropped, several to a line.
  for (const auto& [form, width, decimals] :
       {std::tuple{"sci:255", 255, -1}, std::tuple{"fixed:255", 0, 255}}) {
    const ProcessResult wide = Conv({"--dump", "--offset=16", "--record-length=20",
                                     "--fields=2,8,2", "--count=50", "-f", form, "data.bin"},
                                    "", dir.path());
    std::string want;
    for (size_t i = 0; i < 50; ++i) {
      want += std::to_string(i);
      for (const real6::Real6& x : {reals[i].first, reals[i].second, reals[i].first}) {
        const std::string text = real6::Format(x, width, decimals);
        want += ',';
        want.append(text, text.find_first_not_of(' '));
      }
      want += "\n";
    }
    EXPECT_EQ(wide.out, want) << form;
  }

  // A file that ends inside a record, or before the records asked for:
  // the whole records, then the reason and status 1.
  dir.Write("short.bin", file.substr(0, 16 + 20 * 2 + 7));
  const ProcessResult cut = Conv(
      {"--dump", "--offset=16", "--record-length=20", "--fields=2", "short.bin"}, "", dir.path());
  EXPECT_EQ(cut.exit_code, 1);
  EXPECT_EQ(cut.out, "0,1\n1,12\n");
  EXPECT_EQ(cut.err, "real6conv: short.bin: ends inside record 2\n");
  const ProcessResult few = Conv(
      {"--dump", "--offset=16", "--record-length=20", "--count=400", "data.bin"}, "", dir.path());
  EXPECT_EQ(few.exit_code, 1);
  EXPECT_EQ(few.err, "real6conv: data.bin: ends after 300 of 400 records\n");
}

TEST(Real6Conv, FailuresGoToStandardErrorWithAStatus) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string out;
  };
  const Case cases[] = {
      {{"81000000"}, 1, "real6conv: '81000000': not six bytes in hex\n", ""},
      {{"-d", "1e39", "2"}, 1, "real6conv: '1e39': overflow\n", "820000000000\t2\t2\n"},
      {{"-d", "1,5"}, 1, "real6conv: '1,5': bad number\n", ""},
      {{"-p", "1e39"}, 1, "real6conv: '1e39': overflow\n", ""},
      {{"-D", "nan"}, 1, "real6conv: 'nan': invalid operation\n", ""},
      {{"-D", "x"}, 1, "real6conv: 'x': not a double\n", ""},
      {{"--bogus"},
       2,
       "real6conv: unknown option '--bogus'\nTry 'real6conv --help' for more information.\n",
       ""},
      {{"-f", "sci:x"},
       2,
       "real6conv: invalid number in form 'sci:x'\nTry 'real6conv --help' for more "
       "information.\n",
       ""},
      {{"--dump"},
       2,
       "real6conv: --dump needs --record-length\nTry 'real6conv --help' for more information.\n",
       ""},
      {{"--dump", "--record-length=8", "--fields=4"},
       2,
       "real6conv: field at 4 does not fit in a record of 8 bytes\nTry 'real6conv --help' for "
       "more information.\n",
       ""},
      // Offsets near 2^64, which a sum with the field's length would wrap,
      // and a minus sign that a plain strtoull takes modulo 2^64.
      {{"--dump", "--record-length=8", "--fields=18446744073709551614"},
       2,
       "real6conv: field at 18446744073709551614 does not fit in a record of 8 bytes\nTry "
       "'real6conv --help' for more information.\n",
       ""},
      {{"--dump", "--record-length=8", "--fields=0,18446744073709551611"},
       2,
       "real6conv: field at 18446744073709551611 does not fit in a record of 8 bytes\nTry "
       "'real6conv --help' for more information.\n",
       ""},
      {{"--dump", "--record-length=5"},
       2,
       "real6conv: field at 0 does not fit in a record of 5 bytes\nTry 'real6conv --help' for "
       "more information.\n",
       ""},
      {{"--dump", "--record-length=8", "--fields= -2"},
       2,
       "real6conv: invalid field offset ' -2'\nTry 'real6conv --help' for more information.\n",
       ""},
      {{"--dump", "--record-length=8", "--count= -1"},
       2,
       "real6conv: invalid count ' -1'\nTry 'real6conv --help' for more information.\n",
       ""},
      {{"--dump", "--record-length=6", "/nonexistent/file"},
       1,
       "real6conv: /nonexistent/file: No such file or directory\n",
       ""},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Conv(c.args);
    EXPECT_EQ(r.exit_code, c.status) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
  const ProcessResult help = Conv({"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out.substr(0, 33), "Usage: real6conv [OPTION]... [VAL");
  const ProcessResult version = Conv({"--version"});
  EXPECT_EQ(version.out, std::string("real6conv ") + REAL6_VERSION_STRING + " (real6 library " +
                             real6::Version() + ")\n");
}

// A bad value is shown whole up to a NUL, without the bytes a terminal acts
// on, and cut when long, the reason after it.
TEST(Real6Conv, BadValuesAreShownEscaped) {
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string err;
  };
  using namespace std::string_literals;
  const std::string long_value = std::string(100, '7') + "x";
  const Case cases[] = {
      {{"-d"}, "1\0002\n"s, "real6conv: '1\\0002': bad number\n"},
      {{"-x"}, "81\0000000000000\n"s, "real6conv: '81\\0000000000000': not six bytes in hex\n"},
      {{"-d", "a\tb\x1b[31m\\\xc3\xa9'\n"},
       "",
       "real6conv: 'a\\tb\\033[31m\\\\\\303\\251\\'\\n': bad number\n"},
      {{"-d", long_value},
       "",
       "real6conv: '" + std::string(60, '7') + "'... (101 bytes): bad number\n"},
      // A byte's escape is not split by the cut.
      {{"-D", std::string(59, '1') + "\x7f"},
       "",
       "real6conv: '" + std::string(59, '1') + "'... (60 bytes): not a double\n"},
      {{"-o", "x\ny"},
       "",
       "real6conv: invalid order 'x\\ny'\nTry 'real6conv --help' for more information.\n"},
      {{"--dump", "--record-length=6", "no\rfile"},
       "",
       "real6conv: no\\rfile: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Conv(c.args, c.input);
    EXPECT_NE(r.exit_code, 0) << c.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

// The old program's reader refuses a number above the largest magnitude as
// it refuses text that is no number; the converter tells the two apart.
TEST(Real6Conv, ProgramReaderOverflowsAreCalledSo) {
  const ProcessResult r =
      Conv({"-p", "1e39", "-1E$00000030", "10e38", std::string(39, '9'), "1e64", "1e2147483647",
            "1e-64", "1e2147483648", std::string(61, '0') + "1e39", "1x", "1.7e38"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "real6conv: '1e39': overflow\n"
            "real6conv: '-1E$00000030': overflow\n"
            "real6conv: '10e38': overflow\n"
            "real6conv: '" +
                std::string(39, '9') +
                "': overflow\n"
                "real6conv: '1e64': overflow\n"
                "real6conv: '1e2147483647': overflow\n"
                // Below the smallest, an exponent beyond 32 bits, beyond 64
                // bytes, not a number: refused by the reader's rules.
                "real6conv: '1e-64': bad number\n"
                "real6conv: '1e2147483648': bad number\n"
                "real6conv: '" +
                std::string(60, '0') +
                "'... (65 bytes): bad number\n"
                "real6conv: '1x': bad number\n");
  EXPECT_EQ(r.out, "FF673C9EC97F\t1.7E+38\t1.7000000000000157e+38\n");
}

// The manual page renders without a warning, carries the project's version,
// and its examples are what the converter prints.
TEST(Real6Conv, ManualPage) {
  // env -i drops the caller's environment, so locale, width and pager are the ones given here.
  const ProcessResult page = testsupport::RunProgram(
      {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin", "LC_ALL=C", "MANWIDTH=80", "man", "--warnings=w",
       "-l", "-P", "cat", REAL6CONV_MANPAGE},
      {});
  EXPECT_EQ(page.exit_code, 0);
  EXPECT_EQ(page.err, "");
  EXPECT_NE(page.out.find("powerfit " POWERFIT_VERSION), std::string::npos);

  std::istringstream source(testsupport::ReadFileBytes(REAL6CONV_MANPAGE));
  std::string line;
  std::vector<std::string> args;
  std::string expected;
  int examples = 0;
  // Runs the example collected so far and resets for the next. Non-empty args mean that an example
  // is open, so a call with none open does nothing.
  auto finish = [&] {
    if (args.empty()) return;
    const ProcessResult r = Conv(args);
    EXPECT_EQ(r.out, expected) << args.back();
    ++examples;
    args.clear();
    expected.clear();
  };
  while (std::getline(source, line)) {
    std::string plain;  // the roff escapes of the examples
    for (size_t i = 0; i < line.size(); ++i) {
      // Drops the backslash of \- only, so \-\-dump becomes --dump.
      if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') continue;
      plain += line[i];
    }
    if (plain.rfind("$ real6conv ", 0) == 0) {
      // A second command in the same block closes the one before it.
      finish();
      // 12 is the length of the prompt and program name. Words split at white space alone, so an
      // example cannot rely on shell quoting.
      std::istringstream words(plain.substr(12));
      for (std::string word; words >> word;) args.push_back(word);
    } else if (plain == ".EE") {
      finish();
    } else if (!args.empty()) {
      expected += plain + "\n";
    }
  }
  // Keeps the loop from passing without finding an example; adding one to the page means changing
  // this number.
  EXPECT_EQ(examples, 3);
}

}  // namespace
