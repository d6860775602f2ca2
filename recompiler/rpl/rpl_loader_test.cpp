/*
 * Tests the library loader on small ELF files built in memory. The first test checks that
 * relocations are applied, exports and imports are read, and all three come out as expected. The
 * second test checks that each refusal gives the library's own message. The helpers write file
 * info, export tables, big-endian words and symbol entries. These are then packed into an ELF with
 * a section-name table and, optionally, a file info section.
 */
#include "rpl/rpl_loader.h"

#include <gtest/gtest.h>

#include "elf/byte_order.h"
#include "mkrpx/elf_writer.h"
#include "rpx/rpx_module.h"

namespace tessel::rpl {
namespace {

using tools::put_be32;
using tools::SectionSpec;

// The magic is at offset 0 and the rest is zero. 0x60 bytes is accepted, and the 95-byte case is
// refused as truncated.
std::vector<std::uint8_t> file_info(std::uint32_t magic = rpx::kFileInfoMagic, std::size_t size = 0x60) {
  std::vector<std::uint8_t> info(size, 0);
  elf::store_be32(info.data(), magic);
  return info;
}

// An export table: count, signature, {address, name offset} entries, then the names.
std::vector<std::uint8_t> exports(std::vector<std::pair<std::uint32_t, std::string>> entries) {
  std::vector<std::uint8_t> out, names;
  put_be32(out, static_cast<std::uint32_t>(entries.size()));
  put_be32(out, 0x5A17C0DE);
  // Name offsets count from the table's start: an 8-byte header plus 8 bytes per entry, so with
  // one entry the names begin at 16.
  auto names_start = static_cast<std::uint32_t>(8 + 8 * entries.size());
  for (auto& [address, name] : entries) {
    put_be32(out, address);
    put_be32(out, names_start + tools::add_string(names, name));
  }
  out.insert(out.end(), names.begin(), names.end());
  return out;
}

std::vector<std::uint8_t> words(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values) put_be32(out, v);
  return out;
}

// A symbol table entry: name offset, value, size 0, global binding with `type`, section index.
void symbol(std::vector<std::uint8_t>& symtab, std::vector<std::uint8_t>& strtab, const std::string& name,
            std::uint32_t value, std::uint8_t type, std::uint16_t shndx) {
  put_be32(symtab, tools::add_string(strtab, name));
  put_be32(symtab, value);
  put_be32(symtab, 0);
  // Standard ELF st_info: binding in the high nibble (0x10 is global), type in the low one (2
  // function, 1 object).
  symtab.push_back(static_cast<std::uint8_t>(0x10 | type));
  symtab.push_back(0);
  tools::put_be16(symtab, shndx);
}

// Indices in the tests count the listed sections from 1, so .text is 1, .symtab is 6, and
// .shstrtab and .fileinfo come after them.
std::vector<std::uint8_t> library(std::vector<SectionSpec> sections, std::optional<std::vector<std::uint8_t>> info) {
  tools::ElfSpec spec;
  spec.sections = std::move(sections);
  spec.sections.push_back({.name = ".shstrtab", .type = 3, .data = {}});
  if (info) spec.sections.push_back({.name = ".fileinfo", .type = rpx::SHT_RPL_FILEINFO, .data = *info});
  return tools::write_elf(spec);
}

// A library loads as an executable does: its relocations applied (here to a blank call and to
// the address in its allocated export table), its exports read from the loaded tables, data or
// code by their section, and its imports from the symbols of its import sections.
TEST(RplLoader, LoadsExportsAndImportsFromTheLoadedModule) {
  // Entry 0 is the blank null symbol, and a leading NUL makes string offset 0 the empty name.
  std::vector<std::uint8_t> symtab(16, 0), strtab = {0};
  // In order these are symbols 1 to 3: OSReport in .text, KernelCall in the function import
  // section (4), KernelData in the data import section (5).
  symbol(symtab, strtab, "OSReport", 0x02000004, 2, 1);
  symbol(symtab, strtab, "KernelCall", 0x02001000, 2, 4);
  symbol(symtab, strtab, "KernelData", 0x10001000, 1, 5);
  // .rela.text makes the blank bl at 0x02000000 call symbol 2: the displacement is 0x02001000 -
  // 0x02000000 = 0x1000, so 0x48000001 becomes 0x48001001. .rela.fexports writes symbol 1's value
  // into 0xC0000008, the address field of the first export entry just after the 8-byte header.
  auto bytes = library(
      {
          {.name = ".text", .flags = 6, .addr = 0x02000000, .data = words({0x48000001, 0x4e800020})},
          {.name = ".fexports",
           .type = rpx::SHT_RPL_EXPORTS,
           .flags = 2,
           .addr = 0xC0000000,
           .data = exports({{0, "OSReport"}})},
          {.name = ".dexports", .type = rpx::SHT_RPL_EXPORTS, .data = exports({{0x10000000, "OSHeap"}})},
          {.name = ".fimport_kernel",
           .type = rpx::SHT_RPL_IMPORTS,
           .flags = 6,
           .addr = 0x02001000,
           .data = std::vector<std::uint8_t>(16, 0)},
          {.name = ".dimport_kernel",
           .type = rpx::SHT_RPL_IMPORTS,
           .flags = 2,
           .addr = 0x10001000,
           .data = std::vector<std::uint8_t>(8, 0)},
          {.name = ".symtab", .type = 2, .link = 7, .data = symtab},
          {.name = ".strtab", .type = 3, .data = strtab},
          {.name = ".rela.text",
           .type = rpx::SHT_RELA,
           .link = 6,
           .info = 1,
           .data = words({0x02000000, (2 << 8) | rpx::R_PPC_REL24, 0})},
          {.name = ".rela.fexports",
           .type = rpx::SHT_RELA,
           .link = 6,
           .info = 2,
           .data = words({0xC0000008, (1 << 8) | rpx::R_PPC_ADDR32, 0})},
      },
      file_info());
  diagnostics::DiagEngine diag;
  auto m = RplLoader(diag).load(bytes, "coreinit");
  ASSERT_TRUE(m.has_value()) << (diag.entries.empty() ? "" : diag.entries[0].message);
  EXPECT_EQ(diag.entries.size(), 0u);
  EXPECT_EQ(m->name, "coreinit");
  ASSERT_EQ(m->exports.size(), 2u);
  EXPECT_EQ(m->exports[0].name, "OSReport");
  EXPECT_EQ(m->exports[0].value, 0x02000004u);
  EXPECT_FALSE(m->exports[0].is_data);
  // .dexports is not allocated, so nothing relocates it and its address stays as written.
  EXPECT_EQ(m->exports[1].name, "OSHeap");
  EXPECT_EQ(m->exports[1].value, 0x10000000u);
  EXPECT_TRUE(m->exports[1].is_data);
  EXPECT_EQ(m->read_word(0x02000000), 0x48001001u);  // bl 0x02001000

  // Each import's module comes from its section name after the import prefix, and its stub is the
  // symbol's value.
  ASSERT_EQ(m->imports.size(), 2u);
  EXPECT_EQ(m->imports[0].name, "KernelCall");
  EXPECT_EQ(m->imports[0].module, "kernel");
  EXPECT_EQ(m->imports[0].stub, 0x02001000u);
  EXPECT_FALSE(m->imports[0].is_data);
  EXPECT_EQ(m->imports[1].name, "KernelData");
  EXPECT_EQ(m->imports[1].stub, 0x10001000u);
  EXPECT_TRUE(m->imports[1].is_data);
}

TEST(RplLoader, ReportsItsOwnMessages) {
  const struct {
    std::optional<std::vector<std::uint8_t>> info;
    const char* message;
  } cases[] = {
      {std::nullopt, "missing or truncated SHT_RPL_FILEINFO"},
      {file_info(rpx::kFileInfoMagic, 95), "missing or truncated SHT_RPL_FILEINFO"},
      {file_info(0x12345678), "invalid RplFileInfo magic in RPL"},
  };
  // Each case must give exactly one message, so a refusal adds nothing beyond its own reason.
  for (const auto& c : cases) {
    diagnostics::DiagEngine diag;
    EXPECT_FALSE(RplLoader(diag).load(library({}, c.info), "lib").has_value());
    ASSERT_EQ(diag.entries.size(), 1u);
    EXPECT_EQ(diag.entries[0].message, c.message);
  }
  diagnostics::DiagEngine diag;
  RplLoader loader(diag);
  // The path never opens, so the message is the "cannot open" form with the full path.
  EXPECT_FALSE(loader.load("/nonexistent/coreinit.rpl").has_value());
  elf::RawSection bad{};
  bad.name = ".text";
  bad.data = {0, 0, 0, 4, 1, 2, 3};
  // A failed decompression returns an empty vector and adds the third message with the section
  // name.
  EXPECT_TRUE(loader.decompress_section(bad).empty());
  ASSERT_EQ(diag.entries.size(), 2u);
  EXPECT_EQ(diag.entries[0].message, "cannot open RPL: /nonexistent/coreinit.rpl");
  EXPECT_EQ(diag.entries[1].message, "zlib decompress failed for RPL section '.text'");
}

}  // namespace
}  // namespace tessel::rpl
