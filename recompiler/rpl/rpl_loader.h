// Loads a Wii U library module (RPL), so that the linker can resolve an executable's imports
// against its exports. A library has the same records as an executable, loaded the same way
// (relocations applied, imports from the symbols of its import sections); it has no entry point.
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

namespace tessel::rpl {

struct RplModule : rpx::ModuleData {};

class RplLoader {
 public:
  explicit RplLoader(diagnostics::DiagEngine& diag) : diag_(diag), reader_(diag) {}

  std::optional<RplModule> load(const std::filesystem::path& path);
  std::optional<RplModule> load(std::span<const std::uint8_t> bytes, std::string name);

  bool decode_file_info(const elf::ElfImage& image, RplModule& module);
  bool decode_sections(const elf::ElfImage& image, RplModule& module);
  bool decode_symbols(const elf::ElfImage& image, RplModule& module);
  bool decode_exports(const elf::ElfImage& image, RplModule& module);
  bool decode_imports(const elf::ElfImage& image, RplModule& module);
  bool decode_relocs(const elf::ElfImage& image, RplModule& module);
  std::vector<std::uint8_t> decompress_section(const elf::RawSection& section);

 private:
  diagnostics::DiagEngine& diag_;
  elf::ElfReader reader_;
  rpx::DecodeBudget budget_{0};  // per load, from the file's size
};

}  // namespace tessel::rpl
