// The register plan of a function: per instruction what it reads, writes and exposes, then
// dirtiness forward and liveness backward over the blocks until both settle.
#include "plan/register_locals.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <variant>
#include <vector>

#include "analysis/strong_components.h"
#include "ir/entry_index.h"
#include "ppc/abi.h"

namespace tessel::plan {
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
  bool returns = false;          // an Exit that returns to the caller (not a tail call or dispatch)
  bool tail = false;             // an Exit through the dispatcher; `reads` what may run there reads
  // For a Through meeting: what the callee or helper may read from CPUState and write to it.
  RegisterSet reads = RegisterSet().set();
  RegisterSet writes = RegisterSet().set();
  // Registers the callee preserves but may change in CPUState on the way: the local still holds
  // the value after the call, CPUState may not.
  RegisterSet stale;
};

// The target of a direct call (Call or CondCall to an address, printed as a host call), if any.
std::optional<std::uint32_t> direct_callee(const IRInstr& in) {
  const std::size_t k = in.opcode == Opcode::Call ? 0 : in.opcode == Opcode::CondCall ? 1 : 2;
  if (k == 2) return std::nullopt;
  const auto* target = k < in.operands.size() ? std::get_if<ir::ImmOp>(&in.operands[k]) : nullptr;
  if (target == nullptr || (k == 1 && target->value == in.address + 4)) return std::nullopt;
  return target->value;
}

// An unconditional bcctr that is no jump of a table of the function: a tail call through CTR.
// (A table's jump dispatches any other value, which may be anything.)
bool tail_through_ctr(const ir::IRFunction& function, const IRInstr& in) {
  return in.opcode == Opcode::BrCtr && in.operands.empty() && function.jump_tables.count(in.address) == 0;
}

const ir::ImmOp* imm_at(const IRInstr& in, std::size_t k) {
  return k < in.operands.size() ? std::get_if<ir::ImmOp>(&in.operands[k]) : nullptr;
}

// The operands of Br, CondBr and CondRet that may branch out of the function.
std::pair<std::size_t, std::size_t> branch_operands(Opcode op) {
  const std::size_t first = op == Opcode::Br ? 0 : 1;
  return {first, op == Opcode::CondBr ? 2 : first};
}

// Whether operand k names a place outside the function (an address it has no block for).
bool leaves(const ir::IRFunction& function, const IRInstr& in, std::size_t k) {
  const ir::ImmOp* target = imm_at(in, k);
  return target != nullptr && function.block_by_address.count(target->value) == 0;
}

Effects effects_of(const ir::IRFunction& function, const IRInstr& in, const CallSummaries* summaries) {
  Effects e;
  std::optional<std::uint32_t> callee = direct_callee(in);
  if (in.opcode == Opcode::CallCtr) callee = kIndirectCalls;
  if (callee && summaries != nullptr) {
    if (const CallEffects* summary = summaries->find(*callee)) {
      // What the callee writes that no one reads after it may as well be left unwritten: the
      // local need not be stored for it, nor count as changed.
      e.reads = summary->reads;
      e.writes = summary->writes & summary->returns & ~summary->keeps;
      e.stale = summary->writes & summary->keeps;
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
    case Opcode::StoreCond: e.meeting = Meeting::Through; break;
    case Opcode::FCtiwz: {  // the record form writes CR1 in CPUState
      const ir::ImmOp* record = imm_at(in, 1);
      if (record == nullptr || record->value != 0) e.meeting = Meeting::Through;
      break;
    }
    case Opcode::Trap: e.meeting = Meeting::StoreOnly; break;
    case Opcode::Ret:
    case Opcode::CondRet:
      e.meeting = Meeting::Exit;
      e.returns = true;
      break;
    case Opcode::BrCtr:
      e.use.set(kCtrSlot);
      e.meeting = Meeting::Exit;
      if (tail_through_ctr(function, in) && summaries != nullptr) {
        // A tail call through CTR: what any function a call through CTR may reach reads.
        e.tail = true;
        if (const CallEffects* summary = summaries->find(kIndirectCalls)) e.reads = summary->reads;
      }
      break;
    case Opcode::Br:
    case Opcode::CondBr: {
      // A branch out of the function goes through the dispatcher: a tail call, which reads
      // what the summary of the function there says, or anything where there is none.
      const auto [low, high] = branch_operands(in.opcode);
      RegisterSet read_there;
      for (std::size_t k = low; k <= high; ++k) {
        if (!leaves(function, in, k)) continue;
        e.tail = true;
        const std::uint32_t target = imm_at(in, k)->value;
        const CallEffects* summary = summaries != nullptr ? summaries->find(target) : nullptr;
        read_there |= summary != nullptr ? summary->reads : RegisterSet().set();
      }
      if (e.tail) e.reads = read_there;
      if (e.tail || (in.opcode == Opcode::Br && in.operands.empty())) e.meeting = Meeting::Exit;
      break;
    }
    case Opcode::AddCarry: e.def.set(kCaSlot); break;  // the carry out, besides rD
    case Opcode::CopyPs1:
      if (const ir::ImmOp* n = imm_at(in, 0)) {
        e.use.set(kFprSlot + (n->value & 31));
        e.def.set(kPs1Slot + (n->value & 31));
      }
      break;
    default: break;
  }
  return e;
}

}  // namespace

