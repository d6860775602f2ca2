// Guest registers held in function locals, and where they meet CPUState.
//
// A generated function keeps every guest register it touches (GPRs, FPRs, CR fields, LR, CTR,
// XER, XER.CA, the second paired-single slots it copies into) in a local the host compiler can
// hold in a machine register. The locals meet CPUState only where something else can see the
// state:
//   - at entry, the registers read before being written are loaded;
//   - before a call, a dispatch, a return or a runtime helper that reads CPUState, the locals
//     that may differ from CPUState ("dirty": written since entry or the last such point on
//     some path) are stored;
//   - after a call or a helper that may change CPUState, the registers read later (live) are
//     loaded again.
// Dirtiness is a forward data-flow problem, liveness a backward one; a store reads its local,
// so the registers stored at a point count as live there. A direct call to a function of the
// module (or a tail call to one) meets CPUState only in the registers that function and its
// callees may read or write, and a return stores only what the function's callers may read
// after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ir/entry_index.h"
#include "ir/ir.h"
#include "ir/ir_flow.h"
#include "plan/register_plan.h"

namespace tessel::plan {

// Where control may go after each block, and the entry block (ir/ir_flow.h).
using ir::block_successors;
using ir::BlockSuccessors;
using ir::entry_block_index;

// What a direct call may do to CPUState: the registers whose values the callee, or anything
// it calls, may use (not those it only writes back unchanged), and those it may write. Calls of
// imports and through CTR have summaries of their own (import_call_effects, kIndirectCalls);
// any other call through the dispatcher (to an address that is no function of the module,
// through LR) may do anything. `returns`: what the callers may read from CPUState once the
// function has returned; every register unless each way into the function is known (see
// join_calls).
//
// `keeps`: the registers the function preserves (analysis/frame_join.h), LR aside, which calls
// write themselves: a caller's local still holds them after the call, and is not reloaded; where
// the function may change them in CPUState on the way, the local counts as changed (dirty).
struct CallEffects {
  RegisterSet reads;
  RegisterSet writes;
  RegisterSet returns = RegisterSet().set();
  RegisterSet keeps = RegisterSet();
};

// The summaries by entry address. Planning looks one up for every call and exit, and a module
// has hundreds of thousands of entries: the addresses sit in one open-addressed table (linear
// probing, at most half full) that points into the list of summaries, where a node per entry
// would cost a cache miss more.
class CallSummaries {
 public:
  // The summary at `address`, or null.
  const CallEffects* find(std::uint32_t address) const {
    const std::size_t slot = slot_of(address);
    return slot == kNone ? nullptr : &effects_[index_at(slot)];
  }
  CallEffects* find(std::uint32_t address) {
    const std::size_t slot = slot_of(address);
    return slot == kNone ? nullptr : &effects_[index_at(slot)];
  }
  const CallEffects& at(std::uint32_t address) const {
    const CallEffects* effects = find(address);
    if (effects == nullptr) throw std::out_of_range("no summary at this address");
    return *effects;
  }
  // The summary at `address`, made (every register returned, nothing read or written) if none.
  CallEffects& operator[](std::uint32_t address);
  // Sets the summary at `address` unless there is one; true when it was set.
  bool emplace(std::uint32_t address, const CallEffects& effects);
  std::size_t erase(std::uint32_t address);
  std::size_t size() const { return effects_.size(); }
  void reserve(std::size_t count);

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // A slot holds the address in its high half and 1 + the summary's index in its low half; 0
  // when it is free.
  static std::uint64_t slot_value(std::uint32_t address, std::size_t index) {
    return std::uint64_t{address} << 32 | (index + 1);
  }
  static std::uint32_t address_at(std::uint64_t value) { return static_cast<std::uint32_t>(value >> 32); }
  std::size_t index_at(std::size_t slot) const { return static_cast<std::uint32_t>(slots_[slot]) - 1; }
  std::size_t home(std::uint32_t address) const { return (address * 0x9E3779B1u) >> shift_; }
  std::size_t slot_of(std::uint32_t address) const {
    if (effects_.empty()) return kNone;
    for (std::size_t slot = home(address);; slot = (slot + 1) & (slots_.size() - 1)) {
      if (slots_[slot] == 0) return kNone;
      if (address_at(slots_[slot]) == address) return slot;
    }
  }

