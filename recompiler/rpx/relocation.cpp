/*
 * Patches loaded section bytes with each SHT_RELA entry's symbol value plus addend, choosing per
 * relocation type a Formula that gives the field's width, whether the value is relative to the
 * field's address, and which part of the value is stored. apply_relocations maps each relocation
 * section to its loaded target by ELF index, checks the symbol and the place, and counts every
 * entry it leaves alone in a RelocationOutcome by reason. Blank calls to imports are pointed at
 * the import's slot or, out of branch range, at an address a Trampolines object hands out after
 * the code. report_relocations turns the outcome into warnings, naming types through
 * relocation_type_name.
 */
#include "rpx/relocation.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "elf/byte_order.h"

namespace tessel::rpx {

using elf::load_be32;
using elf::swap_be;

namespace {

// Compared with the top 6 bits of a word, the primary opcode field.
constexpr std::uint32_t kPrimaryBranch = 18;
// The word-aligned 24-bit displacement of an I-form branch; the opcode and the two low bits around
// it are kept.
constexpr std::uint32_t kBranchField = 0x03FFFFFC;
// The 14-bit displacement of a B-form branch; BO, BI and the two low bits are kept.
constexpr std::uint32_t kBranch14Field = 0xFFFC;

// Adding 0x8000 carries into the high half when the low half will be read as negative: 0x10008010
// gives 0x1001, since its low 0x8010 adds -0x7FF0.
std::uint32_t ha(std::uint32_t v) { return ((v + 0x8000) >> 16) & 0xFFFF; }
// The arithmetic shift leaves all zeros or all ones only when every bit above bit (bits-1) copies
// the sign: 0xFFFFFFFC fits 26 bits, 0x03FFFFFC does not.
bool fits_signed(std::uint32_t v, int bits) {
  auto s = static_cast<std::int32_t>(v) >> (bits - 1);
  return s == 0 || s == -1;
}

// How a relocation type writes its field: the width, whether it is relative to the field's
// address, and the bits it changes.
enum class Field { Word, Half, Branch24, Branch14 };
// part is read only for Field::Half; the other fields are written whole or by mask.
struct Formula {
  Field field;
  bool relative;
  enum Part { Low, High, Adjusted, Whole } part;
  int range_bits;  // the value must fit in this many signed bits; 0: no check
};

// Types without an entry here, including several relocation_type_name knows, return nothing and
// are counted as unsupported. 24-bit branches check 26 bits because the displacement is stored
// shifted by 2; ADDR16 checks 16 signed bits, while the _LO, _HI and _HA forms take a part of any
// value.
std::optional<Formula> formula_of(std::uint32_t type) {
  switch (type) {
    case R_PPC_ADDR32:
    case R_PPC_UADDR32: return Formula{Field::Word, false, Formula::Whole, 0};
    case R_PPC_ADDR24: return Formula{Field::Branch24, false, Formula::Whole, 26};
    case R_PPC_ADDR16:
    case R_PPC_UADDR16: return Formula{Field::Half, false, Formula::Low, 16};
    case R_PPC_ADDR16_LO: return Formula{Field::Half, false, Formula::Low, 0};
    case R_PPC_ADDR16_HI: return Formula{Field::Half, false, Formula::High, 0};
    case R_PPC_ADDR16_HA: return Formula{Field::Half, false, Formula::Adjusted, 0};
    case R_PPC_ADDR14:
    case R_PPC_ADDR14_BRTAKEN:
    case R_PPC_ADDR14_BRNTAKEN: return Formula{Field::Branch14, false, Formula::Whole, 16};
    case R_PPC_REL24: return Formula{Field::Branch24, true, Formula::Whole, 26};
    // The prediction hint of the taken/not-taken forms stays as the file has it.
    case R_PPC_REL14:
    case R_PPC_REL14_BRTAKEN:
    case R_PPC_REL14_BRNTAKEN: return Formula{Field::Branch14, true, Formula::Whole, 16};
    case R_PPC_REL32: return Formula{Field::Word, true, Formula::Whole, 0};
    case R_PPC_GHS_REL16_LO: return Formula{Field::Half, true, Formula::Low, 0};
    case R_PPC_GHS_REL16_HI: return Formula{Field::Half, true, Formula::High, 0};
    case R_PPC_GHS_REL16_HA: return Formula{Field::Half, true, Formula::Adjusted, 0};
    default: return std::nullopt;
  }
}

// Every Half formula names a part, so Whole only reaches here from part_of's own callers that want
// the value unchanged.
std::uint32_t part_of(std::uint32_t value, Formula::Part part) {
  switch (part) {
    case Formula::Low: return value & 0xFFFF;
    case Formula::High: return value >> 16;
    case Formula::Adjusted: return ha(value);
    case Formula::Whole: break;
  }
  return value;
}

// A branch with zero displacement, whatever its two low bits: 0x48000001 is blank, 0x48000011 is
// not.
bool is_blank_call(std::uint32_t word) { return (word >> 26) == kPrimaryBranch && (word & kBranchField) == 0; }

// A call that no branch can take to its import's slot gets a trampoline near the code. Here a
// trampoline is only an address: the runtime binds the import there, as at any slot.
// They follow the last code section, one 8-byte slot per import, first needed first, where no
// loaded section lies.
class Trampolines {
 public:
  // base_ is the end of the highest executable section rounded up to 16: code ending at 0x0200000C
  // gives 0x02000010.
  explicit Trampolines(const ModuleData& module) : module_(module) {
    for (const RpxSection& s : module.sections) {
      if (s.flags & SHF_EXECINSTR) base_ = std::max<std::uint64_t>(base_, std::uint64_t{s.addr} + s.size);
    }
    base_ = (base_ + 15) & ~std::uint64_t{15};
  }

