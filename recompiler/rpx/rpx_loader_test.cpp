#include "rpx/rpx_loader.h"

#include <gtest/gtest.h>

#include <random>

#include "elf/byte_order.h"
#include "mkrpx/elf_writer.h"

namespace tessel::rpx {
namespace {

using tools::put_be16;
using tools::put_be32;
using tools::SectionSpec;

constexpr std::uint32_t kText = 0x02000000;
constexpr std::uint32_t kImportSlots = 0x02001000;
constexpr std::uint32_t kDataImports = 0x10000000;
enum : std::uint16_t { kTextIndex = 1, kFuncImportIndex = 2, kDataImportIndex = 3 };

// Hand-assembled words.
std::uint32_t bl(std::uint32_t from, std::uint32_t to) { return 0x48000001 | ((to - from) & 0x03FFFFFC); }
std::uint32_t lis(int rd, std::uint16_t v) { return (15u << 26) | (rd << 21) | v; }
std::uint32_t addi(int rd, int ra, std::uint16_t v) { return (14u << 26) | (rd << 21) | (ra << 16) | v; }
constexpr std::uint32_t kBlr = 0x4E800020;

// A small RPX assembled in memory: .text words at kText, a function-import section for
// "coreinit", a data-import section, symbols, relocations against .text, extra sections,
// and the file-info block last.
struct ModuleBuilder {
  std::vector<std::uint32_t> text;
  std::vector<std::uint8_t> symtab = std::vector<std::uint8_t>(16, 0), strtab = {0}, rela;
  std::vector<SectionSpec> extra;
  std::string func_import_section = ".fimport_coreinit";
  std::optional<std::vector<std::uint8_t>> file_info;
  bool with_symtab = true;

  ModuleBuilder() {
    std::vector<std::uint8_t> info(0x60, 0);
    elf::store_be32(info.data(), kFileInfoMagic);
    elf::store_be32(info.data() + 0x24, 0x10008000);
    elf::store_be32(info.data() + 0x28, 0x10010000);
    elf::store_be32(info.data() + 0x2C, 0x20000);
    elf::store_be16(info.data() + 0x5A, 3);
    file_info = info;
  }

  std::uint32_t symbol(const std::string& name, std::uint32_t value, std::uint8_t type, std::uint16_t shndx) {
    auto index = static_cast<std::uint32_t>(symtab.size() / 16);
    put_be32(symtab, tools::add_string(strtab, name));
    put_be32(symtab, value);
    put_be32(symtab, 0);
    symtab.push_back(static_cast<std::uint8_t>(0x10 | type));
    symtab.push_back(0);
    put_be16(symtab, shndx);
    return index;
  }

  void reloc(std::uint32_t offset, std::uint32_t symbol, std::uint32_t type, std::int32_t addend = 0) {
    put_be32(rela, offset);
    put_be32(rela, (symbol << 8) | type);
    put_be32(rela, static_cast<std::uint32_t>(addend));
  }

  std::uint32_t at(std::size_t word_index) const { return kText + static_cast<std::uint32_t>(4 * word_index); }

  std::vector<std::uint8_t> build() const {
    tools::ElfSpec spec;
    spec.entry = kText;
    std::vector<std::uint8_t> code;
    for (std::uint32_t w : text) put_be32(code, w);
    spec.sections.push_back({.name = ".text", .flags = 6, .addr = kText, .align = 4, .data = code});
    spec.sections.push_back({.name = func_import_section,
                             .type = SHT_RPL_IMPORTS,
                             .flags = 6,
                             .addr = kImportSlots,
                             .data = std::vector<std::uint8_t>(16, 0)});
    spec.sections.push_back({.name = ".dimport_coreinit",
                             .type = SHT_RPL_IMPORTS,
                             .flags = 2,
                             .addr = kDataImports,
                             .data = std::vector<std::uint8_t>(8, 0)});
    spec.sections.push_back({.name = with_symtab ? ".symtab" : ".nosymtab", .type = 2, .link = 5, .data = symtab});
    spec.sections.push_back({.name = ".strtab", .type = 3, .data = strtab});
    spec.sections.push_back({.name = ".rela.text", .type = SHT_RELA, .link = 4, .info = 1, .data = rela});
    spec.sections.push_back({.name = ".shstrtab", .type = 3, .data = {}});
    for (const SectionSpec& s : extra) spec.sections.push_back(s);
    if (file_info) spec.sections.push_back({.name = ".fileinfo", .type = SHT_RPL_FILEINFO, .data = *file_info});
    return tools::write_elf(spec);
  }

