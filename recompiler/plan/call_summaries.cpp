// The module's call summaries and frame decisions (analysis/frame_join.h): the decisions are made
// between a first join of the call summaries, whose reads and returns they consult, and the final
// one, which sees what they drop; then, per function, the instructions its decision drops.
#include <algorithm>
#include <bitset>
#include <functional>
#include <optional>

#include "plan/module_plan.h"

namespace tessel::plan {
namespace {

static_assert(kFprSlot == analysis::kEntryFpr && kCrSlot == analysis::kEntryCr && kLrSlot == analysis::kEntryLr,
              "the frame analysis numbers registers as the register locals do");

// The first bits of `set` in a set of another size, a 64-bit word at a time (the sets have at
// most 128 bits): the joins convert sets for every call and every function.
template <std::size_t To, std::size_t From>
std::bitset<To> resized(const std::bitset<From>& set) {
  static_assert(From <= 128 && To <= 128);
  const std::bitset<From> low_word(~0ull);
  return std::bitset<To>((set >> 64).to_ullong()) << 64 | std::bitset<To>((set & low_word).to_ullong());
}

RegisterSet registers_of(const analysis::EntrySet& set) { return resized<kRegisterSlots>(set); }

// The entry values' part of a register set: the slots the two share.
analysis::EntrySet entry_set_of(const RegisterSet& set) { return resized<analysis::kEntryRegisters>(set); }

RegisterSet cr_slots() {
  RegisterSet r;
  for (std::size_t f = 0; f < 8; ++f) r.set(kCrSlot + f);
  return r;
}

// At an import's stub the dispatcher runs the import. Where the module also has a function
// there, a direct call runs that function instead, and nothing is known.
void bind_imports(CallSummaries& summaries, const ImportStubs& imports) {
  for (const std::uint32_t stub : imports.all) {
    if (CallEffects* summary = summaries.find(stub)) {
      *summary = {RegisterSet().set(), RegisterSet().set()};
    } else {
      summaries.emplace(stub, import_call_effects(imports.ending.count(stub) != 0));
    }
  }
}

std::optional<std::vector<std::uint32_t>> address_taken(const rpx::RpxModule& module, const ir::EntryIndex& entries) {
  if (module.relocs.empty()) return std::nullopt;
  std::vector<std::uint32_t> taken;
  for (const rpx::RpxExport& e : module.exports) {
    if (entries.contains(e.value)) taken.push_back(e.value);  // not data exports
  }
  for (const rpx::RpxReloc& reloc : module.relocs) {
    if (reloc.type == rpx::R_PPC_REL24 || reloc.type == rpx::R_PPC_REL14 || reloc.type == rpx::R_PPC_REL14_BRTAKEN ||
        reloc.type == rpx::R_PPC_REL14_BRNTAKEN) {
      continue;
    }
    const rpx::RpxSymbol* symbol = module.symbol_of(reloc);
    if (symbol == nullptr) return std::nullopt;  // an address we cannot tell
    const std::uint32_t target = symbol->value + static_cast<std::uint32_t>(reloc.addend);
    if (entries.contains(target)) taken.push_back(target);
  }
  return taken;
}

}  // namespace

ImportStubs import_stubs(const rpx::RpxModule& rpx) {
  ImportStubs imports;
  for (const rpx::RpxImport& import : rpx.imports) {
    imports.all.insert(import.stub);
    if (!import.is_data && ends_the_program(import.module, import.name)) imports.ending.insert(import.stub);
  }
  return imports;
}

FunctionSummary summarize_function(const ir::IRFunction& function, const ir::EntryIndex& entries,
                                   const ImportStubs& imports) {
  return {call_node(function, entries, imports), analysis::summarize_frame(function)};
}

ModulePlan plan_module(const rpx::RpxModule& rpx, const ir::EntryIndex& function_entries, std::vector<CallNode> nodes,
                       std::vector<analysis::FrameSummary> frames, const ImportStubs& imports) {
  ModulePlan plan;
  plan.entries = &function_entries;
  // Something other than the module's direct calls may enter the entry point and the functions
  // whose address is taken (open); calls through CTR may run the latter.
  std::optional<ir::EntryIndex> open, taken;
  if (std::optional<std::vector<std::uint32_t>> addresses = address_taken(rpx, function_entries)) {
    taken = ir::EntryIndex(*addresses);
    addresses->push_back(rpx.entry_point);
    open = ir::EntryIndex(std::move(*addresses));
  }
  const std::size_t functions = nodes.size();
  // XER starts clear and nothing but the module's own code writes it (runtime_internal.h): if
  // none of that writes XER either, SO is clear at every compare.
  plan.so_clear = std::none_of(nodes.begin(), nodes.end(), [](const CallNode& node) { return node.writes_xer; });
  nodes.push_back(indirect_call_node(taken ? &*taken : nullptr));
  CallSummaries before = join_calls(nodes, open ? &*open : nullptr);
  bind_imports(before, imports);

  analysis::FrameJoinInput input;
  input.imports = imports.all;
  input.ending = imports.ending;
  const auto lookup = [&before](std::uint32_t entry, bool reads) {
    const CallEffects* summary = before.find(entry);
    if (summary == nullptr) return analysis::EntrySet().set();
    return entry_set_of(reads ? summary->reads : summary->returns);
  };
  input.reads = [&](std::uint32_t entry) { return lookup(entry, true); };
  input.returns = [&](std::uint32_t entry) { return lookup(entry, false); };
  std::vector<analysis::FrameDecision> decisions = analysis::join_frames(frames, input);

  // A function that drops X never reads or writes X in CPUState; with its CR image go the reads
  // of the fields only the image took.
  plan.frames.resize(function_entries.size());
  for (std::size_t i = 0; i < functions && i < frames.size(); ++i) {
    const analysis::FrameDecision& d = decisions[i];
    const std::size_t k = function_entries.find(frames[i].entry);
    if (k != ir::EntryIndex::npos && (d.elided.any() || d.drop_cr_image || !d.locals.empty())) {
      plan.frames[k] = {d, std::move(frames[i].marks)};
    }
    RegisterSet gone = registers_of(d.elided);
    if (d.drop_cr_image) gone |= cr_slots() & ~registers_of(frames[i].used);
    nodes[i].effects.reads &= ~gone;
    nodes[i].effects.writes &= ~registers_of(d.elided);
    nodes[i].inputs_to_calls &= ~gone;
    nodes[i].keeps = registers_of(d.preserved) & ~RegisterSet().set(kLrSlot);
  }
  // The nodes now hold all the final join needs: the frame summaries, their decisions and the
  // first join's summaries go before it, so that its memory comes on top of less.
  const std::size_t decided = std::min(functions, frames.size());
  frames = {};
  decisions = {};
  before = {};
  CallSummaries summaries = join_calls(nodes, open ? &*open : nullptr);
  for (std::size_t i = 0; i < decided; ++i) {
    if (CallEffects* summary = summaries.find(nodes[i].entry)) summary->keeps = nodes[i].keeps;
  }
  bind_imports(summaries, imports);
  plan.summaries = std::move(summaries);
  return plan;
}

namespace {

FrameView frame_view(const ModulePlan& module, const ir::IRFunction& function) {
  FrameView view;
  if (module.frames.empty()) return view;
  const std::size_t k = module.entries->find(function.entry);
  if (k == ir::EntryIndex::npos) return view;
  const analysis::FrameDecision& d = module.frames[k].decision;
  const std::vector<analysis::FrameMark>& marks = module.frames[k].marks;
  view.never_stored = registers_of(d.elided);
  if (marks.empty()) return view;
  for (const analysis::SlotGroup& g : d.locals) view.locals.push_back({g.offset, g.size, g.doubles});
  const auto local_of = [&](std::int32_t offset) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < view.locals.size(); ++i) {
      const FrameView::Local& l = view.locals[i];
      if (offset >= l.offset && std::int64_t{offset} < std::int64_t{l.offset} + l.size) return i;
    }
    return std::nullopt;
  };
  std::size_t flat = 0, next = 0;
  for (const ir::BasicBlock& block : function.blocks) {
    for (const ir::IRInstr& in : block.instrs) {
      if (next < marks.size() && marks[next].index == flat) {
        const analysis::FrameMark& m = marks[next++];
        const bool drop = m.role == analysis::FrameMark::kCrPiece
                              ? d.drop_cr_image
                              : m.role != analysis::FrameMark::kNone && d.elided.test(m.value);
        if (drop) {
          if (view.drop.empty()) view.drop.assign(marks.back().index + 1, false);
          view.drop[flat] = true;
          view.dropped_instrs.push_back(&in);
        } else if (m.slot != analysis::FrameMark::kNoSlot) {
          if (const std::optional<std::size_t> local = local_of(m.slot)) {
            view.slot_accesses.push_back({&in, *local, static_cast<std::uint8_t>(m.slot - view.locals[*local].offset)});
          }
        }
      }
      ++flat;
    }
  }
  std::sort(view.dropped_instrs.begin(), view.dropped_instrs.end(), std::less<const ir::IRInstr*>());
  std::sort(view.slot_accesses.begin(), view.slot_accesses.end(),
            [](const auto& a, const auto& b) { return std::less<const ir::IRInstr*>()(a.instr, b.instr); });
  return view;
}

}  // namespace

FunctionPlans plan_function(const ModulePlan& module, const ir::IRFunction& function) {
  FunctionPlans plans;
  plans.frame = frame_view(module, function);
  plans.registers = plan_registers(function, &module.summaries, &plans.frame);
  return plans;
}

}  // namespace tessel::plan
