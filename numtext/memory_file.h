// Text files over bytes in memory: the same item operations without the
// file system, for the developer tool, the tests and the fuzzers.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "numtext/textfile.h"

namespace numtext {

// Bytes handed out in loads of at most chunk bytes: 128 like a disk file, or
// fewer to move the load boundaries around.
struct MemorySource {
  std::string bytes;
  size_t chunk = kBufferSize;
  size_t offset = 0;
};

namespace memory_file_detail {

inline uint16_t Load(TextFile& file) {
  auto& source = *static_cast<MemorySource*>(file.owner);
  const size_t n =
      std::min({source.chunk, size_t{kBufferSize}, source.bytes.size() - source.offset});
  if (n != 0) std::memcpy(file.buffer, source.bytes.data() + source.offset, n);
  source.offset += n;
  file.end = static_cast<uint16_t>(n);
  file.position = 0;
  return 0;
}

inline uint16_t Store(TextFile& file) {
  static_cast<std::string*>(file.owner)
      ->append(reinterpret_cast<const char*>(file.buffer), file.position);
  file.position = 0;
  return 0;
}

inline TextFile OpenOver(FileState state, FileOperation transfer, void* owner) {
  TextFile file{};
  file.state = state;
  file.handle = -1;
  file.capacity = kBufferSize;
  file.transfer = transfer;
  file.owner = owner;
  return file;
}

}  // namespace memory_file_detail

// A file open for reading over the source, which must outlive it.
inline TextFile MemoryReader(MemorySource& source) {
  return memory_file_detail::OpenOver(FileState::kReading, memory_file_detail::Load, &source);
}

// A file open for writing whose hand-overs append to sink, which must
// outlive it; bytes still waiting in its buffer are not in sink yet.
inline TextFile MemoryWriter(std::string& sink) {
  return memory_file_detail::OpenOver(FileState::kWriting, memory_file_detail::Store, &sink);
}

}  // namespace numtext
