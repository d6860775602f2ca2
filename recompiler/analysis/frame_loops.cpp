// The two backward-branch shapes the frame audit accepts inside a function body: the list
// search loop of address-taken functions, and counted (bdnz) loops whose effect on the
// registers can be summarised without walking them path by path.
#include <bitset>

#include "analysis/frame_state.h"

namespace tessel::analysis::frame {
namespace {

namespace abi = ppc::abi;
using ppc::Instruction;
using ppc::Mnemonic;

using ppc::Family;

bool is_displacement(const Instruction& in, Family family) { return ppc::is_displacement_access(in.mnemonic, family); }
bool is_update(const Instruction& in, Family family) { return ppc::is_update_access(in.mnemonic, family); }

// What the search loop's body may do between the loop head and the mr at `stop` (L - 12):
// calls, plain arithmetic and loads that leave the stack, the base registers and the two list
// registers rN and rK alone, stores off the stack, and forward branches that stay inside.
bool is_search_body_instruction(const Instruction& in, unsigned next_reg, unsigned key_reg, std::uint32_t stop) {
  const auto keeps_list_registers = [&](unsigned destination) {
    return !abi::is_base_gpr(destination) && destination != next_reg && destination != key_reg;
  };
  switch (in.mnemonic) {
    case Mnemonic::bl:
    case Mnemonic::bla:
    case Mnemonic::bcctrl:
    case Mnemonic::mtctr:
    case Mnemonic::nop: return true;
    case Mnemonic::lwzx:
    case Mnemonic::add:
    case Mnemonic::add_rc: return keeps_list_registers(in.rd) && in.ra != 1 && in.rb != 1;
    case Mnemonic::addi:
    case Mnemonic::addic:
    case Mnemonic::addic_rc:
    case Mnemonic::addis:
    case Mnemonic::lwz:
    case Mnemonic::li:
    case Mnemonic::lis:
    case Mnemonic::lbz: return keeps_list_registers(in.rd) && in.ra != 1;
    case Mnemonic::ori:
    case Mnemonic::oris:
    case Mnemonic::xori:
    case Mnemonic::xoris:
    case Mnemonic::rlwinm: return keeps_list_registers(in.ra) && in.ra != 1;
    case Mnemonic::mr:
    case Mnemonic::mr_rc: return keeps_list_registers(in.ra) && in.rd != 1;
    case Mnemonic::b:
    case Mnemonic::bc: return in.target > in.address && in.target <= stop;
    default:
      if (is_displacement(in, Family::Store)) return in.ra != 1;
      return ppc::is_integer_compare(in.mnemonic);
  }
}

// cmplw crF,rA,rB: the logical word compare into field F.
bool is_word_compare(const Instruction& in, unsigned field) { return in.is(Mnemonic::cmpl) && in.rd == field * 4; }

// The instructions a summarised counted loop may contain, with the registers each one writes.
// The body may only move scratch pointers and write volatile registers, never touch the stack
// or the base registers, and never call out.
bool loop_body_effect(const Instruction& in, std::uint32_t& written) {
  const auto writes = [&written](std::uint32_t mask) {
    written |= mask;
    return true;
  };
  switch (in.mnemonic) {
    case Mnemonic::lwz:
    case Mnemonic::lbz: return !abi::is_base_gpr(in.ra) && abi::is_volatile_gpr(in.rd) && writes(bit(in.rd));
    case Mnemonic::lwzx:
    case Mnemonic::lbzx:
      return !abi::is_base_gpr(in.ra) && !abi::is_base_gpr(in.rb) && abi::is_volatile_gpr(in.rd) && writes(bit(in.rd));
    case Mnemonic::lwzu:
    case Mnemonic::lbzu:
      return is_scratch_pointer(in.ra) && abi::is_volatile_gpr(in.rd) && in.rd != in.ra &&
             writes(bit(in.rd) | bit(in.ra));
    case Mnemonic::add:
    case Mnemonic::add_rc:
      return abi::is_volatile_gpr(in.rd) && !abi::is_base_gpr(in.ra) && !abi::is_base_gpr(in.rb) && writes(bit(in.rd));
    case Mnemonic::addi:
    case Mnemonic::addic:
    case Mnemonic::addic_rc:
    case Mnemonic::addis: return abi::is_volatile_gpr(in.rd) && !abi::is_base_gpr(in.ra) && writes(bit(in.rd));
    case Mnemonic::li:
    case Mnemonic::lis: return abi::is_volatile_gpr(in.rd) && writes(bit(in.rd));
    case Mnemonic::rlwinm:
    case Mnemonic::mr:
    case Mnemonic::mr_rc: return abi::is_volatile_gpr(in.ra) && !abi::is_base_gpr(in.rd) && writes(bit(in.ra));
    case Mnemonic::ori:
    case Mnemonic::oris:
    case Mnemonic::xori:
    case Mnemonic::xoris: return abi::is_volatile_gpr(in.ra) && writes(bit(in.ra));
    case Mnemonic::nop: return true;
    case Mnemonic::b: return in.target > in.address + 4;
    case Mnemonic::bc: return (in.bo == 4 || in.bo == 5 || in.bo == 12 || in.bo == 13) && in.target > in.address + 4;
    default: break;
  }
  if (is_displacement(in, Family::Store)) return !abi::is_base_gpr(in.ra) && !abi::is_base_gpr(in.rd);
  if (is_update(in, Family::Store)) return is_scratch_pointer(in.ra) && !abi::is_base_gpr(in.rd) && writes(bit(in.ra));
  if (is_displacement(in, Family::FloatLoad)) return !abi::is_base_gpr(in.ra) && abi::is_volatile_fpr(in.rd);
  if (is_update(in, Family::FloatLoad)) {
    return !abi::is_base_gpr(in.ra) && abi::is_volatile_fpr(in.rd) && is_scratch_pointer(in.ra) && writes(bit(in.ra));
  }
  if (is_displacement(in, Family::FloatStore)) return !abi::is_base_gpr(in.ra);
  if (is_update(in, Family::FloatStore)) return is_scratch_pointer(in.ra) && writes(bit(in.ra));
  return ppc::is_integer_compare(in.mnemonic);
}

// Where control goes after `in` as far as the loop graph is concerned: at most two places.
std::uint32_t successors(const Instruction& in, std::array<std::uint32_t, 2>& out) {
  const std::uint32_t next = in.address + 4;
  switch (in.mnemonic) {
    case Mnemonic::b:
    case Mnemonic::ba: out[0] = in.target; return 1;
    case Mnemonic::bc:
    case Mnemonic::bca:
      out[0] = in.target;
      out[1] = next;
      return 2;
    case Mnemonic::bl:
    case Mnemonic::bla:
    case Mnemonic::bcctrl: out[0] = next; return 1;
    default:
      if (ppc::family(in.mnemonic) == Family::Branch) return 0;  // returns, CTR jumps, the other link forms
      out[0] = next;
      return 1;
  }
}

// The graph of the words reachable from a loop head inside [first body address, window end),
// one node per word, indexed by its distance from the entry in words.
struct LoopGraph {
  std::bitset<kWindowWords> nodes;
  std::array<std::array<std::uint32_t, 2>, kWindowWords> next;
  std::array<std::uint8_t, kWindowWords> next_count;
};

}  // namespace

bool is_search_loop(const AuditContext& context, const PathState& state, const Instruction& branch) {
  const FrameLayout& frame = context.frame;
  const std::uint32_t latch = branch.address;
  const std::uint32_t head = branch.target;
  if (branch.link || (branch.bo != 4 && branch.bo != 5) || branch.bi % 4 != 2) return false;
  if (std::uint64_t{head} < std::uint64_t{frame.body} + 12 || std::uint64_t{head} + 12 >= latch) return false;
  if (state.lr_holders != 0 || state.restored != 0 || state.lr_restored) return false;

  Instruction advance, latch_compare, reload, head_load, head_compare, exit_branch;
  if (!context.code.fetch(latch - 12, advance) || !context.code.fetch(latch - 8, latch_compare) ||
      !context.code.fetch(latch - 4, reload) || !context.code.fetch(head - 12, head_load) ||
      !context.code.fetch(head - 8, head_compare) || !context.code.fetch(head - 4, exit_branch)) {
    return false;
  }
  // lwz rN,d(rN) before the latch, lwz rN,d(rC) before the head: the same link field.
  if (!reload.is(Mnemonic::lwz) || reload.ra != reload.rd) return false;
  const unsigned next_reg = reload.rd;
  const std::int32_t link_offset = reload.simm;
  if (link_offset < 0 || link_offset % 4 != 0) return false;
  if (!head_load.is(Mnemonic::lwz) || head_load.rd != next_reg || head_load.simm != link_offset) return false;
  const unsigned cursor_reg = head_load.ra;
  if (!advance.is(Mnemonic::mr) || advance.ra != cursor_reg || advance.rd != next_reg) return false;

  const unsigned field = branch.bi / 4;
  const unsigned key_reg = latch_compare.rb;
  if (!is_word_compare(latch_compare, field) || latch_compare.ra != cursor_reg) return false;
  if (!is_word_compare(head_compare, field) || head_compare.ra != cursor_reg || head_compare.rb != key_reg) {
    return false;
  }
  if (!exit_branch.is(Mnemonic::bc) || (exit_branch.bo != 12 && exit_branch.bo != 13) || exit_branch.bi != branch.bi ||
      exit_branch.link || exit_branch.target != latch + 4) {
    return false;
  }
  if (!abi::is_volatile_gpr(cursor_reg) || !abi::is_kept_gpr(next_reg) || !abi::is_kept_gpr(key_reg) ||
      next_reg == key_reg || !frame.is_saved(next_reg) || !frame.is_saved(key_reg)) {
    return false;
  }

  for (std::uint32_t at = head; at < latch - 12; at += 4) {
    Instruction in;
    if (!context.code.fetch(at, in) || context.relocation_targets.contains(at)) return false;
    if (!is_search_body_instruction(in, next_reg, key_reg, latch - 12)) return false;
  }
  return true;
}

bool summarise_counted_loop(const AuditContext& context, std::uint32_t head, std::uint32_t latch,
                            LoopSummary& summary) {
  const FrameLayout& frame = context.frame;
  const std::uint64_t window_end = std::uint64_t{frame.entry} + kWindowBytes;
  const auto in_graph = [&](std::uint32_t address) {
    return address >= frame.body && address < window_end && address % 4 == 0;
  };
  const auto index_of = [&](std::uint32_t address) { return (address - frame.entry) / 4; };

  // Reachability from the head; the latch is a sink.
  LoopGraph graph;
  std::array<std::uint32_t, kWindowWords> pending;
  std::uint32_t pending_count = 0;
  std::uint32_t node_count = 0;
  graph.nodes.set(index_of(head));
  pending[pending_count++] = head;
  ++node_count;
  while (pending_count != 0) {
    const std::uint32_t address = pending[--pending_count];
    const std::uint32_t index = index_of(address);
    Instruction in;
    if (!context.code.fetch(address, in)) return false;
    graph.next_count[index] = address == latch ? 0 : static_cast<std::uint8_t>(successors(in, graph.next[index]));
    for (std::uint32_t i = 0; i < graph.next_count[index]; ++i) {
      const std::uint32_t target = graph.next[index][i];
      if (!in_graph(target) || graph.nodes.test(index_of(target))) continue;
      if (++node_count > kMaxLoopNodes) return false;
      graph.nodes.set(index_of(target));
      pending[pending_count++] = target;
    }
  }
  if (!graph.nodes.test(index_of(latch))) return false;

  // The body: every node from which the latch can be reached.
  std::bitset<kWindowWords> body;
  body.set(index_of(latch));
  for (bool grew = true; grew;) {
    grew = false;
    for (std::uint32_t index = 0; index < kWindowWords; ++index) {
      if (!graph.nodes.test(index) || body.test(index)) continue;
      for (std::uint32_t i = 0; i < graph.next_count[index]; ++i) {
        const std::uint32_t target = graph.next[index][i];
        if (in_graph(target) && body.test(index_of(target))) {
          body.set(index);
          grew = true;
          break;
        }
      }
    }
  }

  summary.written = 0;
  summary.exit_count = 0;
  const auto add_exit = [&summary](std::uint32_t address) {
    for (std::uint32_t i = 0; i < summary.exit_count; ++i) {
      if (summary.exits[i] == address) return;
    }
    summary.exits[summary.exit_count++] = address;
  };
  for (std::uint32_t index = 0; index < kWindowWords; ++index) {
    const std::uint32_t address = frame.entry + 4 * index;
    if (!body.test(index) || address == latch) continue;
    Instruction in;
    if (context.relocation_targets.contains(address) || !context.code.fetch(address, in) ||
        !loop_body_effect(in, summary.written)) {
      return false;
    }
    // A successor outside the graph (beyond the window) still leaves the loop: it becomes an
    // exit so that the path is rejected where it lands instead of being lost.
    for (std::uint32_t i = 0; i < graph.next_count[index]; ++i) {
      const std::uint32_t target = graph.next[index][i];
      if (!in_graph(target) || !body.test(index_of(target))) add_exit(target);
    }
  }
  add_exit(latch + 4);
  return true;
}

}  // namespace tessel::analysis::frame