  std::optional<RpxModule> load(diagnostics::DiagEngine& diag) const { return RpxLoader(diag).load(build(), "test"); }
};

std::vector<std::uint32_t> stubs_of(const RpxModule& m, const std::string& name) {
  std::vector<std::uint32_t> stubs;
  for (const RpxImport& i : m.imports) {
    if (i.name == name) stubs.push_back(i.stub);
  }
  return stubs;
}

TEST(RpxLoader, DecodesFileInfoValues) {
  diagnostics::DiagEngine diag;
  auto m = ModuleBuilder().load(diag);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->name, "test");
  EXPECT_EQ(m->entry_point, kText);
  EXPECT_EQ(m->sda_base, 0x10008000u);
  EXPECT_EQ(m->sda2_base, 0x10010000u);
  EXPECT_EQ(m->stack_size, 0x20000u);
  EXPECT_EQ(m->tls_align_shift, 3u);
  ASSERT_EQ(m->sections.size(), 3u);  // allocated sections only
  EXPECT_EQ(m->sections[1].name, ".fimport_coreinit");
  EXPECT_EQ(m->sections[1].index, 2u);
}

TEST(RpxLoader, RejectsBadFileInfo) {
  std::vector<std::uint8_t> short_block(95, 0), bad_magic(0x60, 0);
  elf::store_be32(short_block.data(), kFileInfoMagic);
  elf::store_be32(bad_magic.data(), 0xCAFE0401);
  const struct {
    std::optional<std::vector<std::uint8_t>> block;
    const char* message;
  } cases[] = {
      {std::nullopt, "missing or truncated SHT_RPL_FILEINFO section"},
      {short_block, "missing or truncated SHT_RPL_FILEINFO section"},
      {bad_magic, "invalid RplFileInfo magic"},
  };
  for (const auto& c : cases) {
    ModuleBuilder b;
    b.file_info = c.block;
    diagnostics::DiagEngine diag;
    EXPECT_FALSE(b.load(diag).has_value());
    ASSERT_EQ(diag.entries.size(), 1u);
    EXPECT_EQ(diag.entries[0].message, c.message);
  }
}

TEST(RpxLoader, LoadFromPathNamesTheModuleAndReportsMissingFiles) {
  diagnostics::DiagEngine diag;
  EXPECT_FALSE(RpxLoader(diag).load("/nonexistent/Cobalt.rpx").has_value());
  ASSERT_EQ(diag.entries.size(), 1u);
  EXPECT_EQ(diag.entries[0].message, "cannot open RPX: /nonexistent/Cobalt.rpx");
}

// Older toolchains leave relocated fields zero: the module as loaded has them filled, code
// and data alike, and a blank call to an import is a call to its slot.
TEST(RpxLoader, GivesTheModuleWithItsRelocationsApplied) {
  ModuleBuilder b;
  b.text = {0x48000001, lis(3, 0), addi(3, 3, 0), kBlr};
  std::uint32_t report = b.symbol("OSReport", kImportSlots, STT_FUNC, kFuncImportIndex);
  std::uint32_t table = b.symbol("table", 0x10008010, 1, 8);
  std::uint32_t entry = b.symbol("entry", kText + 12, STT_FUNC, kTextIndex);
  b.reloc(b.at(0), report, R_PPC_REL24);
  b.reloc(b.at(1) + 2, table, R_PPC_ADDR16_HA);
  b.reloc(b.at(2) + 2, table, R_PPC_ADDR16_LO, 4);
  std::vector<std::uint8_t> data_rela;
  for (std::uint32_t v :
       {0x10008010u, (entry << 8) | R_PPC_ADDR32, 0u, 0x10008014u, (report << 8) | R_PPC_ADDR32, 0u}) {
    put_be32(data_rela, v);
  }
  b.extra.push_back({.name = ".data", .flags = 3, .addr = 0x10008010, .data = std::vector<std::uint8_t>(8, 0)});
  b.extra.push_back({.name = ".rela.data", .type = SHT_RELA, .link = 4, .info = 8, .data = data_rela});
  diagnostics::DiagEngine diag;
  auto m = b.load(diag);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(diag.entries.size(), 0u);
  EXPECT_EQ(m->read_word(b.at(0)), bl(b.at(0), kImportSlots));
  EXPECT_EQ(m->read_word(b.at(1)), lis(3, 0x1001));
  EXPECT_EQ(m->read_word(b.at(2)), addi(3, 3, 0x8014));
  EXPECT_EQ(m->read_word(0x10008010), kText + 12);
  EXPECT_EQ(m->read_word(0x10008014), kImportSlots);
  EXPECT_EQ(stubs_of(*m, "OSReport"), std::vector<std::uint32_t>{kImportSlots});
}

// A blank call out of branch range of its import's slot goes to a trampoline after the last
// code section (here the import slots), and the trampoline is the import's stub.
TEST(RpxLoader, FarImportCallsStubIsItsTrampoline) {
  ModuleBuilder b;
  b.text = {0x48000001, kBlr};
  std::uint32_t report = b.symbol("OSReport", 0xC0000000, STT_FUNC, kFuncImportIndex);
  b.reloc(b.at(0), report, R_PPC_REL24);
  diagnostics::DiagEngine diag;
  auto m = b.load(diag);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(diag.entries.size(), 0u);
  EXPECT_EQ(m->read_word(b.at(0)), bl(b.at(0), kImportSlots + 16));
  EXPECT_EQ(stubs_of(*m, "OSReport"), std::vector<std::uint32_t>{kImportSlots + 16});
}

TEST(RpxLoader, CallSitesThroughOneTrampolineGiveOneImport) {
  ModuleBuilder b;
  // Three calls, all to the trampoline at word 6, which the relocations tie to OSReport.
  b.text = {0, 0, 0, kBlr, kBlr, kBlr, kBlr};
  std::uint32_t report = b.symbol("OSReport", kImportSlots, STT_FUNC, kFuncImportIndex);
  for (int i = 0; i < 3; ++i) {
    b.text[i] = bl(b.at(i), b.at(6));
    b.reloc(b.at(i), report, R_PPC_REL24);
  }
  diagnostics::DiagEngine diag;
  auto m = b.load(diag);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->imports.size(), 1u);
  EXPECT_EQ(m->imports[0].stub, b.at(6));
  EXPECT_EQ(m->imports[0].module, "coreinit");
  EXPECT_FALSE(m->imports[0].is_data);
}

