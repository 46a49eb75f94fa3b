// The built real6-eval: its line grammar and answers, a bulk run checked
// against the arithmetic called in-process, and its answering line by line
// when driven as a coprocess.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "numtext/real6.h"
#include "tests/support/real6_text.h"
#include "tests/support/run_binary.h"

namespace {

using numtext::Real6;

// The generous limit leaves room for the bulk run, which sends 200000 lines in one go.
testsupport::ProcessResult RunEval(const std::string& input) {
  testsupport::RunOptions options;
  options.input = input;
  options.timeout_seconds = 120;
  return testsupport::RunProgram({REAL6_EVAL_BINARY}, options);
}

// Cuts at each LF and keeps any CR. An unterminated tail is marked, so "a\nb" gives "a" and "b<no
// LF>", and an answer lacking its LF fails the comparison. Empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start != text.size()) lines.push_back(text.substr(start) + "<no LF>");
  return lines;
}

struct Exchange {
  const char* line;    // sent, without its LF
  const char* answer;  // expected; nullptr when the line answers nothing
};

// Expected answers ending in ':' only fix the prefix (the reason is free).
bool Matches(const std::string& got, std::string_view want) {
  // "error: " with its blank is 7 characters, so a size above 8 demands a reason of at least two
  // characters.
  if (!want.empty() && want.back() == ':') return got.rfind(want, 0) == 0 && got.size() > 8;
  return got == want;
}

// Runs the whole script in one process, so a line that is answered wrongly, twice or not at all
// shows up against its neighbours. The last line is passed separately because it goes out without
// an LF.
void ExpectAnswers(const std::vector<Exchange>& script, const std::string& last_line_without_lf,
                   const char* last_answer) {
  std::string input;
  // Points into the script, which stays unchanged during the call. Lines without an answer are
  // left out, so the indexes match those of the output lines.
  std::vector<const Exchange*> answered;
  for (const Exchange& e : script) {
    input += e.line;
    input += '\n';
    if (e.answer != nullptr) answered.push_back(&e);
  }
  input += last_line_without_lf;
  const testsupport::ProcessResult r = RunEval(input);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = SplitLines(r.out);
  // Must be fatal: the loop indexes the output by the script's answers, and back() needs at least
  // one line.
  ASSERT_EQ(lines.size(), answered.size() + 1) << r.out;
  for (size_t i = 0; i < answered.size(); ++i) {
    EXPECT_TRUE(Matches(lines[i], answered[i]->answer))
        << "line \"" << answered[i]->line << "\": got \"" << lines[i] << "\", want \""
        << answered[i]->answer << "\"";
  }
  EXPECT_EQ(lines.back(), last_answer);
}

TEST(EvalTool, AnswersEachCommandOfTheArithmetic) {
  // Reals are six bytes in hex, exponent byte first, sign in the top bit of the last byte.
  // Exponent 81 means a factor of 1, so 810000000000 is 1, 820000000000 is 2 and 820000000040 is
  // 1.5 * 2 = 3. An exponent byte of 00 is zero whatever follows, hence the "equal" case. The
  // commands ending in c answer "overflow" where the plain ones answer "stop 205".
  const std::vector<Exchange> script = {
      {"add 810000000000 810000000000", "820000000000"},
      {"sub 820000000000 820000000000", "000000000000"},
      {"div 810000000000 820000000040", "7FABAAAAAA2A"},
      {"mul 840000000040 7DABAAAAAA2A", "810000000000"},  // 12 * (1/12)
      {"sqr 7FABAAAAAA2A", "7D8FE3388E63"},
      {"cmp 810000000000 820000000000", "less"},
      {"cmp 810000000080 820000000080", "greater"},
      {"cmp 000000000000 00FFFFFFFF7F", "equal"},
      {"neg 810000000000", "810000000080"},
      {"neg 0012345678FF", "0012345678FF"},
      {"fromint 12", "840000000040"},
      {"fromint -1", "810000000080"},
      {"fromint +1", "810000000000"},
      {"fromint -2147483648", "A00000000080"},
      {"fromint 0", "000000000000"},
      {"mul FFFFFFFFFF7F 820000000000", "stop 205"},
      {"add FFFFFFFFFF7F FFFFFFFFFF7F", "stop 205"},
      {"div 810000000000 000000000000", "stop 200"},
      {"div 000000000000 000000000000", "stop 200"},
      {"addc FFFFFFFFFF7F FFFFFFFFFF7F", "overflow"},
      {"subc FFFFFFFFFF7F FFFFFFFFFF7F", "000000000000"},
      {"mulc FFFFFFFFFF7F 820000000000", "overflow"},
      {"mulc 010000000000 800000000000", "000000000000"},
      {"divc 810000000000 820000000040", "7FABAAAAAA2A"},
      {"divc FFFFFFFFFF7F 800000000000", "overflow"},
  };
  // The second operand is 2^-40, as 0x81 - 0x59 = 40. The difference 1 - 2^-40 needs all 39
  // fraction bits set, one exponent lower, and is still exact.
  ExpectAnswers(script, "sub 810000000000 590000000000", "80FFFFFFFF7F");
}

