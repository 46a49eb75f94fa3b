// The program on a real terminal: each test runs powerfit in a tmux pane of
// its own server, types at it with send-keys and compares the captured pane
// with the screen the console must show.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fit/places.h"
#include "tests/support/example.h"
#include "tests/support/failure.h"
#include "tests/support/named_case.h"
#include "tests/support/run_binary.h"
#include "tests/support/sanitizer.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/strace.h"

namespace {

using testsupport::RunOptions;
using testsupport::RunProgram;
using testsupport::ScratchDir;

std::string TmuxPath() {
  for (const char* path : {"/usr/bin/tmux", "/usr/local/bin/tmux", "/bin/tmux"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// ---------------------------------------------------------------------------
// The expected screens

// The report of the example run as a transcript of screen lines, trailing
// blanks dropped as the pane capture drops them.
std::vector<std::string> ReportLines() {
  return testsupport::ScreenLines(testsupport::ExampleScreen());
}

// What a window of the given height shows of a transcript whose last line
// holds the cursor: its last lines, from the top row.
std::vector<std::string> Window(std::vector<std::string> transcript, int rows) {
  if (transcript.size() > static_cast<size_t>(rows)) {
    transcript.erase(transcript.begin(), transcript.end() - rows);
  }
  transcript.resize(static_cast<size_t>(rows));
  return transcript;
}

std::vector<std::string> Plus(std::vector<std::string> lines,
                              const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

std::string Joined(const std::vector<std::string>& rows) {
  std::string text;
  for (const auto& row : rows) text += "|" + row + "\n";
  return text;
}

std::string ExampleInput() {
  return testsupport::ReadFileBytes(std::string(POWERFIT_SOURCE_DIR) + "/examples/IN.txt");
}

// ---------------------------------------------------------------------------
// A tmux server with one pane that runs powerfit under a wrapper shell

struct Cursor {
  int column = -1;
  int row = -1;
  bool operator==(const Cursor&) const = default;
};

class TmuxPane {
 public:
  struct Options {
    int columns = 80;
    int rows = 25;
    std::string input = ExampleInput();  // "IN.txt"; none when empty
    // Job control in the wrapper, so that a stopped program can be resumed
    // with fg as from a shell.
    bool job_control = false;
    // "IN.txt" is a FIFO that nobody writes, so its open blocks.
    bool fifo_input = false;
    // Shell commands run in the pane before the program ("stty rows 0").
    std::string before_run = {};
    // Words put in front of the program ("env TERM=dumb", a tracer).
    std::string launcher = {};
    // The program starts only once Go() was called.
    bool gated = false;
  };

  TmuxPane(const std::string& tmux, const Options& options)
      : tmux_(tmux), rows_(options.rows), name_(UniqueName()) {
    if (!options.input.empty()) dir_.Write("IN.txt", options.input);
    if (options.fifo_input) mkfifo(dir_.PathOf("IN.txt").c_str(), 0600);
    dir_.Write("run.sh", WrapperScript(options));
    started_ = Tmux({"-f", "/dev/null", "new-session", "-d", "-s", "pane", "-x",
                     std::to_string(options.columns), "-y", std::to_string(options.rows), "-c",
                     dir_.path(), "sh " + dir_.PathOf("run.sh"), ";", "set-option", "-g",
                     "escape-time", "0"})
                   .exit_code == 0;
  }

  ~TmuxPane() { Tmux({"kill-server"}); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool Started() const { return started_; }
  // Resizes the pane's window as a user would; the program gets SIGWINCH.
  void Resize(int columns, int rows) {
    Tmux(
        {"resize-window", "-t", "pane", "-x", std::to_string(columns), "-y", std::to_string(rows)});
    rows_ = rows;
  }
  // A line of /proc/PID/status of the program, such as "VmData:".
  std::string ProgramStatus(const std::string& key) {
    std::istringstream status(
        testsupport::ReadFileBytes("/proc/" + std::to_string(ProgramPid()) + "/status"));
    for (std::string line; std::getline(status, line);) {
      if (line.rfind(key, 0) == 0) return line.substr(key.size());
    }
    return "";
  }
  // Lets a gated program start.
  void Go() { dir_.Write("go", ""); }
  // From now on every byte the pane receives is appended to the file.
  void RecordOutput(const std::string& name) {
    Tmux({"pipe-pane", "-t", "pane", "-O", "cat >> " + dir_.PathOf(name)});
  }
  const ScratchDir& Dir() const { return dir_; }

  std::vector<std::string> Screen() {
    std::string text = Tmux({"capture-pane", "-p", "-t", "pane"}).out;
    std::vector<std::string> rows;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      rows.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    rows.resize(static_cast<size_t>(rows_));
    return rows;
  }

  Cursor CursorAt() {
    std::string text = Tmux({"display-message", "-p", "-t", "pane", "#{cursor_x} #{cursor_y}"}).out;
    Cursor cursor;
    if (std::sscanf(text.c_str(), "%d %d", &cursor.column, &cursor.row) != 2) return Cursor{};
    return cursor;
  }

  // The bytes in the pane terminal's input for the program to read.
  size_t InputQueued() {
    const int tty = open(PaneTty().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (tty < 0) return 0;
    int queued = 0;
    if (ioctl(tty, FIONREAD, &queued) != 0) queued = 0;
    close(tty);
    return static_cast<size_t>(queued);
  }

  std::string PaneTty() {
    std::string tty = Tmux({"display-message", "-p", "-t", "pane", "#{pane_tty}"}).out;
    while (!tty.empty() && tty.back() == '\n') tty.pop_back();
    return tty;
  }

  // Key names as tmux knows them ("Enter", "C-c", "M-x").
  void Keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"send-keys", "-t", "pane"};
    args.insert(args.end(), names.begin(), names.end());
    Tmux(args);
  }
  void Type(const std::string& text) { Tmux({"send-keys", "-t", "pane", "-l", text}); }

  // The program's process (the wrapper writes its pid before it execs).
  pid_t ProgramPid() {
    std::string pid;
    WaitUntil([&] { return !(pid = ReadOr("pid")).empty() && pid.back() == '\n'; });
    return static_cast<pid_t>(std::atoi(pid.c_str()));
  }

  // "exit=N" once the program has ended, as the wrapper shell saw it.
  std::string ExitStatus() {
    std::string status;
    WaitUntil([&] { return !(status = ReadOr("status")).empty() && status.back() == '\n'; });
    if (!status.empty()) status.pop_back();
    return status;
  }

  // stty -g of the pane's terminal before the run and after it ended.
  std::string ModesBefore() { return ReadOr("stty_before"); }
  std::string ModesAfter() {
    std::string modes;
    WaitUntil([&] { return !(modes = ReadOr("stty_after")).empty() && modes.back() == '\n'; });
    return modes;
  }
  // The pane terminal's modes as they are now, seen from outside.
  std::string ModesNow(const char* format = "-g") {
    RunOptions options;
    options.dir = dir_.path();
    return RunProgram({"/bin/sh", "-c", std::string("stty ") + format + " < " + PaneTty()}, options)
        .out;
  }

  // Polls until the condition holds; false after a generous limit.
  static bool WaitUntil(const std::function<bool()>& condition) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return true;
  }

  // Waits for the pane to show these rows with the cursor there; on a
  // timeout the test fails showing the pane as it was.
  void ExpectScreen(const std::vector<std::string>& rows, Cursor cursor) {
    std::vector<std::string> screen;
    Cursor at;
    bool shown = WaitUntil([&] {
      screen = Screen();
      at = CursorAt();
      return screen == rows && at == cursor;
    });
    EXPECT_TRUE(shown) << "pane:\n"
                       << Joined(screen) << "cursor " << at.column << "," << at.row
                       << "\nexpected:\n"
                       << Joined(rows) << "cursor " << cursor.column << "," << cursor.row;
  }

 private:
  static std::string UniqueName() {
    static int counter = 0;
    return "powerfit-tmux-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
  }

  // The pane's shell: fills the screen first, so that clearing shows; it
  // survives Ctrl-C and records the exit status and the terminal modes. Its
  // own notes ("Terminated") go to a file, and so does the program's
  // standard error, which the terminal console does not use.
  static std::string WrapperScript(const Options& options) {
    std::string script = options.job_control ? "set -m\n" : "";
    script +=
        "trap : INT\n"
        "exec 2> shell.err\n"
        "i=0; while [ $i -lt 60 ]; do echo \"left by an earlier program $i\"; i=$((i+1)); done\n";
    script += options.before_run + "\n";
    script += "stty -g > stty_before\n";
    if (options.gated) script += "while [ ! -e go ]; do sleep 0.02; done\n";
    script += "sh -c 'echo $$ > pid; exec \"$@\"' run " + options.launcher +
              " '" POWERFIT_BINARY
              "'\n"
              "st=$?\n";
    if (options.job_control) {
      // Stopped (128 + SIGTSTP): note the modes, and go on when told to.
      script +=
          "while [ \"$st\" -eq 148 ]; do\n"
          "  stty -g > stty_stopped.tmp; mv stty_stopped.tmp stty_stopped\n"
          "  while [ ! -e resume ]; do sleep 0.05; done\n"
          "  rm -f resume stty_stopped\n"
          "  fg > /dev/null\n"
          "  st=$?\n"
          "done\n";
    }
    script +=
        "stty -g > stty_after.tmp; mv stty_after.tmp stty_after\n"
        "echo \"exit=$st\" > status.tmp; mv status.tmp status\n"
        "sleep 3600\n";
    return script;
  }

  std::string ReadOr(const std::string& name) {
    return dir_.Exists(name) ? dir_.Read(name) : std::string();
  }

  testsupport::ProcessResult Tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {tmux_, "-u", "-L", name_});
    RunOptions options;
    options.dir = dir_.path();
    return RunProgram(args, options);
  }

  std::string tmux_;
  int rows_;
  std::string name_;
  ScratchDir dir_;
  bool started_ = false;
};

class TmuxTest : public testing::Test {
 protected:
  void SetUp() override {
    if (testsupport::kUnderEmulator)
      GTEST_SKIP() << "under an emulator: tmux would start the program without it";
    tmux_ = TmuxPath();
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
  }

  std::unique_ptr<TmuxPane> Start(const TmuxPane::Options& options = {}) {
    auto pane = std::make_unique<TmuxPane>(tmux_, options);
    EXPECT_TRUE(pane->Started());
    return pane;
  }

  // A gated pane whose bytes are recorded from the moment the program starts.
  std::unique_ptr<TmuxPane> StartRecorded(TmuxPane::Options options) {
    options.gated = true;
    auto pane = Start(options);
    EXPECT_TRUE(TmuxPane::WaitUntil([&] {
      std::vector<std::string> screen = pane->Screen();
      return std::find(screen.begin(), screen.end(), "left by an earlier program 59") !=
             screen.end();
    }));
    pane->RecordOutput("received");
    pane->Go();
    return pane;
  }

  // The data size (VmData, in KiB) of a run on 80 x 25 at its final input.
  long DataUsedAtTheFinalInput() {
    auto pane = AtFinalInput();
    long used_kb = std::atol(pane->ProgramStatus("VmData:").c_str());
    pane->Keys({"Enter"});
    EXPECT_EQ(pane->ExitStatus(), "exit=0");
    return used_kb;
  }

  // The example run, waiting at its final input on an 80 x 25 window.
  std::unique_ptr<TmuxPane> AtFinalInput() {
    auto pane = Start();
    pane->ExpectScreen(Window(Plus(ReportLines(), {""}), 25), Cursor{0, 24});
    return pane;
  }

  std::string tmux_;
};

// ---------------------------------------------------------------------------
// Complete runs

struct WindowSize {
  int columns;
  int rows;
};

void PrintTo(const WindowSize& window, std::ostream* os) {
  *os << window.columns << "x" << window.rows;
}

class TmuxWindowTest : public TmuxTest, public testing::WithParamInterface<WindowSize> {};

TEST_P(TmuxWindowTest, CompleteRunAndEnter) {
  const WindowSize size = GetParam();
  auto pane = Start({size.columns, size.rows});
  // 26 lines of report, then the input line: on 25 rows "VHOD" and the
  // empty line after it have scrolled off and the input is on the bottom row.
  std::vector<std::string> report = ReportLines();
  ASSERT_EQ(report.size(), 26u);
  int input_row = std::min(size.rows, 27) - 1;
  pane->ExpectScreen(Window(Plus(report, {""}), size.rows), Cursor{0, input_row});

  pane->Keys({"Enter"});
  EXPECT_EQ(pane->ExitStatus(), "exit=0");
  // Enter is echoed as a line end; nothing clears the report afterwards.
  pane->ExpectScreen(Window(Plus(report, {"", ""}), size.rows),
                     Cursor{0, std::min(size.rows, 28) - 1});
  EXPECT_EQ(pane->ModesAfter(), pane->ModesBefore());
}

INSTANTIATE_TEST_SUITE_P(Windows, TmuxWindowTest,
                         testing::Values(WindowSize{80, 25}, WindowSize{100, 40},
                                         WindowSize{80, 24}),
                         testing::PrintToStringParamName());

TEST_F(TmuxTest, MissingInputLeavesTheClearedScreenWithTheMessage) {
  TmuxPane::Options options;
  options.input.clear();
  auto pane = Start(options);
  EXPECT_EQ(pane->ExitStatus(), "exit=2");
  // The message on standard output, which is the same terminal here.
  // The message without its CR LF, as the pane shows it.
  const std::string message =
      testsupport::FailureMessageFor(2, fit::places::kOpenMeasurements).substr(0, 31);
  std::vector<std::string> screen;
  bool shown = TmuxPane::WaitUntil([&] {
    screen = pane->Screen();
    std::vector<std::string> rest(screen.begin() + 1, screen.end());
    return screen[0] == message && rest == std::vector<std::string>(24) &&
           pane->CursorAt() == Cursor{0, 1};
  });
  EXPECT_TRUE(shown) << Joined(screen);
  EXPECT_EQ(pane->ModesAfter(), pane->ModesBefore());
}

TEST_F(TmuxTest, FailureMessageStartsWhereTheReportLeftOff) {
  TmuxPane::Options options;
  options.input = "0" + testsupport::kExampleIn.substr(1);
  auto pane = Start(options);
  // The logarithm of the zero x stops the run after the table.
  EXPECT_EQ(pane->ExitStatus(), "exit=207");
  std::vector<std::string> table = ReportLines();
  table.resize(17);
  table[4] = "   0.0               2.90";
  const std::string message = testsupport::FailureMessageFor(207, fit::places::kLnX).substr(0, 31);
  std::vector<std::string> screen;
  bool shown = TmuxPane::WaitUntil([&] {
    screen = pane->Screen();
    std::vector<std::string> rest(screen.begin() + 18, screen.end());
    return std::vector<std::string>(screen.begin(), screen.begin() + 17) == table &&
           screen[17] == message && rest == std::vector<std::string>(7) &&
           pane->CursorAt() == Cursor{0, 18};
  });
  EXPECT_TRUE(shown) << Joined(screen);
  EXPECT_EQ(pane->ModesAfter(), pane->ModesBefore());
}

// ---------------------------------------------------------------------------
// The line input

struct Send {
  std::vector<std::string> keys;  // tmux key names
  std::string text;               // then this text, literally
};

struct EditStep {
  const char* what;
  std::vector<Send> sends;
  std::string bottom_row;  // the input line after the step
  int cursor_column;
};

TEST_F(TmuxTest, EditingKeys) {
  auto pane = AtFinalInput();
  std::vector<std::string> above = Window(ReportLines(), 24);
  const EditStep steps[] = {
      {"typing echoes", {{{}, "hello"}}, "hello", 5},
      {"Backspace erases one", {{{"BSpace"}, ""}}, "hell", 4},
      {"Ctrl-S erases one", {{{"C-s"}, ""}}, "hel", 3},
      {"typing replaces the buffer's character", {{{}, "p"}}, "help", 4},
      {"Ctrl-D brings back one", {{{"C-d"}, ""}}, "helpo", 5},
      {"an arrow key is dropped whole", {{{"Up"}, "!"}}, "helpo!", 6},
      {"Alt-x is dropped whole", {{{"M-x"}, "?"}}, "helpo!?", 7},
      {"Esc erases the line", {{{"Escape"}, ""}}, "", 0},
      {"Ctrl-F brings back all", {{{"C-f"}, ""}}, "helpo!?", 7},
      {"Ctrl-A erases the line", {{{"C-a"}, ""}}, "", 0},
      {"Ctrl-D after an erase", {{{"C-d"}, ""}}, "h", 1},
      {"other control keys reach the input and are ignored",
       {{{"C-z", "C-v", "C-o", "C-\\", "C-j", "C-q", "C-x", "Tab"}, "x"}},
       "hx",
       2},
      {"code page characters are typed, others ignored",
       {{{}, "\xE2\x82\xAC\xC3\xA9\xC2\xB1"}},
       "hx\xC3\xA9\xC2\xB1",
       4},
  };
  for (const EditStep& step : steps) {
    SCOPED_TRACE(step.what);
    for (const Send& send : step.sends) {
      if (!send.keys.empty()) pane->Keys(send.keys);
      if (!send.text.empty()) pane->Type(send.text);
    }
    pane->ExpectScreen(Plus(above, {step.bottom_row}), Cursor{step.cursor_column, 24});
    if (HasFailure()) return;
  }
  pane->Keys({"Enter"});
  EXPECT_EQ(pane->ExitStatus(), "exit=0");
  EXPECT_EQ(pane->ModesAfter(), pane->ModesBefore());
}

TEST_F(TmuxTest, LineLimitAcrossAWrappedRow) {
  auto pane = AtFinalInput();
  std::string typed;
  for (int i = 0; i < 130; ++i) typed += static_cast<char>('0' + i % 43);
  pane->Type(typed);
  // 80 characters fill the bottom row and scroll it up; 46 more follow on
  // the new bottom row, and the last four are ignored.
  std::vector<std::string> above = Window(ReportLines(), 23);
  pane->ExpectScreen(Plus(above, {typed.substr(0, 80), typed.substr(80, 46)}), Cursor{46, 24});
  // Erasing past the row start goes on at the last column of the row above.
  std::vector<std::string> erase(47, "BSpace");
  pane->Keys(erase);
  pane->ExpectScreen(Plus(above, {typed.substr(0, 79), ""}), Cursor{79, 23});
  pane->Keys({"C-d"});
  pane->ExpectScreen(Plus(above, {typed.substr(0, 80), ""}), Cursor{0, 24});
  pane->Keys({"C-f"});
  pane->ExpectScreen(Plus(above, {typed.substr(0, 80), typed.substr(80, 46)}), Cursor{46, 24});
  // The line is full: these are ignored, and one Backspace takes the 126th.
  pane->Type("zzz");
  pane->Keys({"BSpace"});
  pane->ExpectScreen(Plus(above, {typed.substr(0, 80), typed.substr(80, 45)}), Cursor{45, 24});
  pane->Keys({"Enter"});
  EXPECT_EQ(pane->ExitStatus(), "exit=0");
}

// ---------------------------------------------------------------------------
// Ways out

TEST_F(TmuxTest, CtrlCAtTheFinalInput) {
  auto pane = AtFinalInput();
  pane->Keys({"C-c"});
  EXPECT_EQ(pane->ExitStatus(), "exit=255");
  pane->ExpectScreen(Window(Plus(ReportLines(), {"^C", ""}), 25), Cursor{0, 24});
  EXPECT_EQ(pane->ModesAfter(), pane->ModesBefore());
}

TEST_F(TmuxTest, KeyboardIsRawDuringTheRun) {
  auto pane = AtFinalInput();
  std::string modes = pane->ModesNow("-a");
  std::set<std::string> flags;
  std::istringstream words(modes);
  for (std::string word; words >> word;) flags.insert(word);
  for (const char* flag : {"-icanon", "-echo", "-icrnl", "-inlcr", "-igncr", "-ixon", "-ixoff",
                           "-iexten", "-opost", "isig", "noflsh"}) {
    EXPECT_EQ(flags.count(flag), 1u) << flag << " not in\n" << modes;
  }
  for (const char* key : {"intr = ^C;", "quit = <undef>;", "susp = <undef>;"}) {
    EXPECT_NE(modes.find(key), std::string::npos) << key << " not in\n" << modes;
  }
  pane->Keys({"Enter"});
  EXPECT_EQ(pane->ExitStatus(), "exit=0");
  EXPECT_EQ(pane->ModesNow(), pane->ModesBefore());
}

// Every signal whose default ends the process, sent while the terminal is
// raw: at the final input, and while the open of "IN.txt" (a FIFO nobody
// writes) blocks after the screen was cleared.
struct EndSignal {
  const char* name;
  int number;
};

const EndSignal kEndSignals[] = {
    {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP},     {"SIGQUIT", SIGQUIT},     {"SIGUSR1", SIGUSR1},
    {"SIGUSR2", SIGUSR2}, {"SIGALRM", SIGALRM},   {"SIGVTALRM", SIGVTALRM}, {"SIGPROF", SIGPROF},
    {"SIGXCPU", SIGXCPU}, {"SIGRTMIN", SIGRTMIN}, {"SIGABRT", SIGABRT},     {"SIGSEGV", SIGSEGV},
};

enum class Moment { kFinalInput, kOpeningInput };

void PrintTo(const EndSignal& signal, std::ostream* out) {
  *out << signal.name;
}
void PrintTo(Moment moment, std::ostream* out) {
  *out << (moment == Moment::kFinalInput ? "at the final input" : "while opening the input");
}

class TmuxSignalTest : public TmuxTest,
                       public testing::WithParamInterface<std::tuple<EndSignal, Moment>> {};

TEST_P(TmuxSignalTest, EndSignalGivesTheTerminalBackAndEndsBySignal) {
  const auto [signal, moment] = GetParam();
  std::unique_ptr<TmuxPane> pane;
  if (moment == Moment::kFinalInput) {
    pane = AtFinalInput();
  } else {
    TmuxPane::Options options;
    options.input.clear();
    options.fifo_input = true;
    pane = Start(options);
    pane->ExpectScreen(std::vector<std::string>(25), Cursor{0, 0});
  }
  if (HasFailure()) return;
  ASSERT_NE(pane->ModesNow(), pane->ModesBefore()) << "the terminal is not raw";
  std::vector<std::string> screen = pane->Screen();
  ASSERT_EQ(kill(pane->ProgramPid(), signal.number), 0);
  EXPECT_EQ(pane->ExitStatus(), "exit=" + std::to_string(128 + signal.number));
  EXPECT_EQ(pane->ModesAfter(), pane->ModesBefore());
  // Nothing is cleared on the way out.
  EXPECT_EQ(pane->Screen(), screen);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, TmuxSignalTest,
    testing::Combine(testing::ValuesIn(kEndSignals),
                     testing::Values(Moment::kFinalInput, Moment::kOpeningInput)),
    [](const testing::TestParamInfo<std::tuple<EndSignal, Moment>>& case_info) {
      return std::string(std::get<0>(case_info.param).name) +
             (std::get<1>(case_info.param) == Moment::kFinalInput ? "AtTheFinalInput"
                                                                  : "WhileOpeningTheInput");
    });

// ---------------------------------------------------------------------------
// Window sizes: none reported, resized during the run, too large

// A pty that reports 0 x 0 in a window larger and smaller than 80 x 25: the
// position report gives the real size, and the screen is the one a sized
// window shows. Keys typed before the program started are kept, in order.
// tmux answers the question at once, but a loaded machine could delay the
// answer past the program's 200 ms: strace stops the program as its wait
// begins, and it goes on once the answer is in the terminal's input.
TEST_P(TmuxWindowTest, NoSizeReportedAsksTheTerminalAndKeepsTypedKeys) {
  const WindowSize size = GetParam();
  if (testsupport::StracePath().empty()) GTEST_SKIP() << "strace is not installed";
  TmuxPane::Options options;
  options.columns = size.columns;
  options.rows = size.rows;
  options.before_run = "stty rows 0 cols 0";
  options.gated = true;
  options.launcher = "env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 " +
                     testsupport::StracePath() +
                     " -qq -o trace.log -e trace=ppoll -e inject=ppoll:signal=SIGSTOP:when=1";
  auto pane = Start(options);
  ASSERT_TRUE(TmuxPane::WaitUntil([&] { return pane->Dir().Exists("stty_before"); }));
  // The terminal's own line editing takes the Backspace before the program
  // starts.
  pane->Type("ab");
  pane->Keys({"BSpace"});
  pane->Type("cd");
  // The pane's own echo shows the keys have reached the terminal.
  ASSERT_TRUE(TmuxPane::WaitUntil([&] {
    std::vector<std::string> rows = pane->Screen();
    return std::find(rows.begin(), rows.end(), "acd") != rows.end();
  }));
  pane->Go();
  const pid_t tracer = pane->ProgramPid();
  ASSERT_TRUE(testsupport::WaitUntilLogged(tracer, pane->Dir().PathOf("trace.log"),
                                           "--- stopped by SIGSTOP ---"))
      << "the program never stopped at its wait";
  // The kept keys and the answer, "ESC [ rows ; columns R", to be read.
  const size_t answer =
      std::string("\x1b[" + std::to_string(size.rows) + ";" + std::to_string(size.columns) + "R")
          .size();
  EXPECT_TRUE(TmuxPane::WaitUntil([&] { return pane->InputQueued() >= 3 + answer; }))
      << "the terminal never answered";
  ASSERT_EQ(kill(testsupport::TracedChild(tracer), SIGCONT), 0);
  pane->ExpectScreen(Window(Plus(ReportLines(), {"acd"}), size.rows),
                     Cursor{3, std::min(size.rows, 27) - 1});
  pane->Keys({"Enter"});
  EXPECT_EQ(pane->ExitStatus(), "exit=0");
  EXPECT_EQ(pane->ModesAfter(), pane->ModesBefore());
}

TEST_F(TmuxTest, ResizedWindowIsDrawnAnewWithTheCursorRowInView) {
  auto pane = AtFinalInput();
  pane->Type("abc");
  pane->ExpectScreen(Window(Plus(ReportLines(), {"abc"}), 25), Cursor{3, 24});
  // Smaller: the window's 15 rows end at the cursor's row, cut at 40 columns.
  pane->Resize(40, 15);
  std::vector<std::string> smaller = Window(Plus(ReportLines(), {"abc"}), 15);
  for (std::string& row : smaller) row = row.substr(0, std::min<size_t>(row.size(), 40));
  pane->ExpectScreen(smaller, Cursor{3, 14});
  pane->Type("d");
  smaller.back() = "abcd";
  pane->ExpectScreen(smaller, Cursor{4, 14});
  // Larger: the 80 x 25 screen at the top left, the typing going on there.
  pane->Resize(100, 40);
  std::vector<std::string> larger = Window(Plus(ReportLines(), {"abcd"}), 25);
  std::vector<std::string> screen;
  ASSERT_TRUE(TmuxPane::WaitUntil([&] {
    screen = pane->Screen();
    return std::vector<std::string>(screen.begin(), screen.begin() + 25) == larger &&
           pane->CursorAt() == Cursor{4, 24};
  })) << Joined(screen);
  // Enter on the bottom row scrolls the 25 rows only.
  const std::vector<std::string> below(screen.begin() + 25, screen.end());
  pane->Keys({"Enter"});
  EXPECT_EQ(pane->ExitStatus(), "exit=0");
  std::vector<std::string> scrolled = Window(Plus(ReportLines(), {"abcd", ""}), 25);
  ASSERT_TRUE(TmuxPane::WaitUntil([&] {
    screen = pane->Screen();
    return std::vector<std::string>(screen.begin(), screen.begin() + 25) == scrolled &&
           std::vector<std::string>(screen.begin() + 25, screen.end()) == below;
  })) << Joined(screen);
  EXPECT_EQ(pane->ModesAfter(), pane->ModesBefore());
}

// The screen's buffers for a 1000 x 1000 window cannot be had under a data
// limit a little above what a run on 80 x 25 uses: the terminal is given
// back, then the failure is reported, and nothing was drawn.
TEST_F(TmuxTest, ScreenThatCannotBeAllocatedStopsWithTheTerminalGivenBack) {
#ifdef POWERFIT_TEST_ASAN
  GTEST_SKIP() << "the address sanitizer's own mappings do not fit a data limit";
#endif
  const long used_kb = DataUsedAtTheFinalInput();
  ASSERT_GT(used_kb, 0);
  TmuxPane::Options options;
  options.columns = 1000;
  options.rows = 1000;
  // Each of the two buffers needs about 2 MB.
  options.before_run = "ulimit -d " + std::to_string(used_kb + 1024);
  auto pane = Start(options);
  EXPECT_EQ(pane->ExitStatus(), "exit=30");
  // The message without its CR LF, as the pane shows it.
  const std::string message =
      testsupport::FailureMessageFor(30, fit::places::kScreenBuffers).substr(0, 31);
  std::vector<std::string> screen;
  bool shown = TmuxPane::WaitUntil([&] {
    screen = pane->Screen();
    // Nothing cleared: the wrapper's lines, then the message.
    return screen[59] == "left by an earlier program 59" && screen[60] == message;
  });
  EXPECT_TRUE(shown) << Joined(std::vector<std::string>(screen.begin(), screen.begin() + 62));
  EXPECT_EQ(pane->ModesAfter(), pane->ModesBefore());
}

// A window larger than 1000 x 1000 is drawn in a part of that size at its
// top left, and its buffers are no larger: 4000 columns fit under a data
// limit that their full width would not.
TEST_F(TmuxTest, HugeWindowIsDrawnInAPartOfAThousandSquare) {
  TmuxPane::Options options;
  options.columns = 4000;
  options.rows = 1010;
#ifndef POWERFIT_TEST_ASAN
  const long used_kb = DataUsedAtTheFinalInput();
  ASSERT_GT(used_kb, 0);
  // 1000 x 1000 needs about 4 MB, 4000 x 1010 would need 16 MB.
  options.before_run = "ulimit -d " + std::to_string(used_kb + 10 * 1024);
#endif
  auto pane = Start(options);
  std::vector<std::string> expected = Plus(ReportLines(), {""});
  expected.resize(1010);
  pane->ExpectScreen(expected, Cursor{0, 26});
  pane->Keys({"Enter"});
  EXPECT_EQ(pane->ExitStatus(), "exit=0");
  EXPECT_EQ(pane->ModesAfter(), pane->ModesBefore());
}

// ---------------------------------------------------------------------------
// Terminals the console cannot drive get the plain console on the terminal

// What an 80 x 40 window shows at the final input of the plain console: the
// wrapper's lines are not cleared, the report follows them as a stream, and
// the typed text is on the last line.
std::vector<std::string> PlainScreen(const std::string& typed, int rows = 40) {
  std::vector<std::string> lines;
  for (int i = 0; i < 60; ++i) lines.push_back("left by an earlier program " + std::to_string(i));
  return Window(Plus(Plus(lines, ReportLines()), {typed}), rows);
}

// Runs the plain console on the pane to its end: the terminal keeps its own
// modes and echo, and nothing but the report's own bytes reaches it.
void ExpectPlainConsoleOnTheTerminal(TmuxPane& pane) {
  pane.ExpectScreen(PlainScreen(""), Cursor{0, 39});
  EXPECT_EQ(pane.ModesNow(), pane.ModesBefore());
  pane.Type("abc");
  pane.ExpectScreen(PlainScreen("abc"), Cursor{3, 39});
  pane.Keys({"Enter"});
  EXPECT_EQ(pane.ExitStatus(), "exit=0");
  pane.ExpectScreen(Plus(PlainScreen("abc", 39), {""}), Cursor{0, 39});
  EXPECT_EQ(pane.ModesAfter(), pane.ModesBefore());
  const std::string received = pane.Dir().Read("received");
  // The terminal's own output processing may add a CR before each LF.
  EXPECT_NE(received.find("e= 9.4401903341E-01\r"), std::string::npos) << received;
  EXPECT_EQ(received.find('\x1b'), std::string::npos) << "control sequences sent";
}

struct TerminalTypeCase : testsupport::NamedCase {
  const char* launcher;
  bool driven;  // the terminal console, or the plain one on the terminal
};

class TmuxTerminalTypeTest : public TmuxTest,
                             public testing::WithParamInterface<TerminalTypeCase> {};

TEST_P(TmuxTerminalTypeTest, OnlyADumbTerminalGetsThePlainConsole) {
  const TerminalTypeCase& c = GetParam();
  TmuxPane::Options options;
  options.rows = 40;
  options.launcher = c.launcher;
  auto pane = StartRecorded(options);
  if (!c.driven) {
    ExpectPlainConsoleOnTheTerminal(*pane);
    return;
  }
  pane->ExpectScreen(Window(Plus(ReportLines(), {""}), 40), Cursor{0, 26});
  EXPECT_NE(pane->ModesNow(), pane->ModesBefore());
  pane->Keys({"Enter"});
  EXPECT_EQ(pane->ExitStatus(), "exit=0");
  EXPECT_EQ(pane->ModesAfter(), pane->ModesBefore());
}

INSTANTIATE_TEST_SUITE_P(Types, TmuxTerminalTypeTest,
                         testing::Values(TerminalTypeCase{{"Dumb"}, "env TERM=dumb", false},
                                         TerminalTypeCase{{"Unset"}, "env -u TERM", true},
                                         TerminalTypeCase{{"Empty"}, "env TERM=", true},
                                         TerminalTypeCase{{"Xterm"}, "env TERM=xterm", true}),
                         testsupport::CaseName());

// strace runs the program in the pane and makes one of its ioctl calls
// fail. Which call is found from a first, untouched run.
class TmuxTraceTest : public TmuxTest {
 protected:
  void SetUp() override {
    TmuxTest::SetUp();
    if (IsSkipped()) return;
    if (access(kStrace, X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  }

  static constexpr const char* kStrace = "/usr/bin/strace";

  static std::string Launcher(const std::string& inject) {
    // A leak checker cannot work under a tracer, and says so by failing.
    std::string launcher = "env ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 " +
                           std::string(kStrace) + " -qq -o trace.log -e trace=ioctl";
    if (!inject.empty()) launcher += " -e inject=ioctl:" + inject;
    return launcher;
  }

  static std::vector<std::string> TraceLines(const TmuxPane& pane) {
    std::vector<std::string> lines;
    std::istringstream log(pane.Dir().Read("trace.log"));
    for (std::string line; std::getline(log, line);) {
      if (line.rfind("ioctl(", 0) == 0) lines.push_back(line);
    }
    return lines;
  }

  // The 1-based numbers of the run's ioctl calls that set the modes.
  std::vector<size_t> ModeSettingCalls() {
    TmuxPane::Options options;
    options.launcher = Launcher("");
    auto pane = Start(options);
    pane->ExpectScreen(Window(Plus(ReportLines(), {""}), 25), Cursor{0, 24});
    pane->Keys({"Enter"});
    EXPECT_EQ(pane->ExitStatus(), "exit=0");
    std::vector<size_t> calls;
    std::vector<std::string> lines = TraceLines(*pane);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].find("TCSETSW") != std::string::npos) calls.push_back(i + 1);
    }
    EXPECT_GE(calls.size(), 2u) << "no raw mode and give-back seen";
    return calls;
  }
};

TEST_F(TmuxTraceTest, RefusedRawModeGivesThePlainConsoleOnTheTerminal) {
  const std::vector<size_t> calls = ModeSettingCalls();
  if (HasFailure()) return;
  for (const char* error : {"EIO", "EPERM"}) {
    SCOPED_TRACE(error);
    TmuxPane::Options options;
    options.rows = 40;
    options.launcher =
        Launcher(std::string("error=") + error + ":when=" + std::to_string(calls.front()));
    auto pane = StartRecorded(options);
    ExpectPlainConsoleOnTheTerminal(*pane);
    std::vector<std::string> lines = TraceLines(*pane);
    ASSERT_GE(lines.size(), calls.front());
    EXPECT_NE(lines[calls.front() - 1].find("TCSETSW"), std::string::npos);
    EXPECT_NE(lines[calls.front() - 1].find("(INJECTED)"), std::string::npos);
  }
}

TEST_F(TmuxTraceTest, RefusedGiveBackIsAskedAgainThenLeft) {
  const std::vector<size_t> calls = ModeSettingCalls();
  if (HasFailure()) return;
  TmuxPane::Options options;
  // Every ioctl from the give-back on fails.
  options.launcher = Launcher("error=EIO:when=" + std::to_string(calls.back()) + "+");
  auto pane = Start(options);
  pane->ExpectScreen(Window(Plus(ReportLines(), {""}), 25), Cursor{0, 24});
  pane->Keys({"Enter"});
  EXPECT_EQ(pane->ExitStatus(), "exit=0");
  pane->ExpectScreen(Window(Plus(ReportLines(), {"", ""}), 25), Cursor{0, 24});
  std::vector<std::string> lines = TraceLines(*pane);
  ASSERT_GE(lines.size(), calls.back());
  std::vector<std::string> after;
  for (size_t i = calls.back() - 1; i < lines.size(); ++i) {
    if (lines[i].find("TCSETSW") != std::string::npos) after.push_back(lines[i]);
  }
  ASSERT_EQ(after.size(), 4u) << "the give-back is asked four times in all:\n"
                              << testing::PrintToString(after);
  for (const std::string& line : after) {
    EXPECT_NE(line.find("(INJECTED)"), std::string::npos) << line;
  }
}

TEST_F(TmuxTest, StopGivesTheTerminalBackAndContinueRedraws) {
  TmuxPane::Options options;
  options.job_control = true;
  auto pane = Start(options);
  std::vector<std::string> report = Window(Plus(ReportLines(), {""}), 25);
  pane->ExpectScreen(report, Cursor{0, 24});
  pane->Type("abc");
  pane->ExpectScreen(Window(Plus(ReportLines(), {"abc"}), 25), Cursor{3, 24});
  ASSERT_EQ(kill(pane->ProgramPid(), SIGTSTP), 0);

  // Stopped: the shell has the terminal, in the modes it had before the run.
  ASSERT_TRUE(TmuxPane::WaitUntil([&] { return pane->Dir().Exists("stty_stopped"); }));
  EXPECT_EQ(pane->Dir().Read("stty_stopped"), pane->ModesBefore());
  {
    // Something else draws on the terminal meanwhile.
    int tty = open(pane->PaneTty().c_str(), O_WRONLY | O_NOCTTY);
    ASSERT_GE(tty, 0);
    const char scribble[] = "\x1b[2J\x1b[Hdrawn while stopped";
    ASSERT_EQ(write(tty, scribble, sizeof scribble - 1), static_cast<ssize_t>(sizeof scribble - 1));
    close(tty);
  }
  ASSERT_TRUE(TmuxPane::WaitUntil([&] { return pane->Screen()[0] == "drawn while stopped"; }));

  // Resumed: raw mode again, and the screen drawn anew from the model.
  pane->Dir().Write("resume", "");
  pane->ExpectScreen(Window(Plus(ReportLines(), {"abc"}), 25), Cursor{3, 24});
  EXPECT_NE(pane->ModesNow(), pane->ModesBefore());
  pane->Type("d");
  pane->ExpectScreen(Window(Plus(ReportLines(), {"abcd"}), 25), Cursor{4, 24});
  pane->Keys({"Enter"});
  EXPECT_EQ(pane->ExitStatus(), "exit=0");
  EXPECT_EQ(pane->ModesAfter(), pane->ModesBefore());
}

}  // namespace