TEST(RpxLoader, TwoTrampolinesGiveTwoImportsInFirstSeenOrder) {
  ModuleBuilder b;
  b.text = {0, 0, 0, 0x48000002 | 0x100 /* ba 0x100 */, kBlr, kBlr};
  std::uint32_t report = b.symbol("OSReport", kImportSlots, STT_FUNC, kFuncImportIndex);
  b.text[0] = bl(b.at(0), b.at(5));
  b.text[1] = bl(b.at(1), b.at(4));
  b.text[2] = bl(b.at(2), b.at(5));
  for (int i = 0; i < 4; ++i) b.reloc(b.at(i), report, R_PPC_REL24);
  b.reloc(b.at(4), report, R_PPC_REL24);  // blr: not a branch-family word, skipped
  diagnostics::DiagEngine diag;
  auto m = b.load(diag);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(stubs_of(*m, "OSReport"), (std::vector<std::uint32_t>{b.at(5), b.at(4), 0x100}));
}

// The rule reads the fields as a module holds them; the loader fills every relocated field
// first, so here the module is made by hand.
TEST(RpxLoader, AddressTakenSlotRule) {
  const struct {
    const char* what;
    std::vector<std::uint16_t> ha, lo;
    std::uint32_t value;
    std::optional<std::uint32_t> slot;
  } cases[] = {
      {"one HA and one LO value", {0x1002}, {0x7000}, kImportSlots, 0x10027000},
      {"LO sign-extends", {0x1002}, {0x8000}, kImportSlots, 0x10018000},
      {"repeats of the same pair collapse", {0x1002, 0x1002}, {0x10, 0x10}, kImportSlots, 0x10020010},
      {"two LO values", {0x1002}, {0x10, 0x20}, kImportSlots, std::nullopt},
      {"address equal to the symbol value", {0x0200}, {0x1000}, kImportSlots, std::nullopt},
      {"no pair at all", {}, {}, kImportSlots, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleData m;
    m.symbols.push_back({});
    m.symbols.push_back({c.value, 0, "exit", 1, STT_FUNC, kFuncImportIndex});
    std::vector<std::uint32_t> words;
    auto place = [&](std::uint32_t word, std::uint32_t type) {
      m.relocs.push_back({kText + static_cast<std::uint32_t>(4 * words.size()) + 2, 1, type, 0});
      words.push_back(word);
    };
    for (std::uint16_t v : c.ha) place(lis(3, v), R_PPC_ADDR16_HA);  // the low half of lis
    for (std::uint16_t v : c.lo) place(addi(3, 3, v), R_PPC_ADDR16_LO);
    RpxSection text;
    text.addr = kText;
    text.size = static_cast<std::uint32_t>(4 * words.size());
    for (std::uint32_t w : words) put_be32(text.data, w);
    m.sections.push_back(text);
    EXPECT_EQ(address_taken_import_slot(m, 1, c.value), c.slot);
  }
}

TEST(RpxLoader, DataImportsAndShortImportSectionNames) {
  ModuleBuilder b;
  b.func_import_section = ".fimp";  // too short to carry a library name
  b.symbol("MEMAllocFromDefaultHeap", kDataImports, 1, kDataImportIndex);
  b.symbol("OSFatal", kImportSlots + 8, STT_FUNC, kFuncImportIndex);
  b.symbol(".fimp", kImportSlots, STT_SECTION, kFuncImportIndex);  // section symbols are not imports
  b.symbol("", kImportSlots + 4, STT_FUNC, kFuncImportIndex);      // nor unnamed ones
  diagnostics::DiagEngine diag;
  auto m = b.load(diag);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->imports.size(), 2u);
  EXPECT_EQ(m->imports[0].module, "coreinit");
  EXPECT_TRUE(m->imports[0].is_data);
  EXPECT_EQ(m->imports[0].stub, kDataImports);
  EXPECT_EQ(m->imports[1].module, "");
  EXPECT_EQ(m->imports[1].stub, kImportSlots + 8);
}

