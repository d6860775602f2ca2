// The loaded description of a Wii U module: file-info values, allocated sections, symbols,
// relocations, exports and imports. Executables (RPX) and libraries (RPL) share this shape;
// discovery, CFG construction, code generation, the audit and the linker all read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessel::rpx {

constexpr std::uint32_t SHT_SYMTAB = 2;
constexpr std::uint32_t SHT_STRTAB = 3;
constexpr std::uint32_t SHT_RELA = 4;
constexpr std::uint32_t SHT_RPL_EXPORTS = 0x80000001;
constexpr std::uint32_t SHT_RPL_IMPORTS = 0x80000002;
constexpr std::uint32_t SHT_RPL_CRCS = 0x80000003;
constexpr std::uint32_t SHT_RPL_FILEINFO = 0x80000004;
constexpr std::uint32_t SHF_WRITE = 0x1;
constexpr std::uint32_t SHF_ALLOC = 0x2;
constexpr std::uint32_t SHF_EXECINSTR = 0x4;
constexpr std::uint32_t kFileInfoMagic = 0xCAFE0402;
constexpr std::uint32_t kFileInfoSize = 0x60;
constexpr std::uint8_t STT_FUNC = 2;
constexpr std::uint8_t STT_SECTION = 3;
constexpr std::uint32_t R_PPC_ADDR32 = 1;
constexpr std::uint32_t R_PPC_ADDR16_LO = 4;
constexpr std::uint32_t R_PPC_ADDR16_HI = 5;
constexpr std::uint32_t R_PPC_ADDR16_HA = 6;
constexpr std::uint32_t R_PPC_REL24 = 10;
constexpr std::uint32_t R_PPC_REL14 = 11;
constexpr std::uint32_t R_PPC_REL14_BRTAKEN = 12;
constexpr std::uint32_t R_PPC_REL14_BRNTAKEN = 13;

struct RpxSection {
  std::string name;
  std::uint32_t addr = 0;
  std::uint32_t size = 0;  // inflated size
  std::uint32_t align = 0;
  std::vector<std::uint8_t> data;  // empty for SHT_NOBITS
  std::uint32_t flags = 0;
  std::uint32_t type = 0;
  std::uint32_t index = 0;  // index in the ELF section table

  bool contains(std::uint32_t address) const { return address >= addr && address - addr < size; }
};

// The system loader reads some sections for itself: the symbol and string tables, the import,
// export, CRC and file-information tables, and whatever the module places at 0xC0000000 and up.
// Real files give them addresses there with the alloc flag, and the import and export tables
// even the executable one. None of that is code or data the program runs with, so every scan of
// code or data asks this instead of reading the flags; listings still show every section.
constexpr std::uint32_t kLoaderOnlyBase = 0xC0000000;
bool is_program_data(const RpxSection& section);

struct RpxSymbol {
  std::uint32_t value = 0;
  std::uint32_t size = 0;
  std::string name;
  std::uint8_t binding = 0;
  std::uint8_t type = 0;
  std::uint16_t shndx = 0;
};

struct RpxReloc {
  std::uint32_t offset = 0;
  std::uint32_t symbol_index = 0;
  std::uint32_t type = 0;
  std::int32_t addend = 0;
  // No copy of the symbol's name: a large module has millions of relocations against symbols
  // with long names. ModuleData::symbol_of finds it.
};

struct RpxExport {
  std::uint32_t info = 0;  // 0: export tables carry no flags word
  std::uint32_t value = 0;
  std::string name;
  bool is_data = false;  // from .dexports rather than .fexports
};

struct RpxImport {
  std::uint32_t stub = 0;  // where the code calls or references the import
  std::uint32_t info = 0;
  std::string name;
  std::string module;
  bool is_data = false;
};

// What executables and libraries have in common.
struct ModuleData {
  std::string name;
  std::uint32_t text_size = 0;
  std::uint32_t data_size = 0;
  std::uint32_t sda_base = 0;
  std::uint32_t sda2_base = 0;
  std::uint32_t stack_size = 0;
  std::uint32_t file_flags = 0;
  std::uint32_t heap_size = 0;
  std::uint32_t min_version = 0;
  std::uint32_t sdk_version = 0;
  std::uint32_t sdk_revision = 0;
  std::uint16_t tls_module_index = 0;
  std::uint16_t tls_align_shift = 0;
  std::vector<RpxSection> sections;
  std::vector<RpxSymbol> symbols;
  std::vector<RpxReloc> relocs;
  std::vector<RpxExport> exports;
  std::vector<RpxImport> imports;

  // The first section in list order whose range holds `address`, or null.
  const RpxSection* section_of(std::uint32_t address) const;
  // The symbol `reloc` refers to, or null when its index is outside the symbol table.
  const RpxSymbol* symbol_of(const RpxReloc& reloc) const;
  // The big-endian word at `address`, when the section holding it has all four bytes.
  std::optional<std::uint32_t> read_word(std::uint32_t address) const;
};

struct RpxModule : ModuleData {
  std::uint32_t entry_point = 0;
};

}  // namespace tessel::rpx
