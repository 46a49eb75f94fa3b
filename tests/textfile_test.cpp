// Text files on real files in scratch directories: line skipping, the
// 128-byte hand-over, the layer's own codes, the system's failure codes, the
// case-insensitive lookup and the stop after a failed open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "numtext/stop.h"
#include "numtext/textfile.h"
#include "platform/exit_codes.h"
#include "platform/files.h"
#include "platform/signals.h"
#include "tests/support/named_case.h"
#include "tests/support/run_binary.h"
#include "tests/support/scratch_dir.h"

namespace {

using numtext::FileState;
using numtext::IoResult;
using numtext::TextFile;
using testsupport::ScratchDir;

// Size on disk, or -1 when there is no such file.
long long SizeOf(const std::string& path) {
  // Bytes still held in a TextFile's buffer do not show in this size, which is how the tests see
  // when a buffer is handed over.
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Runs body in a forked child and returns its exit code (-1 on a signal):
// for cases that change process limits or wait for a signal.
int InChild(const std::function<int()>& body, const std::function<void(pid_t)>& parent = {}) {
  // Limits, signal handlers and the user id changed by the body end with the child. The parent
  // callback runs while the child may still be alive and must leave it to be collected here.
  const pid_t pid = fork();
  if (pid == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
      code = 98;
    }
    // Skips the destructors and exit handlers, so the child neither tears down the fixture it
    // shares with the parent nor prints buffered output again. Only the low eight bits of a code
    // survive, which is enough for the codes used here.
    _exit(code);
  }
  if (parent) parent(pid);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TextFileTest : public ::testing::Test {
 protected:
  // IoResult is shared by all files, and a code left in it makes later calls do nothing, so each
  // test starts and ends with 0.
  void SetUp() override { IoResult = 0; }
  void TearDown() override {
    // Drops the file without writing out its buffer, unlike CloseFile, so a test that stopped
    // halfway adds nothing to the disk.
    numtext::AbandonFile(file_);
    IoResult = 0;
  }

  // Names handed to the layer are cut at 79 characters; the scratch path
  // must fit.
  std::string PathOf(const std::string& name) {
    std::string path = dir_.PathOf(name);
    EXPECT_LE(path.size(), numtext::kMaxNameLength) << path;
    return path;
  }

  // The outcome stays in IoResult for the caller to check; nothing is asserted here, as several
  // tests expect the open to fail.
  void OpenReading(const std::string& name) {
    numtext::AssignName(file_, PathOf(name));
    numtext::OpenForReading(file_);
  }

  void OpenWriting(const std::string& name) {
    numtext::AssignName(file_, PathOf(name));
    numtext::OpenForWriting(file_);
  }

  // Every byte still to be read, through the byte level.
  std::string ReadRest() {
    std::string rest;
    // PeekByte gives -1 at the end of the file and does not advance, so without the ConsumeByte
    // the loop would not end. At this level 0x1A is an ordinary byte.
    for (int byte = numtext::PeekByte(file_); byte >= 0; byte = numtext::PeekByte(file_)) {
      rest.push_back(static_cast<char>(byte));
      numtext::ConsumeByte(file_);
    }
    return rest;
  }

  ScratchDir dir_;
  // The braces matter: a value-initialised file counts as unassigned.
  TextFile file_{};
};

// ---- skipping lines ----------------------------------------------------------

struct SkipCase : testsupport::NamedCase {
  std::string content;
  std::string rest;  // what is left to read after one SkipLine
};

class SkipLineTest : public TextFileTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SkipLineTest, LeavesExactlyTheRestOfTheFile) {
  const SkipCase& c = GetParam();
  dir_.Write("IN.txt", c.content);
  OpenReading("IN.txt");
  ASSERT_EQ(IoResult, 0);
  numtext::SkipLine(file_);
  EXPECT_EQ(IoResult, 0);
  EXPECT_EQ(ReadRest(), c.rest);
  EXPECT_EQ(IoResult, 0);
}

// With a '\r' behind them these fill a 128-byte buffer exactly, so whether a '\n' follows can only
// be seen in the next load.
const std::string k127(127, 'a');

// A line ends at '\r', with one '\n' directly behind it taken along. Hence "\r\r" loses just its
// first byte, and in "abc\n\ndef" no line end is found and all of it is skipped. The 0x1A stays
// unread and stops the skipping in front of it. The 300-byte line runs over three loads.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkipLineTest,
    ::testing::Values(SkipCase{"CrLf", "abc\r\ndef", "def"}, SkipCase{"LoneCr", "abc\rdef", "def"},
                      SkipCase{"CrCr", "abc\r\rdef", "\rdef"},
                      SkipCase{"LoneLfIsNoLineEnd", "abc\n\ndef", ""},
                      SkipCase{"CrEndsBufferLfStartsNext", k127 + "\r\nxyz", "xyz"},
                      SkipCase{"CrEndsBufferOtherByteNext", k127 + "\rxyz", "xyz"},
                      SkipCase{"CrEndsBufferAndFile", k127 + "\r", ""},
                      SkipCase{"LineLongerThanBuffer", std::string(300, 'b') + "\r\nz", "z"},
                      SkipCase{"StopsInFrontOfEndOfText", "ab\x1A\r\ncd", "\x1A\r\ncd"},
                      SkipCase{"EndOfTextFirst",
                               "\x1A"
                               "abc",
                               "\x1A"
                               "abc"},
                      SkipCase{"EmptyFile", "", ""}, SkipCase{"NoLineEnd", "abc", ""}),
    testsupport::CaseName());

