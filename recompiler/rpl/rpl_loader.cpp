#include "rpl/rpl_loader.h"

#include "elf/byte_order.h"
#include "rpx/module_decoding.h"

namespace tessel::rpl {

namespace {

constexpr rpx::DecodeMessages kRplMessages{"missing or truncated SHT_RPL_FILEINFO",
                                           "invalid RplFileInfo magic in RPL",
                                           "zlib decompress failed for RPL section '"};
constexpr std::size_t kImportPrefixLength = 9;  // ".fimport_" and ".dimport_"

}  // namespace

std::optional<RplModule> RplLoader::load(const std::filesystem::path& path) {
  bool opened = false;
  auto bytes = elf::read_file(path, opened);
  if (!bytes) {
    diag_.error((opened ? "failed to read RPL: " : "cannot open RPL: ") + path.string());
    return std::nullopt;
  }
  return load(*bytes, path.stem().string());
}

std::optional<RplModule> RplLoader::load(std::span<const std::uint8_t> bytes, std::string name) {
  auto image = reader_.parse(bytes);
  if (!image) return std::nullopt;
  budget_ = rpx::DecodeBudget(bytes.size());
  RplModule module;
  module.name = std::move(name);
  if (!decode_file_info(*image, module) || !decode_sections(*image, module) || !decode_symbols(*image, module) ||
      !decode_exports(*image, module) || !decode_imports(*image, module) || !decode_relocs(*image, module)) {
    return std::nullopt;
  }
  return module;
}

bool RplLoader::decode_file_info(const elf::ElfImage& image, RplModule& module) {
  return rpx::decode_file_info(image, module, diag_, kRplMessages);
}

bool RplLoader::decode_sections(const elf::ElfImage& image, RplModule& module) {
  return rpx::decode_allocated_sections(image, module, diag_, kRplMessages);
}

bool RplLoader::decode_symbols(const elf::ElfImage& image, RplModule& module) {
  return rpx::decode_symbols(image, module, budget_, diag_);
}

bool RplLoader::decode_exports(const elf::ElfImage& image, RplModule& module) {
  return rpx::decode_exports(image, module, budget_, diag_);
}

bool RplLoader::decode_relocs(const elf::ElfImage& image, RplModule& module) {
  return rpx::decode_relocs(image, module, budget_, diag_);
}

std::vector<std::uint8_t> RplLoader::decompress_section(const elf::RawSection& section) {
  return rpx::decompress_section(section, diag_, kRplMessages);
}

bool RplLoader::decode_imports(const elf::ElfImage& image, RplModule& module) {
  for (const elf::RawSection& section : image.sections) {
    if (elf::swap_be(section.header.sh_type) != rpx::SHT_RPL_IMPORTS) continue;
    std::string library = section.name.size() > kImportPrefixLength ? section.name.substr(kImportPrefixLength) : "";
    auto entries = rpx::read_symbol_table(section.data, budget_, diag_);
    if (!entries) return false;
    for (rpx::TableEntry& e : *entries) module.imports.push_back({e.address, e.info, std::move(e.name), library, e.is_data});
  }
  return true;
}

}  // namespace tessel::rpl
