// Text form commands: one read or write item on a file kept in memory, so
// that any bytes can be read and the exact written text can be seen.
#include <string>
#include <string_view>

#include "numtext/memory_file.h"
#include "numtext/numforms.h"
#include "numtext/textfile.h"
#include "tools/real6_eval/eval.h"

namespace eval {
namespace {

using numtext::TextFile;

// Runs one read item over the bytes; the answer, or "stop CODE" when the
// item left a code for the check.
template <typename Read, typename Answer>
std::string ReadOnce(std::string_view bytes, Read read, Answer answer) {
  numtext::MemorySource source{std::string(bytes)};
  TextFile file = numtext::MemoryReader(source);
  numtext::IoResult = 0;
  const auto value = read(file);
  const uint16_t code = numtext::IoResult;
  numtext::IoResult = 0;
  if (code != 0) return "stop " + std::to_string(code);
  return answer(value);
}

std::string ReadRealAnswer(std::string_view bytes) {
  return ReadOnce(bytes, numtext::ReadReal, RealAnswer);
}

std::string ReadIntegerAnswer(std::string_view bytes) {
  return ReadOnce(bytes, numtext::ReadInteger, [](int32_t v) { return std::to_string(v); });
}

std::string Parse(Args args) {
  return ReadRealAnswer(args[0]);
}
std::string ReadX(Args args) {
  return ReadRealAnswer(BytesArg(args[0]));
}
std::string ParseInt(Args args) {
  return ReadIntegerAnswer(args[0]);
}
std::string ReadIntX(Args args) {
  return ReadIntegerAnswer(BytesArg(args[0]));
}

// fmt x WIDTH DECIMALS: the exact bytes that WriteReal puts, padding
// included, between double quotes.
std::string Fmt(Args args) {
  const numtext::Real6 x = RealArg(args[0]);
  const auto width = static_cast<int16_t>(IntArg(args[1], INT16_MIN, INT16_MAX));
  const auto decimals = static_cast<int16_t>(IntArg(args[2], INT16_MIN, INT16_MAX));
  std::string sink;
  TextFile file = numtext::MemoryWriter(sink);
  numtext::IoResult = 0;
  numtext::WriteReal(file, x, width, decimals);
  file.transfer(file);  // what still waits in the buffer
  return "\"" + sink + "\"";
}

constexpr Command kTextCommands[] = {
    {"parse", 1, Parse},       {"readx", 1, ReadX}, {"parseint", 1, ParseInt},
    {"readintx", 1, ReadIntX}, {"fmt", 3, Fmt},
};

}  // namespace

std::span<const Command> TextCommands() {
  return kTextCommands;
}

}  // namespace eval
