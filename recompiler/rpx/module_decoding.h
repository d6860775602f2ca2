// Decoding steps that executables (RPX) and libraries (RPL) share. The loaders differ only in
// their messages, in how they find imports, and in the RPX's renaming pass; each step here
// takes the texts its caller reports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics/diag_engine.h"
#include "elf/elf_image.h"
#include "rpx/rpx_module.h"

namespace tessel::rpx {

struct DecodeMessages {
  const char* missing_file_info;  // no file-info section, or a short one
  const char* bad_magic;
  const char* inflate_failed;  // followed by the quoted section name
};

extern const DecodeMessages kRpxMessages;

// The file-info values of the first SHT_RPL_FILEINFO section.
bool decode_file_info(const elf::ElfImage& image, ModuleData& module, diagnostics::DiagEngine& diag,
                      const DecodeMessages& messages);

// Allocated sections with their contents and ELF names.
bool decode_allocated_sections(const elf::ElfImage& image, ModuleData& module, diagnostics::DiagEngine& diag,
                               const DecodeMessages& messages);

// Inflates the contents of a section that still carries the compressed flag: a 4-byte size word
// and a zlib stream. Empty when there is no size word or the stream does not inflate (reported).
std::vector<std::uint8_t> decompress_section(const elf::RawSection& section, diagnostics::DiagEngine& diag,
                                             const DecodeMessages& messages);

// Bounds the memory that decoding one module's tables may take. Names are copied into every
// record that carries them, so a hostile file could point thousands of entries at one long
// name, or many section headers at one table. A large module legitimately has large tables,
// so the limit grows with the file, but only as a fixed multiple of it: a real module needs
// a small fraction of that, while amplification asks for hundreds of times its size.
class DecodeBudget {
 public:
  static constexpr std::uint64_t kFloorMiB = 256;   // what every file gets, however small
  static constexpr std::uint64_t kPerFileMiB = 16;  // for each MiB of the file, rounded up
  explicit DecodeBudget(std::uint64_t file_size);

  std::uint64_t limit_mib() const { return limit_mib_; }
  bool take(std::uint64_t bytes) {
    if (bytes > left_) return false;
    left_ -= bytes;
    return true;
  }

 private:
  std::uint64_t limit_mib_;
  std::uint64_t left_;
};

// Malformed entries are skipped or get empty names. These fail, with one message, only when
// the records would exceed the budget.
bool decode_symbols(const elf::ElfImage& image, ModuleData& module, DecodeBudget& budget,
                    diagnostics::DiagEngine& diag);
bool decode_exports(const elf::ElfImage& image, ModuleData& module, DecodeBudget& budget,
                    diagnostics::DiagEngine& diag);
bool decode_relocs(const elf::ElfImage& image, ModuleData& module, DecodeBudget& budget, diagnostics::DiagEngine& diag);

// An export table (.fexports for code, .dexports for data): the count word, a signature word,
// then 8-byte entries {address, byte offset of the name within the section}, then the names.
// Entries that run past the section are dropped; a name outside it is empty. Nothing
// (reported) when the entries would exceed the budget.
std::optional<std::vector<RpxExport>> read_export_table(const std::vector<std::uint8_t>& data, bool is_data,
                                                        DecodeBudget& budget, diagnostics::DiagEngine& diag);

}  // namespace tessel::rpx