TEST(EvalTool, AnswersTheTextFunctionAndSolverCommands) {
  // Commands that read a text file take its bytes as hex pairs, so blanks and line ends survive
  // the splitting into words: 2D3132 is "-12". Answers of fmt are quoted to make the leading
  // blanks count, as in the width of 7 for 3.000.
  const std::vector<Exchange> script = {
      {"parse 1.5e3", "8B000000803B"},
      {"parse 1,5", "stop 106"},
      {"readx 2020370D0A", "830000000060"},
      {"readx -", "000000000000"},
      {"parseint $FF", "255"},
      {"parseint x", "stop 106"},
      {"readintx 2D3132", "-12"},
      {"fmt 810000000000 17 -1", "\" 1.0000000000E+00\""},
      {"fmt 820000000040 7 3", "\"  3.000\""},
      {"fmt 810000000000 32768 0", "error:"},
      {"sqrt 820000000000", "81FA33F30435"},
      {"ln 810000000000", "000000000000"},
      {"ln 000000000000", "stop 207"},
      {"exp 87E3C7330F30", "stop 205"},
      // x + y = 3 and x - y = 1
      {"solve 320D0A312031202D330D0A31202D31202D310D0A",
       "20322E30303030303030303030452B30300D0A20312E30303030303030303030452B30300D0A"},
      {"solve -", "-"},
      {"solve 350D0A", "stop 201"},
  };
  ExpectAnswers(script, "solve 300D0A", "-");
}

TEST(EvalTool, ReadsTheLineGrammar) {
  // Hex digits may be in either case, but command names may not. The integer cases sit on both
  // sides of the 32-bit limits: 2147483647 is accepted and 2147483648 is an error. The divisor
  // 0012345678FF is refused as zero because of its exponent byte alone.
  const std::vector<Exchange> script = {
      {"", nullptr},
      {" \t  ", nullptr},
      {"\r", nullptr},
      {"  add\t810000000000  \t 810000000000\t ", "820000000000"},
      {"div 810000000000 820000000040\r", "7FABAAAAAA2A"},
      {"add 7dcdcccccc4c 7ECDCCCCCC4C", "7F9A99999919"},
      {"add 7dCdCcCcCc4c 7eCdCcCcCc4C \r", "7F9A99999919"},
      // Errors: each answered, and the lines after them still are.
      {"ADD 810000000000 810000000000", "error:"},
      {"frobnicate", "error:"},
      {"add 810000000000", "error:"},
      {"neg 810000000000 810000000000", "error:"},
      {"add 81000000000G 810000000000", "error:"},
      {"add 8100000000 810000000000", "error:"},
      {"add 8100000000000 810000000000", "error:"},
      {"add 0x8100000000 810000000000", "error:"},
      {"fromint 2147483648", "error:"},
      {"fromint -2147483649", "error:"},
      {"fromint 99999999999999999999999999", "error:"},
      {"fromint 12a", "error:"},
      {"fromint -", "error:"},
      {"fromint 1.0", "error:"},
      {"divc 810000000000 000000000000", "error:"},
      {"divc 000000000000 0012345678FF", "error:"},
      {"fromint 2147483647", "9F00FEFFFF7F"},
  };
  // The last line has no LF and is still answered.
  ExpectAnswers(script, "neg 820000000000", "820000000080");
}

// ---------------------------------------------------------------------------

using testsupport::Hex;

// The value is ignored once the overflow flag is set.
std::string Answer(numtext::CoreResult r) {
  return r.overflow ? "overflow" : Hex(r.value, false);
}