TEST_F(TextFileTest, SkipLineAtEndOfTextOrFileChangesNothing) {
  dir_.Write("IN.txt",
             "x\r\n\x1A"
             "y");
  OpenReading("IN.txt");
  numtext::SkipLine(file_);
  // From here the file stands in front of the 0x1A, so this call and the next must neither move
  // nor leave a code.
  numtext::SkipLine(file_);
  numtext::SkipLine(file_);
  EXPECT_EQ(IoResult, 0);
  EXPECT_EQ(ReadRest(),
            "\x1A"
            "y");
  numtext::SkipLine(file_);
  EXPECT_EQ(IoResult, 0);
  EXPECT_EQ(numtext::PeekByte(file_), -1);
}

TEST_F(TextFileTest, ReadsInLoadsOf128Bytes) {
  std::string content;
  // 7 and 256 have no common factor, so the first 256 bytes take each value once. Among them is
  // 0xFF, which must come back as 255 and not as the -1 of the end.
  for (int i = 0; i < 300; ++i) content.push_back(static_cast<char>(i * 7));
  dir_.Write("IN.txt", content);
  OpenReading("IN.txt");
  std::vector<int> loads;
  std::string got;
  for (int byte = numtext::PeekByte(file_); byte >= 0; byte = numtext::PeekByte(file_)) {
    // Position 0 right after a peek means that a new load has just come in, and end then holds its
    // size: 128, 128 and 44 for 300 bytes.
    if (file_.position == 0) loads.push_back(file_.end);
    got.push_back(static_cast<char>(byte));
    numtext::ConsumeByte(file_);
  }
  EXPECT_EQ(got, content);
  EXPECT_EQ(loads, (std::vector<int>{128, 128, 44}));
  EXPECT_EQ(IoResult, 0);
}

// ---- writing -----------------------------------------------------------------

TEST_F(TextFileTest, DiskFileGetsWholeBuffersAndTheRestAtClose) {
  OpenWriting("OUT.txt");
  ASSERT_EQ(IoResult, 0);
  // Without a flush function, line ends and statement ends leave the bytes in the buffer.
  EXPECT_EQ(file_.flush, nullptr);
  const std::string path = PathOf("OUT.txt");
  std::string expected;
  for (int i = 1; i <= 300; ++i) {
    const auto byte = static_cast<uint8_t>('0' + i % 10);
    expected.push_back(static_cast<char>(byte));
    numtext::PutByte(file_, byte);
    // The byte that fills the buffer hands it over itself, so the size changes at byte 128 and not
    // at 129. After byte 300 the disk has 256, and the remaining 44 follow at the close.
    const long long want = i < 128 ? 0 : i < 256 ? 128 : 256;
    ASSERT_EQ(SizeOf(path), want) << "after byte " << i;
  }
  numtext::CloseFile(file_);
  EXPECT_EQ(IoResult, 0);
  EXPECT_EQ(file_.state, FileState::kClosed);
  EXPECT_EQ(dir_.Read("OUT.txt"), expected);
}

TEST_F(TextFileTest, LineEndsAndStatementsHandNothingToADiskFile) {
  OpenWriting("OUT.txt");
  const std::string path = PathOf("OUT.txt");
  const uint8_t item[] = {'2'};
  numtext::PutBytes(file_, {item, 1});
  numtext::WriteLineEnd(file_);
  numtext::PutBlanks(file_, 3);
  numtext::EndStatement(file_);
  EXPECT_EQ(IoResult, 0);
  // The seven bytes, the line end among them, are still in the buffer.
  EXPECT_EQ(SizeOf(path), 0);
  numtext::CloseFile(file_);
  // Nothing is appended at the close: no 0x1A, no line end.
  EXPECT_EQ(dir_.Read("OUT.txt"), "2\r\n   ");
}

