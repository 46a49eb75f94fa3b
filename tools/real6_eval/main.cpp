// The command loop: standard input is read in large blocks and split into
// lines; each line that is not empty gets exactly one answer line. Answers
// are collected in a buffer that is written out before every read, so the
// tool streams in bulk and also answers line by line as a coprocess.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "numtext/stop.h"
#include "tools/real6_eval/eval.h"

namespace eval {
namespace {

constexpr size_t kReadBlock = size_t{1} << 16;
constexpr size_t kWriteLimit = size_t{1} << 16;

class Output {
 public:
  Output() { buffer_.reserve(kWriteLimit + 256); }

  void Line(std::string_view text) {
    buffer_.append(text);
    buffer_.push_back('\n');
    if (buffer_.size() >= kWriteLimit) Flush();
  }

  // Returns false when standard output can no longer be written.
  bool Flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
      const ssize_t n = write(STDOUT_FILENO, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        buffer_.clear();
        ok_ = false;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    buffer_.clear();
    return ok_;
  }

  bool ok() const { return ok_; }

 private:
  std::string buffer_;
  bool ok_ = true;
};

class Evaluator {
 public:
  Evaluator() {
    for (auto table : {ArithCommands(), TextCommands(), FuncCommands(), SolveCommands()}) {
      for (const Command& c : table) commands_.emplace(c.name, &c);  // first entry wins
    }
  }

  // Answers one line (without its LF); an empty or blank line answers nothing.
  void Line(std::string_view line, Output& out) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    words_.clear();
    size_t i = 0;
    while (true) {
      while (i < line.size() && IsBlank(line[i])) ++i;
      if (i == line.size()) break;
      const size_t start = i;
      while (i < line.size() && !IsBlank(line[i])) ++i;
      words_.push_back(line.substr(start, i - start));
    }
    if (words_.empty()) return;
    out.Line(Answer());
  }

 private:
  static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

  std::string Answer() {
    const auto found = commands_.find(words_[0]);
    if (found == commands_.end()) return "error: unknown command";
    const Command& command = *found->second;
    const Args args(words_.data() + 1, words_.size() - 1);
    if (args.size() != command.arg_count) {
      return "error: " + std::string(command.name) + " takes " + std::to_string(command.arg_count) +
             (command.arg_count == 1 ? " argument" : " arguments");
    }
    try {
      return command.run(args);
    } catch (const EvalError& e) {
      return "error: " + e.reason;
    } catch (const numtext::RunStop& stop) {
      return "stop " + std::to_string(stop.code);
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }

  std::unordered_map<std::string_view, const Command*> commands_;
  std::vector<std::string_view> words_;
};

int Run() {
  Evaluator evaluator;
  Output out;
  std::vector<char> block(kReadBlock);
  std::string partial;  // a line split across two blocks
  while (true) {
    // Everything answered so far goes out before a read that may wait.
    if (!out.Flush()) return 1;
    const ssize_t n = read(STDIN_FILENO, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::perror("real6-eval: read");
      return 1;
    }
    if (n == 0) break;
    std::string_view data(block.data(), static_cast<size_t>(n));
    size_t start = 0;
    for (size_t end; (end = data.find('\n', start)) != std::string_view::npos; start = end + 1) {
      if (partial.empty()) {
        evaluator.Line(data.substr(start, end - start), out);
      } else {
        partial.append(data.substr(start, end - start));
        evaluator.Line(partial, out);
        partial.clear();
      }
    }
    partial.append(data.substr(start));
  }
  // A last line without its LF still counts.
  if (!partial.empty()) evaluator.Line(partial, out);
  return out.Flush() ? 0 : 1;
}

}  // namespace
}  // namespace eval

int main() {
  return eval::Run();
}
