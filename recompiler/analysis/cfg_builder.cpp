#include "analysis/cfg_builder.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "ir/ir_builder.h"
#include "lower/lower.h"
#include "ppc/decoder.h"

namespace tessel::analysis {

namespace {

using ppc::Instruction;
using ppc::Mnemonic;

std::uint64_t section_end(const rpx::RpxSection& s) { return std::uint64_t{s.addr} + s.size; }

// A bcctr that tests a condition falls through when the condition fails.
bool is_conditional_bcctr(const Instruction& in) { return in.is(Mnemonic::bcctr) && (in.bo & 0x10) == 0; }

}  // namespace

CFGBuilder::CFGBuilder(const rpx::RpxModule& module, Config config) : config_(config), code_(module) {}

bool CFGBuilder::is_code_addr(std::uint32_t address) const { return code_.is_code(address); }

const char* CFGBuilder::build_error(std::uint32_t entry) const {
  if (!is_code_addr(entry)) return "entry address is not in a code section";
  return entry == 0 ? "no leaders found" : nullptr;
}

std::string CFGBuilder::function_name(std::uint32_t entry, std::string_view name) {
  if (!name.empty()) return std::string(name);
  char text[16];
  std::snprintf(text, sizeof text, "fn_%08X", entry);
  return text;
}

std::optional<ir::IRFunction> CFGBuilder::build(std::uint32_t entry, std::string_view name) {
  if (const char* error = build_error(entry)) {
    last_error_ = error;
    return std::nullopt;
  }
  return build_checked(entry, name);
}

ir::IRFunction CFGBuilder::build_checked(std::uint32_t entry, std::string_view name) const {
  ir::IRFunction function;
  function.name = function_name(entry, name);
  function.entry = entry;
  const std::uint64_t end = section_end(*code_.find(entry));
  const std::vector<std::uint32_t> leaders = find_leaders(entry, end, function);
  build_blocks(function, leaders, end);
  return function;
}

bool CFGBuilder::other_entry(std::uint32_t address, std::uint32_t entry) const {
  return address != entry && config_.function_entries != nullptr && config_.function_entries->contains(address);
}

std::vector<std::uint32_t> CFGBuilder::find_leaders(std::uint32_t entry, std::uint64_t end,
                                                    ir::IRFunction& function) const {
  // Sorted, and also the visited set: an address enters both at once. Functions have a few
  // blocks, so a vector beats a tree even with its inserts in the middle.
  std::vector<std::uint32_t> leaders;
  if (entry == 0 || !is_code_addr(entry)) return leaders;
  leaders.push_back(entry);
  std::vector<std::uint32_t> worklist{entry};
  auto add_leader = [&](std::uint32_t x) {
    if (x == 0 || !is_code_addr(x)) return;
    const auto at = std::lower_bound(leaders.begin(), leaders.end(), x);
    if (at != leaders.end() && *at == x) return;
    leaders.insert(at, x);
    worklist.push_back(x);
  };
  // Branch targets that start another function are left to dispatch, and so are targets in
  // another section: a tail branch into an import slot (.fimport_*) calls the import, it does
  // not continue this function there. A path that runs into another function's entry (after a
  // call that does not return, or a conditional branch) calls that function too: copying its
  // code instead made every function of a run of them hold all that follow it, quadratic in
  // the run.
  const rpx::RpxSection* home = code_.find(entry);
  auto add_target = [&](std::uint32_t x) {
    if (other_entry(x, entry)) return;
    if (home != nullptr && !home->contains(x)) return;
    add_leader(x);
  };
  auto add_fall_through = [&](std::uint32_t x) {
    if (!other_entry(x, entry)) add_leader(x);
  };

  rpx::SectionIndex::Reader words = code_.reader();
  std::uint32_t decoded = 0;
  while (!worklist.empty()) {
    std::uint32_t start = worklist.back();
    worklist.pop_back();
    for (std::uint64_t pc = start; pc < end && decoded < config_.max_instructions; pc += 4) {
      const auto address = static_cast<std::uint32_t>(pc);
      if (pc != start && other_entry(address, entry)) break;
      std::optional<std::uint32_t> word = words.word(address);
      if (!word) break;
      ++decoded;
      if (!ppc::is_branch_word(*word)) continue;
      const Instruction in = ppc::decode(*word, address);
      const std::uint32_t next = address + 4;  // wraps to 0 at the top of the address space

      // Calls (blrl and bcctrl too) come back: like every word that does not end a block, they
      // continue the path.
      if (!ppc::ends_block(in)) continue;
      if (in.is(Mnemonic::bcctr)) {
        InlineBranchAudit audit = audit_inline_branch(address);
        if (!audit.targets.empty()) {
          for (std::uint32_t slot : audit.targets) add_leader(slot);
          function.jump_tables[address] = std::move(audit.targets);
        }
        if (is_conditional_bcctr(in)) add_fall_through(next);
        break;
      }
      if (in.is(Mnemonic::blr)) break;
      if (in.is(Mnemonic::b) || in.is(Mnemonic::ba)) {
        add_target(in.target);
        break;
      }
      if (in.is(Mnemonic::bclr)) {
        add_fall_through(next);
        break;
      }
      // bc, bca and the other primary-19 words (condition-register logic, isync, rfi): their
      // target is 0, which add_leader ignores.
      add_fall_through(next);
      add_target(in.target);
      break;
    }
  }
  return leaders;
}

void CFGBuilder::build_blocks(ir::IRFunction& function, const std::vector<std::uint32_t>& leaders,
                              std::uint64_t end) const {
  function.block_by_address.reserve(leaders.size());
  rpx::SectionIndex::Reader words = code_.reader();
  for (auto it = leaders.begin(); it != leaders.end(); ++it) {
    const std::uint32_t leader = *it;
    if (!is_code_addr(leader)) continue;
    auto next_leader = std::next(it);
    const std::uint64_t bound =
        next_leader != leaders.end()
            ? std::uint64_t{*next_leader}
            : std::min(end, std::uint64_t{leader} + 4 * std::uint64_t{config_.max_instructions});

    ir::BasicBlock& block = function.add_block(leader);
    // About two IR instructions per word; the last block's bound may be far away.
    block.instrs.reserve(static_cast<std::size_t>(std::min<std::uint64_t>((bound - leader) / 4, 256)) * 2);
    ir::IRBuilder builder(function, block);
    std::uint64_t block_end = bound;
    for (std::uint64_t pc = leader; pc < bound; pc += 4) {
      const auto address = static_cast<std::uint32_t>(pc);
      if (pc != leader && other_entry(address, function.entry)) {
        // Into another function (find_leaders): a tail call there, from the last word.
        builder.emit_void(ir::Opcode::Br, {ir::ImmOp{address}}, address - 4);
        block_end = pc;
        break;
      }
      std::optional<std::uint32_t> word = words.word(address);
      if (!word) {
        // The code ends here (a section whose size is no whole number of words): so does the
        // block, whose range the audit reports as instructions.
        block_end = pc;
        break;
      }
      const Instruction in = ppc::decode(*word, address);
      if (!ppc::lower_to_ir(in, builder, function)) {
        // A form the lowering refuses (lswi whose registers overrun its base) runs nowhere
        // here: reached, it stops the program as a word of no instruction does, never vanishes.
        builder.emit_void(ir::Opcode::Trap,
                          {ir::ImmOp{in.word}, ir::ImmOp{in.address}, ir::ImmOp{ir::kIllegalInstruction}}, address);
      }
      if (ppc::ends_block(in)) {
        block_end = pc + 4;
        break;
      }
    }
    block.end = static_cast<std::uint32_t>(block_end);
  }
}

std::vector<std::uint32_t> CFGBuilder::inline_branch_targets(std::uint32_t bcctr) const {
  return audit_inline_branch(bcctr).targets;
}

}  // namespace tessel::analysis
