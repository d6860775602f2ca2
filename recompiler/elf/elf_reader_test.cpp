#include "elf/elf_reader.h"

#include <gtest/gtest.h>

#include <functional>

#include "elf/byte_order.h"
#include "mkrpx/elf_writer.h"

namespace tessel::elf {
namespace {

using tools::ElfSpec;
using tools::SectionSpec;
using Patch = std::function<void(std::vector<std::uint8_t>&)>;

constexpr std::uint32_t SHT_STRTAB = 3;

// .text (16 bytes, optionally compressed), .bss, and the name table.
std::vector<std::uint8_t> small_elf(bool compress = false) {
  ElfSpec spec;
  spec.sections.push_back({.name = ".text",
                           .flags = 6,
                           .addr = 0x02000000,
                           .align = 4,
                           .data = {0x7c, 0x08, 0x02, 0xa6, 0x94, 0x21, 0xff, 0xf0, 0x4e, 0x80, 0x00, 0x20, 0, 0, 0, 0},
                           .compress = compress});
  spec.sections.push_back({.name = ".bss",
                           .type = SHT_NOBITS,
                           .flags = 3 | SHF_COMPRESSED_RPL,
                           .addr = 0x10000000,
                           .data = {},
                           .nobits_size = 0x100});
  spec.sections.push_back({.name = ".shstrtab", .type = SHT_STRTAB, .data = {}});
  return tools::write_elf(spec);
}

std::size_t section_header(const std::vector<std::uint8_t>& bytes, std::size_t index) {
  return load_be32(bytes.data() + tools::ehdr::e_shoff) + index * sizeof(Elf32_Shdr);
}

void set32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) { store_be32(bytes.data() + at, v); }
void set16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v) { store_be16(bytes.data() + at, v); }

struct RejectCase {
  const char* what;
  bool compressed;
  Patch patch;
  const char* message;
};

TEST(ElfReader, RejectsMalformedFilesWithOneMessage) {
  using namespace tools;
  const RejectCase cases[] = {
      {"51 bytes", false, [](auto& b) { b.resize(51); }, "file too small to be an ELF"},
      {"bad magic", false, [](auto& b) { b[1] = 'X'; }, "not an ELF file (bad magic)"},
      {"64-bit and little-endian: class first", false, [](auto& b) { b[4] = 2, b[5] = 1; }, "only ELF32 is supported"},
      {"little-endian", false, [](auto& b) { b[5] = 1; }, "only big-endian ELF is supported (Wii U is BE)"},
      {"program headers past the end", false,
       [](auto& b) { set16(b, ehdr::e_phnum, 1), set32(b, ehdr::e_phoff, static_cast<std::uint32_t>(b.size() - 16)); },
       "program header table extends beyond end of file"},
      {"program header entries too small", false,
       [](auto& b) { set16(b, ehdr::e_phnum, 2), set16(b, ehdr::e_phentsize, 8), set32(b, ehdr::e_phoff, 0); },
       "program header entry size 8 is smaller than 32"},
      {"section headers past the end", false, [](auto& b) { set16(b, ehdr::e_shnum, 200); },
       "section header table extends beyond end of file"},
      {"section header entries too small", false, [](auto& b) { set16(b, ehdr::e_shentsize, 20); },
       "section header entry size 20 is smaller than 40"},
      {"section data past the end", false,
       [](auto& b) { set32(b, section_header(b, 1) + shdr::sh_size, static_cast<std::uint32_t>(b.size())); },
       "section 1 data extends beyond file"},
      {"offset plus size wraps at 32 bits", false,
       [](auto& b) {
         set32(b, section_header(b, 1) + shdr::sh_offset, 0xFFFFFFF0);
         set32(b, section_header(b, 1) + shdr::sh_size, 0x20);
       },
       "section 1 data extends beyond file"},
      {"compressed section under 4 bytes", true, [](auto& b) { set32(b, section_header(b, 1) + shdr::sh_size, 3); },
       "truncated compressed section 1"},
      {"declared size above what inflates", true,
       [](auto& b) { set32(b, load_be32(b.data() + section_header(b, 1) + shdr::sh_offset), 17); },
       "invalid compressed section 1"},
      {"absurd declared size", true,
       [](auto& b) { set32(b, load_be32(b.data() + section_header(b, 1) + shdr::sh_offset), 0xFFFFFFF0); },
       "invalid compressed section 1"},
      {"corrupt stream", true,
       [](auto& b) { b[load_be32(b.data() + section_header(b, 1) + shdr::sh_offset) + 6] ^= 0xFF; },
       "invalid compressed section 1"},
      {"name runs into the end of the name table", false,
       [](auto& b) {
         std::size_t names = section_header(b, 3);
         // Cut the table's final zero: the last name (".shstrtab") now has no terminator.
         set32(b, names + shdr::sh_size, load_be32(b.data() + names + shdr::sh_size) - 1);
       },
       "unterminated section name"},
  };
  for (const RejectCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = small_elf(c.compressed);
    c.patch(bytes);
    diagnostics::DiagEngine diag;
    EXPECT_FALSE(ElfReader(diag).parse(bytes).has_value());
    ASSERT_EQ(diag.entries.size(), 1u);
    EXPECT_EQ(diag.entries[0].message, c.message);
  }
}