  // The trampoline of import symbol `symbol` (with `addend`), or nothing when its place is taken.
  std::optional<std::uint32_t> of(std::uint32_t symbol, std::uint32_t addend) {
    // A new (symbol, addend) pair takes the next 8-byte slot even if that slot turns out to be
    // taken, so a taken slot still uses up its place; a pair seen before gets its stored result
    // without a new overlap check.
    auto [it, added] = slots_.try_emplace({symbol, addend}, base_ + 8 * slots_.size());
    const std::uint64_t at = it->second;
    if (added) {
      for (const RpxSection& s : module_.sections) {
        // Half-open ranges [at, at+8) and [addr, addr+size) overlap with any loaded section,
        // executable or not.
        if (at < std::uint64_t{s.addr} + s.size && s.addr < at + 8) it->second = kTaken;
      }
    }
    // A slot whose 8 bytes would pass the 32-bit address space is refused too.
    if (it->second == kTaken || it->second + 8 > 0x100000000) return std::nullopt;
    return static_cast<std::uint32_t>(it->second);
  }

 private:
  // No slot address reaches this value, so it marks a taken slot in slots_.
  static constexpr std::uint64_t kTaken = ~std::uint64_t{0};
  // Held by reference: the module must outlive this object, whose sections are read again for each
  // new slot.
  const ModuleData& module_;
  std::uint64_t base_ = 0;
  // Keyed by symbol index and addend, so every call to one import with one addend shares a
  // trampoline.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint64_t> slots_;
};

// Loaded sections by their index in the ELF section table.
std::vector<RpxSection*> loaded_by_index(const elf::ElfImage& image, ModuleData& module) {
  // Entries stay null for unloaded sections; a loaded section whose index lies past the image's
  // table is left out.
  std::vector<RpxSection*> by_index(image.sections.size(), nullptr);
  for (RpxSection& s : module.sections) {
    if (s.index < by_index.size()) by_index[s.index] = &s;
  }
  return by_index;
}

}  // namespace

RelocationOutcome apply_relocations(const elf::ElfImage& image, ModuleData& module) {
  RelocationOutcome outcome;
  std::vector<RpxSection*> loaded = loaded_by_index(image, module);
  Trampolines trampolines(module);
  // Lets a symbol be recognised as an import by its shndx alone.
  std::vector<bool> is_import_section(image.sections.size(), false);
  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    is_import_section[i] = swap_be(image.sections[i].header.sh_type) == SHT_RPL_IMPORTS;
  }

