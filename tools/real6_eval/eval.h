// real6-eval: reads commands from standard input and answers each with one
// line, so that the arithmetic and the text forms can be explored by hand
// and checked in bulk. Each command file provides a table of commands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "numtext/real6.h"

namespace eval {

// Thrown by a command for a line it cannot read; answered "error: " + reason.
struct EvalError {
  std::string reason;
};

using Args = std::span<const std::string_view>;
// Returns the answer line without its line end. A stop of the program's
// operations (numtext::RunStop) is answered "stop CODE" by the caller.
using Handler = std::string (*)(Args args);

struct Command {
  std::string_view name;
  size_t arg_count;
  Handler run;
};

std::span<const Command> ArithCommands();
std::span<const Command> TextCommands();
std::span<const Command> FuncCommands();
std::span<const Command> SolveCommands();

// Arguments: a real as 12 hex digits in storage order, either case; a
// decimal integer with an optional sign within [min, max]; a byte string as
// hex pairs or "-" for none.
numtext::Real6 RealArg(std::string_view text);
int64_t IntArg(std::string_view text, int64_t min, int64_t max);
std::string BytesArg(std::string_view text);

// Answers: a real as 12 upper-case hex digits; bytes as upper-case hex pairs
// or "-" when empty.
std::string RealAnswer(numtext::Real6 x);
std::string BytesAnswer(std::string_view bytes);

}  // namespace eval