// A transfer over the register sets, x -> (x & keep) | gen: every instruction's effect on the
// dirty and the live sets has this form, and so has a block's, their composition.
struct Transfer {
  RegisterSet keep = RegisterSet().set();
  RegisterSet gen;

  RegisterSet operator()(const RegisterSet& x) const { return (x & keep) | gen; }
  // This transfer followed by (k, g).
  void then(const RegisterSet& k, const RegisterSet& g) {
    keep &= k;
    gen = (gen & k) | g;
  }
};

// The union of the successors' states.
template <typename State>
State join_successors(const std::vector<State>& in, std::span<const std::size_t> successors) {
  State x{};
  for (const std::size_t s : successors) x |= in[s];
  return x;
}

// A backward data-flow problem over the blocks: the least states with in[i] = through[i](the
// union of the successors' in), found by sweeping the blocks from the last until none changes.
template <typename State, typename Through>
std::vector<State> solve_backward(const BlockSuccessors& successors, const std::vector<Through>& through) {
  std::vector<State> in(successors.size());
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = in.size(); i-- > 0;) {
      const State x = through[i](join_successors(in, successors[i]));
      if (x != in[i]) {
        in[i] = x;
        changed = true;
      }
    }
  }
  return in;
}

namespace {

// Every instruction's effects, block after block (first[i] is block i's first), and where
// control may go after each block: what the register plan and the needs after calls both read,
// made once for both when the summaries are made.
struct FunctionEffects {
  std::vector<Effects> effects;
  std::vector<std::size_t> first;
  BlockSuccessors successors;
  RegisterSet held;
  bool uses_memory = false;
};

FunctionEffects effects_of_function(const ir::IRFunction& function, const CallSummaries* summaries,
                                    const FrameView* frame = nullptr) {
  FunctionEffects fx;
  const std::size_t n = function.blocks.size();
  fx.first.assign(n + 1, 0);
  std::size_t instructions = 0;
  for (const ir::BasicBlock& block : function.blocks) instructions += block.instrs.size();
  fx.effects.reserve(instructions);
  for (std::size_t i = 0; i < n; ++i) {
    fx.first[i] = fx.effects.size();
    for (const IRInstr& in : function.blocks[i].instrs) {
      if (frame != nullptr && frame->dropped(fx.effects.size())) {  // not printed: touches nothing
        fx.effects.emplace_back();
        continue;
      }
      fx.effects.push_back(effects_of(function, in, summaries));
      fx.held |= fx.effects.back().use | fx.effects.back().def;
      fx.uses_memory = fx.uses_memory || ir::is_plain_access(in.opcode);
    }
  }
  fx.first[n] = fx.effects.size();
  fx.successors = block_successors(function);
  return fx;
}

// What each instruction stores before it meets CPUState (by its index in fx.effects; nothing
// where it does not), when its function's callers may read `returns` after it. Nothing in
// `never_stored` is stored.
std::vector<RegisterSet> meeting_stores(const FunctionEffects& fx, const RegisterSet& returns,
                                        const RegisterSet& never_stored = RegisterSet()) {
  const std::size_t n = fx.first.size() - 1;
  const std::vector<Effects>& effects = fx.effects;
  const std::vector<std::size_t>& first = fx.first;
  const BlockSuccessors& successors = fx.successors;

  // Dirty registers, forward: a block starts with the union of what its predecessors leave
  // (the entry also with nothing from outside); the sets only grow, so this settles. After a
  // meeting that stores only, nothing is dirty; after a call or helper, nothing it may read or
  // write (stored, and what it may write is reloaded where still read); LR after a call is
  // cpu->lr, written by the call itself.
  // A register the function holds no local for cannot go stale: CPUState has its only copy.
  const RegisterSet& held = fx.held;
  const auto dirty_step = [&held](Transfer& t, const Effects& e) {
    if (e.meeting == Meeting::StoreOnly) t.then(RegisterSet(), RegisterSet());
    if (e.meeting == Meeting::Through) t.then(~(e.reads | e.writes), e.stale & held);
    t.then(RegisterSet().set(), e.def);
    if (e.writes_lr_field) t.then(~RegisterSet().set(kLrSlot), RegisterSet());
  };
  std::vector<Transfer> dirty_through(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = first[i]; k < first[i + 1]; ++k) dirty_step(dirty_through[i], effects[k]);
  }
  std::vector<RegisterSet> dirty_in(n);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      const RegisterSet dirty = dirty_through[i](dirty_in[i]);
      for (const std::size_t s : successors[i]) {
        const RegisterSet merged = dirty_in[s] | dirty;
        if (merged != dirty_in[s]) {
          dirty_in[s] = merged;
          changed = true;
        }
      }
    }
  }

  // What each meeting stores: the dirty locals, except LR where the call writes cpu->lr itself;
  // for a call or helper only what it may read or write (a register it may write but does not
  // must still hold ours); for a return only what the callers may read after it.
  std::vector<RegisterSet> stores(effects.size());
  for (std::size_t i = 0; i < n; ++i) {
    Transfer so_far;
    for (std::size_t k = first[i]; k < first[i + 1]; ++k) {
      const Effects& e = effects[k];
      if (e.meeting != Meeting::None) {
        stores[k] = so_far(dirty_in[i]);
        if (e.meeting == Meeting::Through) stores[k] &= e.reads | e.writes;
        if (e.returns) stores[k] &= returns;
        if (e.tail) stores[k] &= e.reads | returns;  // what runs there, and the callers after it
        if (e.writes_lr_field) stores[k].reset(kLrSlot);
        stores[k] &= ~never_stored;
      }
      dirty_step(so_far, e);
    }
  }
  return stores;
}