// The plain operations report a failure by throwing RunStop, which becomes the tool's own wording,
// such as "stop 205". Other exceptions pass through and fail the test.
template <typename Fn>
std::string Stopping(Fn&& fn) {
  try {
    return Hex(fn(), false);
  } catch (const numtext::RunStop& stop) {
    return "stop " + std::to_string(stop.code);
  }
}

TEST(EvalTool, BulkRunAgreesWithTheArithmetic) {
  // The fixed seed makes a failing line reproducible. The order of the draws below is part of
  // that: an added or moved rng() call changes the lines that follow.
  std::mt19937_64 rng(20240601);
  const auto random_real = [&] {
    const uint64_t bits = rng();
    // Exponent bytes near 129 now and then, so sums and products stay in range.
    if (rng() % 2 == 0) return Real6::FromBits(bits);
    // The exponent is the lowest byte. Replacing it with 110 to 149 keeps sign and fraction and
    // gives magnitudes from 2^-19 to just under 2^21, since 129 stands for 2^0.
    return Real6::FromBits((bits & ~uint64_t{0xFF}) | (110 + rng() % 40));
  };
  const char* const kBlanks[] = {" ", "  ", "\t", " \t "};
  constexpr int kLines = 200000;
  std::string input;
  std::vector<std::string> expected, sent;
  // 36 is the longest line: a 4-letter name, two operands of 12 digits with up to 3 blanks before
  // each, and CR LF.
  input.reserve(kLines * 36);
  expected.reserve(kLines);
  for (int i = 0; i < kLines; ++i) {
    const Real6 x = random_real();
    const Real6 y = random_real();
    const bool lower = rng() % 2;
    const int op = static_cast<int>(rng() % 12);
    static const char* const kNames[] = {"add", "sub",     "mul",  "sqr",  "div",  "cmp",
                                         "neg", "fromint", "addc", "subc", "mulc", "divc"};
    std::string line = kNames[op];
    std::string want;
    // Appends to the line, so operands must be added in the order the command takes them.
    const auto arg = [&](const std::string& text) {
      line += kBlanks[rng() % 4];
      line += text;
    };
    // The expected answer comes from calling the library directly. The plain operations go through
    // Stopping because they may throw, the Core ones through Answer because they return a flag.
    switch (op) {
      case 0:
        want = Stopping([&] { return numtext::RealAdd(x, y); });
        break;
      case 1:
        want = Stopping([&] { return numtext::RealSubtract(x, y); });
        break;
      case 2:
        want = Stopping([&] { return numtext::RealMultiply(x, y); });
        break;
      case 3:
        want = Stopping([&] { return numtext::RealSquare(x); });
        break;
      case 4:
        want = Stopping([&] { return numtext::RealDivide(x, y); });
        break;
      case 5: {
        const auto o = numtext::RealCompare(x, y);
        want = o == numtext::Ordering::kLess    ? "less"
               : o == numtext::Ordering::kEqual ? "equal"
                                                : "greater";
        break;
      }
      case 6:
        want = Hex(numtext::RealNegate(x), false);
        break;
      case 7: {
        // Keeping the low 32 bits spreads the integers over the full signed range, negatives
        // included.
        const auto n = static_cast<int32_t>(static_cast<uint32_t>(rng()));
        arg(std::to_string(n));
        want = Hex(numtext::RealFromInteger(n), false);
        break;
      }
      case 8:
        want = Answer(numtext::RealAddCore(x, y));
        break;
      case 9:
        want = Answer(numtext::RealSubtractCore(x, y));
        break;
      case 10:
        want = Answer(numtext::RealMultiplyCore(x, y));
        break;
      default:
        // The tool refuses a zero divisor for divc as an error, not as a stop, so the core
        // division is not called here.
        want = y.IsZero() ? "error:" : Answer(numtext::RealDivideCore(x, y));
        break;
    }
    // fromint has already added its integer in the switch. sqr and neg take x alone, and the
    // others take both.
    if (op != 7) arg(Hex(x, lower));
    if (op != 3 && op != 6 && op != 7) arg(Hex(y, lower));
    input += line;
    // Mixing in CR LF on every seventh line checks that the CR never reaches the last operand.
    input += (i % 7 == 0) ? "\r\n" : "\n";
    expected.push_back(std::move(want));
    sent.push_back(std::move(line));
  }
  const testsupport::ProcessResult r = RunEval(input);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::vector<std::string> lines = SplitLines(r.out);
  // Answers are paired with lines by index, so one missing answer would make all later ones look
  // wrong.
  ASSERT_EQ(lines.size(), expected.size());
  int shown = 0;
  // Stops after ten mismatches, so a broad failure doesn't flood the log.
  for (size_t i = 0; i < lines.size() && shown < 10; ++i) {
    if (!Matches(lines[i], expected[i])) {
      ++shown;
      ADD_FAILURE() << "line " << i << " \"" << sent[i] << "\": got \"" << lines[i] << "\", want \""
                    << expected[i] << "\"";
    }
  }
}

