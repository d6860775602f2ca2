// Converts a big-endian PowerPC ELF32 executable, linked with --emit-relocs, into a Wii U
// module: an RPX executable, or with `library` set an RPL library.
//
// Every input section keeps its index, so symbols and relocations need no renumbering:
//  - sections named ".fimport_<lib>" / ".dimport_<lib>" become import sections (0x80000002),
//    in a library as in an executable: the symbols in them are the imports,
//  - named symbols can be exported through ".fexports" (code) / ".dexports" (data)
//    (0x80000001): count, signature word, 8-byte entries {address, name offset}, names,
//  - relocations take the console's numbering (its PC-relative halves; a PLT call in a static
//    executable is a plain call), and optionally every relocated field is cleared, as older
//    toolchains leave them,
//  - a ".crcs" section and the 0x60-byte file-info block (0x80000004) are appended, the
//    file-info block last,
//  - optionally every section with contents is zlib-compressed, and function symbols are
//    blanked to imitate a module without a complete symbol table,
//  - optionally the symbol and string tables get the alloc flag and addresses from 0xC0000000
//    on, where the console's own tools put the tables the system loader reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "elf/elf_image.h"

namespace tessel::tools {

struct ConvertOptions {
  bool compress = false;
  bool strip_functions = false;
  bool library = false;
  bool allocate_symbols = false;
  bool zero_relocated = false;
  std::vector<std::string> exports;  // symbol names, in table order
  std::uint32_t stack_size = 0x10000;
  std::uint32_t heap_size = 0x8000;
};

// The module's bytes, or nothing with `error` set.
std::optional<std::vector<std::uint8_t>> convert_to_rpx(const elf::ElfImage& input, const ConvertOptions& options,
                                                        std::string& error);

}  // namespace tessel::tools