// The plan from the function's effects, made with the same summaries.
RegisterPlan plan_from(const ir::IRFunction& function, const FunctionEffects& fx, const CallSummaries* summaries,
                       const RegisterSet& never_stored = RegisterSet()) {
  RegisterPlan plan;
  const std::size_t n = function.blocks.size();
  if (n == 0) return plan;
  plan.held = fx.held;
  plan.uses_memory = fx.uses_memory;
  const std::vector<Effects>& effects = fx.effects;
  const std::vector<std::size_t>& first = fx.first;
  const BlockSuccessors& successors = fx.successors;
  const std::size_t entry = entry_block_index(function);
  RegisterSet returns = RegisterSet().set();
  if (summaries != nullptr) {
    if (const CallEffects* summary = summaries->find(function.entry)) returns = summary->returns;
  }
  const std::vector<RegisterSet> stores = meeting_stores(fx, returns, never_stored);

  // Live registers, backward. A Through meeting reloads what it may write (and LR after a
  // call) where it is still read afterwards; before it, its operands and the stored locals are
  // live too.
  const auto written_by = [](const Effects& e) {
    RegisterSet written = e.writes;
    if (e.writes_lr_field) written.set(kLrSlot);
    return written;
  };
  const auto live_step = [&](Transfer& t, std::size_t k) {
    const Effects& e = effects[k];
    const RegisterSet killed = e.meeting == Meeting::Through ? written_by(e) | e.def : e.def;
    t.then(~killed, e.use | stores[k]);
  };
  std::vector<Transfer> live_through(n);  // from the block's end back to its start
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = first[i + 1]; k-- > first[i];) live_step(live_through[i], k);
  }
  const std::vector<RegisterSet> live_in = solve_backward<RegisterSet>(successors, live_through);
  const auto live_out = [&](std::size_t i) { return join_successors(live_in, successors[i]); };
  for (std::size_t i = 0; i < n; ++i) {
    RegisterSet live = live_out(i);
    for (std::size_t k = first[i + 1]; k-- > first[i];) {
      const Effects& e = effects[k];
      const IRInstr& in = function.blocks[i].instrs[k - first[i]];
      if (e.meeting == Meeting::Through) {
        const RegisterSet reload = live & written_by(e) & ~e.def;
        if (reload.any() || stores[k].any()) plan.traffic.push_back({&in, {stores[k], reload}});
      } else if (stores[k].any()) {
        plan.traffic.push_back({&in, {stores[k], {}}});
      }
      Transfer step;
      live_step(step, k);
      live = step(live);
    }
  }
  std::sort(plan.traffic.begin(), plan.traffic.end(),
            [](const auto& a, const auto& b) { return std::less<const IRInstr*>()(a.first, b.first); });
  plan.entry = live_in[entry];
  return plan;
}

}  // namespace

RegisterPlan plan_registers(const ir::IRFunction& function, const CallSummaries* summaries, const FrameView* frame) {
  if (frame == nullptr) return plan_from(function, effects_of_function(function, summaries), summaries);
  return plan_from(function, effects_of_function(function, summaries, frame), summaries, frame->never_stored);
}

