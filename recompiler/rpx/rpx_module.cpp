#include "rpx/rpx_module.h"

#include "elf/byte_order.h"

namespace tessel::rpx {

bool is_program_data(const RpxSection& section) {
  switch (section.type) {
    case SHT_SYMTAB:
    case SHT_STRTAB:
    case SHT_RELA:
    case SHT_RPL_EXPORTS:
    case SHT_RPL_IMPORTS:
    case SHT_RPL_CRCS:
    case SHT_RPL_FILEINFO: return false;
    default: return (section.flags & SHF_ALLOC) != 0 && section.addr < kLoaderOnlyBase;
  }
}

const RpxSection* ModuleData::section_of(std::uint32_t address) const {
  for (const RpxSection& section : sections) {
    if (section.contains(address)) return &section;
  }
  return nullptr;
}

const RpxSymbol* ModuleData::symbol_of(const RpxReloc& reloc) const {
  return reloc.symbol_index < symbols.size() ? &symbols[reloc.symbol_index] : nullptr;
}

std::optional<std::uint32_t> ModuleData::read_word(std::uint32_t address) const {
  const RpxSection* section = section_of(address);
  if (!section) return std::nullopt;
  std::uint64_t offset = address - section->addr;
  if (offset + 4 > section->data.size()) return std::nullopt;
  return elf::load_be32(section->data.data() + offset);
}

}  // namespace tessel::rpx
