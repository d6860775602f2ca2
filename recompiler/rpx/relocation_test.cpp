#include "rpx/relocation.h"

#include <gtest/gtest.h>

#include "elf/byte_order.h"

namespace tessel::rpx {
namespace {

constexpr std::uint32_t kText = 0x02000000;
constexpr std::uint32_t kSlots = 0xC0000020;  // an import section far out of branch range
enum : std::uint16_t { kTextIndex = 1, kRelaIndex = 2, kImportIndex = 3 };
enum : std::uint32_t { kLocal = 1, kImport = 2, kUndefined = 3 };

// One loaded .text section of `words`, its relocations, and three symbols: a local one, an
// import and an undefined weak one.
struct Fixture {
  elf::ElfImage image;
  ModuleData module;

  explicit Fixture(std::vector<std::uint32_t> words, std::uint32_t local_value = 0x10001234) {
    image.sections.resize(4);
    image.sections[kRelaIndex].header.sh_type = elf::swap_be(SHT_RELA);
    image.sections[kRelaIndex].header.sh_info = elf::swap_be(std::uint32_t{kTextIndex});
    image.sections[kImportIndex].header.sh_type = elf::swap_be(SHT_RPL_IMPORTS);
    RpxSection text;
    text.name = ".text";
    text.addr = kText;
    text.size = static_cast<std::uint32_t>(4 * words.size());
    text.data.resize(4 * words.size());
    for (std::size_t i = 0; i < words.size(); ++i) elf::store_be32(text.data.data() + 4 * i, words[i]);
    text.index = kTextIndex;
    text.flags = SHF_ALLOC | SHF_EXECINSTR;
    module.sections.push_back(text);
    module.symbols = {{},
                      {local_value, 0, "table", 1, 1, kTextIndex},
                      {kSlots, 0, "OSReport", 1, STT_FUNC, kImportIndex},
                      {0, 0, "__register_frame_info", 2, 0, 0}};
  }
  void reloc(std::uint32_t place, std::uint32_t symbol, std::uint32_t type, std::int32_t addend = 0) {
    std::vector<std::uint8_t>& d = image.sections[kRelaIndex].data;
    for (std::uint32_t v : {place, (symbol << 8) | type, static_cast<std::uint32_t>(addend)}) {
      d.resize(d.size() + 4);
      elf::store_be32(d.data() + d.size() - 4, v);
    }
  }
  std::uint32_t word(std::size_t i) const { return elf::load_be32(module.sections[0].data.data() + 4 * i); }
};

// Each formula on a blank field and on one that already holds other bits: only the field's
// bits change. The field sits in the second word (at kText + 4), the symbol at 0x10001234 + 0x10.
TEST(ApplyRelocations, FormulasFillTheirField) {
  const struct {
    const char* what;
    std::uint32_t type;
    std::uint32_t before;
    std::uint32_t place_offset;  // from kText + 4
    std::uint32_t after;
  } cases[] = {
      {"ADDR32", R_PPC_ADDR32, 0, 0, 0x10001244},
      {"ADDR16_LO in an addi", R_PPC_ADDR16_LO, 0x38630000, 2, 0x38631244},
      {"ADDR16_HI in a lis", R_PPC_ADDR16_HI, 0x3C600000, 2, 0x3C601000},
      {"ADDR16_HA rounds up", R_PPC_ADDR16_HA, 0x3C600000, 2, 0x3C601000},
      {"REL24 keeps opcode and link bit", R_PPC_REL24, 0x48000001, 0, 0x4BFFFFFD},
      {"REL14 keeps BO and BI", R_PPC_REL14, 0x41820000, 0, 0x4182FFFC},
      {"REL32", R_PPC_REL32, 0, 0, 0x0E001240},
      {"GHS_REL16_HI", R_PPC_GHS_REL16_HI, 0, 0, 0x0E000000},
      {"GHS_REL16_LO", R_PPC_GHS_REL16_LO, 0, 0, 0x12400000},
      {"GHS_REL16_HA", R_PPC_GHS_REL16_HA, 0, 0, 0x0E000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool branch = c.type == R_PPC_REL24 || c.type == R_PPC_REL14;
    Fixture f({0, c.before, 0}, branch ? kText : 0x10001234);
    f.reloc(kText + 4 + c.place_offset, kLocal, c.type, branch ? 0 : 0x10);
    RelocationOutcome outcome = apply_relocations(f.image, f.module);
    EXPECT_EQ(outcome.applied, 1u);
    EXPECT_EQ(f.word(1), c.after);
    EXPECT_EQ(f.word(0), 0u);
    EXPECT_EQ(f.word(2), 0u);
  }
}

TEST(ApplyRelocations, HighAdjustedCarriesTheSignOfTheLowHalf) {
  Fixture f({0x3C600000, 0x38630000}, 0x10008010);
  f.reloc(kText + 2, kLocal, R_PPC_ADDR16_HA);
  f.reloc(kText + 6, kLocal, R_PPC_ADDR16_LO);
  apply_relocations(f.image, f.module);
  EXPECT_EQ(f.word(0), 0x3C601001u);  // lis r3, 0x1001
  EXPECT_EQ(f.word(1), 0x38638010u);  // addi r3, r3, -0x7ff0
}

// A call to an import reaches the slot when it can and the file left the branch blank; a
// branch the file fills stays; an address of the import is the slot's.
TEST(ApplyRelocations, ImportSitesReferToTheImport) {
  Fixture f({0x48000001, 0x48000011, 0x3C600000, 0, 0x48000001}, 0);
  f.module.symbols[kImport].value = kText + 0x100;  // reachable
  f.reloc(kText, kImport, R_PPC_REL24);
  f.reloc(kText + 4, kImport, R_PPC_REL24);
  f.reloc(kText + 10, kImport, R_PPC_ADDR16_HA);
  f.reloc(kText + 12, kImport, R_PPC_ADDR32);
  RelocationOutcome outcome = apply_relocations(f.image, f.module);
  EXPECT_EQ(f.word(0), 0x48000101u);  // bl kText + 0x100
  EXPECT_EQ(f.word(1), 0x48000011u);  // as the file has it
  EXPECT_EQ(f.word(2), 0x3C600200u);
  EXPECT_EQ(f.word(3), kText + 0x100);
  EXPECT_EQ(outcome.import_unreachable, 0u);
}

// A blank call that cannot reach its import's slot goes to a trampoline after the code, one per
// import, which the import's stub then is; with that place taken, the file's word stays.
TEST(ApplyRelocations, FarImportCallsGoThroughTrampolines) {
  Fixture f({0x48000001, 0x48000001, 0x48000001}, 0);
  f.module.symbols.push_back({kSlots + 8, 0, "OSFatal", 1, STT_FUNC, kImportIndex});
  f.reloc(kText, kImport, R_PPC_REL24);
  f.reloc(kText + 4, 4, R_PPC_REL24);
  f.reloc(kText + 8, kImport, R_PPC_REL24);
  RelocationOutcome outcome = apply_relocations(f.image, f.module);
  EXPECT_EQ(f.word(0), 0x48000011u);  // bl kText + 0x10
  EXPECT_EQ(f.word(1), 0x48000015u);  // bl kText + 0x18
  EXPECT_EQ(f.word(2), 0x48000009u);  // bl kText + 0x10
  EXPECT_EQ(outcome.import_unreachable, 0u);

  Fixture taken({0x48000001}, 0);
  RpxSection data;
  data.addr = kText + 0x10;
  data.size = 4;
  taken.module.sections.push_back(data);
  taken.reloc(kText, kImport, R_PPC_REL24);
  outcome = apply_relocations(taken.image, taken.module);
  EXPECT_EQ(taken.word(0), 0x48000001u);  // never a branch to somewhere else
  EXPECT_EQ(outcome.import_unreachable, 1u);
}

// What a relocation cannot fill stays as the file has it, and each kind is reported with its
// count: undefined (weak) symbols, types without a formula here, values out of the field's
// range, fields outside the section, symbols outside the table.
TEST(ApplyRelocations, WhatStaysIsReportedWithItsCount) {
  Fixture f({0x48000001, 0x3C600000, 0x11111111}, 0x08000000);
  f.reloc(kText, kUndefined, R_PPC_REL24);
  f.reloc(kText + 6, kUndefined, R_PPC_ADDR16_HA);
  f.reloc(kText + 8, kLocal, 109);  // R_PPC_EMB_SDA21
  f.reloc(kText + 8, kLocal, 109);
  f.reloc(kText, kLocal, R_PPC_REL24);  // 96 MiB away
  f.reloc(kText + 12, kLocal, R_PPC_ADDR32);
  f.reloc(kText + 8, 99, R_PPC_ADDR32);
  f.reloc(kText + 8, 0, R_PPC_NONE);
  RelocationOutcome outcome = apply_relocations(f.image, f.module);
  EXPECT_EQ(f.word(0), 0x48000001u);
  EXPECT_EQ(f.word(1), 0x3C600000u);
  EXPECT_EQ(f.word(2), 0x11111111u);
  EXPECT_EQ(outcome.applied, 0u);

  diagnostics::DiagEngine diag;
  report_relocations(outcome, diag);
  std::vector<std::string> messages;
  for (const auto& e : diag.entries) messages.push_back(e.message);
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "2 relocations against undefined symbols keep the file's value",
                          "1 relocated value does not fit the field; the file's value is kept",
                          "1 relocation outside its section's data is not applied",
                          "1 relocation names a symbol outside the symbol table",
                          "relocation type R_PPC_EMB_SDA21 is not applied: 2 relocations",
                      }));
  EXPECT_EQ(diag.warning_count, 5u);
}

TEST(ApplyRelocations, SectionsThatAreNotLoadedAreLeftAlone) {
  Fixture f({0});
  f.image.sections[kRelaIndex].header.sh_info = elf::swap_be(std::uint32_t{kImportIndex});
  f.reloc(kText, kLocal, R_PPC_ADDR32);
  RelocationOutcome outcome = apply_relocations(f.image, f.module);
  EXPECT_EQ(f.word(0), 0u);
  EXPECT_EQ(outcome.applied + outcome.outside, 0u);
}

}  // namespace
}  // namespace tessel::rpx