namespace {

// A branch of `in` (operand k) that leaves the function through the dispatcher: nothing when it
// stays inside or is no address; 0 when anything may run there; else the function of the module
// it tail-calls. The runtime may bind an import over a stub's address.
std::optional<std::uint32_t> tail_target(const ir::IRFunction& function, const IRInstr& in, std::size_t k,
                                         const ir::EntryIndex& entries, const ImportStubs& imports) {
  const ir::ImmOp* target = imm_at(in, k);
  if (target == nullptr || function.block_by_address.count(target->value) != 0) return std::nullopt;
  if (!entries.contains(target->value) || imports.all.count(target->value) != 0) return 0;
  return target->value;
}

// The sets of ReturnNeed at one point, and one instruction's part in them: what it writes and
// reads as locals, and who may read CPUState at it.
struct Reach {
  RegisterSet any, calls, returns;
  bool operator!=(const Reach& other) const {
    return any != other.any || calls != other.calls || returns != other.returns;
  }
  Reach& operator|=(const Reach& other) {
    any |= other.any;
    calls |= other.calls;
    returns |= other.returns;
    return *this;
  }
};
struct ReachStep {
  RegisterSet def, use;      // use: also what the runtime, a callee of unknown effects or the dispatcher may read
  bool calls = false;        // a function of the module, which reads what its summary says
  bool returns = false;      // the function's callers, after a return or a tail call
  bool ends = false;         // a call that never returns: nothing after it runs
  bool sets_lr = false;      // a call, which writes cpu->lr before its callee can read it
  std::uint32_t callee = 0;  // a direct call of the module: its callee's need starts after it
};

// Sets the registers of `mask` in the file whose register 0 sits at `first`.
void set_registers(RegisterSet& set, std::size_t first, ppc::abi::RegisterMask mask, bool value) {
  for (std::size_t n = 0; n < 32; ++n) {
    if (ppc::abi::contains(mask, static_cast<unsigned>(n))) set.set(first + n, value);
  }
}

// What an import may read from CPUState: every register but those the calling convention
// leaves undefined at a call (ppc/abi.h: the volatile registers that carry no argument, CTR and
// XER.CA), which no callee can rely on. The runtime's imports keep to this (its header says
// so), and so does the module's code they call back.
const RegisterSet& import_reads() {
  static const RegisterSet reads = [] {
    RegisterSet set = RegisterSet().set();
    set_registers(set, 0, ppc::abi::kUndefinedGprsAtCall, false);
    set_registers(set, kFprSlot, ppc::abi::kUndefinedFprsAtCall, false);
    set_registers(set, kPs1Slot, ppc::abi::kUndefinedFprsAtCall, false);
    set_registers(set, kCrSlot, ppc::abi::kUndefinedCrFieldsAtCall, false);
    set.reset(kCtrSlot);
    set.reset(kCaSlot);
    return set;
  }();
  return reads;
}

// What an import may write to CPUState: the registers the calling convention does not keep
// across a call (the runtime's header says so), LR, which the call itself writes, and XER.
const RegisterSet& import_writes() {
  static const RegisterSet writes = [] {
    RegisterSet set;
    set_registers(set, 0, ppc::abi::kVolatileGprs, true);
    set_registers(set, kFprSlot, ppc::abi::kVolatileFprs, true);
    set_registers(set, kPs1Slot, ppc::abi::kVolatileFprs, true);
    set_registers(set, kCrSlot, ppc::abi::kVolatileCrFields, true);
    for (const std::size_t slot : {kLrSlot, kCtrSlot, kXerSlot, kCaSlot}) set.set(slot);
    return set;
  }();
  return writes;
}

// What code outside the module (the runtime, an import calling back, another module) may read
// once a function of the module has returned to it: the registers the calling convention keeps
// across a call or returns results in.
const RegisterSet& outside_returns() {
  static const RegisterSet returns = [] {
    RegisterSet set = ~import_writes();
    set_registers(set, 0, ppc::abi::kResultGprs, true);
    set_registers(set, kFprSlot, ppc::abi::kResultFprs, true);
    set_registers(set, kPs1Slot, ppc::abi::kResultFprs, true);
    set.reset(kLrSlot);
    return set;
  }();
  return returns;
}

// What the runtime reads when a trap is taken: the GPRs and LR.
const RegisterSet& trap_reads() {
  static const RegisterSet reads = [] {
    RegisterSet set;
    for (std::size_t slot = 0; slot < kFprSlot; ++slot) set.set(slot);
    set.set(kLrSlot);
    return set;
  }();
  return reads;
}

// Backward over a stretch of steps, each set with a transfer of its own.
struct ReachTransfer {
  Transfer any, calls, returns;

