// Text form commands: one read or write item on a file kept in memory, so
// that any bytes can be read and the exact written text can be seen.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "numtext/numforms.h"
#include "numtext/textfile.h"
#include "tools/real6_eval/eval.h"

namespace eval {
namespace {

using numtext::TextFile;

// Source of a file open for reading: the bytes in loads of up to 128.
struct MemorySource {
  std::string_view bytes;
  size_t offset = 0;
};

uint16_t LoadFromMemory(TextFile& file) {
  auto& source = *static_cast<MemorySource*>(file.owner);
  const size_t n = std::min<size_t>(numtext::kBufferSize, source.bytes.size() - source.offset);
  std::memcpy(file.buffer, source.bytes.data() + source.offset, n);
  source.offset += n;
  file.end = static_cast<uint16_t>(n);
  file.position = 0;
  return 0;
}

uint16_t StoreToMemory(TextFile& file) {
  static_cast<std::string*>(file.owner)
      ->append(reinterpret_cast<const char*>(file.buffer), file.position);
  file.position = 0;
  return 0;
}

TextFile MemoryFile(numtext::FileState state, numtext::FileOperation transfer, void* owner) {
  TextFile file{};
  file.state = state;
  file.capacity = numtext::kBufferSize;
  file.transfer = transfer;
  file.owner = owner;
  return file;
}

// Runs one read item over the bytes; the answer, or "stop CODE" when the
// item left a code for the check.
template <typename Read, typename Answer>
std::string ReadOnce(std::string_view bytes, Read read, Answer answer) {
  MemorySource source{bytes};
  TextFile file = MemoryFile(numtext::FileState::kReading, LoadFromMemory, &source);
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
  TextFile file = MemoryFile(numtext::FileState::kWriting, StoreToMemory, &sink);
  numtext::IoResult = 0;
  numtext::WriteReal(file, x, width, decimals);
  StoreToMemory(file);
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
