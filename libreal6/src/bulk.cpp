// The bulk forms, C++ and C: one loop over the fields for many values, the
// per-value work being the single forms' own. The C forms share the loops
// and differ only in the type of the statuses they write.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "libreal6/src/bridge.h"
#include "real6/real6.h"
#include "real6/real6.hpp"

namespace {

using real6::Real6;
using real6::Status;

// Record i starts i * stride bytes into data, and its value lies offset bytes into the record:
// with offset 4 and stride 16, value 2 is at byte 36. Nothing is checked here, so the block must
// hold offset + (count - 1) * stride + 6 bytes.
const std::uint8_t* Field(const void* data, std::size_t offset, std::size_t stride,
                          std::size_t i) noexcept {
  return static_cast<const std::uint8_t*>(data) + offset + i * stride;
}

std::uint8_t* Field(void* data, std::size_t offset, std::size_t stride, std::size_t i) noexcept {
  return static_cast<std::uint8_t*>(data) + offset + i * stride;
}

Real6 RealAt(const std::uint8_t* p) noexcept {
  Real6 x;
  std::memcpy(x.bytes.data(), p, 6);
  return x;
}

// Texts one after another under snprintf's contract: everything is
// counted, only what fits before the last byte is stored.
class TextSink {
 public:
  TextSink(char* buffer, std::size_t size) noexcept
      : buffer_(buffer), room_(size == 0 ? 0 : size - 1), size_(size) {}

  void Put(const char* text, std::size_t n) noexcept {
    // The test must come before the subtraction: both are unsigned, and room_ - length_ would wrap
    // once length_ has passed room_. With room_ 7 and length_ 5, a text of 4 stores 2 characters
    // and length_ becomes 9; nothing is stored after that, so the buffer holds a prefix of the
    // full output.
    if (length_ < room_) std::memcpy(buffer_ + length_, text, std::min(n, room_ - length_));
    length_ += n;
  }
  void Fill(char c, std::size_t n) noexcept {
    if (length_ < room_) std::memset(buffer_ + length_, c, std::min(n, room_ - length_));
    length_ += n;
  }
  std::size_t length() const noexcept { return length_; }
  // The terminator goes after the stored text, at index room_ at the latest. The result leaves it
  // out and may exceed size_, which tells the caller that the text was cut. With size_ 0 the
  // buffer is not touched at all, so a first call can measure and a second one write.
  std::size_t Finish() noexcept {
    if (size_ > 0) buffer_[std::min(length_, room_)] = '\0';
    return length_;
  }

 private:
  char* buffer_;
  std::size_t room_;  // bytes that may hold text
  // Kept beside room_, which is 0 for sizes 0 and 1 alike, though only size 1 has a byte for the
  // terminator.
  std::size_t size_;
  std::size_t length_ = 0;
};

template <class Write>
std::size_t Texts(const void* data, std::size_t offset, std::size_t stride, std::size_t count,
                  char separator, char* buffer, std::size_t size, std::size_t* ends,
                  Write write) noexcept {
  TextSink sink(buffer, size);
  for (std::size_t i = 0; i < count; ++i) {
    write(RealAt(Field(data, offset, stride, i)), sink);
    // Taken before the separator is added, so ends[i] is the index just past text i, and text i +
    // 1 starts at ends[i] + 1. The texts 1.5 and 20 with a comma give ends 3 and 6 and a total of
    // 7, as the last text gets its separator too. The ends stay those of the full output when the
    // buffer is too short.
    if (ends != nullptr) ends[i] = sink.length();
    sink.Put(&separator, 1);
  }
  return sink.Finish();
}

template <class StatusOut>
std::size_t FromDoublesInto(const double* values, std::size_t count, void* data, std::size_t offset,
                            std::size_t stride, StatusOut* statuses) noexcept {
  // count stands for no failure yet, which is also the result when every value converts.
  std::size_t first = count;
  for (std::size_t i = 0; i < count; ++i) {
    const auto r = real6::FromDouble(values[i]);
    // A failed value is stored as well, as the zero that FromDouble returns with its status, and
    // the loop goes on. Only six bytes of each record change.
    std::memcpy(Field(data, offset, stride, i), r.value.bytes.data(), 6);
    // The cast carries over the status's number, so StatusOut must number its cases as Status
    // does.
    if (statuses != nullptr) statuses[i] = static_cast<StatusOut>(r.status);
    // Only the first failure is kept: with failures at 1 and 3 the result is 1.
    if (!r.ok() && first == count) first = i;
  }
  return first;
}

template <class StatusOut>
std::size_t ParseInto(bool exact, const char* texts, const std::size_t* ends, std::size_t count,
                      void* data, std::size_t offset, std::size_t stride,
                      StatusOut* statuses) noexcept {
  std::size_t first = count;
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    // The texts abut: text i runs from ends[i - 1], or 0 for the first, up to ends[i]. A separator
    // between them would be read as the start of the next text. The ends must not decrease, or the
    // unsigned length wraps.
    const std::string_view text(texts + start, ends[i] - start);
    start = ends[i];
    const auto r = exact ? real6::ParseExact(text) : real6::Parse(text);
    std::memcpy(Field(data, offset, stride, i), r.value.bytes.data(), 6);
    if (statuses != nullptr) statuses[i] = static_cast<StatusOut>(r.status);
    if (!r.ok() && first == count) first = i;
  }
  return first;
}