  Reach operator()(const Reach& x) const { return {any(x.any), calls(x.calls), returns(x.returns)}; }
  // This transfer, then the step before it.
  void then(const ReachStep& step) {
    RegisterSet all = RegisterSet().set(), kept = step.ends ? RegisterSet() : ~step.def, use = step.use;
    if (step.sets_lr) {
      all.reset(kLrSlot);
      kept.reset(kLrSlot);
      use.reset(kLrSlot);
    }
    any.then(use == all ? RegisterSet() : kept, use);
    calls.then(step.calls ? RegisterSet() : kept, step.calls ? all : RegisterSet());
    returns.then(step.returns ? RegisterSet() : kept, step.returns ? all : RegisterSet());
  }
};

// What the callers of each function that `function` calls or tail-calls may read after it
// returns, as far as `function` can tell (ReturnNeed), and the function's inputs: one backward
// data-flow pass over its blocks for the three sets, read off after each call and at the entry;
// a tail call passes on what its own callers read.
void find_needs(const ir::IRFunction& function, const FunctionEffects& fx, const ir::EntryIndex& entries,
                const ImportStubs& imports, CallNode& node) {
  const std::size_t n = function.blocks.size();
  if (n == 0) return;
  std::vector<ReturnNeed>& needs = node.needs;
  const auto add = [&needs](std::uint32_t callee, const Reach& x, bool tail = false) {
    const auto it =
        std::find_if(needs.begin(), needs.end(), [&](const ReturnNeed& need) { return need.callee == callee; });
    if (it == needs.end()) {
      needs.push_back({callee, x.any, x.calls, x.returns, tail});
    } else {
      it->any |= x.any;
      it->calls |= x.calls;
      it->returns |= x.returns;
      it->tail = it->tail || tail;
    }
  };
  const Reach after_tail_call{{}, {}, RegisterSet().set()};

  const std::vector<std::size_t>& first = fx.first;
  std::vector<ReachStep> steps;
  steps.reserve(fx.effects.size());
  // After a call of an import that ends the program nothing in the block runs: the branch a
  // compiler leaves behind it (often running into the next function) is no tail call.
  bool ended = false;
  const auto add_tail = [&](std::uint32_t callee) {
    if (!ended) add(callee, after_tail_call, true);
  };
  for (std::size_t i = 0; i < n; ++i) {
    ended = false;
    for (const IRInstr& in : function.blocks[i].instrs) {
      const Effects& e = fx.effects[steps.size()];
      ReachStep& step = steps.emplace_back();
      step.def = e.def;
      step.use = e.use;
      step.returns = e.returns;
      step.sets_lr = e.writes_lr_field;
      if (const std::optional<std::uint32_t> callee = direct_callee(in)) {
        if (entries.contains(*callee)) {
          step.calls = true;
          step.callee = *callee;
        } else if (imports.all.count(*callee) != 0) {
          const bool ends = imports.ending.count(*callee) != 0;
          step.use |= import_call_effects(ends).reads;
          step.ends = ends && in.opcode == Opcode::Call;  // a conditional call may not be taken
          ended = ended || step.ends;
        } else {
          step.use.set();  // the dispatcher: what runs there counts as reached through a pointer
          step.callee = kIndirectCalls;
        }
        continue;
      }
      if (in.opcode == Opcode::CallCtr) {
        step.calls = true;
        step.callee = kIndirectCalls;
        continue;
      }
      if (tail_through_ctr(function, in)) {
        step.calls = step.returns = true;
        add_tail(kIndirectCalls);
        continue;
      }
      if (in.opcode == Opcode::Br || in.opcode == Opcode::CondBr || in.opcode == Opcode::CondRet) {
        const auto [low, high] = branch_operands(in.opcode);
        for (std::size_t k = low; k <= high; ++k) {
          if (const std::optional<std::uint32_t> target = tail_target(function, in, k, entries, imports)) {
            if (*target == 0) {
              step.use.set();
              add_tail(kIndirectCalls);
            } else {
              step.calls = step.returns = true;
              add_tail(*target);
            }
          }
        }
      }
      if (in.opcode == Opcode::BrCtr && !in.operands.empty()) {
        // A conditional bcctr whose fall-through leaves for another function: a tail call to it.
        const std::optional<std::uint32_t> target = tail_target(function, in, 1, entries, imports);
        if (target && *target != 0) add_tail(*target);
      }
      // Any other meeting: a helper or a trap, which read what they are known to read, or a
      // call or jump through the dispatcher.
      if (in.opcode == Opcode::StoreCond) {
        step.use.set(kXerSlot);  // its SO bit
      } else if (in.opcode == Opcode::Trap) {
        step.use |= trap_reads();
      } else if (in.opcode == Opcode::FCtiwz) {
        // reads nothing more; its record form writes CR1
      } else if (e.meeting == Meeting::Through || e.meeting == Meeting::StoreOnly ||
                 (e.meeting == Meeting::Exit && !step.calls && !step.returns)) {
        step.use.set();
        // A call or jump through the dispatcher may run any function whose address is taken
        // (or one this function names, above): what follows it, or what this function's callers
        // read, counts for those as for a call through CTR.
        if (in.opcode == Opcode::Call || in.opcode == Opcode::CondCall) step.callee = kIndirectCalls;
        if (e.meeting == Meeting::Exit) add_tail(kIndirectCalls);
      }
    }
  }

  const BlockSuccessors& successors = fx.successors;
  std::vector<ReachTransfer> through(n);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t k = first[i + 1]; k-- > first[i];) through[i].then(steps[k]);
  }
  const std::vector<Reach> in = solve_backward<Reach>(successors, through);
  const auto out = [&](std::size_t i) { return join_successors(in, successors[i]); };
  for (std::size_t i = 0; i < n; ++i) {
    Reach x = out(i);
    for (std::size_t k = first[i + 1]; k-- > first[i];) {
      if (steps[k].callee != 0) add(steps[k].callee, x);
      ReachTransfer step;
      step.then(steps[k]);
      x = step(x);
    }
  }
  const Reach& at_entry = in[entry_block_index(function)];
  node.effects.reads = at_entry.any;
  node.inputs_to_calls = at_entry.calls;
}

}  // namespace