TEST_F(TextFileTest, LongItemsAreSplitOverBufferLoads) {
  OpenWriting("OUT.txt");
  const std::string path = PathOf("OUT.txt");
  std::string text(290, 'q');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('A' + i % 26);
  numtext::PutBlanks(file_, 10);
  EXPECT_EQ(SizeOf(path), 0);
  // 10 blanks and 290 characters make 300: two buffers are written and 44 bytes remain. The 200
  // blanks after them bring that to 244, which writes one more buffer, 384 bytes in all, and
  // leaves 116 for the close.
  numtext::PutBytes(file_, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  EXPECT_EQ(SizeOf(path), 256);
  EXPECT_EQ(file_.position, 44);
  numtext::PutBlanks(file_, 200);
  EXPECT_EQ(SizeOf(path), 384);
  numtext::CloseFile(file_);
  EXPECT_EQ(IoResult, 0);
  EXPECT_EQ(dir_.Read("OUT.txt"), std::string(10, ' ') + text + std::string(200, ' '));
}

TEST_F(TextFileTest, OpeningAnOpenFileClosesItFirst) {
  OpenWriting("OUT.txt");
  const uint8_t text[] = {'a', 'b', 'c'};
  numtext::PutBytes(file_, {text, 3});
  // The "abc" is still in the buffer at this point; it can be read back only because the reopening
  // closes the file and so writes it out.
  numtext::OpenForReading(file_);
  EXPECT_EQ(IoResult, 0);
  EXPECT_EQ(file_.state, FileState::kReading);
  EXPECT_EQ(ReadRest(), "abc");
  // Reopening for writing drops the unread bytes and empties the file.
  numtext::OpenForWriting(file_);
  EXPECT_EQ(IoResult, 0);
  EXPECT_EQ(SizeOf(PathOf("OUT.txt")), 0);
}

TEST_F(TextFileTest, NewFileGetsMode0666LessTheUmask) {
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    // The umask belongs to the whole process, so it is set for the open alone and put back before
    // anything can fail.
    const mode_t old = umask(mask);
    OpenWriting("NEW.txt");
    umask(old);
    ASSERT_EQ(IoResult, 0);
    numtext::CloseFile(file_);
    struct stat st;
    ASSERT_EQ(stat(PathOf("NEW.txt").c_str(), &st), 0);
    // For the three masks this gives 0644, 0666 and 0600.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    // The mode is applied when a file is created. If the file stayed, the next round would find
    // the old mode again.
    unlink(PathOf("NEW.txt").c_str());
  }
}

TEST_F(TextFileTest, CharacterDeviceIsFlushedAtEveryLineEnd) {
  numtext::AssignName(file_, "/dev/null");
  numtext::OpenForWriting(file_);
  ASSERT_EQ(IoResult, 0);
  // A flush function is set for a character device, and it is what empties the buffer at a line
  // end and at the end of a statement.
  EXPECT_NE(file_.flush, nullptr);
  numtext::PutBlanks(file_, 5);
  numtext::WriteLineEnd(file_);
  EXPECT_EQ(file_.position, 0);
  numtext::PutBlanks(file_, 5);
  numtext::EndStatement(file_);
  EXPECT_EQ(file_.position, 0);
  EXPECT_EQ(IoResult, 0);

  // /dev/full refuses every write: the line end, not the close, reports it.
  numtext::AssignName(file_, "/dev/full");
  numtext::OpenForWriting(file_);
  ASSERT_EQ(IoResult, 0);
  numtext::PutBlanks(file_, 5);
  // Five blanks fit in the buffer, so the device has not been asked yet and no code can be there.
  EXPECT_EQ(IoResult, 0);
  numtext::WriteLineEnd(file_);
  EXPECT_EQ(IoResult, 101);
}

// ---- the layer's own codes ---------------------------------------------------

