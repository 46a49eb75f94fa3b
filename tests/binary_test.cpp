// The program as it is shipped: where the toolchain can link a static PIE,
// the binary names no dynamic loader and no shared library, so nothing is
// loaded or bound before it starts, and it is still position independent,
// so its address stays random. Elsewhere the C++ runtime is linked in and
// only the C library is shared.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"

namespace {

struct DynamicFacts {
  bool readable = false;
  uint16_t type = 0;  // ET_EXEC or ET_DYN
  bool has_interpreter = false;
  bool has_dynamic = false;
  std::vector<std::string> needed;
};

template <class Ehdr, class Phdr, class Dyn>
DynamicFacts Read(const std::string& image) {
  DynamicFacts facts;
  auto at = [&](uint64_t offset, uint64_t size) {
    return offset <= image.size() && size <= image.size() - offset;
  };
  if (!at(0, sizeof(Ehdr))) return facts;
  Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  std::vector<Phdr> segments(header.e_phnum);
  if (header.e_phentsize != sizeof(Phdr) || !at(header.e_phoff, sizeof(Phdr) * segments.size()))
    return facts;
  std::memcpy(segments.data(), image.data() + header.e_phoff, sizeof(Phdr) * segments.size());
  facts.type = header.e_type;

  // A virtual address as an offset in the file, through the loaded segments.
  auto file_offset = [&](uint64_t address, uint64_t& offset) {
    for (const Phdr& s : segments) {
      if (s.p_type == PT_LOAD && address >= s.p_vaddr && address < s.p_vaddr + s.p_filesz) {
        offset = s.p_offset + (address - s.p_vaddr);
        return true;
      }
    }
    return false;
  };
  std::vector<uint64_t> needed_names;
  uint64_t strings = 0;
  for (const Phdr& s : segments) {
    if (s.p_type == PT_INTERP) facts.has_interpreter = true;
    if (s.p_type != PT_DYNAMIC) continue;
    facts.has_dynamic = true;
    if (!at(s.p_offset, s.p_filesz)) return facts;
    for (uint64_t off = s.p_offset; off + sizeof(Dyn) <= s.p_offset + s.p_filesz;
         off += sizeof(Dyn)) {
      Dyn entry;
      std::memcpy(&entry, image.data() + off, sizeof entry);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag == DT_NEEDED) needed_names.push_back(entry.d_un.d_val);
      if (entry.d_tag == DT_STRTAB) strings = entry.d_un.d_ptr;
    }
  }
  uint64_t table = 0;
  for (uint64_t name : needed_names) {
    if (!file_offset(strings, table) || !at(table + name, 1)) return facts;
    facts.needed.emplace_back(image.c_str() + table + name);
  }
  facts.readable = true;
  return facts;
}

DynamicFacts ReadElf(const std::string& path) {
  const std::string image = testsupport::ReadFileBytes(path);
  if (image.size() < EI_NIDENT || std::memcmp(image.data(), ELFMAG, SELFMAG) != 0) return {};
  if (image[EI_CLASS] == ELFCLASS64) return Read<Elf64_Ehdr, Elf64_Phdr, Elf64_Dyn>(image);
  if (image[EI_CLASS] == ELFCLASS32) return Read<Elf32_Ehdr, Elf32_Phdr, Elf32_Dyn>(image);
  return {};
}

TEST(ShippedBinary, LinkedAsTheBuildSays) {
  const DynamicFacts facts = ReadElf(POWERFIT_BINARY);
  ASSERT_TRUE(facts.readable) << POWERFIT_BINARY << " is not an ELF file this test can read";
  // Position independent either way, so the address is random.
  EXPECT_EQ(facts.type, ET_DYN);
  if (POWERFIT_LINKED_STATIC_PIE) {
    EXPECT_FALSE(facts.has_interpreter) << "a static PIE names no dynamic loader";
    EXPECT_TRUE(facts.has_dynamic) << "a static PIE keeps its relocations for itself";
    EXPECT_TRUE(facts.needed.empty()) << "needs " << facts.needed.front();
  } else {
    EXPECT_TRUE(facts.has_interpreter);
    for (const std::string& library : facts.needed) {
      EXPECT_EQ(library.find("libstdc++"), std::string::npos) << library;
      EXPECT_EQ(library.find("libgcc_s"), std::string::npos) << library;
    }
  }
}

}  // namespace
