// What the printer of one function is handed about its registers and its frame: the register
// plan (register_locals.h makes it) and the frame view (module_plan.h). Plain data, read by
// codegen/ without calling into the analyses that fill it.
#pragma once

#include <algorithm>
#include <bit>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "ir/ir.h"
#include "ir/register_slots.h"

namespace tessel::plan {

// The register slots, numbered in one place for the plans and the frame analysis.
using ir::kCaSlot;
using ir::kCrSlot;
using ir::kCtrSlot;
using ir::kFprSlot;
using ir::kLrSlot;
using ir::kPs1Slot;
using ir::kRegisterSlots;
using ir::kXerSlot;
using ir::register_slot;
using RegisterSet = std::bitset<kRegisterSlots>;

// Calls visit(slot) for every slot in `set`, in order, word by word rather than slot by slot.
template <typename Visit>
void for_each_slot(const RegisterSet& set, Visit visit) {
  static const RegisterSet kLowWord{~std::uint64_t{0}};
  const std::uint64_t words[2] = {(set & kLowWord).to_ullong(), (set >> 64).to_ullong()};
  for (std::size_t w = 0; w < 2; ++w) {
    for (std::uint64_t bits = words[w]; bits != 0; bits &= bits - 1) visit(64 * w + std::countr_zero(bits));
  }
}

// What one instruction does with CPUState around it.
struct StateTraffic {
  RegisterSet store;   // written back before the instruction (or on its exit path)
  RegisterSet reload;  // loaded again after it
};

struct RegisterPlan {
  RegisterSet held;          // every register the function names: declared as a local
  RegisterSet entry;         // loaded at entry
  bool uses_memory = false;  // some instruction reaches guest memory through `mem`
  // Only non-empty entries, sorted by the instruction's place in memory (std::less): a
  // function has a few, looked up for every statement printed.
  std::vector<std::pair<const ir::IRInstr*, StateTraffic>> traffic;

  const StateTraffic* at(const ir::IRInstr& instr) const {
    const auto it = std::lower_bound(
        traffic.begin(), traffic.end(), &instr,
        [](const auto& entry, const ir::IRInstr* p) { return std::less<const ir::IRInstr*>()(entry.first, p); });
    return it != traffic.end() && it->first == &instr ? &it->second : nullptr;
  }
};

// The frame as the printer sees it (module_plan.h makes it from the frame decision): the frame
// slot groups held in host locals, the instructions the decision drops, and the registers it
// never stores.
struct FrameView {
  // A frame slot group in a host local, named for its offset below r1's entry value ("fs16"):
  // uint32_t or uint64_t holding its bytes as a big-endian load of them would, or a double
  // when only whole lfd and stfd reach it.
  struct Local {
    std::int32_t offset = 0;
    std::uint8_t size = 0;
    bool doubles = false;
  };
  std::vector<Local> locals;
  // Each load or store of one: the instruction, the local, and where in it the access starts.
  struct SlotAccess {
    const ir::IRInstr* instr = nullptr;
    std::size_t local = 0;
    std::uint8_t at = 0;
  };
  std::vector<SlotAccess> slot_accesses;  // in address order of `instr`
  const SlotAccess* slot_access(const ir::IRInstr& in) const {
    const auto it = std::lower_bound(
        slot_accesses.begin(), slot_accesses.end(), &in,
        [](const SlotAccess& a, const ir::IRInstr* p) { return std::less<const ir::IRInstr*>()(a.instr, p); });
    return it != slot_accesses.end() && it->instr == &in ? &*it : nullptr;
  }

  std::vector<bool> drop;  // by instruction, block after block
  RegisterSet never_stored;
  bool dropped(std::size_t k) const { return k < drop.size() && drop[k]; }
  std::vector<const ir::IRInstr*> dropped_instrs;  // the same instructions, in address order
  bool dropped(const ir::IRInstr& in) const {
    return std::binary_search(dropped_instrs.begin(), dropped_instrs.end(), &in, std::less<const ir::IRInstr*>());
  }
};

// Everything planned for one function before it is printed. Both parts point into the very
// IRFunction they were made for, which must outlive them.
struct FunctionPlans {
  RegisterPlan registers;
  FrameView frame;
};

}  // namespace tessel::plan