// ---------------------------------------------------------------------------

// The tool as a coprocess: each answer must arrive before the next line is
// sent. Started in a new session, like every test of a built program.
class Coprocess {
 public:
  // Both pipes are close-on-exec, so the program keeps only the copies made as its descriptors 0
  // and 1. If it inherited the write end of its own input, it would never see the end of that
  // input.
  Coprocess() {
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    const std::vector<std::string> command = testsupport::WrappedCommand({REAL6_EVAL_BINARY});
    // Built before the fork, so the child has little to do before execv. The pointers refer to the
    // strings in command, which must outlive that call.
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      dup2(to_child[0], 0);
      dup2(from_child[1], 1);
      execv(argv[0], argv.data());
      // _exit skips the exit handlers and stdio buffers copied from the test process, which would
      // otherwise run or be flushed twice.
      _exit(127);
    }
    // The parent drops the child's ends. While it held a write end of the output pipe, ReadLine
    // could never report "<eof>".
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  // Cleans up after a test that ended early: the child is killed and reaped unless Wait already
  // did so and reset pid_.
  ~Coprocess() {
    CloseInput();
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Coprocess(const Coprocess&) = delete;
  Coprocess& operator=(const Coprocess&) = delete;

  // True once the fork succeeded. A failed execv shows only later, as end of output and an exit
  // code of 127.
  bool started() const { return pid_ > 0 && in_ >= 0; }

  // The lines are short enough for the pipe to take in one write. A failed assertion here leaves
  // Send but not the calling test.
  void Send(const std::string& text) {
    ASSERT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // One answer line, or "<none>" if nothing complete arrives in a generous
  // while (the tool holding its answer until more input comes).
  std::string ReadLine() {
    std::string line;
    char c;
    while (true) {
      // Reads one byte at a time so that nothing past the LF is consumed and the next call starts
      // at the next answer. The ten seconds apply to each byte, not to the whole line.
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, 10000) <= 0) return "<none>";
      // At end of output a partly received line is discarded and "<eof>" returned instead.
      if (read(out_, &c, 1) != 1) return "<eof>";
      if (c == '\n') return line;
      line += c;
    }
  }

  // May be called twice, as the destructor does after a test that closed the input itself.
  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // Blocks until the child ends, so close the input first, or the tool keeps waiting for lines.
  // Returns the exit code, or -1 if a signal ended it. Clearing pid_ keeps the destructor from
  // signalling a process already reaped.
  int Wait() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
};

TEST(EvalTool, AnswersEachLineBeforeTheNextArrives) {
  Coprocess tool;
  ASSERT_TRUE(tool.started());
  tool.Send("add 810000000000 810000000000\n");
  EXPECT_EQ(tool.ReadLine(), "820000000000");
  // The two empty lines answer nothing, so the next line read must belong to div.
  tool.Send("\n\ndiv 810000000000 000000000000\r\n");
  EXPECT_EQ(tool.ReadLine(), "stop 200");
  // A line that arrives in pieces is answered once it is complete.
  tool.Send("cmp 810000");
  // The pieces join to 810000000000, which is 1 compared with 2.
  tool.Send("000000 820000000000\n");
  EXPECT_EQ(tool.ReadLine(), "less");
  tool.Send("bogus\n");
  EXPECT_EQ(tool.ReadLine().rfind("error: ", 0), 0u);
  tool.CloseInput();
  // Getting "<eof>" here also proves that no surplus answer was left in the pipe.
  EXPECT_EQ(tool.ReadLine(), "<eof>");
  EXPECT_EQ(tool.Wait(), 0);
}

}  // namespace