TEST_F(TextFileTest, MisusedFilesLeaveTheLayersCodes) {
  struct Case {
    const char* label;
    FileState state;  // unassigned, closed, or opened on a scratch file
    std::function<void(TextFile&)> operation;
    uint16_t code;
  };
  const std::vector<Case> cases = {
      {"read unassigned", FileState::kUnassigned, numtext::OpenForReading, 102},
      {"write unassigned", FileState::kUnassigned, numtext::OpenForWriting, 102},
      {"close closed", FileState::kClosed, numtext::CloseFile, 103},
      {"close unassigned", FileState::kUnassigned, numtext::CloseFile, 103},
      {"skip on writing", FileState::kWriting, numtext::SkipLine, 104},
      {"skip on closed", FileState::kClosed, numtext::SkipLine, 104},
      {"get on writing", FileState::kWriting, [](TextFile& f) { numtext::BeginGet(f); }, 104},
      {"line end on reading", FileState::kReading, numtext::WriteLineEnd, 105},
      {"line end on closed", FileState::kClosed, numtext::WriteLineEnd, 105},
      {"put on reading", FileState::kReading, [](TextFile& f) { numtext::BeginPut(f); }, 105},
  };
  dir_.Write("IN.txt", "1\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh file for each case, which is also how the unassigned state is made.
    file_ = TextFile{};
    if (c.state != FileState::kUnassigned) numtext::AssignName(file_, PathOf("IN.txt"));
    if (c.state == FileState::kReading) numtext::OpenForReading(file_);
    // This empties IN.txt, which does no harm to the later cases: none of them gets as far as its
    // content.
    if (c.state == FileState::kWriting) numtext::OpenForWriting(file_);
    // Makes sure that the code checked below comes from the operation and not from the setup.
    ASSERT_EQ(IoResult, 0);
    c.operation(file_);
    EXPECT_EQ(IoResult, c.code);
    // The misuse changes nothing about the file.
    EXPECT_EQ(file_.state, c.state);
    // Cleared before the next case, where a code still pending would hide the new one.
    IoResult = 0;
    numtext::AbandonFile(file_);
  }
}

TEST_F(TextFileTest, ItemsDoNothingWhileACodeIsPending) {
  dir_.Write("IN.txt", "abc\r\ndef");
  OpenReading("IN.txt");
  // Set by hand in place of a failed operation. The first code has to survive the calls below, and
  // since the skip does nothing either, the whole content is still there at the end.
  IoResult = 2;
  numtext::SkipLine(file_);
  EXPECT_FALSE(numtext::BeginGet(file_));
  numtext::WriteLineEnd(file_);  // would be 105 on a reading file
  EXPECT_EQ(IoResult, 2);
  IoResult = 0;
  EXPECT_EQ(ReadRest(), "abc\r\ndef");
}

// ---- the system's codes ------------------------------------------------------

TEST(ErrorCodeOf, KeepsTheSystemsMeanings) {
  struct Case {
    int error_number;
    uint16_t reading, writing;
  };
  // EIO is the one entry that tells reading from writing, with 161 and 160. The errors in the last
  // entries have no code of their own and come out as 30.
  const Case cases[] = {
      {ENOENT, 2, 2},        {ENOTDIR, 3, 3},   {ENAMETOOLONG, 3, 3}, {ELOOP, 3, 3},
      {EMFILE, 4, 4},        {ENFILE, 4, 4},    {EACCES, 5, 5},       {EPERM, 5, 5},
      {EISDIR, 5, 5},        {EBADF, 6, 6},     {ENOSPC, 101, 101},   {EDQUOT, 101, 101},
      {EFBIG, 101, 101},     {EROFS, 150, 150}, {ENXIO, 152, 152},    {ENODEV, 152, 152},
      {ENOMEDIUM, 152, 152}, {EIO, 161, 160},   {EAGAIN, 30, 30},     {EPIPE, 30, 30},
      {EINVAL, 30, 30},      {ETXTBSY, 30, 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ErrorCodeOf(c.error_number, false), c.reading) << c.error_number;
    EXPECT_EQ(platform::ErrorCodeOf(c.error_number, true), c.writing) << c.error_number;
  }
}

// Whatever the system reports, the code is one of the program's exit codes.
TEST(ErrorCodeOf, GivesOnlyExitCodesOfTheTable) {
  for (int error_number = 1; error_number < 256; ++error_number) {
    for (bool writing : {false, true}) {
      const uint16_t code = platform::ErrorCodeOf(error_number, writing);
      // Code 0 is excluded on its own, because a failed call that gave it would look like a
      // success.
      EXPECT_TRUE(std::any_of(std::begin(platform::kExitCodes), std::end(platform::kExitCodes),
                              [&](const platform::ExitCode& c) { return c.code == code; }) &&
                  code != 0)
          << "errno " << error_number << " gives " << code;
    }
  }
}

