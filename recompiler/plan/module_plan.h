// The plans a module's functions are printed with. Every function is summarised on its own (its
// call node and frame summary, in any order and on any thread); the summaries join into the
// module plan (the call summaries and the frame decisions); each function's own plans (its frame
// view and register plan) then come from the module plan and its body, just before it is printed.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/frame_join.h"
#include "analysis/frame_values.h"
#include "ir/entry_index.h"
#include "ir/ir.h"
#include "plan/register_locals.h"
#include "plan/register_plan.h"
#include "rpx/rpx_module.h"

namespace tessel::plan {

struct ModulePlan {
  const ir::EntryIndex* entries = nullptr;  // the module's function entries (plan_module's)
  CallSummaries summaries;
  // The frame decisions and the instructions they concern, by entry number in `entries`. Empty
  // when functions are planned alone.
  struct Frame {
    analysis::FrameDecision decision;
    std::vector<analysis::FrameMark> marks;  // kept only where the decision changes something
  };
  std::vector<Frame> frames;
  bool so_clear = false;  // no code of the module writes XER: SO is clear at every compare
};

// Where the runtime binds the imports of `rpx`, and which of them end the program.
ImportStubs import_stubs(const rpx::RpxModule& rpx);

// What the module plan needs of one function, from its body alone.
struct FunctionSummary {
  CallNode node;
  analysis::FrameSummary frame;
};
FunctionSummary summarize_function(const ir::IRFunction& function, const ir::EntryIndex& entries,
                                   const ImportStubs& imports);

// The module plan from every function's summary, the nodes and frame summaries each in module
// order (`entries` holds the same functions, and outlives the plan): the frame decisions are
// made between a first join of the call summaries, whose reads and returns they consult, and the
// final one, which sees what they drop.
ModulePlan plan_module(const rpx::RpxModule& rpx, const ir::EntryIndex& entries, std::vector<CallNode> nodes,
                       std::vector<analysis::FrameSummary> frames, const ImportStubs& imports);

// One function's plans: the instructions its frame decision drops and the registers it never
// stores (nothing when the module plan holds no decision for it), then its register plan.
FunctionPlans plan_function(const ModulePlan& module, const ir::IRFunction& function);

}  // namespace tessel::plan
