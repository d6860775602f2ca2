// The frame audit over compiler output: every stwu r1,-N(r1) of the module's code is audited
// the way the prologue scan does it, and the decisions are held against the function symbols.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "analysis/frame_audit.h"
#include "diagnostics/diag_engine.h"
#include "ppc/decoder.h"
#include "rpx/rpx_loader.h"

namespace tessel::analysis {
namespace {

bool is_code(const rpx::RpxModule& module, std::uint32_t address) {
  const rpx::RpxSection* section = module.section_of(address);
  return section && (section->flags & rpx::SHF_EXECINSTR) && address % 4 == 0;
}

// The relocation targets and branch targets the prologue scan hands to the audit.
AddressSet relocation_targets_of(const rpx::RpxModule& module) {
  AddressSet targets;
  for (const rpx::RpxReloc& reloc : module.relocs) {
    const bool address_type = reloc.type == rpx::R_PPC_ADDR32 || reloc.type == rpx::R_PPC_ADDR16_LO ||
                              reloc.type == rpx::R_PPC_ADDR16_HI || reloc.type == rpx::R_PPC_ADDR16_HA;
    if (!address_type || reloc.symbol_index >= module.symbols.size()) continue;
    const std::uint32_t target = module.symbols[reloc.symbol_index].value + static_cast<std::uint32_t>(reloc.addend);
    if (is_code(module, target)) targets.insert(target);
  }
  return targets;
}

AddressSet branch_targets_of(const rpx::RpxModule& module) {
  AddressSet targets;
  for (const rpx::RpxSection& section : module.sections) {
    if (!(section.flags & rpx::SHF_EXECINSTR)) continue;
    for (std::uint32_t offset = 0; offset + 4 <= section.data.size(); offset += 4) {
      const std::uint32_t word = *module.read_word(section.addr + offset);
      const std::uint32_t primary = word >> 26;
      if ((primary == 16 || primary == 18) && (word & 1) == 0) {
        targets.insert(ppc::decode(word, section.addr + offset).target);
      }
    }
  }
  return targets;
}

using Expectations = std::map<std::string, std::string>;  // function -> reason of its record

// Audits every stwu r1,-N(r1) of `file` and checks each compiled post-stack prologue (a
// function symbol at an mflr right before the stwu) against `expected`.
void check_module(const std::string& file, const Expectations& expected) {
  diagnostics::DiagEngine diag;
  rpx::RpxLoader loader(diag);
  const std::optional<rpx::RpxModule> module = loader.load(std::string(FRAME_AUDIT_DIR) + "/" + file);
  ASSERT_TRUE(module.has_value());

  std::map<std::uint32_t, std::string> functions;
  for (const rpx::RpxSymbol& symbol : module->symbols) {
    if (symbol.type == rpx::STT_FUNC && symbol.value != 0) functions[symbol.value] = symbol.name;
  }
  const AddressSet relocation_targets = relocation_targets_of(*module);
  const AddressSet branch_targets = branch_targets_of(*module);

  const CodeView code(*module);
  Expectations outcomes;
  int accepted = 0;
  for (const rpx::RpxSection& section : module->sections) {
    if (!(section.flags & rpx::SHF_EXECINSTR)) continue;
    for (std::uint32_t address = section.addr; address + 4 <= section.addr + section.data.size(); address += 4) {
      const std::uint32_t word = *module->read_word(address);
      if (word < 0x94218000u || word > 0x9421FFFFu) continue;  // stwu r1,-N(r1)
      std::vector<FrameAudit> records;
      const std::uint32_t start = audit_frame(code, address, section, relocation_targets, branch_targets,
                                              [&records](const FrameAudit& record) { records.push_back(record); });
      // Whatever the code, an accepted start is a real function start.
      if (start != address) {
        EXPECT_TRUE(functions.count(start)) << std::hex << "accepted a start inside a function at 0x" << start;
      }
      const auto function = functions.find(address - 4);
      const auto previous = module->read_word(address - 4);
      if (function == functions.end() || !previous || !ppc::decode(*previous, address - 4).is(ppc::Mnemonic::mflr)) {
        continue;
      }
      ASSERT_EQ(records.size(), 1u) << function->second;
      outcomes[function->second] = records[0].reason;
      if (records[0].accepted) ++accepted;
      EXPECT_EQ(start, records[0].accepted ? address - 4 : address) << function->second;
    }
  }

  EXPECT_EQ(outcomes, expected);
  std::printf("%s: %d of %zu compiled post-stack prologues accepted\n", file.c_str(), accepted, outcomes.size());
  ::testing::Test::RecordProperty("accepted", accepted);
  ::testing::Test::RecordProperty("prologues", static_cast<int>(outcomes.size()));
}

// Functions whose stwu is not right after an mflr (fib, sum_of_calls, dispatch, guarded, and
// scaled when scheduled) or that have no frame (report_value) are not post-stack prologues.
// GCC stores the LR before the callee-saved registers, so every function that saves one with
// stw is rejected where it first writes that register; the model takes saves only before the
// LR save or as an stmw right after it.
TEST(FrameAuditCompilerOutput, Scheduled) {
  const char* const structure = "frame_structure_or_unwind";
  check_module("frame_audit_scheduled.rpx",
               {
                   // The scheduler moves mtlr past the addi r1 that pops the frame.
                   {"add_after_call", structure},
                   {"callback_a", structure},
                   {"chained", structure},
                   // mtctr of the copy loop is scheduled into the prologue window.
                   {"copy_then_consume", structure},
                   {"local_buffer", structure},
                   // Ends in b _restgpr_26_x, beyond the 512-byte window.
                   {"many_saved", structure},
                   // Follows many_saved's tail branch, not a blr, and is not address-taken.
                   {"clamp_call", structure},
                   {"callback_b", "unsafe_gpr_write"},
                   {"product_of_calls", "unsafe_gpr_write"},
                   {"_start", "unsafe_gpr_write"},
                   {"sum_eight", "frame_safe"},
                   {"find_node", "frame_safe"},
               });
}

TEST(FrameAuditCompilerOutput, Unscheduled) {
  const char* const structure = "frame_structure_or_unwind";
  check_module("frame_audit_unscheduled.rpx",
               {
                   {"add_after_call", "frame_safe"},
                   {"callback_a", "frame_safe"},
                   {"local_buffer", "frame_safe"},  // its bdnz fill loop is summarised
                   {"sum_eight", "frame_safe"},
                   {"find_node", "frame_safe"},
                   {"callback_b", "unsafe_gpr_write"},
                   {"product_of_calls", "unsafe_gpr_write"},
                   {"copy_then_consume", "unsafe_gpr_write"},
                   {"chained", "unsafe_gpr_write"},
                   {"_start", "unsafe_gpr_write"},
                   {"many_saved", structure},
                   // Follow a tail branch (chained's b combine, many_saved's) instead of a blr.
                   {"scaled", structure},
                   {"clamp_call", structure},
               });
}

}  // namespace
}  // namespace tessel::analysis