  std::vector<std::uint64_t> slots_;
  std::vector<CallEffects> effects_;
  std::vector<std::uint32_t> addresses_;  // of each summary, for moving one on erase
  unsigned shift_ = 32;
};

// One function's own effects and its direct callees (calls, and tail calls to the module's
// functions). `entries` are the module's function entries; at the addresses of `imports.all` the
// runtime binds an import, also over the module's code, so that the dispatcher does not run the
// module's function there: a tail call to any other entry counts as a call to it. Needs only
// this function, so a module's nodes can be made one function at a time, in any order.
//
// What the function's callers may read after one of its callees returns: from the points after
// its calls to that callee (and from its tail calls to it), the registers with a path that does
// not write them to a read of the local or a place where anything may read CPUState (`any`),
// to a direct call or tail call of the module (`calls`: its callee reads what it reads), or to
// a return or tail call (`returns`: its own callers read what they read after it).
struct ReturnNeed {
  std::uint32_t callee = 0;
  RegisterSet any, calls, returns;
  bool tail = false;  // the function also tail-calls the callee: its own callers read after it
};
struct CallNode {
  std::uint32_t entry = 0;
  CallEffects effects;
  std::vector<std::uint32_t> callees;
  std::vector<ReturnNeed> needs;  // one per callee of the module it calls or tail-calls
  // effects.reads holds the registers whose values at entry the function itself may use (the
  // `any` set of ReturnNeed at its entry), this those it may hand to a callee (`calls`); neither
  // counts a register the function only writes back unchanged.
  RegisterSet inputs_to_calls;
  // The registers the function holds in locals, and those it preserves (CallEffects::keeps, set
  // once known): after a call, a caller that holds a register its callee keeps reads its own
  // local, so the callee need not write that register back for it.
  RegisterSet held = RegisterSet(), keeps = RegisterSet();
  bool writes_xer = false;  // some instruction writes XER (mtxer, mcrxr, an overflow form)
};
// Where the runtime binds the module's imports, and which of them end the program: those
// never return and read only r3 (coreinit's exit, _Exit and OSFatal; ends_the_program).
struct ImportStubs {
  std::unordered_set<std::uint32_t> all;
  std::unordered_set<std::uint32_t> ending;
};
bool ends_the_program(std::string_view library, std::string_view symbol);
// What a call of an import may do: read every register but those the calling convention leaves
// undefined at a call, and write only those and LR (the contract runtime_internal.h states);
// an import that ends the program reads r3 and writes nothing.
CallEffects import_call_effects(bool ends);

// Calls through CTR join as calls of one node at this address, a word in the null guard page
// where no function can be: it may run any function whose address the module takes (`taken`:
// its exports and the entries its relocations name) or any import; anything when `taken` is
// null (not known).
inline constexpr std::uint32_t kIndirectCalls = 4;
CallNode indirect_call_node(const ir::EntryIndex* taken);
CallNode call_node(const ir::IRFunction& function, const ir::EntryIndex& entries, const ImportStubs& imports);
// The summaries of a module's functions, joined over direct calls until they settle. `open`
// are the entries something other than a direct call or tail call of the module may enter
// (the runtime, a pointer, the dispatcher): code outside the module that calls one reads only
// what the calling convention keeps across a call or returns results in, and the module's own
// calls through CTR what the node of kIndirectCalls hands on. Null when that is not known, and
// then every function's callers may read anything after it; so may those of a function nothing
// calls.
CallSummaries join_calls(const std::vector<CallNode>& nodes, const ir::EntryIndex* open = nullptr);
// Both for functions held together; `dispatched_as_is` are the entries the dispatcher runs as
// the module's own functions (every other entry is an import stub).
CallSummaries summarize_calls(const std::vector<ir::IRFunction>& functions,
                              const std::unordered_set<std::uint32_t>& dispatched_as_is,
                              const ir::EntryIndex* open = nullptr);

// Branch targets are blocks of the function when they are label operands or addresses in its
// block_by_address; any other target leaves the function through the dispatcher. With
// summaries:
//   - a direct call to a summarised function stores only the dirty registers the callee may
//     read, or may write where its callers read them, and reloads only the live ones it may
//     write (and LR); other calls store every dirty register and reload every live one;
//   - a return stores only the dirty registers in the function's own `returns`;
//   - a tail call to a summarised function stores only those it reads or the function's
//     `returns` holds; other exits store every dirty register.
//
// With `frame`, the instructions it drops (saves, restores and copies of entry values the function
// only preserves: analysis/frame_join.h) count as nothing, and the registers it names are never
// stored: the function leaves them in CPUState as its caller did. Its frame slots in host locals
// are the printer's business: to the register plan their loads and stores are what they were.
RegisterPlan plan_registers(const ir::IRFunction& function, const CallSummaries* summaries = nullptr,
                            const FrameView* frame = nullptr);

}  // namespace tessel::plan