  for (const elf::RawSection& rela : image.sections) {
    if (swap_be(rela.header.sh_type) != SHT_RELA) continue;
    // A RELA section's sh_info names the section its entries patch.
    std::uint32_t target_index = swap_be(rela.header.sh_info);
    // Relocations of sections the loader does not load (debug data) change nothing it gives out.
    RpxSection* target = target_index < loaded.size() ? loaded[target_index] : nullptr;
    if (!target) continue;
    const std::vector<std::uint8_t>& entries = rela.data;
    for (std::size_t at = 0; at + 12 <= entries.size(); at += 12) {
      const std::uint8_t* e = entries.data() + at;
      const std::uint32_t place = load_be32(e);
      const std::uint32_t info = load_be32(e + 4);
      const std::uint32_t type = info & 0xFF, symbol_index = info >> 8;
      const auto addend = load_be32(e + 8);
      // NONE entries are not counted anywhere, not even as applied.
      if (type == R_PPC_NONE) continue;
      std::optional<Formula> formula = formula_of(type);
      if (!formula) {
        ++outcome.unsupported[type];
        continue;
      }
      if (symbol_index >= module.symbols.size()) {
        ++outcome.unknown_symbol;
        continue;
      }
      const RpxSymbol& symbol = module.symbols[symbol_index];
      // Symbol 0, the null symbol, stands for an absolute value given by the addend; any other
      // symbol with shndx 0 is undefined and its field is left alone.
      if (symbol_index != 0 && symbol.shndx == 0) {
        ++outcome.undefined;
        continue;
      }
      const std::size_t width = formula->field == Field::Half ? 2 : 4;
      // The offset is computed in 64 bits and checked against the data actually held, not the
      // header size; a field at addr + data size - 2 of width 4 fails.
      const std::uint64_t offset = std::uint64_t{place} - target->addr;
      if (place < target->addr || offset + width > target->data.size()) {
        ++outcome.outside;
        continue;
      }
      std::uint8_t* field = target->data.data() + offset;
      // An shndx past the table counts as no import.
      const bool to_import = symbol.shndx < is_import_section.size() && is_import_section[symbol.shndx];

      // Arithmetic wraps modulo 2^32: a symbol at 0x02000000 seen from place 0x02000004 gives
      // 0xFFFFFFFC, which a blank bl takes as 0x4BFFFFFD.
      std::uint32_t value = symbol.value + addend;
      if (formula->relative) value -= place;
      // This comes before the range check, so a filled call to a far import is never counted
      // unreachable.
      if (formula->field == Field::Branch24 && to_import && !is_blank_call(load_be32(field))) {
        ++outcome.applied;  // the file's own call to the import (or a word that is no call) stands
        continue;
      }
      // Only a relative call out of reach gets a trampoline, e.g. slot 0x02000010 from place
      // 0x02000000 gives 0x10. Without one the value stays far and fails the range check below,
      // landing in import_unreachable.
      if (formula->field == Field::Branch24 && to_import && formula->relative && !fits_signed(value, 26)) {
        std::optional<std::uint32_t> trampoline = trampolines.of(symbol_index, addend);
        if (trampoline) value = *trampoline - place;
      }
      // The field keeps its bytes, and to_import decides which counter takes it.
      if (formula->range_bits != 0 && !fits_signed(value, formula->range_bits)) {
        ++(to_import ? outcome.import_unreachable : outcome.out_of_range);
        continue;
      }
      // Word and Half fields replace their bytes; branch fields merge only the displacement bits
      // into the instruction, so opcode, link bit and BO/BI come from the file.
      switch (formula->field) {
        case Field::Word: elf::store_be32(field, value); break;
        case Field::Half: elf::store_be16(field, static_cast<std::uint16_t>(part_of(value, formula->part))); break;
        case Field::Branch24:
          elf::store_be32(field, (load_be32(field) & ~kBranchField) | (value & kBranchField));
          break;
        case Field::Branch14:
          elf::store_be32(field, (load_be32(field) & ~kBranch14Field) | (value & kBranch14Field));
          break;
      }
      ++outcome.applied;
    }
  }
  return outcome;
}