// Eight compressed sections, the first a megabyte of zeros (deflate's best ratio) and the others
// a word each.
std::vector<std::uint8_t> zeros_elf() {
  ElfSpec spec;
  spec.sections.push_back({.name = ".a", .flags = 2, .data = std::vector<std::uint8_t>(1 << 20), .compress = true});
  for (int k = 0; k < 7; ++k)
    spec.sections.push_back({.name = ".b", .flags = 2, .data = {1, 2, 3, 4}, .compress = true});
  return tools::write_elf(spec);
}

TEST(ElfReader, SectionsAtDeflatesBestRatioLoad) {
  const std::vector<std::uint8_t> bytes = zeros_elf();
  diagnostics::DiagEngine diag;
  auto image = ElfReader(diag).parse(bytes);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->sections[1].data.size(), 1u << 20);
  EXPECT_EQ(diag.error_count, 0u);
}

// Headers that point at the same bytes cannot multiply them past what the file could inflate
// to: sections 2 and on are made to share the compressed megabyte of section 1.
TEST(ElfReader, SectionsSharingBytesCannotMultiplyThem) {
  std::vector<std::uint8_t> bytes = zeros_elf();
  ASSERT_LT(bytes.size() * 1032, 2u << 20);  // two megabytes are more than the file can inflate to
  const std::size_t first = section_header(bytes, 1);
  for (std::size_t k = 2; k <= 8; ++k) {
    for (const std::size_t field : {tools::shdr::sh_offset, tools::shdr::sh_size}) {
      set32(bytes, section_header(bytes, k) + field, load_be32(bytes.data() + first + field));
    }
  }
  diagnostics::DiagEngine diag;
  EXPECT_FALSE(ElfReader(diag).parse(bytes).has_value());
  ASSERT_EQ(diag.entries.size(), 1u);
  EXPECT_EQ(diag.entries[0].message, "invalid compressed section 2");
}

TEST(ElfReader, HeaderOnlyFileHasEmptyLists) {
  std::vector<std::uint8_t> bytes = small_elf();
  bytes.resize(sizeof(Elf32_Ehdr));
  set16(bytes, tools::ehdr::e_shnum, 0);
  set16(bytes, tools::ehdr::e_shstrndx, 0);
  diagnostics::DiagEngine diag;
  auto image = ElfReader(diag).parse(bytes);
  ASSERT_TRUE(image.has_value());
  EXPECT_TRUE(image->sections.empty());
  EXPECT_TRUE(image->program_headers.empty());
  EXPECT_EQ(diag.error_count, 0u);
}

TEST(ElfReader, InflatesCompressedSectionsAndClearsTheFlag) {
  diagnostics::DiagEngine diag;
  auto plain = ElfReader(diag).parse(small_elf(false));
  auto packed = ElfReader(diag).parse(small_elf(true));
  ASSERT_TRUE(plain && packed);
  const RawSection& text = packed->sections[1];
  EXPECT_EQ(text.name, ".text");
  EXPECT_EQ(text.data, plain->sections[1].data);
  EXPECT_EQ(swap_be(text.header.sh_size), 16u);
  EXPECT_EQ(swap_be(text.header.sh_flags), 6u);
  // SHT_NOBITS keeps its flags and has no data.
  const RawSection& bss = packed->sections[2];
  EXPECT_EQ(swap_be(bss.header.sh_flags), 3u | SHF_COMPRESSED_RPL);
  EXPECT_TRUE(bss.data.empty());
  EXPECT_EQ(diag.error_count, 0u);
}

TEST(ElfReader, NameTableEdgeCasesLeaveNamesEmpty) {
  std::vector<std::uint8_t> bytes = small_elf();
  set32(bytes, section_header(bytes, 1) + tools::shdr::sh_name, 0x1000);  // past the table
  diagnostics::DiagEngine diag;
  auto image = ElfReader(diag).parse(bytes);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->sections[1].name, "");
  EXPECT_EQ(image->sections[2].name, ".bss");

  set16(bytes, tools::ehdr::e_shstrndx, 4);  // equal to the section count
  image = ElfReader(diag).parse(bytes);
  ASSERT_TRUE(image.has_value());
  for (const RawSection& s : image->sections) EXPECT_EQ(s.name, "");
  EXPECT_EQ(diag.error_count, 0u);
}

TEST(ElfReader, LoadReportsUnopenableFiles) {
  diagnostics::DiagEngine diag;
  EXPECT_FALSE(ElfReader(diag).load("/nonexistent/file.rpx").has_value());
  EXPECT_FALSE(ElfReader(diag).load("/").has_value());
  ASSERT_EQ(diag.entries.size(), 2u);
  EXPECT_EQ(diag.entries[0].message, "cannot open file: /nonexistent/file.rpx");
  EXPECT_EQ(diag.entries[1].message, "cannot open file: /");
}

}  // namespace
}  // namespace tessel::elf
