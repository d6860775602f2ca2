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
constexpr std::uint8_t STT_OBJECT = 1, STT_FUNC = 2, STT_SECTION = 3;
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
      symbols.push_back({load_be32(e + 4), elf::string_at(strings, load_be32(e)), static_cast<std::uint8_t>(e[12] & 0xF),
                         elf::load_be16(e + 14)});
    }
    break;
  }
  return symbols;
}


bool is_import_section(const std::string& name) {
  return name.size() > 9 && (name.starts_with(".fimport_") || name.starts_with(".dimport_"));
}

// count, an unused word, 12-byte entries {flags | data bit, address, name offset}, names.
struct TableEntry {
  bool is_data;
  std::uint32_t address;
  std::string name;
};

std::vector<std::uint8_t> symbol_table_section(const std::vector<TableEntry>& entries) {
  std::vector<std::uint8_t> names;
  std::vector<std::uint8_t> out;
  put_be32(out, static_cast<std::uint32_t>(entries.size()));
  put_be32(out, 0);
  std::uint32_t names_start = static_cast<std::uint32_t>(8 + 12 * entries.size());
  for (const TableEntry& e : entries) {
    put_be32(out, e.is_data ? 1 : 0);
    put_be32(out, e.address);
    put_be32(out, names_start + add_string(names, e.name));
  }
  out.insert(out.end(), names.begin(), names.end());
  return out;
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
  put(0x40, 0x5078);                            // minimum loader version
  put(0x44, options.compress ? 6 : 0xFFFFFFFF);  // compression level, -1 when stored
  put(0x50, 0x5335);                            // SDK version
  put(0x54, 0x10D4B);                           // SDK revision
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
    SectionSpec s{raw.name,          swap_be(h.sh_type),      swap_be(h.sh_flags), swap_be(h.sh_addr),
                  swap_be(h.sh_link), swap_be(h.sh_info),     swap_be(h.sh_addralign), swap_be(h.sh_entsize),
                  raw.data,          0,                       options.compress};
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
    if (is_import_section(s.name)) {
      s.type = SHT_RPL_IMPORTS;
      if (options.library) {
        // A library's import section is a table naming what it imports, not code.
        std::vector<TableEntry> entries;
        for (const Symbol& sym : symbols) {
          if (sym.shndx == i && sym.type != STT_SECTION && !sym.name.empty()) {
            entries.push_back({s.name.starts_with(".dimport_"), sym.value, sym.name});
          }
        }
        s.data = symbol_table_section(entries);
        s.flags &= ~SHF_ALLOC;
      }
    }
    spec.sections.push_back(std::move(s));
  }

  std::vector<TableEntry> function_exports, data_exports;
  for (const std::string& name : options.exports) {
    auto it = std::find_if(symbols.begin(), symbols.end(), [&](const Symbol& s) { return s.name == name; });
    if (it == symbols.end()) {
      error = "export symbol not found: " + name;
      return std::nullopt;
    }
    bool is_data = it->type == STT_OBJECT;
    (is_data ? data_exports : function_exports).push_back({is_data, it->value, name});
  }
  for (auto [name, entries] : {std::pair{".fexports", &function_exports}, std::pair{".dexports", &data_exports}}) {
    if (entries->empty()) continue;
    spec.sections.push_back({.name = name,
                             .type = SHT_RPL_EXPORTS,
                             .align = 4,
                             .data = symbol_table_section(*entries),
                             .compress = options.compress});
  }

  SectionSpec info{.name = ".fileinfo", .type = SHT_RPL_FILEINFO, .align = 4,
                   .data = file_info_block(input, symbols, options)};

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