void PutShortest(const Real6& x, TextSink& sink) noexcept {
  char text[real6::kShortestLimit];
  // Shortest fills text and returns its length before Put's body runs, so Put copies finished
  // characters.
  sink.Put(text, real6::Shortest(x, text));
}

// The blanks of Format's padding are filled in place, not formatted.
struct PutFormat {
  int width;
  int decimals;
  void operator()(const Real6& x, TextSink& sink) const noexcept {
    char text[real6::kFormatLimit];
    std::size_t pad = 0;
    // FormatBody reports the blanks in pad and leaves them out of text, so text need not grow with
    // width. A body of 6 characters at width 10 gives pad 4; the blanks go first, which sets the
    // number to the right.
    const std::size_t length = real6_impl::FormatBody(x, width, decimals, text, pad);
    sink.Fill(' ', pad);
    sink.Put(text, length);
  }
};

}  // namespace

namespace real6 {

// There is no status here, as the conversion reports no failure. The input is strided, but out is
// a plain array of count doubles.
void ToDoubles(const void* data, std::size_t offset, std::size_t stride, std::size_t count,
               double* out) noexcept {
  for (std::size_t i = 0; i < count; ++i)
    out[i] = real6_impl::DoubleOf(Field(data, offset, stride, i));
}

// A NaN fails with kInvalidOperation, and an infinity or a value too large with kOverflow. A value
// too small for the format becomes zero and counts as converted.
std::size_t FromDoubles(const double* values, std::size_t count, void* data, std::size_t offset,
                        std::size_t stride, Status* statuses) noexcept {
  return FromDoublesInto(values, count, data, offset, stride, statuses);
}

std::size_t ShortestTexts(const void* data, std::size_t offset, std::size_t stride,
                          std::size_t count, char separator, char* buffer, std::size_t size,
                          std::size_t* ends) noexcept {
  return Texts(data, offset, stride, count, separator, buffer, size, ends, PutShortest);
}

std::size_t FormatTexts(const void* data, std::size_t offset, std::size_t stride, std::size_t count,
                        int width, int decimals, char separator, char* buffer, std::size_t size,
                        std::size_t* ends) noexcept {
  return Texts(data, offset, stride, count, separator, buffer, size, ends,
               PutFormat{width, decimals});
}

std::size_t ParseTexts(const char* texts, const std::size_t* ends, std::size_t count, void* data,
                       std::size_t offset, std::size_t stride, Status* statuses) noexcept {
  return ParseInto(false, texts, ends, count, data, offset, stride, statuses);
}

// Takes texts of any length, where Parse refuses those above numtext::kRealTokenLimit as
// kBadNumber. An empty text is a bad number in both.
std::size_t ParseExactTexts(const char* texts, const std::size_t* ends, std::size_t count,
                            void* data, std::size_t offset, std::size_t stride,
                            Status* statuses) noexcept {
  return ParseInto(true, texts, ends, count, data, offset, stride, statuses);
}

}  // namespace real6

extern "C" {

void real6_to_doubles(const void* data, size_t offset, size_t stride, size_t count, double* out) {
  real6::ToDoubles(data, offset, stride, count, out);
}

size_t real6_from_doubles(const double* values, size_t count, void* data, size_t offset,
                          size_t stride, real6_status* statuses) {
  // Calls the template itself, as real6::FromDoubles accepts only a Status pointer.
  return FromDoublesInto(values, count, data, offset, stride, statuses);
}

size_t real6_shortest_texts(const void* data, size_t offset, size_t stride, size_t count,
                            char separator, char* buffer, size_t size, size_t* ends) {
  return real6::ShortestTexts(data, offset, stride, count, separator, buffer, size, ends);
}

size_t real6_format_texts(const void* data, size_t offset, size_t stride, size_t count, int width,
                          int decimals, char separator, char* buffer, size_t size, size_t* ends) {
  return real6::FormatTexts(data, offset, stride, count, width, decimals, separator, buffer, size,
                            ends);
}

size_t real6_parse_texts(const char* texts, const size_t* ends, size_t count, void* data,
                         size_t offset, size_t stride, real6_status* statuses) {
  return ParseInto(false, texts, ends, count, data, offset, stride, statuses);
}

size_t real6_parse_exact_texts(const char* texts, const size_t* ends, size_t count, void* data,
                               size_t offset, size_t stride, real6_status* statuses) {
  return ParseInto(true, texts, ends, count, data, offset, stride, statuses);
}

}  // extern "C"
