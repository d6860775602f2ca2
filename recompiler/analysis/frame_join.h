// The module half of the frame proofs: every function's local summary (frame_values.h) checked
// against its callees', and what follows for the code the emitter writes.
//
// Solved over the strongly connected components of the call graph, callees first, iterating
// inside a component until nothing changes:
//   - a function stays `tracked` only if every callee it hands r1 or a pointer kept in a
//     nonvolatile register to preserves that register (its summary says so), and no callee can
//     reach a frame slot the function relies on after the call;
//   - it preserves a register (P) when that register holds its entry value at every return and
//     at every tail call whose target preserves it too;
//   - it reaches, through each entry value, its own accesses and its callees' reaches moved by
//     the offsets it hands them (a call that hands on more and more grows without end: after a
//     few rounds what still grows reaches anywhere).
// Starting from the local facts (every callee in a cycle first assumed to keep its promises) is
// sound by induction on the depth of calls: a promise is only ever used for a call that returns.
//
// Then each function drops the saves, restores and copies of an entry value X (X is `elided`)
// when:
//   - it is tracked, preserves X and uses X's entry value for nothing else;
//   - no one else can see the slots X is saved in: the frame's address does not escape, and no
//     callee reaches them;
//   - nothing reads a register holding a copy of X: not a callee at a call, not a caller after a
//     return (`reads` and `returns` of the register summaries made before the decision);
//   - its own calls and runtime helpers do not write X in CPUState (LR, which every call writes,
//     only when no caller reads it after the return);
//   - every callee is transparent to X: it never reads or writes X in CPUState, because it drops
//     X's saves itself, or neither it nor anything it calls names X.
// Then the function never touches X in CPUState either, so CPUState keeps the caller's X
// throughout, and no caller needs to store X before the call or reload it after. CR fields
// saved through an mfcr image are dropped together with the image, or not at all.
//
// A frame slot group the function itself could keep in a host local (frame_values.h) does so
// when the function is tracked, its frame's address does not escape, and no call reaches the
// group: then nothing but the function reads or writes those bytes while it runs.
//
// Conditions the proofs rest on beyond what the code shows:
//   - a callee reaches its caller's frame only through what it is handed (r1 and pointers in
//     registers), as the calling convention has it; code outside the module (imports) reads at
//     most the stack arguments its caller put above r1 + 8, in the caller's frame, and an import
//     that ends the program reads none;
//   - a pointer into a function's own frame, once it escapes, reaches only that frame (C's rule
//     that a pointer stays within its object): the callers' frames above it are not reached;
//   - a jump table's bcctr goes to one of its targets.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

#include "analysis/frame_values.h"

namespace tessel::analysis {

struct FrameDecision {
  bool tracked = false;
  EntrySet preserved;             // P: registers every return leaves at their entry value
  EntrySet elided;                // entry values whose saves, restores and copies are dropped
  bool drop_cr_image = false;     // the mfcr/mtcrf pieces that only save CR fields go too
  std::vector<SlotGroup> locals;  // the slot groups that live in host locals, by offset
};

struct FrameJoinInput {
  std::unordered_set<std::uint32_t> imports;  // stub addresses: calls there run the runtime's imports
  std::unordered_set<std::uint32_t> ending;   // those of them that end the program
  // The register summaries made before any decision: what a callee reads in CPUState, and what a
  // function's callers read after it returns. Unknown entries: everything.
  std::function<EntrySet(std::uint32_t)> reads;
  std::function<EntrySet(std::uint32_t)> returns;
};

// One decision per summary, in the same order.
std::vector<FrameDecision> join_frames(const std::vector<FrameSummary>& summaries, const FrameJoinInput& input);

}  // namespace tessel::analysis
