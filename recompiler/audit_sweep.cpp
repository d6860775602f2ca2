#include "audit_sweep.h"

#include <algorithm>
#include <iterator>
#include <optional>

#include "ppc/decoder.h"

namespace audit {

using nlohmann::json;
using tessel::ppc::Instruction;
using tessel::ppc::Mnemonic;

void CoveredWords::add_block(std::uint32_t start, std::uint32_t end) {
  if (end <= start) return;
  const std::uint64_t words = (std::uint64_t{end} - start + 3) / 4;
  runs_[start % 4].push_back({start, start + 4 * (words - 1)});
}

void CoveredWords::finish() {
  for (std::vector<Run>& runs : runs_) {
    std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
    std::vector<Run> merged;
    for (const Run& run : runs) {
      if (!merged.empty() && run.first <= merged.back().last + 4) {
        merged.back().last = std::max(merged.back().last, run.last);
      } else {
        merged.push_back(run);
      }
    }
    runs = std::move(merged);
  }
}

bool CoveredWords::contains(std::uint32_t address) const {
  const std::vector<Run>& runs = runs_[address % 4];
  auto it =
      std::upper_bound(runs.begin(), runs.end(), address, [](std::uint32_t a, const Run& r) { return a < r.first; });
  return it != runs.begin() && address <= std::prev(it)->last;
}

namespace {

constexpr const char* kDynamicCall = "dynamic_call_requires_runtime_target";

struct Counts {
  bool seen = false;
  std::uint32_t linear = 0;
  std::uint32_t cfg_reachable = 0;
};

// lis rX,hi / addi rX,rX,lo / mtctr rX right before the branch at `a`: the address CTR holds
// is a constant. Below address 12 the three words would wrap around, so there is none.
std::optional<std::uint32_t> constant_ctr_target(std::uint32_t a, const tessel::rpx::SectionIndex& sections) {
  if (a <= 11) return std::nullopt;
  std::optional<std::uint32_t> w12 = sections.read_word(a - 12), w8 = sections.read_word(a - 8),
                               w4 = sections.read_word(a - 4);
  if (!w12 || !w8 || !w4) return std::nullopt;
  const Instruction lis = tessel::ppc::decode(*w12, a - 12);
  const Instruction addi = tessel::ppc::decode(*w8, a - 8);
  const Instruction mtctr = tessel::ppc::decode(*w4, a - 4);
  const std::uint8_t x = lis.rd;
  if (!lis.is(Mnemonic::lis) || x == 0) return std::nullopt;
  if (!addi.is(Mnemonic::addi) || addi.rd != x || addi.ra != x) return std::nullopt;
  if (!mtctr.is(Mnemonic::mtctr) || mtctr.rd != x) return std::nullopt;
  return tessel::ppc::pair_value(lis, addi);
}

json indirect_branch(const Instruction& in, bool reachable, const SweepInputs& inputs) {
  const tessel::analysis::InlineBranchAudit table = inputs.cfg.audit_inline_branch(in.address);
  json entry = json::object();
  entry["pc"] = in.address;
  entry["link"] = in.link;
  entry["reachable"] = reachable;
  entry["reason"] = in.link ? kDynamicCall : table.reason;
  entry["local_targets"] = table.targets;
  if (table.targets.empty()) {
    if (std::optional<std::uint32_t> target = constant_ctr_target(in.address, inputs.sections)) {
      entry["constant_target"] = *target;
    }
  }
  return entry;
}

// The verdict on one word from its IR: nothing appended (its lowering refused it), an undefined
// operation, or only Nops for a word that is not a nop and so may have lost an effect the
// hardware has (sc, eieio, mtmsr, cache hints, unknown words).
const char* verdict(const Instruction& in, const tessel::ir::IRInstr* first, const tessel::ir::IRInstr* last) {
  auto is = [](tessel::ir::Opcode op) { return [op](const tessel::ir::IRInstr& i) { return i.opcode == op; }; };
  if (first == last) return "lowering_returns_false";
  if (std::any_of(first, last, is(tessel::ir::Opcode::Unreachable))) return "undefined_ir";
  if (std::all_of(first, last, is(tessel::ir::Opcode::Nop)) && !in.is(Mnemonic::nop)) return "nop_lowering_review";
  return nullptr;
}

bool runs_on_into(const tessel::ir::IRInstr& in, std::uint64_t next) {
  return in.opcode == tessel::ir::Opcode::Br && in.operands.size() == 1 &&
         in.operands[0] == tessel::ir::Operand{tessel::ir::ImmOp{static_cast<std::uint32_t>(next)}};
}

}  // namespace

void review_lowering(const tessel::ir::IRFunction& function, const tessel::analysis::CodeView& code, Reviews& reviews) {
  for (const tessel::ir::BasicBlock& block : function.blocks) {
    // A block's IR runs in address order, each word's instructions together.
    const tessel::ir::IRInstr* ir = block.instrs.data();
    const tessel::ir::IRInstr* const end = ir + block.instrs.size();
    for (std::uint64_t a = block.start; a < block.end; a += 4) {
      while (ir != end && ir->address < a) ++ir;
      const tessel::ir::IRInstr* first = ir;
      while (ir != end && ir->address == a) ++ir;
      const std::optional<Instruction> in = code.decode(static_cast<std::uint32_t>(a));
      if (!in) continue;
      // A path that runs into another function's entry ends in a tail call there, which the
      // builder files under the last word: no part of that word's own lowering.
      const tessel::ir::IRInstr* last = ir;
      if (last == end && last - first > 1 && a + 4 == block.end && runs_on_into(*(last - 1), block.end)) --last;
      if (const char* reason = verdict(*in, first, last)) reviews.emplace(in->address, reason);
    }
  }
}

SweepResult sweep(const SweepInputs& inputs) {
  SweepResult result;
  std::array<Counts, tessel::ppc::kMnemonicCount> histogram{};

  for (const tessel::rpx::RpxSection& section : inputs.module.sections) {
    if (!(section.flags & tessel::rpx::SHF_ALLOC) || section.data.size() <= 3) continue;
    const bool code = section.flags & tessel::rpx::SHF_EXECINSTR;
    // The tables the system loader reads hold symbol values and the like, not references.
    if (!code && !tessel::rpx::is_program_data(section)) continue;
    for (std::size_t offset = 0; offset + 4 <= section.data.size(); offset += 4) {
      // The word comes from the section that owns the address, which is not always the one
      // being swept when sections overlap.
      const std::uint32_t a = section.addr + static_cast<std::uint32_t>(offset);
      const std::optional<std::uint32_t> word = inputs.sections.read_word(a);
      if (!word) continue;

      if (!code) {
        const tessel::rpx::RpxSection* target = *word % 4 == 0 ? inputs.sections.find(*word) : nullptr;
        if (target && (target->flags & tessel::rpx::SHF_EXECINSTR)) {
          result.data_words.push_back({{"source", a},
                                       {"target", *word},
                                       {"kind", "data_word"},
                                       {"discovered", inputs.entries.contains(*word)}});
        }
        continue;
      }

      const Instruction in = tessel::ppc::decode(*word, a);
      const auto m = static_cast<std::uint16_t>(in.mnemonic);
      const bool reachable = inputs.reachable.contains(a);
      Counts& counts = histogram[m];
      counts.seen = true;
      ++counts.linear;
      if (reachable) ++counts.cfg_reachable;

      if (in.is(Mnemonic::bcctr) || in.is(Mnemonic::bcctrl)) {
        result.indirect.push_back(indirect_branch(in, reachable, inputs));
      }
      if (reachable && in.is(Mnemonic::unknown)) result.undecodable.push_back({{"pc", a}, {"word", *word}});
      if (reachable) {
        if (const auto review = inputs.reviews.find(a); review != inputs.reviews.end()) {
          result.semantics.push_back({{"pc", a}, {"mnemonic", m}, {"reason", review->second}});
        }
      }
    }
  }

  for (std::uint16_t m = 0; m < histogram.size(); ++m) {
    const Counts& c = histogram[m];
    if (c.seen) result.histogram.push_back({{"mnemonic", m}, {"linear", c.linear}, {"cfg_reachable", c.cfg_reachable}});
  }
  return result;
}

}  // namespace audit
