// Entries at every code address that a lis/addi (lis/ori) pair builds, whatever the code there
// looks like.
//
// The shape-proving passes before this one accept an address-taken target only where they can
// prove the code at it; a callback they cannot prove was lost, and the first call through its
// pointer stopped the program. This pass is the safety net after them. An extra entry costs
// nothing in correctness here, because the CFG builder bounds functions by control flow: the
// function around the address still falls through into it and keeps its whole body, and the
// new entry gets a graph of its own from that address. It is held back only from branch
// targets inside the function around it (a loop head, a label), from the slots of an inline
// branch table, which compilers address the same way but never call, and from addresses that do
// not read as code: some toolchains merge read-only data into the code section, and their
// pairs address its tables and strings.
#include <algorithm>
#include <vector>

#include "analysis/cfg_builder.h"
#include "analysis/function_discovery.h"
#include "ppc/abi.h"
#include "ppc/decoder.h"

namespace tessel::analysis {

using ppc::InstrKind;
using ppc::Instruction;
using ppc::Mnemonic;
using ppc::pair_value;
using ppc::abi::is_volatile_gpr;

namespace {

constexpr std::uint32_t kFollowWords = 64;  // how far the low half may sit behind its lis

bool is_hi(std::uint32_t type) { return type == rpx::R_PPC_ADDR16_HI || type == rpx::R_PPC_ADDR16_HA; }

// Whether the instruction may change rZ. Conservative: any register field that names rZ
// counts, except where the field is only read (the source and base of a store, the base of a
// load; the byte-reversed forms count as any other instruction) or names a floating-point
// register.
bool may_change(const Instruction& in, unsigned rz) {
  if (in.kind == InstrKind::Float) return false;
  const ppc::InstructionFacts& facts = ppc::facts(in.mnemonic);
  if (ppc::is_single_access(in.mnemonic) && !facts.has(ppc::fact::Reversed)) {
    return (facts.has(ppc::fact::OutD) && in.rd == rz) || (facts.has(ppc::fact::OutA) && in.ra == rz);
  }
  return in.rd == rz || in.ra == rz;
}

// The instruction that completes the address rZ holds the high half of.
bool completes_pair(const Instruction& in, unsigned rz) {
  if (in.ra != rz) return false;
  return (in.is(Mnemonic::addi) && rz != 0) || in.is(Mnemonic::addic) || in.is(Mnemonic::ori);
}

}  // namespace

// Whether the words from `target` on read as code: each is an instruction of this core, up to
// the first that leaves the straight path (a return, or a branch or jump through CTR that is no
// call), within the words a pair's halves may lie apart. Data soon meets a word that is none: a
// zero word, a pointer into the module, most of a table; a callback's code does not.
bool FunctionDiscovery::reads_as_code(std::uint32_t target) const {
  for (std::uint32_t k = 0; k < kFollowWords; ++k) {
    const std::uint64_t x = std::uint64_t{target} + 4 * k;
    if (x > 0xFFFFFFFCu || !is_valid_code_addr(static_cast<std::uint32_t>(x))) return false;
    const std::optional<Instruction> in = decode_at(static_cast<std::uint32_t>(x));
    if (!in || in->is(Mnemonic::unknown)) return false;
    if (is_function_end_at(static_cast<std::uint32_t>(x))) return true;
  }
  return true;
}

// The low half of the pair begun by `lis rZ` at `lis_at` for target T: rZ is followed along
// the fall-through path until an instruction adds (or ors) the low half that a LO relocation
// names T with. The path ends at an unconditional branch, a call that may clobber rZ, or an
// instruction that may change rZ.
std::optional<std::uint32_t> FunctionDiscovery::follow_pair(std::uint32_t lis_at, std::uint32_t target) {
  std::optional<Instruction> lis = decode_at(lis_at);
  if (!lis || !lis->is(Mnemonic::lis)) return std::nullopt;
  const unsigned rz = lis->rd;
  const rpx::RpxSection* section = code_.find(lis_at);
  if (!section) return std::nullopt;
  const AddressMultiMap& lo = lo_relocs();
  for (std::uint32_t k = 1; k <= kFollowWords; ++k) {
    const std::uint64_t x64 = std::uint64_t{lis_at} + 4 * k;
    if (x64 > 0xFFFFFFFCu || !section->contains(static_cast<std::uint32_t>(x64))) return std::nullopt;
    const auto x = static_cast<std::uint32_t>(x64);
    std::optional<Instruction> in = decode_at(x);
    if (!in) return std::nullopt;
    if (completes_pair(*in, rz) && pair_value(*lis, *in) == target) {
      const AddressMultiMap::Run names = lo.find(x + 2);
      if (std::find(names.begin(), names.end(), target) != names.end()) return x;
    }
    if (in->kind == InstrKind::Branch) {
      const bool conditional = in->is(Mnemonic::bc) || in->is(Mnemonic::bca);
      const bool call = in->link && !in->is(Mnemonic::bclr) && !in->is(Mnemonic::bcctr);
      if (call ? is_volatile_gpr(rz) : !conditional) return std::nullopt;
      continue;
    }
    if (may_change(*in, rz)) return std::nullopt;
  }
  return std::nullopt;
}

// Whether T is a branch target inside the function that surrounds it: some branch to T comes
// from code with no candidate between it and T (the same function as far as the candidates
// tell), and T is either reached by falling through or branched to from earlier in that
// function. A function whose loop starts at its first instruction (after the previous
// function's end, branched to only from below) is not held back.
bool FunctionDiscovery::is_inner_branch_target(std::uint32_t target) {
  const AddressMultiMap::Run sources = branch_sources().find(target);
  bool inner_from_above = false, inner_from_below = false;
  for (const std::uint32_t source : sources) {
    const std::uint32_t low = std::min(source, target), high = std::max(source, target);
    auto boundary = candidates_.upper_bound(low);
    const bool crosses = boundary != candidates_.end() && *boundary <= high;
    if (crosses) continue;
    (source < target ? inner_from_above : inner_from_below) = true;
  }
  if (inner_from_above) return true;
  return inner_from_below && !(target >= 4 && is_function_end_at(target - 4));
}

void FunctionDiscovery::scan_pointer_pairs() {
  struct Pair {
    std::uint32_t target, lis_at;
  };
  std::vector<Pair> pairs;
  for (const rpx::RpxReloc& hi : module_.relocs) {
    if (!is_hi(hi.type) || hi.offset % 4 != 2 || hi.offset < 2) continue;
    std::optional<std::uint32_t> target = reloc_target(hi);
    if (!target || !is_valid_code_addr(*target) || is_candidate(*target)) continue;
    if (follow_pair(hi.offset - 2, *target)) pairs.push_back({*target, hi.offset - 2});
  }
  // Decide against the candidates as they stood, in address order, once per target.
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    return a.target != b.target ? a.target < b.target : a.lis_at < b.lis_at;
  });
  pairs.erase(
      std::unique(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.target == b.target; }),
      pairs.end());

  const CFGBuilder tables(module_, {});
  std::vector<std::uint32_t> accepted;
  for (const Pair& pair : pairs) {
    PointerEntryAudit record{pair.target, pair.lis_at, "", false};
    std::optional<Instruction> before = pair.target >= 4 ? decode_at(pair.target - 4) : std::nullopt;
    if (before && before->is(Mnemonic::bcctr)) {
      const std::vector<std::uint32_t> slots = tables.inline_branch_targets(pair.target - 4);
      if (std::find(slots.begin(), slots.end(), pair.target) != slots.end()) record.reason = "inline_branch_table";
    }
    if (record.reason.empty() && is_inner_branch_target(pair.target)) record.reason = "inner_branch_target";
    if (record.reason.empty() && !reads_as_code(pair.target)) record.reason = "not_code";
    if (record.reason.empty()) {
      record.reason = "pointer_pair_entry";
      record.accepted = true;
      accepted.push_back(pair.target);
    }
    if (config_.on_pointer_audit) config_.on_pointer_audit(record);
  }
  for (const std::uint32_t target : accepted) {
    add_candidate(target, {}, false);
    ++counters_.pointer_entries;
  }
}

}  // namespace tessel::analysis
