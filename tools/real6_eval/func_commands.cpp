#include "numtext/stdfunc.h"
#include "tools/real6_eval/eval.h"

namespace eval {
namespace {

// Each answers the result's bytes; a stop is answered by the main loop.
std::string Sqrt(Args args) {
  return RealAnswer(numtext::RealSqrt(RealArg(args[0])));
}
std::string Ln(Args args) {
  return RealAnswer(numtext::RealLn(RealArg(args[0])));
}
std::string Exp(Args args) {
  return RealAnswer(numtext::RealExp(RealArg(args[0])));
}

constexpr Command kCommands[] = {
    {"sqrt", 1, Sqrt},
    {"ln", 1, Ln},
    {"exp", 1, Exp},
};

}  // namespace

std::span<const Command> FuncCommands() {
  return kCommands;
}

}  // namespace eval
