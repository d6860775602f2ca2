/*
 * Turns a parsed ELF image into a module's data in separate steps: file-info values, allocated
 * sections (inflating any that still carry the compressed flag), symbols, export tables and
 * relocation records. Each step reads big-endian fields from raw section bytes and appends to the
 * shared ModuleData, reporting failures through the DiagEngine with the caller's DecodeMessages
 * texts. The table steps share one DecodeBudget, charged per record with its fixed size plus its
 * name's length, so that all tables of one module together stay under one limit. decode_exports
 * looks for the loaded copy of each export section in module.sections, so
 * decode_allocated_sections must run before it, or it reads the raw bytes instead.
 */
#include "rpx/module_decoding.h"

#include <algorithm>

#include "elf/byte_order.h"
#include "elf/elf_reader.h"
#include "elf/zlib_inflate.h"

namespace tessel::rpx {

using elf::load_be16;
using elf::load_be32;
using elf::swap_be;

// The inflate-failure text ends in an opening quote; decompress_section appends the section name
// and the closing quote.
const DecodeMessages kRpxMessages{"missing or truncated SHT_RPL_FILEINFO section", "invalid RplFileInfo magic",
                                  "zlib decompress failed for section '"};

namespace {

// Header fields are stored big-endian; swap_be puts the type in host order before it is compared
// with the SHT_ constants.
std::uint32_t section_type(const elf::RawSection& s) { return swap_be(s.header.sh_type); }

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Reports the limit and returns false, so that a step can return its result directly;
// read_export_table ignores the result and returns nullopt instead.
bool over_budget(const DecodeBudget& budget, diagnostics::DiagEngine& diag) {
  diag.error("module tables exceed the " + std::to_string(budget.limit_mib()) + " MiB decoding limit");
  return false;
}

// The first section with exactly that name, or null; a later duplicate is never seen.
const elf::RawSection* find_named(const elf::ElfImage& image, std::string_view name) {
  for (const elf::RawSection& s : image.sections) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

}  // namespace

// Whole MiB, so that the message names the limit exactly.
DecodeBudget::DecodeBudget(std::uint64_t file_size)
    : limit_mib_(std::max(kFloorMiB, kPerFileMiB * ((file_size + kMiB - 1) / kMiB))), left_(limit_mib_ * kMiB) {}

// The section is found by type, not by name, and a short one is refused before any field is read.
bool decode_file_info(const elf::ElfImage& image, ModuleData& module, diagnostics::DiagEngine& diag,
                      const DecodeMessages& messages) {
  auto it = std::find_if(image.sections.begin(), image.sections.end(),
                         [](const elf::RawSection& s) { return section_type(s) == SHT_RPL_FILEINFO; });
  if (it == image.sections.end() || it->data.size() < kFileInfoSize) {
    diag.error(messages.missing_file_info);
    return false;
  }
  const std::uint8_t* info = it->data.data();
  if (load_be32(info) != kFileInfoMagic) {
    diag.error(messages.bad_magic);
    return false;
  }
  module.text_size = load_be32(info + 0x04);
  module.data_size = load_be32(info + 0x0C);
  module.sda_base = load_be32(info + 0x24);
  module.sda2_base = load_be32(info + 0x28);
  module.stack_size = load_be32(info + 0x2C);
  module.file_flags = load_be32(info + 0x34);
  module.heap_size = load_be32(info + 0x38);
  module.min_version = load_be32(info + 0x40);
  module.sdk_version = load_be32(info + 0x50);
  module.sdk_revision = load_be32(info + 0x54);
  module.tls_module_index = load_be16(info + 0x58);
  module.tls_align_shift = load_be16(info + 0x5A);
  return true;
}

// The leading word is the inflated size, passed to zlib_inflate as the expected length; the stream
// starts after it. A section under 4 bytes yields an empty result with no message.
std::vector<std::uint8_t> decompress_section(const elf::RawSection& section, diagnostics::DiagEngine& diag,
                                             const DecodeMessages& messages) {
  if (section.data.size() < 4) return {};
  auto inflated = elf::zlib_inflate(std::span(section.data).subspan(4), load_be32(section.data.data()));
  if (!inflated) {
    diag.error(messages.inflate_failed + section.name + "'");
    return {};
  }
  return std::move(*inflated);
}

// Keeps only SHF_ALLOC sections, in ELF table order, each with its table index, so that later
// steps can map an ELF section back to its loaded copy.
bool decode_allocated_sections(const elf::ElfImage& image, ModuleData& module, diagnostics::DiagEngine& diag,
                               const DecodeMessages& messages) {
  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    const elf::RawSection& raw = image.sections[i];
    const elf::Elf32_Shdr& h = raw.header;
    std::uint32_t flags = swap_be(h.sh_flags);
    if (!(flags & SHF_ALLOC)) continue;
    // The raw contents are copied in, and size is the header's, which need not match the data's
    // length.
    RpxSection section{raw.name, swap_be(h.sh_addr), swap_be(h.sh_size),           swap_be(h.sh_addralign), raw.data,
                       flags,    swap_be(h.sh_type), static_cast<std::uint32_t>(i)};
    // The reader inflated every compressed section with contents. A section that still has
    // the flag either holds nothing in the file (SHT_NOBITS: zero-filled at load) or is
    // empty; only the latter can carry a size word.
    if ((flags & elf::SHF_COMPRESSED_RPL) && section.type != elf::SHT_NOBITS) {
      section.data = decompress_section(raw, diag, messages);
      // A section with a nonzero header size that fails to inflate stops decoding; otherwise size
      // becomes the inflated length, e.g. a header size of 0x40 whose stream inflates to 0x1000
      // bytes ends with size 0x1000.
      if (section.data.empty() && section.size != 0) return false;
      section.size = static_cast<std::uint32_t>(section.data.size());
    }
    module.sections.push_back(std::move(section));
  }
  return true;
}

// Each 16-byte Elf32_Sym entry gives one record: value, size, binding (high nibble of info), type
// (low nibble) and shndx, with byte 13 skipped. Without .symtab there are no symbols and no error;
// without .strtab every name is empty; a trailing partial entry is ignored.
bool decode_symbols(const elf::ElfImage& image, ModuleData& module, DecodeBudget& budget,
                    diagnostics::DiagEngine& diag) {
  const elf::RawSection* symtab = find_named(image, ".symtab");
  if (!symtab) return true;
  const elf::RawSection* strtab = find_named(image, ".strtab");
  std::span<const std::uint8_t> strings = strtab ? std::span(strtab->data) : std::span<const std::uint8_t>();
  const std::vector<std::uint8_t>& data = symtab->data;
  module.symbols.reserve(data.size() / 16);
  for (std::size_t at = 0; at + 16 <= data.size(); at += 16) {
    const std::uint8_t* e = data.data() + at;
    std::uint8_t info = e[12];
    std::string name = elf::string_at(strings, load_be32(e));
    // Charged before the push, so many entries sharing one long name stop at the limit: 100000
    // entries naming one 4 KiB string ask for about 390 MiB, over the 256 MiB floor a 2 MiB file
    // gets.
    if (!budget.take(sizeof(RpxSymbol) + name.size())) return over_budget(budget, diag);
    module.symbols.push_back({load_be32(e + 4), load_be32(e + 8), std::move(name), static_cast<std::uint8_t>(info >> 4),
                              static_cast<std::uint8_t>(info & 0xF), load_be16(e + 14)});
  }
  return true;
}

// The file's count bounds the loop only together with the section's end, so a huge count reads no
// further than the last whole entry. Names resolve against this same section's bytes.
std::optional<std::vector<RpxExport>> read_export_table(const std::vector<std::uint8_t>& data, bool is_data,
                                                        DecodeBudget& budget, diagnostics::DiagEngine& diag) {
  std::vector<RpxExport> entries;
  // Under 8 bytes there is no header: an empty table, not an error.
  if (data.size() < 8) return entries;
  std::uint32_t count = load_be32(data.data());
  for (std::uint64_t i = 0, at = 8; i < count && at + 8 <= data.size(); ++i, at += 8) {
    const std::uint8_t* e = data.data() + at;
    std::string name = elf::string_at(data, load_be32(e + 4));
    if (!budget.take(sizeof(RpxExport) + name.size())) {
      over_budget(budget, diag);
      return std::nullopt;
    }
    entries.push_back({0, load_be32(e), std::move(name), is_data});
  }
  return entries;
}

// The table as loaded (relocations applied) when the section is allocated, as real tables are.
bool decode_exports(const elf::ElfImage& image, ModuleData& module, DecodeBudget& budget,
                    diagnostics::DiagEngine& diag) {
  // Every SHT_RPL_EXPORTS section contributes, in ELF order; the name .dexports marks data
  // exports, any other name code exports.
  for (std::size_t i = 0; i < image.sections.size(); ++i) {
    const elf::RawSection& section = image.sections[i];
    if (section_type(section) != SHT_RPL_EXPORTS) continue;
    const std::vector<std::uint8_t>* data = &section.data;
    // The last loaded section with this ELF index replaces the raw bytes, so a table inflated or
    // changed after loading is read as loaded.
    for (const RpxSection& loaded : module.sections) {
      if (loaded.index == i) data = &loaded.data;
    }
    auto entries = read_export_table(*data, section.name == ".dexports", budget, diag);
    // A budget failure ends export decoding; entries of earlier tables stay in module.exports.
    if (!entries) return false;
    for (RpxExport& e : *entries) module.exports.push_back(std::move(e));
  }
  return true;
}

// Every SHT_RELA section, whatever its target, is read as 12-byte entries: place, info (symbol
// index in the high 24 bits, type in the low 8) and a signed addend; a trailing partial entry is
// ignored.
bool decode_relocs(const elf::ElfImage& image, ModuleData& module, DecodeBudget& budget,
                   diagnostics::DiagEngine& diag) {
  for (const elf::RawSection& section : image.sections) {
    if (section_type(section) != SHT_RELA) continue;
    const std::vector<std::uint8_t>& data = section.data;
    for (std::size_t at = 0; at + 12 <= data.size(); at += 12) {
      const std::uint8_t* e = data.data() + at;
      std::uint32_t info = load_be32(e + 4);
      if (!budget.take(sizeof(RpxReloc))) return over_budget(budget, diag);
      module.relocs.push_back({load_be32(e), info >> 8, info & 0xFF, static_cast<std::int32_t>(load_be32(e + 8))});
    }
  }
  return true;
}

}  // namespace tessel::rpx