TEST(RpxLoader, NoSymbolTableMeansNoSymbolsAndNoImports) {
  ModuleBuilder b;
  b.symbol("OSReport", kImportSlots, STT_FUNC, kFuncImportIndex);
  b.with_symtab = false;
  diagnostics::DiagEngine diag;
  auto m = b.load(diag);
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->symbols.empty());
  EXPECT_TRUE(m->imports.empty());
  EXPECT_EQ(m->relocs.size(), 0u);
}

// Count, signature, then 8-byte {address, name offset} entries; whether an export is data
// comes from the section that holds it.
TEST(RpxLoader, ExportTableKeepsOnlyEntriesThatFit) {
  std::vector<std::uint8_t> table;
  put_be32(table, 5);  // claims five entries, holds two
  put_be32(table, 0xA7FEF0C2);
  for (auto [value, name] : {std::pair{0x02000010u, 24u}, std::pair{0x02000020u, 999u}}) {
    put_be32(table, value);
    put_be32(table, name);
  }
  tools::add_string(table, "main");
  std::vector<std::uint8_t> data_table;
  put_be32(data_table, 1);
  put_be32(data_table, 0);
  put_be32(data_table, 0x10000000);
  put_be32(data_table, 16);
  tools::add_string(data_table, "counter");
  ModuleBuilder b;
  b.extra.push_back({.name = ".fexports", .type = SHT_RPL_EXPORTS, .data = table});
  b.extra.push_back({.name = ".dexports", .type = SHT_RPL_EXPORTS, .data = data_table});
  b.extra.push_back({.name = ".dexports", .type = SHT_RPL_EXPORTS, .data = {0, 0, 0, 0, 0, 0, 0, 0}});  // count 0
  diagnostics::DiagEngine diag;
  auto m = b.load(diag);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->exports.size(), 3u);
  EXPECT_EQ(m->exports[0].name, "main");
  EXPECT_EQ(m->exports[0].value, 0x02000010u);
  EXPECT_FALSE(m->exports[0].is_data);
  EXPECT_EQ(m->exports[1].name, "");  // name offset outside the section
  EXPECT_EQ(m->exports[1].value, 0x02000020u);
  EXPECT_FALSE(m->exports[1].is_data);
  EXPECT_EQ(m->exports[2].name, "counter");
  EXPECT_EQ(m->exports[2].value, 0x10000000u);
  EXPECT_TRUE(m->exports[2].is_data);
}

