// Loads a Wii U executable (RPX) into an RpxModule.
//
// The ELF reader does the file-level checks and inflation; this loader decodes the RPX parts:
// the file-info block, allocated sections, symbols and relocations; applies the relocations to
// the sections, as the system loader does; then reads the exports and the imports, each tied to
// the address at which the code calls or references it. Failures are reported
// once on the diagnostics engine and the result is empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "diagnostics/diag_engine.h"
#include "elf/elf_image.h"
#include "elf/elf_reader.h"
#include "rpx/module_decoding.h"
#include "rpx/rpx_module.h"

namespace tessel::rpx {

class RpxLoader {
 public:
  explicit RpxLoader(diagnostics::DiagEngine& diag) : diag_(diag), reader_(diag) {}

  std::optional<RpxModule> load(const std::filesystem::path& path);
  std::optional<RpxModule> load(std::span<const std::uint8_t> bytes, std::string name);

  bool decode_file_info(const elf::ElfImage& image, RpxModule& module);
  bool decode_sections(const elf::ElfImage& image, std::span<const std::uint8_t> bytes, RpxModule& module);
  bool decode_symbols(const elf::ElfImage& image, RpxModule& module);
  bool decode_exports(const elf::ElfImage& image, RpxModule& module);
  bool decode_relocs(const elf::ElfImage& image, RpxModule& module);
  bool decode_imports(const elf::ElfImage& image, RpxModule& module);
  std::vector<std::uint8_t> decompress_section(const elf::RawSection& section);

 private:
  diagnostics::DiagEngine& diag_;
  elf::ElfReader reader_;
  rpx::DecodeBudget budget_{0};  // per load, from the file's size
};

// The imports of a loaded module (relocations applied): each named symbol of an import section
// (.fimport_<library>, .dimport_<library>), tied to the addresses at which the code calls or
// references it. Executables and libraries hold their imports alike.
void decode_import_symbols(const elf::ElfImage& image, ModuleData& module);

// The one address the code materialises for import symbol `symbol_index` through an
// addis/addi (HA/LO) pair, when it differs from the symbol's own value.
std::optional<std::uint32_t> address_taken_import_slot(const ModuleData& module, std::uint32_t symbol_index,
                                                       std::uint32_t symbol_value);

}  // namespace tessel::rpx