CallNode call_node(const ir::IRFunction& function, const ir::EntryIndex& entries, const ImportStubs& imports) {
  // The function's direct callees and what it writes to CPUState beyond its own traffic; a
  // function that may reach anything needs no more.
  CallNode node;
  node.entry = function.entry;
  bool unknown = false;
  for (const ir::BasicBlock& block : function.blocks) {
    for (const IRInstr& in : block.instrs) {
      if (const std::optional<std::uint32_t> callee = direct_callee(in)) {
        node.effects.writes.set(kLrSlot);
        if (entries.contains(*callee)) {
          node.callees.push_back(*callee);
        } else if (imports.all.count(*callee) != 0) {
          node.effects.writes |= import_call_effects(imports.ending.count(*callee) != 0).writes;
        } else {
          unknown = true;  // the dispatcher: anything
        }
        continue;
      }
      switch (in.opcode) {
        case Opcode::CallCtr:
          node.effects.writes.set(kLrSlot);
          node.callees.push_back(kIndirectCalls);
          break;
        case Opcode::Call:
        case Opcode::CondCall:
        case Opcode::PairedSingle:
          unknown = unknown || effects_of(function, in, nullptr).meeting == Meeting::Through;
          break;
        case Opcode::StoreCond: node.effects.writes.set(kCrSlot); break;  // CR0
        case Opcode::FCtiwz: node.effects.writes.set(kCrSlot + 1); break;
        case Opcode::BrCtr:  // a tail call through CTR, or a table's jump, which may go anywhere
          if (tail_through_ctr(function, in)) {
            node.callees.push_back(kIndirectCalls);
          } else {
            unknown = true;
          }
          break;
        case Opcode::Br:
        case Opcode::CondBr:
        case Opcode::CondRet: {
          // A tail call: a branch to another function, through the dispatcher.
          const auto [low, high] = branch_operands(in.opcode);
          for (std::size_t k = low; k <= high; ++k) {
            if (const std::optional<std::uint32_t> target = tail_target(function, in, k, entries, imports)) {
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
  const FunctionEffects fx = effects_of_function(function, nullptr);
  node.held = fx.held;
  node.writes_xer = fx.held.test(kXerSlot) &&
                    std::any_of(function.blocks.begin(), function.blocks.end(), [](const ir::BasicBlock& b) {
                      return std::any_of(b.instrs.begin(), b.instrs.end(),
                                         [](const IRInstr& in) { return in.has_dest && in.dest.cls == RegClass::XER; });
                    });
  find_needs(function, fx, entries, imports, node);  // and what it reads
  if (unknown) {
    node.effects.writes.set();
    return node;
  }
  // Its own stores to CPUState: with every call unknown it stores at least as much as with the
  // summaries.
  for (const RegisterSet& stored : meeting_stores(fx, RegisterSet().set())) node.effects.writes |= stored;
  return node;
}

namespace {

// A component of one node needs no iteration: a call of a function to itself adds nothing to
// either summary that the function does not already hold.
bool single(const analysis::Components& parts, std::uint32_t k) { return parts.first[k + 1] - parts.first[k] == 1; }

// What callers may read after each function returns (CallEffects::returns), the least sets that
// hold at every call: for a function something other than the module's direct calls may enter
// (open), what code outside the module reads after it (outside_returns); every register for one
// nothing calls or opens; and, joined to those, the union over its calls of what their callers
// need after them, where a caller's returns and tail calls stand for its own set and its later
// calls for what its callees read (the node of kIndirectCalls hands what follows a call through
// a pointer on to every function whose address is taken).
//
// Sets flow from callers to callees, so the components of the graph of needs are solved callers
// first: a component's sets are final once the components that call into it have handed theirs
// on, and only inside a component does a set that grows go round again, as news for the callees
// there.
void join_returns(const std::vector<CallNode>& nodes, const ir::EntryIndex& index, const ir::EntryIndex* open,
                  std::vector<CallEffects>& effects) {
  const std::size_t n = index.size();
  analysis::Graph graph;
  graph.first.assign(n + 1, 0);
  std::vector<bool> called(n, false);
  for (const CallNode& node : nodes) {
    graph.first[index.find(node.entry) + 1] += static_cast<std::uint32_t>(node.needs.size());
    for (const ReturnNeed& need : node.needs) called[index.find(need.callee)] = true;
  }
  for (std::size_t i = 0; i < n; ++i) graph.first[i + 1] += graph.first[i];
  std::vector<const ReturnNeed*> needs(graph.first[n]);
  graph.targets.resize(graph.first[n]);
  std::vector<std::uint32_t> next(graph.first.begin(), graph.first.end() - 1);
  for (const CallNode& node : nodes) {
    const std::size_t caller = index.find(node.entry);
    for (const ReturnNeed& need : node.needs) {
      graph.targets[next[caller]] = static_cast<std::uint32_t>(index.find(need.callee));
      needs[next[caller]++] = &need;
    }
  }
  // What a caller's own local supplies after a call: the registers the callee keeps that the
  // caller holds (not after a tail call, which returns to the caller's caller).
  std::vector<RegisterSet> keeps(n), held(n);
  for (const CallNode& node : nodes) {
    keeps[index.find(node.entry)] = node.keeps;
    held[index.find(node.entry)] = node.held;
  }
  const auto supplied = [&](std::size_t caller, std::uint32_t k) {
    return needs[k]->tail ? RegisterSet() : keeps[graph.targets[k]] & held[caller];
  };
  std::vector<RegisterSet> returns(n), callee_reads(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (open->contains(index[i])) {
      returns[i] = outside_returns();
    } else if (!called[i]) {
      returns[i].set();
    }
    for (std::uint32_t k = graph.first[i]; k < graph.first[i + 1]; ++k) {
      callee_reads[i] |= effects[graph.targets[k]].reads;
    }
  }
  // What each call needs whatever its caller's own set is.
  for (std::size_t i = 0; i < n; ++i) {
    for (std::uint32_t k = graph.first[i]; k < graph.first[i + 1]; ++k) {
      returns[graph.targets[k]] |= (needs[k]->any | (needs[k]->calls & callee_reads[i])) & ~supplied(i, k);
    }
  }

  const analysis::Components parts = analysis::strong_components(graph);
  std::vector<RegisterSet> news(n);
  analysis::Worklist work(n);
  for (std::uint32_t k = static_cast<std::uint32_t>(parts.size()); k-- > 0;) {
    const std::uint32_t* members = parts.nodes.data() + parts.first[k];
    const std::uint32_t count = parts.first[k + 1] - parts.first[k];
    if (!single(parts, k)) {
      for (std::uint32_t m = 0; m < count; ++m) {
        news[members[m]] = returns[members[m]];
        work.push(members[m]);
      }
      while (!work.empty()) {
        const std::uint32_t i = work.pop();
        const RegisterSet fresh = news[i];
        news[i].reset();
        for (std::uint32_t e = graph.first[i]; e < graph.first[i + 1]; ++e) {
          const std::uint32_t callee = graph.targets[e];
          if (parts.component[callee] != k) continue;
          const RegisterSet grown = needs[e]->returns & fresh & ~returns[callee] & ~supplied(i, e);
          if (grown.none()) continue;
          returns[callee] |= grown;
          news[callee] |= grown;
          work.push(callee);
        }
      }
    }
    // The component's sets are final: hand them on to the callees outside it.
    for (std::uint32_t m = 0; m < count; ++m) {
      const std::uint32_t i = members[m];
      for (std::uint32_t e = graph.first[i]; e < graph.first[i + 1]; ++e) {
        if (parts.component[graph.targets[e]] != k)
          returns[graph.targets[e]] |= needs[e]->returns & returns[i] & ~supplied(i, e);
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) effects[i].returns = returns[i];
}

}  // namespace

CallEffects& CallSummaries::operator[](std::uint32_t address) {
  if (CallEffects* effects = find(address)) return *effects;
  emplace(address, CallEffects{});
  return effects_.back();
}

bool CallSummaries::emplace(std::uint32_t address, const CallEffects& effects) {
  if (slot_of(address) != kNone) return false;
  if (2 * (effects_.size() + 1) > slots_.size()) reserve(effects_.size() + 1);
  std::size_t slot = home(address);
  while (slots_[slot] != 0) slot = (slot + 1) & (slots_.size() - 1);
  slots_[slot] = slot_value(address, effects_.size());
  effects_.push_back(effects);
  addresses_.push_back(address);
  return true;
}

// Linear probing without markers: the entries after the freed slot move back into it when
// their own home allows, so that every entry stays reachable from its home. The last summary
// takes the erased one's place in the list.
std::size_t CallSummaries::erase(std::uint32_t address) {
  std::size_t hole = slot_of(address);
  if (hole == kNone) return 0;
  const std::size_t index = index_at(hole);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t next = (hole + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
    const std::size_t wanted = home(address_at(slots_[next]));
    // The entry at `next` may fill the hole unless its home lies in (hole, next].
    if (((next - wanted) & mask) >= ((next - hole) & mask)) {
      slots_[hole] = slots_[next];
      hole = next;
    }
  }
  slots_[hole] = 0;
  if (index + 1 != effects_.size()) {
    const std::uint32_t moved = addresses_.back();
    effects_[index] = effects_.back();
    addresses_[index] = moved;
    slots_[slot_of(moved)] = slot_value(moved, index);
  }
  effects_.pop_back();
  addresses_.pop_back();
  return 1;
}

void CallSummaries::reserve(std::size_t count) {
  std::size_t slots = 16;
  unsigned shift = 28;
  while (slots < 2 * count) {
    slots *= 2;
    --shift;
  }
  effects_.reserve(count);
  addresses_.reserve(count);
  if (slots <= slots_.size()) return;
  slots_.assign(slots, 0);
  shift_ = shift;
  for (std::size_t index = 0; index < addresses_.size(); ++index) {
    std::size_t slot = home(addresses_[index]);
    while (slots_[slot] != 0) slot = (slot + 1) & (slots - 1);
    slots_[slot] = slot_value(addresses_[index], index);
  }
}

// Each summary only grows, from the function's own effects, to the least one that holds every
// callee's. The components of the call graph are solved callees first: a component starts from
// its members' own effects and the final summaries of the components it calls, and only inside a
// component does a summary that grows go round again, as news for its callers there.
CallSummaries join_calls(const std::vector<CallNode>& nodes, const ir::EntryIndex* open) {
  std::vector<std::uint32_t> addresses;
  for (const CallNode& node : nodes) {
    addresses.push_back(node.entry);
    addresses.insert(addresses.end(), node.callees.begin(), node.callees.end());
    for (const ReturnNeed& need : node.needs) addresses.push_back(need.callee);
  }
  const ir::EntryIndex index(std::move(addresses));
  const std::size_t n = index.size();
  std::vector<CallEffects> effects(n);   // a callee without a node touches nothing
  std::vector<RegisterSet> to_calls(n);  // what each hands on to the functions it calls
  analysis::Graph graph;                 // caller to callee
  graph.first.assign(n + 1, 0);
  std::vector<std::uint32_t> first_caller(n + 1, 0), callers;
  for (const CallNode& node : nodes) {
    effects[index.find(node.entry)] = node.effects;  // the last node of an entry gives its effects
    to_calls[index.find(node.entry)] = node.inputs_to_calls;
    graph.first[index.find(node.entry) + 1] += static_cast<std::uint32_t>(node.callees.size());
    for (const std::uint32_t callee : node.callees) ++first_caller[index.find(callee) + 1];
  }
  for (std::size_t i = 0; i < n; ++i) {
    graph.first[i + 1] += graph.first[i];
    first_caller[i + 1] += first_caller[i];
  }
  graph.targets.resize(graph.first[n]);
  callers.resize(first_caller[n]);
  std::vector<std::uint32_t> next_callee(graph.first.begin(), graph.first.end() - 1);
  std::vector<std::uint32_t> next_caller(first_caller.begin(), first_caller.end() - 1);
  for (const CallNode& node : nodes) {
    const std::size_t caller = index.find(node.entry);
    for (const std::uint32_t callee_entry : node.callees) {
      const std::size_t callee = index.find(callee_entry);
      graph.targets[next_callee[caller]++] = static_cast<std::uint32_t>(callee);
      callers[next_caller[callee]++] = static_cast<std::uint32_t>(caller);
    }
  }

  const analysis::Components parts = analysis::strong_components(graph);
  std::vector<RegisterSet> new_reads(n), new_writes(n);
  analysis::Worklist work(n);
  for (std::uint32_t k = 0; k < parts.size(); ++k) {
    const std::uint32_t* members = parts.nodes.data() + parts.first[k];
    const std::uint32_t count = parts.first[k + 1] - parts.first[k];
    for (std::uint32_t m = 0; m < count; ++m) {  // the final summaries of the components it calls
      const std::uint32_t i = members[m];
      for (std::uint32_t e = graph.first[i]; e < graph.first[i + 1]; ++e) {
        const std::uint32_t callee = graph.targets[e];
        if (parts.component[callee] == k) continue;
        effects[i].reads |= to_calls[i] & effects[callee].reads;
        effects[i].writes |= effects[callee].writes;
      }
    }
    if (single(parts, k)) continue;
    for (std::uint32_t m = 0; m < count; ++m) {
      new_reads[members[m]] = effects[members[m]].reads;
      new_writes[members[m]] = effects[members[m]].writes;
      work.push(members[m]);
    }
    while (!work.empty()) {
      const std::uint32_t i = work.pop();
      const RegisterSet reads = new_reads[i], writes = new_writes[i];
      new_reads[i].reset();
      new_writes[i].reset();
      for (std::uint32_t e = first_caller[i]; e < first_caller[i + 1]; ++e) {
        const std::uint32_t caller = callers[e];
        if (parts.component[caller] != k) continue;
        const RegisterSet grown_reads = to_calls[caller] & reads & ~effects[caller].reads;
        const RegisterSet grown_writes = writes & ~effects[caller].writes;
        if (grown_reads.none() && grown_writes.none()) continue;
        effects[caller].reads |= grown_reads;
        effects[caller].writes |= grown_writes;
        new_reads[caller] |= grown_reads;
        new_writes[caller] |= grown_writes;
        work.push(caller);
      }
    }
  }

  if (open != nullptr) join_returns(nodes, index, open, effects);

  CallSummaries summaries;
  summaries.reserve(n);
  for (std::size_t i = 0; i < n; ++i) summaries.emplace(index[i], effects[i]);
  return summaries;
}

CallEffects import_call_effects(bool ends) {
  if (ends) {
    CallEffects effects;
    effects.reads.set(3);
    return effects;
  }
  return {import_reads(), import_writes()};
}

CallNode indirect_call_node(const ir::EntryIndex* taken) {
  CallNode node;
  node.entry = kIndirectCalls;
  if (taken == nullptr) {
    node.effects = {RegisterSet().set(), RegisterSet().set()};
    return node;
  }
  node.effects = import_call_effects(false);
  for (std::size_t k = 0; k < taken->size(); ++k) {
    node.callees.push_back((*taken)[k]);
    node.needs.push_back({(*taken)[k], {}, {}, RegisterSet().set()});  // what follows each call through CTR
  }
  node.inputs_to_calls.set();
  return node;
}

bool ends_the_program(std::string_view library, std::string_view symbol) {
  return library == "coreinit" && (symbol == "exit" || symbol == "_Exit" || symbol == "OSFatal");
}

CallSummaries summarize_calls(const std::vector<ir::IRFunction>& functions,
                              const std::unordered_set<std::uint32_t>& dispatched_as_is, const ir::EntryIndex* open) {
  std::vector<std::uint32_t> addresses;
  ImportStubs imports;
  for (const ir::IRFunction& function : functions) {
    addresses.push_back(function.entry);
    if (dispatched_as_is.count(function.entry) == 0) imports.all.insert(function.entry);
  }
  const ir::EntryIndex entries(std::move(addresses));
  std::vector<CallNode> nodes;
  nodes.reserve(functions.size());
  for (const ir::IRFunction& function : functions) nodes.push_back(call_node(function, entries, imports));
  nodes.push_back(indirect_call_node(open));
  return join_calls(nodes, open);
}

}  // namespace tessel::plan