TEST(RpxLoader, RelocationsNameTheirSymbols) {
  ModuleBuilder b;
  std::uint32_t s = b.symbol("helper", kText, STT_FUNC, kTextIndex);
  b.reloc(kText, s, R_PPC_ADDR32, -4);
  b.reloc(kText, 77, R_PPC_ADDR32);
  diagnostics::DiagEngine diag;
  auto m = b.load(diag);
  ASSERT_TRUE(m.has_value());
  ASSERT_EQ(m->relocs.size(), 2u);
  const RpxSymbol* named = m->symbol_of(m->relocs[0]);
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->name, "helper");
  EXPECT_EQ(m->relocs[0].addend, -4);
  EXPECT_EQ(m->relocs[0].type, R_PPC_ADDR32);
  EXPECT_EQ(m->symbol_of(m->relocs[1]), nullptr);
}

// A large module has millions of relocations against symbols with long names; the records
// hold the symbol index, so 300 relocations against a 1 MiB name stay far below the budget
// that 300 MiB of copies would exceed.
TEST(RpxLoader, RelocationsDoNotCopyTheirSymbolNames) {
  ModuleBuilder b;
  b.text = {0};  // the field the relocations fill
  std::uint32_t s = b.symbol(std::string(std::size_t{1} << 20, 'x'), kText, STT_FUNC, kTextIndex);
  for (int i = 0; i < 300; ++i) b.reloc(kText, s, R_PPC_ADDR32);
  diagnostics::DiagEngine diag;
  auto m = b.load(diag);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(diag.entries.size(), 0u);
  ASSERT_EQ(m->relocs.size(), 300u);
  const RpxSymbol* named = m->symbol_of(m->relocs.back());
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(named->name.size(), std::size_t{1} << 20);
}

TEST(RpxLoader, CompressedFlagOnNobitsSectionStillLoads) {
  ModuleBuilder b;
  b.extra.push_back({.name = ".bss",
                     .type = elf::SHT_NOBITS,
                     .flags = 3 | elf::SHF_COMPRESSED_RPL,
                     .addr = 0x10001000,
                     .data = {},
                     .nobits_size = 0x40});
  diagnostics::DiagEngine diag;
  auto m = b.load(diag);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->sections.back().name, ".bss");
  EXPECT_EQ(m->sections.back().size, 0x40u);
}

TEST(RpxLoader, DecompressSectionReportsBadStreams) {
  diagnostics::DiagEngine diag;
  RpxLoader loader(diag);
  elf::RawSection section{};
  section.name = ".text";
  section.data = {0, 0, 0, 8, 0x78, 0x9c, 0xde, 0xad};
  EXPECT_TRUE(loader.decompress_section(section).empty());
  section.data = {0, 0, 8};  // no room for the size word: empty, nothing reported
  EXPECT_TRUE(loader.decompress_section(section).empty());
  ASSERT_EQ(diag.entries.size(), 1u);
  EXPECT_EQ(diag.entries[0].message, "zlib decompress failed for section '.text'");
}

// Thousands of symbols naming one long unterminated string would copy it into every record;
// decoding stops at its budget with one message instead of exhausting memory.
TEST(RpxLoader, NameAmplificationHitsTheDecodingBudget) {
  ModuleBuilder b;
  b.strtab.assign(std::size_t{1} << 20, 'A');  // 1 MiB, no terminator
  b.symtab.assign(16 * 512, 0);                // every name at offset 0: 512 MiB of copies
  diagnostics::DiagEngine diag;
  EXPECT_FALSE(b.load(diag).has_value());
  ASSERT_EQ(diag.entries.size(), 1u);
  EXPECT_EQ(diag.entries[0].message, "module tables exceed the 256 MiB decoding limit");
}

// The limit is a fixed multiple of the file in whole MiB, never below the floor small files get.
TEST(DecodeBudget, LimitGrowsWithTheFile) {
  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  const struct {
    std::uint64_t file_size;
    std::uint64_t limit_mib;
  } cases[] = {
      {0, 256}, {2'000'000, 256}, {16 * kMiB, 256}, {16 * kMiB + 1, 272}, {60'000'000, 928},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_size);
    DecodeBudget budget(c.file_size);
    EXPECT_EQ(budget.limit_mib(), c.limit_mib);
    EXPECT_TRUE(budget.take(c.limit_mib * kMiB));
    EXPECT_FALSE(budget.take(1));
  }
}