// Names more types than formula_of handles, so unsupported types are reported by name; any other
// number prints as type N, e.g. type 200.
std::string relocation_type_name(std::uint32_t type) {
  static const std::map<std::uint32_t, const char*> kNames = {
      {0, "R_PPC_NONE"},           {1, "R_PPC_ADDR32"},          {2, "R_PPC_ADDR24"},         {3, "R_PPC_ADDR16"},
      {4, "R_PPC_ADDR16_LO"},      {5, "R_PPC_ADDR16_HI"},       {6, "R_PPC_ADDR16_HA"},      {7, "R_PPC_ADDR14"},
      {8, "R_PPC_ADDR14_BRTAKEN"}, {9, "R_PPC_ADDR14_BRNTAKEN"}, {10, "R_PPC_REL24"},         {11, "R_PPC_REL14"},
      {12, "R_PPC_REL14_BRTAKEN"}, {13, "R_PPC_REL14_BRNTAKEN"}, {18, "R_PPC_PLTREL24"},      {24, "R_PPC_UADDR32"},
      {25, "R_PPC_UADDR16"},       {26, "R_PPC_REL32"},          {67, "R_PPC_TLS"},           {68, "R_PPC_DTPMOD32"},
      {69, "R_PPC_TPREL16"},       {70, "R_PPC_TPREL16_LO"},     {71, "R_PPC_TPREL16_HI"},    {72, "R_PPC_TPREL16_HA"},
      {73, "R_PPC_TPREL32"},       {74, "R_PPC_DTPREL16"},       {75, "R_PPC_DTPREL16_LO"},   {76, "R_PPC_DTPREL16_HI"},
      {77, "R_PPC_DTPREL16_HA"},   {78, "R_PPC_DTPREL32"},       {109, "R_PPC_EMB_SDA21"},    {116, "R_PPC_EMB_RELSDA"},
      {251, "R_PPC_GHS_REL16_HA"}, {252, "R_PPC_GHS_REL16_HI"},  {253, "R_PPC_GHS_REL16_LO"},
  };
  auto it = kNames.find(type);
  return it != kNames.end() ? it->second : "type " + std::to_string(type);
}

// One warning per nonzero counter in kKept order, then one per unsupported type in ascending type
// order, as std::map iterates; applied is never reported.
void report_relocations(const RelocationOutcome& outcome, diagnostics::DiagEngine& diag) {
  // Picks the wording by count: 1 gives "1 relocation", 2 gives "2 relocations".
  auto count = [](std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
  };
  struct Kept {
    // A pointer to member lets one table drive every counter.
    std::uint64_t RelocationOutcome::*count;
    const char* one;
    const char* many;
    const char* rest;
  };
  // Each message is the count with one or many, then rest, so the verb agrees with the count.
  static constexpr Kept kKept[] = {
      {&RelocationOutcome::undefined, "relocation against an undefined symbol keeps",
       "relocations against undefined symbols keep", " the file's value"},
      {&RelocationOutcome::out_of_range, "relocated value does", "relocated values do",
       " not fit the field; the file's value is kept"},
      {&RelocationOutcome::import_unreachable, "call to an import does", "calls to imports do",
       " reach neither the import's slot nor a trampoline and keep the file's word"},
      {&RelocationOutcome::outside, "relocation outside its section's data is",
       "relocations outside their section's data are", " not applied"},
      {&RelocationOutcome::unknown_symbol, "relocation names", "relocations name",
       " a symbol outside the symbol table"},
  };
  for (const Kept& kept : kKept) {
    // Zero counts print nothing.
    if (const std::uint64_t n = outcome.*kept.count) diag.warning(count(n, kept.one, kept.many) + kept.rest);
  }
  for (auto [type, n] : outcome.unsupported) {
    diag.warning("relocation type " + relocation_type_name(type) +
                 " is not applied: " + count(n, "relocation", "relocations"));
  }
}

}  // namespace tessel::rpx
