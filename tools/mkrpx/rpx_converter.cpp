#include "mkrpx/rpx_converter.h"

#include <zlib.h>

#include <algorithm>
#include <map>

#include "elf/byte_order.h"
#include "elf/elf_reader.h"
#include "mkrpx/elf_writer.h"

namespace tessel::tools {

namespace {

using elf::load_be32;
using elf::swap_be;

constexpr std::uint32_t SHT_SYMTAB = 2;
constexpr std::uint32_t SHT_STRTAB = 3;
constexpr std::uint32_t kLoaderTablesBase = 0xC0000000;
constexpr std::uint32_t SHT_RPL_EXPORTS = 0x80000001;
constexpr std::uint32_t SHT_RPL_IMPORTS = 0x80000002;
constexpr std::uint32_t SHT_RPL_CRCS = 0x80000003;
constexpr std::uint32_t SHT_RPL_FILEINFO = 0x80000004;
constexpr std::uint32_t SHF_WRITE = 0x1, SHF_ALLOC = 0x2, SHF_EXECINSTR = 0x4;
constexpr std::uint8_t STT_OBJECT = 1, STT_FUNC = 2;
constexpr std::uint32_t kFileInfoFlagRpx = 0x2;

struct Symbol {
  std::uint32_t value;
  std::string name;
  std::uint8_t type;
  std::uint16_t shndx;
};

std::vector<Symbol> read_symbols(const elf::ElfImage& image) {
  std::vector<Symbol> symbols;
  for (const elf::RawSection& s : image.sections) {
    if (swap_be(s.header.sh_type) != SHT_SYMTAB) continue;
    std::uint32_t link = swap_be(s.header.sh_link);
    std::span<const std::uint8_t> strings;
    if (link < image.sections.size()) strings = image.sections[link].data;
    for (std::size_t at = 0; at + 16 <= s.data.size(); at += 16) {
      const std::uint8_t* e = s.data.data() + at;
      symbols.push_back({load_be32(e + 4), elf::string_at(strings, load_be32(e)),
                         static_cast<std::uint8_t>(e[12] & 0xF), elf::load_be16(e + 14)});
    }
    break;
  }
  return symbols;
}

bool is_import_section(const std::string& name) {
  return name.size() > 9 && (name.starts_with(".fimport_") || name.starts_with(".dimport_"));
}

// An export table: the count, a signature word (0: nothing here checks it), 8-byte entries
// {address, offset of the name from the start of the section}, then the names.
struct ExportEntry {
  std::uint32_t address;
  std::string name;
};

std::vector<std::uint8_t> export_table_section(const std::vector<ExportEntry>& entries) {
  std::vector<std::uint8_t> names;
  std::vector<std::uint8_t> out;
  put_be32(out, static_cast<std::uint32_t>(entries.size()));
  put_be32(out, 0);
  std::uint32_t names_start = static_cast<std::uint32_t>(8 + 8 * entries.size());
  for (const ExportEntry& e : entries) {
    put_be32(out, e.address);
    put_be32(out, names_start + add_string(names, e.name));
  }
  out.insert(out.end(), names.begin(), names.end());
  return out;
}

constexpr std::uint32_t SHT_RELA = 4;
constexpr std::uint32_t R_PPC_REL24 = 10, R_PPC_PLTREL24 = 18;
constexpr std::uint32_t R_PPC_REL16_LO = 250, R_PPC_REL16_HI = 251, R_PPC_REL16_HA = 252;
constexpr std::uint32_t R_PPC_GHS_REL16_HA = 251, R_PPC_GHS_REL16_HI = 252, R_PPC_GHS_REL16_LO = 253;

// The console's modules number the PC-relative halves differently from GNU tools (251 is the
// adjusted high half there, 252 the plain one), and a static executable has no PLT: a PLT call
// is a plain call of its symbol (the addend only names the caller's GOT). Rewritten so that a
// loader reading the module by the console's rules fills the fields as the linker did.
void use_module_relocation_types(std::vector<std::uint8_t>& rela) {
  for (std::size_t at = 0; at + 12 <= rela.size(); at += 12) {
    std::uint8_t* e = rela.data() + at;
    std::uint32_t info = load_be32(e + 4);
    std::uint32_t type = info & 0xFF;
    switch (type) {
      case R_PPC_PLTREL24:
        type = R_PPC_REL24;
        elf::store_be32(e + 8, 0);
        break;
      case R_PPC_REL16_LO: type = R_PPC_GHS_REL16_LO; break;
      case R_PPC_REL16_HI: type = R_PPC_GHS_REL16_HI; break;
      case R_PPC_REL16_HA: type = R_PPC_GHS_REL16_HA; break;
      default: continue;
    }
    elf::store_be32(e + 4, (info & ~0xFFu) | type);
  }
}

// The bits of its field a relocation type (the console's numbering) sets; none for a type
// without a formula here.
struct RelocatedBits {
  std::size_t width;
  std::uint32_t mask;
};
RelocatedBits relocated_bits(std::uint32_t type) {
  switch (type) {
    case 1:
    case 24:
    case 26: return {4, 0xFFFFFFFF};  // ADDR32, UADDR32, REL32
    case 2:
    case 10: return {4, 0x03FFFFFC};  // ADDR24, REL24
    case 7:
    case 8:
    case 9:
    case 11:
    case 12:
    case 13: return {4, 0xFFFC};  // the 14-bit branches
    case 3:
    case 4:
    case 5:
    case 6:
    case 25:  // the 16-bit address halves
    case 251:
    case 252:
    case 253: return {2, 0xFFFF};  // the PC-relative halves
    default: return {0, 0};
  }
}

// Clears every field a relocation sets, as older toolchains leave them for the loader to fill.
void zero_relocated_fields(std::vector<SectionSpec>& sections) {
  for (const SectionSpec& rela : sections) {
    if (rela.type != SHT_RELA) continue;
    if (rela.info == 0 || rela.info > sections.size()) continue;
    SectionSpec& target = sections[rela.info - 1];  // the null section is not in the list
    for (std::size_t at = 0; at + 12 <= rela.data.size(); at += 12) {
      std::uint32_t place = load_be32(rela.data.data() + at);
      RelocatedBits bits = relocated_bits(load_be32(rela.data.data() + at + 4) & 0xFF);
      std::uint64_t offset = std::uint64_t{place} - target.addr;
      if (bits.width == 0 || place < target.addr || offset + bits.width > target.data.size()) continue;
      std::uint8_t* field = target.data.data() + offset;
      if (bits.width == 2) {
        field[0] = field[1] = 0;
      } else {
        elf::store_be32(field, load_be32(field) & ~bits.mask);
      }
    }
  }
}

// Blanks the name, type and size of every function symbol outside the import sections;
// values stay so that relocation targets are unchanged, as in a module whose symbol table
// only covers part of its code.
void strip_function_symbols(std::vector<std::uint8_t>& symtab, const elf::ElfImage& image) {
  for (std::size_t at = 0; at + 16 <= symtab.size(); at += 16) {
    std::uint8_t* e = symtab.data() + at;
    std::uint16_t shndx = elf::load_be16(e + 14);
    bool in_imports = shndx < image.sections.size() && is_import_section(image.sections[shndx].name);
    if ((e[12] & 0xF) != STT_FUNC || in_imports) continue;
    elf::store_be32(e, 0);
    elf::store_be32(e + 8, 0);
    e[12] &= 0xF0;
  }
}

std::vector<std::uint8_t> file_info_block(const elf::ElfImage& input, const std::vector<Symbol>& symbols,
                                          const ConvertOptions& options) {
  std::uint32_t text_size = 0, text_align = 1, data_size = 0, data_align = 1, load_size = 0, load_align = 1;
  for (const elf::RawSection& s : input.sections) {
    std::uint32_t flags = swap_be(s.header.sh_flags);
    if (!(flags & SHF_ALLOC)) continue;
    std::uint32_t size = swap_be(s.header.sh_size), align = std::max<std::uint32_t>(1, swap_be(s.header.sh_addralign));
    if (flags & SHF_EXECINSTR) {
      text_size += size, text_align = std::max(text_align, align);
    } else if (flags & SHF_WRITE) {
      data_size += size, data_align = std::max(data_align, align);
    } else {
      load_size += size, load_align = std::max(load_align, align);
    }
  }
  auto symbol_value = [&](const char* name) {
    for (const Symbol& s : symbols) {
      if (s.name == name) return s.value;
    }
    return 0u;
  };
  std::vector<std::uint8_t> info(0x60, 0);
  auto put = [&](std::size_t offset, std::uint32_t value) { elf::store_be32(info.data() + offset, value); };
  put(0x00, 0xCAFE0402);
  put(0x04, text_size);
  put(0x08, text_align);
  put(0x0C, data_size);
  put(0x10, data_align);
  put(0x14, load_size);
  put(0x18, load_align);
  put(0x24, symbol_value("_SDA_BASE_"));
  put(0x28, symbol_value("_SDA2_BASE_"));
  put(0x2C, options.stack_size);
  put(0x34, options.library ? 0 : kFileInfoFlagRpx);
  put(0x38, options.heap_size);
  put(0x40, 0x5078);                             // minimum loader version
  put(0x44, options.compress ? 6 : 0xFFFFFFFF);  // compression level, -1 when stored
  put(0x50, 0x5335);                             // SDK version
  put(0x54, 0x10D4B);                            // SDK revision
  return info;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> convert_to_rpx(const elf::ElfImage& input, const ConvertOptions& options,
                                                        std::string& error) {
  std::vector<Symbol> symbols = read_symbols(input);
  ElfSpec spec;
  spec.type = swap_be(input.header.e_type);
  spec.machine = swap_be(input.header.e_machine);
  spec.entry = swap_be(input.header.e_entry);

  std::uint32_t loader_table_at = kLoaderTablesBase;
  for (std::size_t i = 1; i < input.sections.size(); ++i) {
    const elf::RawSection& raw = input.sections[i];
    const elf::Elf32_Shdr& h = raw.header;
    SectionSpec s{
        raw.name,           swap_be(h.sh_type),      swap_be(h.sh_flags),   swap_be(h.sh_addr), swap_be(h.sh_link),
        swap_be(h.sh_info), swap_be(h.sh_addralign), swap_be(h.sh_entsize), raw.data,           0,
        options.compress};
    if (s.type == elf::SHT_NOBITS) s.nobits_size = swap_be(h.sh_size);
    if (i == swap_be(input.header.e_shstrndx)) {  // rebuilt with the added names
      s.data.clear();
      spec.names_section = spec.sections.size();
    }
    if (s.type == SHT_SYMTAB && options.strip_functions) strip_function_symbols(s.data, input);
    const bool is_named_table = spec.names_section && *spec.names_section == spec.sections.size();
    if (options.allocate_symbols && (s.type == SHT_SYMTAB || s.type == SHT_STRTAB) && !is_named_table) {
      s.flags |= SHF_ALLOC;
      s.addr = loader_table_at;
      loader_table_at += (static_cast<std::uint32_t>(s.data.size()) + 0x3F) & ~0x3Fu;
    }
    if (is_import_section(s.name)) s.type = SHT_RPL_IMPORTS;
    if (s.type == SHT_RELA) use_module_relocation_types(s.data);
    spec.sections.push_back(std::move(s));
  }
  if (options.zero_relocated) zero_relocated_fields(spec.sections);

  std::vector<ExportEntry> function_exports, data_exports;
  for (const std::string& name : options.exports) {
    auto it = std::find_if(symbols.begin(), symbols.end(), [&](const Symbol& s) { return s.name == name; });
    if (it == symbols.end()) {
      error = "export symbol not found: " + name;
      return std::nullopt;
    }
    (it->type == STT_OBJECT ? data_exports : function_exports).push_back({it->value, name});
  }
  for (auto [name, entries] : {std::pair{".fexports", &function_exports}, std::pair{".dexports", &data_exports}}) {
    if (entries->empty()) continue;
    spec.sections.push_back({.name = name,
                             .type = SHT_RPL_EXPORTS,
                             .align = 4,
                             .data = export_table_section(*entries),
                             .compress = options.compress});
  }

  SectionSpec info{
      .name = ".fileinfo", .type = SHT_RPL_FILEINFO, .align = 4, .data = file_info_block(input, symbols, options)};

  spec.sections.push_back({.name = ".crcs", .type = SHT_RPL_CRCS, .align = 4, .data = {}});
  spec.sections.push_back(std::move(info));

  // One CRC-32 per section of the final table over its inflated contents (the name table as
  // written); the CRC section's own entry is 0.
  const std::vector<std::uint8_t> names = section_name_table(spec);
  std::vector<std::uint8_t> crcs;
  put_be32(crcs, 0);  // the null section
  for (std::size_t i = 0; i < spec.sections.size(); ++i) {
    const SectionSpec& s = spec.sections[i];
    const std::vector<std::uint8_t>& data = spec.names_section == i ? names : s.data;
    bool is_crcs = s.type == SHT_RPL_CRCS;
    put_be32(crcs, is_crcs ? 0 : static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size()))));
  }
  spec.sections[spec.sections.size() - 2].data = std::move(crcs);
  return write_elf(spec);
}

}  // namespace tessel::tools