TEST_F(TextFileTest, RefusedOpensLeaveTheSystemsCodeAndACloseFile) {
  dir_.Write("plain", "x");
  ASSERT_EQ(mkdir(PathOf("folder").c_str(), 0777), 0);
  // The two links point at each other, so following either gives ELOOP. Their targets are relative
  // and resolve inside the scratch directory.
  ASSERT_EQ(symlink("loop2", PathOf("loop1").c_str()), 0);
  ASSERT_EQ(symlink("loop1", PathOf("loop2").c_str()), 0);
  struct Case {
    const char* name;
    FileState mode;
    uint16_t code;
  };
  // A missing directory is 2 for reading but 3 for writing, although the system reports the same
  // error for both. A plain file used as a directory is ENOTDIR and so 3. For "folder" an open for
  // reading succeeds on POSIX systems, so the layer has to refuse it with 5 by a step of its own.
  const Case cases[] = {
      {"missing", FileState::kReading, 2},
      {"nodir/IN.txt", FileState::kReading, 2},  // a directory that cannot be listed
      {"plain/IN.txt", FileState::kReading, 3},
      {"plain/IN.txt", FileState::kWriting, 3},
      {"nodir/OUT.txt", FileState::kWriting, 3},  // its path is missing
      {"loop1", FileState::kReading, 3},
      {"loop1", FileState::kWriting, 3},
      {"folder", FileState::kReading, 5},
      {"folder", FileState::kWriting, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case before left its code here, and it has to go before the next open.
    IoResult = 0;
    numtext::AssignName(file_, PathOf(c.name));
    if (c.mode == FileState::kReading) {
      numtext::OpenForReading(file_);
    } else {
      numtext::OpenForWriting(file_);
    }
    EXPECT_EQ(IoResult, c.code);
    EXPECT_EQ(file_.state, FileState::kClosed);
  }
}

// Root passes every permission check, so the refusal is met as nobody.
TEST_F(TextFileTest, AccessDeniedIsFive) {
  dir_.Write("locked", "x");
  ASSERT_EQ(chmod(PathOf("locked").c_str(), 0), 0);
  const std::string path = PathOf("locked");
  // Done in a child because giving up root cannot be undone. It returns 1 when the user could not
  // be changed and 2 when a code or the state was wrong.
  const int code = InChild([&] {
    if (geteuid() == 0 && setuid(65534) != 0) return 1;
    TextFile file{};
    numtext::AssignName(file, path);
    numtext::OpenForReading(file);
    const uint16_t reading = IoResult;
    IoResult = 0;
    numtext::OpenForWriting(file);
    return reading == 5 && IoResult == 5 && file.state == FileState::kClosed ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
}

TEST(PlatformFiles, CodesOfNamesAndHandles) {
  // Starts as a valid descriptor, so that the -1 checked below must have been stored by the failed
  // call.
  int fd = 0;
  // 300 characters exceed the 255 that common file systems allow for a name, which gives
  // ENAMETOOLONG and so 3. The calls on handle -1 below fail with EBADF, which is 6.
  EXPECT_EQ(platform::OpenExisting(std::string(300, 'n').c_str(), fd), 3);
  EXPECT_EQ(fd, -1);
  uint8_t buffer[4];
  size_t count = 0;
  EXPECT_EQ(platform::ReadBlock(-1, buffer, sizeof buffer, count), 6);
  EXPECT_EQ(platform::WriteBlock(-1, buffer, sizeof buffer, count), 6);
  EXPECT_EQ(platform::CloseHandle(-1, false), 6);
  bool device = true;
  EXPECT_EQ(platform::IsCharacterDevice(-1, device), 6);
}

// A write that a signal cuts short, after part of the bytes or before any,
// goes on with the rest: a slow reader and a fast timer make both happen.
TEST(PlatformFiles, InterruptedWritesAreContinued) {
  constexpr size_t kTotal = size_t{1} << 20;
  const int code = InChild([] {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 1;
    const pid_t reader = fork();
    if (reader == 0) {
      // The reader has to give up its copy of the writing end, or its read would not see the end
      // after the writer closes.
      close(ends[0]);
      size_t total = 0;
      char chunk[4096];
      for (ssize_t n; (n = read(ends[1], chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) _exit(3);
        for (ssize_t i = 0; i < n; ++i) {
          // The pattern repeats every 251 bytes, a prime, so a lost or repeated piece of a round
          // size such as 4096 shifts it and is noticed.
          if (chunk[i] != static_cast<char>((total + static_cast<size_t>(i)) % 251)) _exit(4);
        }
        total += static_cast<size_t>(n);
        usleep(50);
      }
      _exit(total == kTotal ? 0 : 5);
    }
    close(ends[1]);
    struct sigaction action {};
    action.sa_handler = [](int) {};  // no SA_RESTART: writes see the signal
    // The handler comes before the timer, because an unhandled SIGALRM would end the process.
    sigaction(SIGALRM, &action, nullptr);
    // The first signal after 1 ms and then one every 1 ms, against a reader that pauses after each
    // chunk of up to 4096 bytes.
    const itimerval every{{0, 1000}, {0, 1000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    std::vector<uint8_t> bytes(kTotal);
    for (size_t i = 0; i < kTotal; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
    size_t written = 0;
    const uint16_t result = platform::WriteBlock(ends[0], bytes.data(), kTotal, written);
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    // Gives the reader its end of file. It has to come before the wait below, or both processes
    // would wait for each other.
    close(ends[0]);
    int status = 0;
    while (waitpid(reader, &status, 0) < 0 && errno == EINTR) {
    }
    // The writer's own result is judged first; codes 3 to 5 come from the reader and tell a failed
    // read, a wrong byte and a wrong total apart.
    if (result != 0 || written != kTotal) return 6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 7;
  });
  EXPECT_EQ(code, 0);
}

TEST_F(TextFileTest, TooManyOpenFilesIsFour) {
  dir_.Write("IN.txt", "x");
  const std::string path = PathOf("IN.txt");
  const int code = InChild([&] {
    // Room for nothing beyond the descriptors already open.
    const int lowest_free = dup(0);
    close(lowest_free);
    // dup gives the lowest free number. If it is 5, descriptors 0 to 4 are in use, and a limit of
    // 5 allows just those, so the next open fails with EMFILE.
    const rlimit limit{static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
    setrlimit(RLIMIT_NOFILE, &limit);
    TextFile in{};
    numtext::AssignName(in, path);
    numtext::OpenForReading(in);
    return static_cast<int>(IoResult);
  });
  EXPECT_EQ(code, 4);
}

// A size limit makes the system write only part of a buffer and then refuse
// with EFBIG: the part reaches the file, and the refusal is a disk write error.
TEST_F(TextFileTest, FileTooLargeIsADiskWriteError) {
  const std::string path = PathOf("OUT.txt");
  const int code = InChild([&] {
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{100, 100};
    setrlimit(RLIMIT_FSIZE, &limit);
    TextFile out{};
    numtext::AssignName(out, path);
    numtext::OpenForWriting(out);
    if (IoResult != 0) return 1;
    // Exactly one full buffer, so the write happens inside this call: 100 of the 128 bytes fit
    // under the limit and the rest is refused. With fewer blanks the child would leave with
    // everything still in the buffer.
    numtext::PutBlanks(out, 128);
    return static_cast<int>(IoResult);
  });
  EXPECT_EQ(code, 101);
  EXPECT_EQ(SizeOf(path), 100);
}

// ---- finding names ---------------------------------------------------------

// Names of the form handed to the program: relative to the current directory.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    // An empty name marks that the old directory is unknown, and the destructor then does not try
    // to return.
    if (getcwd(saved_, sizeof saved_) == nullptr) saved_[0] = '\0';
    // The current directory is shared by the whole process, so it is changed for the life of this
    // object only. EXPECT is used because ASSERT cannot return from a constructor.
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~InDirectory() {
    if (saved_[0] != '\0' && chdir(saved_) != 0) ADD_FAILURE() << "cannot return to " << saved_;
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  char saved_[4096];
};

struct LookupCase : testsupport::NamedCase {
  std::vector<std::pair<std::string, std::string>> files;  // name, content
  std::string opened;                                      // the name opened for reading
  uint16_t code;
  std::string read;  // what is read when it opens
};

class LookupTest : public TextFileTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LookupTest, ExactNameFirstThenOneCaseInsensitiveMatch) {
  const LookupCase& c = GetParam();
  ASSERT_EQ(mkdir(PathOf("sub").c_str(), 0777), 0);
  for (const auto& [name, content] : c.files) dir_.Write(name, content);
  // Placed after the files are made and kept to the end of the test, as the opened name is
  // relative and resolves here.
  InDirectory here(dir_.path());
  numtext::AssignName(file_, c.opened);
  numtext::OpenForReading(file_);
  EXPECT_EQ(IoResult, c.code);
  if (c.code == 0) {
    EXPECT_EQ(ReadRest(), c.read);
  } else {
    EXPECT_EQ(file_.state, FileState::kClosed);
  }
}

// An exact name wins even beside another match. Without one, a single match in any case is used,
// while two are as bad as none and give 2, so the result does not hang on the directory's order.
// Only the last part of the path is matched this way: "SUB" does not find "sub". The cases with
// two spellings need a file system that tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, LookupTest,
    ::testing::Values(
        LookupCase{"Exact", {{"IN.txt", "exact"}, {"IN.TXT", "upper"}}, "IN.txt", 0, "exact"},
        LookupCase{"UpperCaseFile", {{"IN.TXT", "upper"}}, "IN.txt", 0, "upper"},
        LookupCase{"MixedCase", {{"iN.TxT", "mixed"}, {"OTHER", ""}}, "IN.txt", 0, "mixed"},
        LookupCase{"TwoMatches", {{"IN.TXT", "a"}, {"in.txt", "b"}}, "IN.txt", 2, ""},
        LookupCase{"NoMatch", {{"IN.txt.bak", "x"}, {"N.txt", "y"}}, "IN.txt", 2, ""},
        LookupCase{"InSubdirectory", {{"sub/in.TXT", "deep"}}, "sub/IN.txt", 0, "deep"},
        LookupCase{"DirectoryPartKeepsItsCase", {{"sub/in.TXT", "deep"}}, "SUB/IN.txt", 2, ""}),
    testsupport::CaseName());

TEST_F(TextFileTest, DanglingLinkIsUsedAndFailsAsItFails) {
  // Would be a match for the name regardless of case. The link with the exact name comes first
  // even though its target is missing, so this file is neither read nor written.
  dir_.Write("in.TXT", "other");
  ASSERT_EQ(symlink("gone.txt", PathOf("IN.txt").c_str()), 0);
  OpenReading("IN.txt");
  EXPECT_EQ(IoResult, 2);
  EXPECT_EQ(file_.state, FileState::kClosed);
  // For writing the link is followed, and its target is created.
  IoResult = 0;
  OpenWriting("IN.txt");
  EXPECT_EQ(IoResult, 0);
  numtext::CloseFile(file_);
  EXPECT_TRUE(dir_.Exists("gone.txt"));
  EXPECT_EQ(dir_.Read("in.TXT"), "other");
}

TEST_F(TextFileTest, WritingTruncatesASingleMatchOrCreatesTheExactName) {
  dir_.Write("OUT.TXT", "old contents");
  OpenWriting("OUT.txt");
  numtext::PutBlanks(file_, 1);
  numtext::CloseFile(file_);
  EXPECT_EQ(IoResult, 0);
  // The one match was emptied and used under its own spelling, so no second file appears.
  EXPECT_FALSE(dir_.Exists("OUT.txt"));
  EXPECT_EQ(dir_.Read("OUT.TXT"), " ");

  // Now OUT.TXT and out.txt both match, and writing takes neither but creates the exact name.
  dir_.Write("out.txt", "second");
  OpenWriting("OUT.txt");
  numtext::CloseFile(file_);
  EXPECT_EQ(IoResult, 0);
  EXPECT_EQ(dir_.Read("OUT.txt"), "");
  EXPECT_EQ(dir_.Read("OUT.TXT"), " ");
  EXPECT_EQ(dir_.Read("out.txt"), "second");
}

TEST_F(TextFileTest, NamesAreCutAt79CharactersAndAtNul) {
  // 83 characters, of which the last four must be cut off.
  const std::string long_name = std::string(79, 'n') + "tail";
  numtext::AssignName(file_, long_name);
  EXPECT_EQ(std::string(file_.name), long_name.substr(0, 79));
  // The explicit length of 11 covers the NUL and "junk"; a plain literal would lose them before
  // the call.
  numtext::AssignName(file_, std::string("IN.txt\0junk", 11));
  EXPECT_EQ(std::string(file_.name), "IN.txt");
  EXPECT_EQ(file_.state, FileState::kClosed);
}

// ---- stops -------------------------------------------------------------------

TEST_F(TextFileTest, FailedOpenStopsWithItsCodeAndLeavesOtherFilesUnwritten) {
  TextFile out{};
  numtext::AssignName(out, PathOf("OUT.txt"));
  numtext::OpenForWriting(out);
  ASSERT_EQ(IoResult, 0);
  numtext::PutBlanks(out, 40);
  numtext::WriteLineEnd(out);
  // With no code pending this returns and leaves the 42 bytes in the buffer alone.
  numtext::CheckIoResult();

  OpenReading("IN.txt");
  bool stopped = false;
  try {
    numtext::CheckIoResult();
  } catch (const numtext::RunStop& stop) {
    stopped = true;
    EXPECT_EQ(stop.code, 2);
    EXPECT_EQ(stop.kind, numtext::StopKind::kFailure);
  }
  EXPECT_TRUE(stopped);
  EXPECT_EQ(file_.state, FileState::kClosed);
  // The stop wrote nothing out, and abandoning the file writes nothing either.
  EXPECT_EQ(SizeOf(PathOf("OUT.txt")), 0);
  // The blanks and the line end in the buffer are given up here and do not reach the disk.
  numtext::AbandonFile(out);
  EXPECT_EQ(out.state, FileState::kClosed);
  EXPECT_EQ(SizeOf(PathOf("OUT.txt")), 0);
}

// A break that comes while a file is read or written ends the run at the
// file's next 128-byte buffer, as one in a file call. One that was pending
// before the open is left to the console, but for a file read on: its first
// load goes through, and the next that brings bytes ends the run for the
// console to show.
TEST_F(TextFileTest, BreakWhileAFileIsReadOrWrittenEndsAtTheNextBuffer) {
  using numtext::StopKind;
  struct Case {
    const char* what;
    bool writing;
    bool before_open;
    size_t bytes_done;  // bytes read or written before the next buffer
    bool stops;
    StopKind kind;
  };
  const Case cases[] = {
      {"reading, break after the open", false, false, 128, true, StopKind::kBreakInFileCall},
      {"reading, break before the open", false, true, 128, true, StopKind::kPendingBreak},
      {"writing, break after the open", true, false, 127, true, StopKind::kBreakInFileCall},
      {"writing, break before the open", true, true, 300, false, StopKind::kFailure},
  };
  testsupport::WriteFileBytes(PathOf("IN.txt"), std::string(300, 'x'));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IoResult = 0;
    platform::ClearBreakPending();
    if (c.before_open) platform::SetBreakPending();
    TextFile file{};
    numtext::AssignName(file, PathOf(c.writing ? "OUT.txt" : "IN.txt"));
    if (c.writing) {
      numtext::OpenForWriting(file);
    } else {
      numtext::OpenForReading(file);
    }
    ASSERT_EQ(IoResult, 0);
    size_t done = 0;
    bool stopped = false;
    try {
      for (; done < 300; ++done) {
        if (c.writing) {
          numtext::PutByte(file, 'x');
        } else {
          if (numtext::PeekByte(file) < 0) break;
          numtext::ConsumeByte(file);
        }
        if (done == 0 && !c.before_open) platform::SetBreakPending();
      }
    } catch (const numtext::RunStop& stop) {
      stopped = true;
      EXPECT_EQ(stop.kind, c.kind);
      EXPECT_EQ(stop.code, numtext::kBreakCode);
    }
    EXPECT_EQ(stopped, c.stops);
    EXPECT_EQ(done, c.bytes_done);
    EXPECT_EQ(IoResult, 0);
    numtext::AbandonFile(file);
    if (c.writing) {
      EXPECT_EQ(SizeOf(PathOf("OUT.txt")), c.before_open ? 256 : 0);
    }
    platform::ClearBreakPending();
  }
}

// A break that interrupts a blocked open ends the run at once, with no code
// left for the check. It comes once the open waits for a writer; under an
// emulator, which hides the wait, as soon as the break key is taken, which
// the open's wait must see as well.
TEST_F(TextFileTest, BreakDuringAFileCallStopsAtOnce) {
  ASSERT_EQ(mkfifo(PathOf("fifo").c_str(), 0666), 0);
  const std::string path = PathOf("fifo");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const int code = InChild(
      [&] {
        platform::InstallRunSignals();
        close(ready[0]);
        close(ready[1]);  // tells the parent the break key is taken over
        TextFile in{};
        numtext::AssignName(in, path);
        try {
          numtext::OpenForReading(in);  // no writer: blocks until the break
        } catch (const numtext::RunStop& stop) {
          const bool right = stop.code == numtext::kBreakCode &&
                             stop.kind == numtext::StopKind::kBreakInFileCall && IoResult == 0 &&
                             in.state == FileState::kClosed;
          return right ? 0 : 2;
        }
        return 1;
      },
      [&](pid_t child) {
        close(ready[1]);
        char byte;
        while (read(ready[0], &byte, 1) < 0 && errno == EINTR) {
        }
        close(ready[0]);
        const bool waiting =
            testsupport::kUnderEmulator || testsupport::WaitUntilInSystemCall(child, SYS_ppoll);
        EXPECT_TRUE(waiting) << "the open never waited for a writer";
        kill(child, waiting ? SIGINT : SIGKILL);
      });
  EXPECT_EQ(code, 0);
}

}  // namespace
