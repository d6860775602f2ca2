// tessel's listings of fixture modules against what binutils' readelf reports for the ELF
// files the modules were converted from.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "elf/byte_order.h"
#include "elf/elf_reader.h"
#include "tessel_cli.h"

namespace tessel {
namespace {

using testing::kFixtures;
using testing::run_command;
using testing::run_tessel;

// Folder of the ELF files and the modules converted from them.
const std::string& kDir = kFixtures;

// Splits a readelf line on whitespace; empty columns vanish, so column positions shift when a
// field is blank.
std::vector<std::string> tokens(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string t; in >> t;) out.push_back(t);
  return out;
}

// Drops the leading zeros of readelf's padded hex, e.g. "02000000" becomes "2000000", as tessel
// prints values.
std::string hex(const std::string& padded) {
  std::ostringstream out;
  out << std::hex << std::stoul(padded, nullptr, 16);
  return out.str();
}

// What readelf reports for an ELF, already turned into the text or counts tessel's listings are
// expected to show.
struct ElfFacts {
  std::string sections;                      // expected "sections" listing
  std::map<int, std::string> section_names;  // by index
  // Number of sections with the A flag, which inspect reports as "Sections".
  int allocated = 0;
  struct Symbol {
    std::string value, type, ndx, name;
  };
  std::vector<Symbol> symbols;
  std::string entry;
  int relocations = 0;
};

// Runs readelf four times (-S, -s, -h, -r), reading section rows, symbol rows, the entry point and
// relocation counts from the output.
ElfFacts read_elf(const std::string& elf) {
  ElfFacts facts;
  std::istringstream sections(run_command({READELF, "-SW", elf}).out);
  for (std::string line; std::getline(sections, line);) {
    auto close = line.find(']');
    // Section rows begin "  [" and have a closing bracket; the "[Nr]" heading row is skipped.
    if (line.find("  [") != 0 || close == std::string::npos || line.find("Nr]") != std::string::npos) continue;
    int index = std::stoi(line.substr(line.find('[') + 1));
    auto t = tokens(line.substr(close + 1));
    // Row 0 is the null section; it neither gets a name nor enters the listing.
    if (index == 0) continue;
    facts.section_names[index] = t[0];
    // A row has 10 tokens (name, type, address, offset, size, entsize, flags, link, info, align)
    // only when its flags column is not empty; a row without flags has 9, so the flags are at
    // index 6 only in a 10-token row.
    bool has_flags = t.size() == 10;
    if (has_flags && t[6].find('A') != std::string::npos) {
      // Only allocated sections appear in the expected "sections" listing, in readelf's order.
      facts.sections += t[0] + "  addr=0x" + hex(t[2]) + "  size=0x" + hex(t[4]) + "\n";
      ++facts.allocated;
    }
  }
  std::istringstream symbols(run_command({READELF, "-sW", elf}).out);
  for (std::string line; std::getline(symbols, line);) {
    auto t = tokens(line);
    // Symbol rows start with "N:" and have at least 7 tokens; the "Num:" heading is skipped, and a
    // row without a name, such as a section symbol, gets an empty one.
    if (t.size() < 7 || t[0].back() != ':' || t[0] == "Num:") continue;
    facts.symbols.push_back({hex(t[1]), t[3], t[6], t.size() > 7 ? t[7] : ""});
  }
  std::istringstream header(run_command({READELF, "-hW", elf}).out);
  for (std::string line; std::getline(header, line);) {
    // The last token of this line is the entry address, kept without leading zeros.
    if (line.find("Entry point address:") != std::string::npos) facts.entry = hex(tokens(line).back());
  }
  std::istringstream relocs(run_command({READELF, "-rW", elf}).out);
  for (std::string line; std::getline(relocs, line);) {
    auto t = tokens(line);
    // Rows read "Relocation section 'NAME' at offset 0xN contains K entries:", so token 7 is K;
    // the counts of all sections add up.
    if (t.size() >= 8 && t[0] == "Relocation" && t[6] == "contains") facts.relocations += std::stoi(t[7]);
  }
  return facts;
}

// Runs one listing command on a fixture and returns stdout; a failing status is reported but the
// output is still returned for comparison.
std::string tessel(const std::string& command, const std::string& rpx) {
  auto result = run_tessel({command, kDir + "/" + rpx});
  EXPECT_EQ(result.status, 0) << command << " " << rpx << ": " << result.err;
  return result.out;
}

bool in_import_section(const ElfFacts& facts, const ElfFacts::Symbol& s) {
  // UND and ABS are not section indices, and stoi would throw on them, so they are ruled out
  // first.
  if (s.ndx == "UND" || s.ndx == "ABS") return false;
  // at() throws if readelf gave a symbol an index that has no section row.
  const std::string& section = facts.section_names.at(std::stoi(s.ndx));
  return section.starts_with(".fimport_") || section.starts_with(".dimport_");
}

// The same readelf facts must hold for the plain and the compressed module, since both come from
// one ELF.
TEST(Listings, MatchReadelfForPlainAndCompressedModules) {
  ElfFacts facts = read_elf(kDir + "/imports.elf");
  ASSERT_GT(facts.allocated, 4);
  std::string symbols, imports;
  std::string sda;
  for (const auto& s : facts.symbols) {
    // Section symbols list their value with an empty name.
    symbols += s.value + "  " + (s.type == "SECTION" ? "" : s.name) + "\n";
    if (s.name == "_SDA_BASE_") sda = s.value;
    // Every import is expected under coreinit, with the stub address as readelf's value.
    if (in_import_section(facts, s) && s.type != "SECTION")
      imports += "coreinit!" + s.name + "  stub=0x" + s.value + "\n";
  }
  // Without _SDA_BASE_ the expected inspect text could not be built.
  ASSERT_FALSE(sda.empty());
  ASSERT_NE(imports.find("coreinit!OSReport"), std::string::npos);

  for (const char* rpx : {"imports.rpx", "imports_compressed.rpx"}) {
    SCOPED_TRACE(rpx);
    EXPECT_EQ(tessel("sections", rpx), facts.sections);
    EXPECT_EQ(tessel("symbols", rpx), symbols);
    EXPECT_EQ(tessel("imports", rpx), imports);
  }
  // SDA2 0, three imports and no exports are fixed here; everything else comes from readelf.
  EXPECT_EQ(tessel("inspect", "imports.rpx"),
            "Module: imports\nEntry point: 0x" + facts.entry + "\nSDA: 0x" + sda + "\nSDA2: 0x0\nSections: " +
                std::to_string(facts.allocated) + "\nSymbols: " + std::to_string(facts.symbols.size()) +
                "\nImports: 3\nExports: 0\nRelocations: " + std::to_string(facts.relocations) + "\n");
}

TEST(Listings, ExportsListNamedSymbols) {
  ElfFacts facts = read_elf(kDir + "/imports.elf");
  std::map<std::string, std::string> value_of;
  for (const auto& s : facts.symbols) value_of[s.name] = s.value;
  // Only the compressed module is expected to export anything: compute and counter, in that order.
  EXPECT_EQ(tessel("exports", "imports_compressed.rpx"),
            value_of["compute"] + "  compute\n" + value_of["counter"] + "  counter\n");
  EXPECT_EQ(tessel("exports", "imports.rpx"), "");
}

// The export tables of a module read straight from its sections: after the count and the
// signature word, 8-byte entries {address, offset of the name within the section}.
std::string export_tables(const std::string& path) {
  diagnostics::DiagEngine diag;
  auto image = elf::ElfReader(diag).load(path);
  if (!image) return "unreadable " + path;
  std::string listing;
  for (const elf::RawSection& s : image->sections) {
    // Sections of type 0x80000001 are read as export tables; a section under 8 bytes cannot hold
    // the count and the following word, and is skipped.
    if (elf::swap_be(s.header.sh_type) != 0x80000001 || s.data.size() < 8) continue;
    // The first word is the entry count; entries begin at byte 8.
    const std::uint32_t count = elf::load_be32(s.data.data());
    // Stops after `count` entries or at the first entry that would run past the section, so a
    // count too large for the section cannot read beyond it.
    for (std::size_t i = 0, at = 8; i < count && at + 8 <= s.data.size(); ++i, at += 8) {
      const std::uint32_t name = elf::load_be32(s.data.data() + at + 4);
      std::ostringstream line;
      line << std::hex << elf::load_be32(s.data.data() + at) << "  ";
      // The name is read up to its NUL or the section's end, whichever comes first.
      for (std::size_t c = name; c < s.data.size() && s.data[c] != 0; ++c) line << static_cast<char>(s.data[c]);
      listing += line.str() + "\n";
    }
  }
  return listing;
}

TEST(Listings, ExportsAreTheTablesAsWritten) {
  EXPECT_EQ(tessel("exports", "imports_compressed.rpx"), export_tables(kDir + "/imports_compressed.rpx"));
  // Guards the comparison above against both sides being empty.
  EXPECT_NE(export_tables(kDir + "/imports_compressed.rpx"), "");
}

TEST(Listings, ExportsOfModulesBuiltByOthersAreTheirTables) {
  // Modules from outside the project, found beside it; without that folder the test skips instead
  // of failing.
  const std::filesystem::path shared = std::filesystem::path(PROJECT_DIR) / ".." / "shared" / "real-modules";
  if (!std::filesystem::is_directory(shared)) GTEST_SKIP() << "no real modules at " << shared.string();
  int with_exports = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(shared)) {
    const std::string ext = entry.path().extension().string();
    // Only these extensions are taken as modules; every other file in the tree is skipped.
    if (ext != ".rpx" && ext != ".rpl" && ext != ".wps" && ext != ".wms") continue;
    SCOPED_TRACE(entry.path().string());
    const std::string expected = export_tables(entry.path().string());
    // Counts modules whose tables are not empty, so the run must cover at least one real export.
    with_exports += !expected.empty();
    auto result = run_tessel({"exports", entry.path().string()});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, expected);
  }
  EXPECT_GT(with_exports, 0);
}

TEST(Listings, StrippedModuleBlanksFunctionSymbolsButKeepsImports) {
  ElfFacts facts = read_elf(kDir + "/imports.elf");
  std::string symbols;
  int blanked = 0;
  for (const auto& s : facts.symbols) {
    // In the stripped module, section symbols and function symbols outside import sections lose
    // their names; import stubs, though typed as functions, keep theirs.
    bool blank = s.type == "SECTION" || (s.type == "FUNC" && !in_import_section(facts, s));
    blanked += s.type == "FUNC" && blank;
    symbols += s.value + "  " + (blank ? "" : s.name) + "\n";
  }
  EXPECT_GE(blanked, 2);  // compute and _start at least
  EXPECT_EQ(tessel("symbols", "imports_stripped.rpx"), symbols);
  // Stripping must leave the import listing identical to the plain module's.
  EXPECT_EQ(tessel("imports", "imports_stripped.rpx"), tessel("imports", "imports.rpx"));
}

}  // namespace
}  // namespace tessel
