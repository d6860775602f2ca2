// The register plan of a function: per instruction what it reads, writes and exposes, then
// dirtiness forward and liveness backward over the blocks until both settle.
#include "codegen/register_locals.h"

#include <optional>
#include <unordered_set>
#include <variant>
#include <vector>

namespace tessel::codegen {
namespace {

using ir::IRInstr;
using ir::Opcode;
using ir::RegClass;


// How an instruction meets CPUState.
enum class Meeting {
  None,
  Through,    // the runtime or a callee reads and may change CPUState: store, run, reload
  StoreOnly,  // the runtime only reads CPUState (tw, twi)
  Exit,       // some path leaves the function (return or dispatch): store on that path
};

struct Effects {
  RegisterSet use;
  RegisterSet def;
  Meeting meeting = Meeting::None;
  bool writes_lr_field = false;  // calls write cpu->lr themselves; LR is not stored before them
  // For a Through meeting: what the callee or helper may read from CPUState and write to it.
  RegisterSet reads = RegisterSet().set();
  RegisterSet writes = RegisterSet().set();
};

// The target of a direct call (Call or CondCall to an address, printed as a host call), if any.
std::optional<std::uint32_t> direct_callee(const IRInstr& in) {
  const std::size_t k = in.opcode == Opcode::Call ? 0 : in.opcode == Opcode::CondCall ? 1 : 2;
  if (k == 2) return std::nullopt;
  const auto* target = k < in.operands.size() ? std::get_if<ir::ImmOp>(&in.operands[k]) : nullptr;
  if (target == nullptr || (k == 1 && target->value == in.address + 4)) return std::nullopt;
  return target->value;
}

const ir::ImmOp* imm_at(const IRInstr& in, std::size_t k) {
  return k < in.operands.size() ? std::get_if<ir::ImmOp>(&in.operands[k]) : nullptr;
}

// Whether operand k names a place outside the function (an address it has no block for).
bool leaves(const ir::IRFunction& function, const IRInstr& in, std::size_t k) {
  const ir::ImmOp* target = imm_at(in, k);
  return target != nullptr && function.block_by_address.count(target->value) == 0;
}

bool touches_memory(Opcode op) {
  switch (op) {
    case Opcode::Load8: case Opcode::Load8S: case Opcode::Load16: case Opcode::Load16S: case Opcode::Load32:
    case Opcode::Load64: case Opcode::LoadF32: case Opcode::LoadF64: case Opcode::Store8: case Opcode::Store16:
    case Opcode::Store32: case Opcode::Store64: case Opcode::StoreF32: case Opcode::StoreF64:
    case Opcode::StoreFprLow:
      return true;
    default:
      return false;
  }
}

Effects effects_of(const ir::IRFunction& function, const IRInstr& in, const CallSummaries* summaries) {
  Effects e;
  if (const std::optional<std::uint32_t> callee = direct_callee(in); callee && summaries != nullptr) {
    if (const auto it = summaries->find(*callee); it != summaries->end()) {
      e.reads = it->second.reads;
      e.writes = it->second.writes;
    }
  }
  for (const ir::Operand& operand : in.operands) {
    if (const auto* reg = std::get_if<ir::RegOp>(&operand)) {
      if (const int slot = register_slot(reg->reg); slot >= 0) e.use.set(static_cast<std::size_t>(slot));
    }
  }
  if (in.has_dest) {
    if (const int slot = register_slot(in.dest); slot >= 0) e.def.set(static_cast<std::size_t>(slot));
  }
  switch (in.opcode) {
    case Opcode::Call:
    case Opcode::CallCtr:
      e.meeting = Meeting::Through;
      e.writes_lr_field = true;
      if (in.opcode == Opcode::CallCtr) e.use.set(kCtrSlot);
      break;
    case Opcode::CondCall: {
      // bcl 20,31,$+4 calls nothing: it only sets LR, which then lives in its local.
      const ir::ImmOp* target = imm_at(in, 1);
      if (target != nullptr && target->value == in.address + 4) {
        e.def.set(kLrSlot);
      } else {
        e.meeting = Meeting::Through;
        e.writes_lr_field = true;
      }
      break;
    }
    case Opcode::PairedSingle:
    case Opcode::StoreCond:
      e.meeting = Meeting::Through;
      break;
    case Opcode::FCtiwz: {  // the record form writes CR1 in CPUState
      const ir::ImmOp* record = imm_at(in, 1);
      if (record == nullptr || record->value != 0) e.meeting = Meeting::Through;
      break;
    }
    case Opcode::Trap: e.meeting = Meeting::StoreOnly; break;
    case Opcode::Ret:
    case Opcode::CondRet:
      e.meeting = Meeting::Exit;
      break;
    case Opcode::BrCtr:
      e.use.set(kCtrSlot);
      e.meeting = Meeting::Exit;
      break;
    case Opcode::Br:
      if (in.operands.empty() || leaves(function, in, 0)) e.meeting = Meeting::Exit;
      break;
    case Opcode::CondBr:
      if (leaves(function, in, 1) || leaves(function, in, 2)) e.meeting = Meeting::Exit;
      break;
    case Opcode::CopyPs1:
      if (const ir::ImmOp* n = imm_at(in, 0)) {
        e.use.set(kFprSlot + (n->value & 31));
        e.def.set(kPs1Slot + (n->value & 31));
      }
      break;
    default:
      break;
  }
  return e;
}

}  // namespace

int register_slot(ir::VReg reg) {
  const auto n = static_cast<int>(reg.index);
  switch (reg.cls) {
    case RegClass::GPR: return reg.index < 32 ? n : -1;
    case RegClass::FPR: return reg.index < 32 ? static_cast<int>(kFprSlot) + n : -1;
    case RegClass::CR: return reg.index < 8 ? static_cast<int>(kCrSlot) + n : -1;
    case RegClass::LR: return static_cast<int>(kLrSlot);
    case RegClass::CTR: return static_cast<int>(kCtrSlot);
    case RegClass::XER: return static_cast<int>(kXerSlot);
    case RegClass::CA: return static_cast<int>(kCaSlot);
    case RegClass::Temp: return -1;
  }
  return -1;
}

std::string register_local(std::size_t slot) {
  if (slot < kFprSlot) return "r" + std::to_string(slot);
  if (slot < kCrSlot) return "f" + std::to_string(slot - kFprSlot);
  if (slot < kLrSlot) return "cr" + std::to_string(slot - kCrSlot);
  if (slot == kCaSlot) return "ca";
  if (slot >= kPs1Slot) return "ps1_" + std::to_string(slot - kPs1Slot);
  return slot == kLrSlot ? "lr" : slot == kCtrSlot ? "ctr" : "xer";
}

std::string register_field(std::size_t slot) {
  if (slot < kFprSlot) return "cpu->r[" + std::to_string(slot) + "]";
  if (slot < kCrSlot) return "cpu->f[" + std::to_string(slot - kFprSlot) + "]";
  if (slot < kLrSlot) return "cpu->cr[" + std::to_string(slot - kCrSlot) + "]";
  if (slot == kCaSlot) return "cpu->ca";
  if (slot >= kPs1Slot) return "cpu->ps1[" + std::to_string(slot - kPs1Slot) + "]";
  return slot == kLrSlot ? "cpu->lr" : slot == kCtrSlot ? "cpu->ctr" : "cpu->xer";
}

std::string store_text(const RegisterSet& set) {
  std::string text;
  for (std::size_t slot = 0; slot < kRegisterSlots; ++slot) {
    if (set.test(slot)) text += "TSL_PUT(" + register_field(slot) + ", " + register_local(slot) + "); ";
  }
  return text;
}

std::string load_text(const RegisterSet& set) {
  std::string text;
  for (std::size_t slot = 0; slot < kRegisterSlots; ++slot) {
    if (set.test(slot)) text += register_local(slot) + " = TSL_GET(" + register_field(slot) + "); ";
  }
  return text;
}

// Where control may go after each block: its branch targets inside the function, and the next
// block when the last instruction may fall through.
std::vector<std::vector<std::size_t>> block_successors(const ir::IRFunction& function) {
  std::unordered_map<std::uint32_t, std::size_t> index_of_id;
  for (std::size_t i = 0; i < function.blocks.size(); ++i) index_of_id[function.blocks[i].id] = i;
  const auto add_address = [&](std::vector<std::size_t>& to, std::uint32_t address) {
    if (const auto it = function.block_by_address.find(address); it != function.block_by_address.end()) {
      if (const auto at = index_of_id.find(it->second); at != index_of_id.end()) to.push_back(at->second);
    }
  };
  std::vector<std::vector<std::size_t>> successors(function.blocks.size());
  for (std::size_t i = 0; i < function.blocks.size(); ++i) {
    const ir::BasicBlock& block = function.blocks[i];
    bool falls_through = true;
    for (const IRInstr& in : block.instrs) {
      const Opcode op = in.opcode;
      if (op != Opcode::Br && op != Opcode::CondBr && op != Opcode::BrCtr && op != Opcode::CondRet) continue;
      for (const ir::Operand& operand : in.operands) {
        if (const auto* label = std::get_if<ir::LabelOp>(&operand)) {
          if (const auto at = index_of_id.find(label->block); at != index_of_id.end()) successors[i].push_back(at->second);
        } else if (const auto* value = std::get_if<ir::ImmOp>(&operand)) {
          add_address(successors[i], value->value);
        }
      }
      if (op == Opcode::BrCtr) {
        if (const auto it = function.jump_tables.find(in.address); it != function.jump_tables.end()) {
          for (const std::uint32_t target : it->second) add_address(successors[i], target);
        }
      }
    }
    if (!block.instrs.empty()) {
      const Opcode last = block.instrs.back().opcode;
      falls_through = last != Opcode::Br && last != Opcode::Ret && last != Opcode::CondRet && last != Opcode::BrCtr &&
                      last != Opcode::Unreachable;
    }
    if (falls_through && i + 1 < function.blocks.size()) successors[i].push_back(i + 1);
  }
  return successors;
}

std::size_t entry_block_index(const ir::IRFunction& function) {
  for (std::size_t i = 0; i < function.blocks.size(); ++i) {
    if (function.blocks[i].start == function.entry) return i;
  }
  return 0;
}

RegisterPlan plan_registers(const ir::IRFunction& function, const CallSummaries* summaries) {
  RegisterPlan plan;
  const std::size_t n = function.blocks.size();
  if (n == 0) return plan;
  std::vector<std::vector<Effects>> effects(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (const IRInstr& in : function.blocks[i].instrs) {
      effects[i].push_back(effects_of(function, in, summaries));
      plan.held |= effects[i].back().use | effects[i].back().def;
      plan.uses_memory = plan.uses_memory || touches_memory(in.opcode);
    }
  }
  const std::vector<std::vector<std::size_t>> successors = block_successors(function);
  const std::size_t entry = entry_block_index(function);

  // Dirty registers, forward: a block starts with the union of what its predecessors leave
  // (the entry also with nothing from outside); the sets only grow, so this settles.
  std::vector<RegisterSet> dirty_in(n);
  std::vector<std::vector<RegisterSet>> dirty_before(n);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      RegisterSet dirty = dirty_in[i];
      dirty_before[i].assign(effects[i].size(), {});
      for (std::size_t k = 0; k < effects[i].size(); ++k) {
        const Effects& e = effects[i][k];
        dirty_before[i][k] = dirty;
        if (e.meeting == Meeting::StoreOnly) dirty.reset();
        // What the callee may read or write was stored, and what it may write is reloaded
        // where it is still read.
        if (e.meeting == Meeting::Through) dirty &= ~(e.reads | e.writes);
        dirty |= e.def;
        if (e.writes_lr_field) dirty.reset(kLrSlot);
      }
      for (const std::size_t s : successors[i]) {
        const RegisterSet merged = dirty_in[s] | dirty;
        if (merged != dirty_in[s]) {
          dirty_in[s] = merged;
          changed = true;
        }
      }
    }
  }

  // What each meeting stores: the dirty locals, except LR where the call writes cpu->lr itself.
  std::vector<std::vector<RegisterSet>> stores(n);
  for (std::size_t i = 0; i < n; ++i) {
    stores[i].assign(effects[i].size(), {});
    for (std::size_t k = 0; k < effects[i].size(); ++k) {
      const Effects& e = effects[i][k];
      if (e.meeting == Meeting::None) continue;
      stores[i][k] = dirty_before[i][k];
      // Also what it may write: a register it may write but does not must still hold ours.
      if (e.meeting == Meeting::Through) stores[i][k] &= e.reads | e.writes;
      if (e.writes_lr_field) stores[i][k].reset(kLrSlot);
    }
  }

  // Live registers, backward. A Through meeting reloads what it may write (and LR after a
  // call) where it is still read afterwards; before it, its operands and the stored locals are
  // live too.
  std::vector<RegisterSet> live_in(n);
  const auto run_block = [&](std::size_t i, bool record) {
    RegisterSet live;
    for (const std::size_t s : successors[i]) live |= live_in[s];
    for (std::size_t k = effects[i].size(); k-- > 0;) {
      const Effects& e = effects[i][k];
      if (e.meeting == Meeting::Through) {
        RegisterSet written = e.writes;
        if (e.writes_lr_field) written.set(kLrSlot);
        const RegisterSet reload = live & written & ~e.def;
        if (record && (reload.any() || stores[i][k].any())) {
          plan.traffic[&function.blocks[i].instrs[k]] = {stores[i][k], reload};
        }
        live = (live & ~written & ~e.def) | e.use | stores[i][k];
      } else {
        if (record && stores[i][k].any()) plan.traffic[&function.blocks[i].instrs[k]] = {stores[i][k], {}};
        live = (live & ~e.def) | e.use | stores[i][k];
      }
    }
    return live;
  };
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = n; i-- > 0;) {
      const RegisterSet live = run_block(i, false);
      if (live != live_in[i]) {
        live_in[i] = live;
        changed = true;
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) run_block(i, true);
  plan.entry = live_in[entry];
  return plan;
}

