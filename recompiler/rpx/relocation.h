// Applies a module's relocations to its loaded sections, as the system loader does before the
// module runs: every relocated field gets the symbol's value plus the addend, whatever the
// file holds there. Older toolchains leave most of those fields zero, so nothing that decodes
// code or copies data may look at a section before this step.
//
// A relocation against an import names the import: an address field gets the import's slot,
// and a call the file left blank is written to reach the slot, or, when no branch reaches it,
// a trampoline address after the code, which then serves as the import's stub. A branch the
// file already fills is kept, since the linker may route it through a trampoline of its own.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "diagnostics/diag_engine.h"
#include "elf/elf_image.h"
#include "rpx/rpx_module.h"

namespace tessel::rpx {

constexpr std::uint32_t R_PPC_NONE = 0;
constexpr std::uint32_t R_PPC_ADDR24 = 2;
constexpr std::uint32_t R_PPC_ADDR16 = 3;
constexpr std::uint32_t R_PPC_ADDR14 = 7;
constexpr std::uint32_t R_PPC_ADDR14_BRTAKEN = 8;
constexpr std::uint32_t R_PPC_ADDR14_BRNTAKEN = 9;
constexpr std::uint32_t R_PPC_UADDR32 = 24;
constexpr std::uint32_t R_PPC_UADDR16 = 25;
constexpr std::uint32_t R_PPC_REL32 = 26;
// The console's toolchain writes a PC-relative word (in .eh_frame) as two halves.
constexpr std::uint32_t R_PPC_GHS_REL16_HA = 251;
constexpr std::uint32_t R_PPC_GHS_REL16_HI = 252;
constexpr std::uint32_t R_PPC_GHS_REL16_LO = 253;

// What was left as the file has it, for the report.
struct RelocationOutcome {
  std::uint64_t applied = 0;
  std::uint64_t undefined = 0;                         // against an undefined (weak) symbol
  std::uint64_t out_of_range = 0;                      // the value does not fit its field
  std::uint64_t import_unreachable = 0;                // a blank call that reaches neither slot nor trampoline
  std::uint64_t outside = 0;                           // the field is not inside its section's data
  std::uint64_t unknown_symbol = 0;                    // the symbol index is outside the symbol table
  std::map<std::uint32_t, std::uint64_t> unsupported;  // by relocation type
};

// Applies the relocations of every SHT_RELA section whose target section is loaded in `module`
// (its `index`), against `module.symbols`.
RelocationOutcome apply_relocations(const elf::ElfImage& image, ModuleData& module);

// One warning per kind of field left as the file has it, with its count.
void report_relocations(const RelocationOutcome& outcome, diagnostics::DiagEngine& diag);

// "R_PPC_ADDR16_HA", or "type N" for a type without a name here.
std::string relocation_type_name(std::uint32_t type);

}  // namespace tessel::rpx
