/*
 * Loads a library from a path or a byte span: the bytes are parsed as ELF, then decode steps fill
 * one module in a fixed order, each handing off to the shared executable decoders with this
 * loader's messages. Symbols and relocation records are decoded before relocations are applied.
 * Exports and imports are read only after that, from the relocated data. A failed step refuses the
 * whole load; relocation problems are only reported.
 */
#include "rpl/rpl_loader.h"

#include "elf/byte_order.h"
#include "rpx/module_decoding.h"
#include "rpx/relocation.h"
#include "rpx/rpx_loader.h"

namespace tessel::rpl {

namespace {

// The third message is a prefix; the decoder appends the section name and a closing quote, as the
// test expects for '.text'.
constexpr rpx::DecodeMessages kRplMessages{"missing or truncated SHT_RPL_FILEINFO", "invalid RplFileInfo magic in RPL",
                                           "zlib decompress failed for RPL section '"};

}  // namespace

std::optional<RplModule> RplLoader::load(const std::filesystem::path& path) {
  bool opened = false;
  auto bytes = elf::read_file(path, opened);
  if (!bytes) {
    // opened tells a path that could not be opened from one that opened but could not be read.
    diag_.error((opened ? "failed to read RPL: " : "cannot open RPL: ") + path.string());
    return std::nullopt;
  }
  // The name is the stem, so "/x/coreinit.rpl" loads as "coreinit".
  return load(*bytes, path.stem().string());
}

std::optional<RplModule> RplLoader::load(std::span<const std::uint8_t> bytes, std::string name) {
  auto image = reader_.parse(bytes);
  if (!image) return std::nullopt;
  // The budget is reset on each load, so a reused loader does not carry one file's limits into the
  // next.
  budget_ = rpx::DecodeBudget(bytes.size());
  RplModule module;
  module.name = std::move(name);
  // These steps short-circuit: the first failure ends the load with nothing returned.
  if (!decode_file_info(*image, module) || !decode_sections(*image, module) || !decode_symbols(*image, module) ||
      !decode_relocs(*image, module)) {
    return std::nullopt;
  }
  rpx::report_relocations(rpx::apply_relocations(*image, module), diag_);
  // Exports come after relocation because an allocated export table can hold relocated addresses.
  if (!decode_exports(*image, module) || !decode_imports(*image, module)) return std::nullopt;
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
  // Reading imports never refuses a load.
  rpx::decode_import_symbols(image, module);
  return true;
}

}  // namespace tessel::rpl