CallNode call_node(const ir::IRFunction& function, const std::unordered_set<std::uint32_t>& entries,
                   const std::unordered_set<std::uint32_t>& dispatched_as_is) {
  // A tail call through the dispatcher to such an address runs that function of the module.
  const auto tail_target = [&](const IRInstr& in, std::size_t k) {
    const ir::ImmOp* target = imm_at(in, k);
    if (target == nullptr || function.block_by_address.count(target->value) != 0) return std::optional<std::uint32_t>();
    if (entries.count(target->value) == 0 || dispatched_as_is.count(target->value) == 0) {
      return std::optional<std::uint32_t>(0);  // anything
    }
    return std::optional<std::uint32_t>(target->value);
  };
  const RegisterSet all = RegisterSet().set();
  RegisterSet gprs;
  for (std::size_t slot = 0; slot < kFprSlot; ++slot) gprs.set(slot);

  // The function's own traffic with CPUState (its plan with every call unknown reads and
  // writes at least as much as with the summaries), and its direct callees.
  CallNode node;
  node.entry = function.entry;
  const RegisterPlan plan = plan_registers(function, nullptr);
  node.effects.reads = plan.entry;
  for (const auto& [instr, traffic] : plan.traffic) {
    node.effects.reads |= traffic.reload;
    node.effects.writes |= traffic.store;
  }
  bool unknown = false;
  for (const ir::BasicBlock& block : function.blocks) {
    for (const IRInstr& in : block.instrs) {
      const Effects e = effects_of(function, in, nullptr);
      if (const std::optional<std::uint32_t> callee = direct_callee(in)) {
        node.effects.writes.set(kLrSlot);
        if (entries.count(*callee) != 0) {
          node.callees.push_back(*callee);
        } else {
          unknown = true;  // the dispatcher: anything
        }
        continue;
      }
      switch (in.opcode) {
        case Opcode::Call: case Opcode::CondCall: case Opcode::CallCtr: case Opcode::PairedSingle:
          unknown = unknown || e.meeting == Meeting::Through;
          break;
        case Opcode::StoreCond:  // reads XER.SO, writes CR0
          node.effects.reads.set(kXerSlot);
          node.effects.writes.set(kCrSlot);
          break;
        case Opcode::FCtiwz: node.effects.writes.set(kCrSlot + 1); break;
        case Opcode::Trap: node.effects.reads |= gprs; node.effects.reads.set(kLrSlot); break;
        case Opcode::BrCtr: unknown = true; break;  // a jump through CTR may go anywhere
        case Opcode::Br:
        case Opcode::CondBr:
        case Opcode::CondRet: {
          // A tail call: a branch to another function, through the dispatcher.
          const std::size_t first = in.opcode == Opcode::Br ? 0 : 1;
          const std::size_t last = in.opcode == Opcode::CondBr ? 2 : first;
          for (std::size_t k = first; k <= last; ++k) {
            if (const std::optional<std::uint32_t> target = tail_target(in, k)) {
              if (*target == 0) {
                unknown = true;
              } else {
                node.callees.push_back(*target);
              }
            }
          }
          break;
        }
        default: break;
      }
    }
  }
  if (unknown) node.effects = {all, all};
  return node;
}

CallSummaries join_calls(const std::vector<CallNode>& nodes) {
  CallSummaries summaries;
  for (const CallNode& node : nodes) summaries[node.entry] = node.effects;
  // Join over the callees until nothing grows.
  for (bool changed = true; changed;) {
    changed = false;
    for (const CallNode& node : nodes) {
      CallEffects joined = summaries[node.entry];
      for (const std::uint32_t callee : node.callees) {
        joined.reads |= summaries[callee].reads;
        joined.writes |= summaries[callee].writes;
      }
      CallEffects& current = summaries[node.entry];
      if (joined.reads != current.reads || joined.writes != current.writes) {
        current = joined;
        changed = true;
      }
    }
  }
  return summaries;
}

CallSummaries summarize_calls(const std::vector<ir::IRFunction>& functions,
                              const std::unordered_set<std::uint32_t>& dispatched_as_is) {
  std::unordered_set<std::uint32_t> entries;
  for (const ir::IRFunction& function : functions) entries.insert(function.entry);
  std::vector<CallNode> nodes;
  nodes.reserve(functions.size());
  for (const ir::IRFunction& function : functions) nodes.push_back(call_node(function, entries, dispatched_as_is));
  return join_calls(nodes);
}

}  // namespace tessel::codegen