// A file of just over 16 MiB, most of it one unterminated 16 MiB name that every symbol
// names: its limit is 272 MiB, so sixteen copies, past the 256 MiB floor, still load and
// eighteen do not.
TEST(RpxLoader, DecodingLimitScalesWithTheFile) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const struct {
    std::size_t symbols;
    const char* refusal;  // null when the module loads
  } cases[] = {
      {16, nullptr},
      {18, "module tables exceed the 272 MiB decoding limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.symbols);
    ModuleBuilder b;
    b.strtab.assign(16 * kMiB, 'A');
    b.symtab.assign(16 * c.symbols, 0);
    const std::vector<std::uint8_t> bytes = b.build();
    ASSERT_GT(bytes.size(), 16 * kMiB);
    ASSERT_LE(bytes.size(), 17 * kMiB);
    diagnostics::DiagEngine diag;
    auto m = RpxLoader(diag).load(bytes, "large");
    if (!c.refusal) {
      ASSERT_TRUE(m.has_value());
      EXPECT_EQ(diag.entries.size(), 0u);
      EXPECT_EQ(m->symbols.size(), c.symbols);
      continue;
    }
    EXPECT_FALSE(m.has_value());
    ASSERT_EQ(diag.entries.size(), 1u);
    EXPECT_EQ(diag.entries[0].message, c.refusal);
  }
}

// Corrupted files must fail with exactly one message or load; never crash or read outside the
// input (the sanitizer build checks the latter).
TEST(RpxLoader, CorruptedModulesFailCleanly) {
  ModuleBuilder b;
  b.text = {0x48000011, kBlr, lis(3, 0x1002), addi(3, 3, 0x10)};
  std::uint32_t report = b.symbol("OSReport", kImportSlots, STT_FUNC, kFuncImportIndex);
  b.reloc(kText, report, R_PPC_REL24);
  b.reloc(kText + 10, report, R_PPC_ADDR16_HA);
  b.reloc(kText + 14, report, R_PPC_ADDR16_LO);
  b.extra.push_back(
      {.name = ".packed", .flags = 2, .addr = 0x10002000, .data = std::vector<std::uint8_t>(64, 7), .compress = true});
  const std::vector<std::uint8_t> original = b.build();
  std::mt19937 random(1234);
  int loaded = 0;
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::uint8_t> bytes = original;
    int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      std::size_t at = random() % bytes.size();
      // Favour the file header and the section table, where offsets and sizes live.
      if (random() % 2) at = random() % 52;
      if (random() % 3 == 0) at = bytes.size() - 1 - random() % (40 * 13);
      bytes[at] = static_cast<std::uint8_t>(random());
    }
    if (random() % 8 == 0) bytes.resize(random() % bytes.size());
    diagnostics::DiagEngine diag;
    auto m = RpxLoader(diag).load(bytes, "fuzz");
    if (m) {
      ++loaded;
      EXPECT_EQ(diag.error_count, 0u);
    } else {
      EXPECT_EQ(diag.error_count, 1u) << "round " << round;
    }
  }
  EXPECT_GT(loaded, 0);
}

TEST(RpxModule, ReadWordStaysInsideSectionData) {
  ModuleBuilder b;
  b.text = {0x11223344, 0x55667788};
  b.extra.push_back(
      {.name = ".bss", .type = elf::SHT_NOBITS, .flags = 3, .addr = 0x10001000, .data = {}, .nobits_size = 0x40});
  diagnostics::DiagEngine diag;
  auto m = b.load(diag);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->read_word(kText + 4), 0x55667788u);
  EXPECT_EQ(m->read_word(kText + 2), 0x33445566u);
  EXPECT_FALSE(m->read_word(kText + 6).has_value());   // runs past the section
  EXPECT_FALSE(m->read_word(0x10001000).has_value());  // no data behind SHT_NOBITS
  EXPECT_FALSE(m->read_word(0x30000000).has_value());  // no section
}

}  // namespace
}  // namespace tessel::rpx
