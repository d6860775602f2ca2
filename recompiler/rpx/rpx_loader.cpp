/*
 * Turns RPX bytes into an RpxModule by running the decoders in a fixed order: file info, sections,
 * symbols and relocations, then relocation application, then exports and imports. The import pass
 * depends on that order, because it reads branch and HA/LO words after relocation, when a blank
 * call already points at a slot or trampoline. decode_import_symbols groups relocation indices per
 * import symbol in one pass. It then gives each function import its distinct branch targets, or
 * else its HA/LO-built address, or else its symbol value. Each load resets the DecodeBudget shared
 * by the symbol, relocation and export decoders.
 */
#include "rpx/rpx_loader.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "elf/byte_order.h"
#include "rpx/module_decoding.h"
#include "rpx/relocation.h"

namespace tessel::rpx {

using elf::load_be32;
using elf::swap_be;

namespace {

// Primary opcode of the PowerPC I-form branch family (b, ba, bl, bla).
constexpr std::uint32_t kPrimaryBranch = 18;
// Both prefixes are nine characters long.
constexpr std::size_t kImportPrefixLength = 9;  // ".fimport_" and ".dimport_"

std::uint32_t section_type(const elf::RawSection& s) { return swap_be(s.header.sh_type); }

// Relocation indices (in list order) grouped by the symbol they name.
using RelocsBySymbol = std::unordered_map<std::uint32_t, std::vector<std::size_t>>;

// With an index list, visits exactly those relocations and ignores symbol_index; without one,
// scans every relocation for a matching symbol.
template <typename Visit>
void for_each_reloc_of(const ModuleData& module, std::uint32_t symbol_index, const std::vector<std::size_t>* indexed,
                       Visit visit) {
  if (indexed) {
    for (std::size_t i : *indexed) visit(module.relocs[i]);
    return;
  }
  for (const RpxReloc& r : module.relocs) {
    if (r.symbol_index == symbol_index) visit(r);
  }
}

std::optional<std::uint32_t> slot_from_relocs(const ModuleData& module, std::uint32_t symbol_index,
                                              std::uint32_t symbol_value, const std::vector<std::size_t>* indexed) {
  std::vector<std::uint16_t> ha, lo;
  auto add_unique = [](std::vector<std::uint16_t>& set, std::uint16_t v) {
    if (std::find(set.begin(), set.end(), v) == set.end()) set.push_back(v);
  };
  for_each_reloc_of(module, symbol_index, indexed, [&](const RpxReloc& r) {
    // HA/LO fields are halfwords at even offsets, and an addend would make the materialised
    // address differ from the slot.
    if (r.addend != 0 || (r.offset & 1) != 0) return;
    if (r.type != R_PPC_ADDR16_HA && r.type != R_PPC_ADDR16_LO) return;
    auto word = module.read_word(r.offset & ~3u);
    if (!word) return;
    // Big-endian, so offset+2 within the word is the low halfword (a lis or addi immediate), and
    // offset+0 is the high one.
    auto field = static_cast<std::uint16_t>((r.offset & 2) ? *word : *word >> 16);
    add_unique(r.type == R_PPC_ADDR16_HA ? ha : lo, field);
  });
  // add_unique collapses repeats, so the same pair used several times still counts as one.
  if (ha.size() != 1 || lo.size() != 1) return std::nullopt;
  // LO is sign-extended as addi does: HA 0x1002 and LO 0x8000 give 0x10020000 + 0xFFFF8000 =
  // 0x10018000.
  std::uint32_t slot = (std::uint32_t{ha[0]} << 16) + static_cast<std::uint32_t>(static_cast<std::int16_t>(lo[0]));
  // The caller falls back to the symbol value anyway, so an equal address adds nothing.
  if (slot == symbol_value) return std::nullopt;
  return slot;
}

// Branch targets of the `b`/`bl` instructions that relocate against the import, first seen first.
// The relocations have been applied, so a call the file left blank branches to the import's
// slot or a trampoline; one still blank reached neither and gives no stub.
std::vector<std::uint32_t> call_site_stubs(const ModuleData& module, std::uint32_t symbol_index,
                                           const std::vector<std::size_t>* indexed) {
  std::vector<std::uint32_t> stubs;
  std::unordered_set<std::uint32_t> seen;
  for_each_reloc_of(module, symbol_index, indexed, [&](const RpxReloc& r) {
    if (r.type != R_PPC_REL24) return;
    auto word = module.read_word(r.offset);
    // Words outside section data, or outside the branch family (for example blr), give no target.
    if (!word || (*word >> 26) != kPrimaryBranch) return;
    // Keeps the 24-bit LI field already shifted by two, dropping the AA and LK bits.
    std::uint32_t displacement = *word & 0x03FFFFFC;
    // A displacement still zero after relocation is a call that reached neither slot nor
    // trampoline.
    if (displacement == 0) return;
    // Sign-extends from bit 25: 0x03FFFFFC becomes 0xFFFFFFFC, that is -4.
    if (displacement & 0x02000000) displacement |= 0xFC000000;
    // With AA set the field is absolute (ba 0x100 gives 0x100); otherwise it is added to the
    // instruction address, wrapping in 32 bits.
    std::uint32_t target = (*word & 2) ? displacement : displacement + r.offset;
    // The set drops repeats while the vector keeps first-seen order.
    if (seen.insert(target).second) stubs.push_back(target);
  });
  return stubs;
}

}  // namespace

std::optional<std::uint32_t> address_taken_import_slot(const ModuleData& module, std::uint32_t symbol_index,
                                                       std::uint32_t symbol_value) {
  return slot_from_relocs(module, symbol_index, symbol_value, nullptr);
}

std::optional<RpxModule> RpxLoader::load(const std::filesystem::path& path) {
  // read_file sets this flag so the message can tell an unopenable file from a failed read.
  bool opened = false;
  auto bytes = elf::read_file(path, opened);
  if (!bytes) {
    diag_.error((opened ? "failed to read RPX: " : "cannot open RPX: ") + path.string());
    return std::nullopt;
  }
  // The module takes the file stem as its name, so Cobalt.rpx becomes "Cobalt".
  return load(*bytes, path.stem().string());
}

std::optional<RpxModule> RpxLoader::load(std::span<const std::uint8_t> bytes, std::string name) {
  auto image = reader_.parse(bytes);
  if (!image) return std::nullopt;
  // Reset on each load so that a reused loader starts from this input's size, not from what an
  // earlier load consumed.
  budget_ = DecodeBudget(bytes.size());
  RpxModule module;
  module.name = std::move(name);
  module.entry_point = swap_be(image->header.e_entry);
  if (!decode_file_info(*image, module) || !decode_sections(*image, bytes, module) || !decode_symbols(*image, module) ||
      !decode_relocs(*image, module)) {
    return std::nullopt;
  }
  // The import pass reads relocated branch words, so this must come before decode_imports; the
  // relocation report does not fail the load.
  report_relocations(apply_relocations(*image, module), diag_);
  if (!decode_exports(*image, module) || !decode_imports(*image, module)) return std::nullopt;
  return module;
}

bool RpxLoader::decode_file_info(const elf::ElfImage& image, RpxModule& module) {
  return rpx::decode_file_info(image, module, diag_, kRpxMessages);
}

std::vector<std::uint8_t> RpxLoader::decompress_section(const elf::RawSection& section) {
  return rpx::decompress_section(section, diag_, kRpxMessages);
}

bool RpxLoader::decode_sections(const elf::ElfImage& image, std::span<const std::uint8_t>, RpxModule& module) {
  if (!decode_allocated_sections(image, module, diag_, kRpxMessages)) return false;

  // Executables take their section names once more from the name table, tolerating a table
  // without a final terminator.
  std::size_t names_index = swap_be(image.header.e_shstrndx);
  // An out-of-range name-table index keeps the names decode_allocated_sections gave.
  if (names_index >= image.sections.size()) return true;
  const elf::RawSection& names_section = image.sections[names_index];
  std::vector<std::uint8_t> inflated;
  if (swap_be(names_section.header.sh_flags) & elf::SHF_COMPRESSED_RPL) inflated = decompress_section(names_section);
  // An empty inflation result falls back to the raw section bytes.
  const std::vector<std::uint8_t>& names = inflated.empty() ? names_section.data : inflated;
  if (names.empty()) return true;
  for (RpxSection& section : module.sections) {
    std::uint32_t offset = swap_be(image.sections[section.index].header.sh_name);
    // Offsets past the table leave the earlier name in place.
    if (offset < names.size()) section.name = elf::string_at(names, offset);
  }
  return true;
}

bool RpxLoader::decode_symbols(const elf::ElfImage& image, RpxModule& module) {
  return rpx::decode_symbols(image, module, budget_, diag_);
}

bool RpxLoader::decode_exports(const elf::ElfImage& image, RpxModule& module) {
  return rpx::decode_exports(image, module, budget_, diag_);
}

bool RpxLoader::decode_relocs(const elf::ElfImage& image, RpxModule& module) {
  return rpx::decode_relocs(image, module, budget_, diag_);
}

bool RpxLoader::decode_imports(const elf::ElfImage& image, RpxModule& module) {
  // Import decoding reports nothing and cannot fail the load.
  decode_import_symbols(image, module);
  return true;
}

void decode_import_symbols(const elf::ElfImage& image, ModuleData& module) {
  auto import_section = [&](const RpxSymbol& sym) -> const elf::RawSection* {
    // Section symbols, unnamed symbols and out-of-range section indices are not imports.
    if (sym.shndx >= image.sections.size() || sym.type == STT_SECTION || sym.name.empty()) return nullptr;
    const elf::RawSection& s = image.sections[sym.shndx];
    return section_type(s) == SHT_RPL_IMPORTS ? &s : nullptr;
  };

  // One pass over the relocations serves every import symbol.
  RelocsBySymbol relocs_of;
  for (std::uint32_t s = 0; s < module.symbols.size(); ++s) {
    // operator[] creates an empty list, so every import symbol has an entry even when nothing
    // relocates against it.
    if (import_section(module.symbols[s])) relocs_of[s];
  }
  for (std::size_t i = 0; i < module.relocs.size(); ++i) {
    auto it = relocs_of.find(module.relocs[i].symbol_index);
    if (it != relocs_of.end()) it->second.push_back(i);
  }

  for (std::uint32_t s = 0; s < module.symbols.size(); ++s) {
    const RpxSymbol& sym = module.symbols[s];
    const elf::RawSection* section = import_section(sym);
    if (!section) continue;
    // A section name too short to carry the prefix yields an empty library name.
    std::string library = section->name.size() > kImportPrefixLength ? section->name.substr(kImportPrefixLength) : "";
    bool is_data = section->name.size() > 8 && section->name.starts_with(".dimport_");
    // Data imports keep the symbol value as their address, with no branch or slot search.
    if (is_data) {
      module.imports.push_back({sym.value, 0, sym.name, library, true});
      continue;
    }
    const std::vector<std::size_t>& relocs = relocs_of[s];
    std::vector<std::uint32_t> stubs = call_site_stubs(module, s, &relocs);
    // Falls back from branch targets to the HA/LO address, and from that to the symbol value, so
    // each function import gets at least one record.
    if (stubs.empty()) stubs.push_back(slot_from_relocs(module, s, sym.value, &relocs).value_or(sym.value));
    // Each distinct target becomes its own record under the same name and library.
    for (std::uint32_t stub : stubs) module.imports.push_back({stub, 0, sym.name, library, false});
  }
}

}  // namespace tessel::rpx
