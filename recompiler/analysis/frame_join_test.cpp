// The module pass over small modules of PowerPC words: what callers and callees may drop
// together, and what each broken promise of a callee takes away from its callers.
#include "analysis/frame_join.h"

#include <gtest/gtest.h>

#include <map>

#include "analysis/cfg_builder.h"
#include "elf/byte_order.h"
#include "ppc/encode.h"
#include "rpx/code_section.h"

namespace tessel::analysis {
namespace {

using namespace ppc::encode;

constexpr std::uint32_t kBase = 0x02000000;
constexpr std::uint32_t kImport = 0x02000F00;  // an import's stub: never code of the module

constexpr std::uint32_t kCall = 0xFFFFFFFF;  // placeholder: `bl` to the target given beside it

// A function: its words, and for each kCall word the address it calls.
struct Fn {
  std::uint32_t entry;
  std::vector<std::uint32_t> words;
  std::vector<std::uint32_t> calls;
};

// r31 and LR saved around a call of `callee`, with r3 kept in r31 across it: what a compiler
// writes for `int f(int x) { g(); return x; }`.
Fn keeps_r3_across(std::uint32_t entry, std::uint32_t callee) {
  return {entry,
          {stwu(1, -16, 1), mflr(0), stw(31, 12, 1), stw(0, 20, 1), mr(31, 3), kCall, mr(3, 31), lwz(0, 20, 1),
           lwz(31, 12, 1), mtlr(0), addi(1, 1, 16), kBlr},
          {callee}};
}
// A leaf that uses r31 as scratch, saved in its frame and restored from `restore_offset`.
Fn scratches_r31(std::uint32_t entry, std::int32_t restore_offset = 12) {
  return {
      entry,
      {stwu(1, -16, 1), stw(31, 12, 1), addi(31, 3, 1), mr(3, 31), lwz(31, restore_offset, 1), addi(1, 1, 16), kBlr},
      {}};
}

struct Result {
  std::map<std::uint32_t, FrameDecision> decisions;
};

Result join(const std::vector<Fn>& fns, EntrySet read_by_callees = EntrySet()) {
  std::uint32_t end = kBase;
  for (const Fn& f : fns) end = std::max<std::uint32_t>(end, f.entry + 4 * static_cast<std::uint32_t>(f.words.size()));
  std::vector<std::uint32_t> words((end - kBase) / 4, 0x60000000);
  std::vector<std::uint32_t> entries;
  for (const Fn& f : fns) {
    entries.push_back(f.entry);
    std::size_t call = 0;
    for (std::size_t k = 0; k < f.words.size(); ++k) {
      const std::uint32_t at = f.entry + 4 * static_cast<std::uint32_t>(k);
      std::uint32_t w = f.words[k];
      if (w == kCall) w = 0x48000001 | ((f.calls.at(call++) - at) & 0x03FFFFFC);
      words[(at - kBase) / 4] = w;
    }
  }
  rpx::RpxModule m;
  rpx::RpxSection text = rpx::code_section(kBase, words);
  m.sections = {text};
  const ir::EntryIndex index(entries);
  CFGBuilder::Config config;
  config.function_entries = &index;
  CFGBuilder builder(m, config);
  std::vector<FrameSummary> summaries;
  for (const Fn& f : fns) {
    std::optional<ir::IRFunction> function = builder.build(f.entry, "f");
    EXPECT_TRUE(function.has_value());
    summaries.push_back(summarize_frame(*function));
  }
  FrameJoinInput input;
  input.imports = {kImport};
  input.reads = [&](std::uint32_t) { return read_by_callees; };
  input.returns = [](std::uint32_t) { return EntrySet(); };
  const std::vector<FrameDecision> decisions = join_frames(summaries, input);
  Result r;
  for (std::size_t i = 0; i < fns.size(); ++i) r.decisions[fns[i].entry] = decisions[i];
  return r;
}

constexpr std::uint32_t kF = kBase, kG = kBase + 0x100, kH = kBase + 0x200;

TEST(FrameJoin, CallerAndCalleeDropTheirSaves) {
  const Result r = join({keeps_r3_across(kF, kG), scratches_r31(kG)});
  const FrameDecision& f = r.decisions.at(kF);
  const FrameDecision& g = r.decisions.at(kG);
  EXPECT_TRUE(f.tracked);
  EXPECT_TRUE(g.tracked);
  EXPECT_TRUE(g.preserved.test(31));
  EXPECT_TRUE(g.elided.test(31));
  EXPECT_TRUE(f.elided.test(31));
  EXPECT_TRUE(f.elided.test(kEntryLr));
  EXPECT_TRUE(f.preserved.test(3));  // it returns its argument
}

TEST(FrameJoin, BrokenPromisesOfACallee) {
  struct Case {
    const char* name;
    std::vector<Fn> fns;
    bool caller_tracked, caller_drops_r31;
  };
  const Case cases[] = {
      // The callee restores r31 from another slot: the caller's pointer in r31 does not survive.
      {"callee restores from another slot", {keeps_r3_across(kF, kG), scratches_r31(kG, 8)}, false, false},
      // An import may read r31: the caller must keep it in CPUState.
      {"callee is an import", {keeps_r3_across(kF, kImport)}, true, false},
      // A callee of the callee breaks its promise: the break travels up.
      {"callee's callee restores from another slot",
       {keeps_r3_across(kF, kG), keeps_r3_across(kG, kH), scratches_r31(kH, 8)},
       false,
       false},
      // Recursion: the promise it relies on is its own.
      {"calls itself", {keeps_r3_across(kF, kF)}, true, true},
  };
  for (const Case& c : cases) {
    const Result r = join(c.fns);
    EXPECT_EQ(r.decisions.at(kF).tracked, c.caller_tracked) << c.name;
    EXPECT_EQ(r.decisions.at(kF).elided.test(31), c.caller_drops_r31) << c.name;
  }
}

TEST(FrameJoin, ACalleeReadingACopyKeepsItSaved) {
  // At the call, r0 still holds LR's entry value; a callee that reads r0 uses it.
  EntrySet r0;
  r0.set(0);
  EXPECT_TRUE(join({keeps_r3_across(kF, kG), scratches_r31(kG)}).decisions.at(kF).elided.test(kEntryLr));
  EXPECT_FALSE(join({keeps_r3_across(kF, kG), scratches_r31(kG)}, r0).decisions.at(kF).elided.test(kEntryLr));
}

TEST(FrameJoin, ACalleeReachingASaveSlot) {
  // The caller hands the callee the address of its frame's word at 8(r1); the callee writes
  // 4 bytes past it, over r31's save slot at 12(r1).
  const Fn caller = {kF,
                     {stwu(1, -16, 1), mflr(0), stw(31, 12, 1), stw(0, 20, 1), addi(31, 3, 0), addi(3, 1, 8), kCall,
                      mr(3, 31), lwz(0, 20, 1), lwz(31, 12, 1), mtlr(0), addi(1, 1, 16), kBlr},
                     {kG}};
  const Fn writes_past = {kG, {stw(4, 4, 3), kBlr}, {}};
  const Fn writes_within = {kG, {stw(4, 0, 3), kBlr}, {}};
  const Result past = join({caller, writes_past});
  const Result within = join({caller, writes_within});
  EXPECT_FALSE(past.decisions.at(kF).tracked);  // r31 holds a pointer it relies on
  EXPECT_TRUE(within.decisions.at(kF).tracked);
  EXPECT_TRUE(within.decisions.at(kF).elided.test(31));
}

TEST(FrameJoin, SlotsOutOfEveryCalleesReachAreLocals) {
  // A word spilled across a call at 8(r1); the callee is handed the address of 12(r1).
  const Fn caller = {kF,
                     {stwu(1, -32, 1), mflr(0), stw(0, 36, 1), stw(3, 8, 1), addi(3, 1, 12), kCall, lwz(3, 8, 1),
                      lwz(0, 36, 1), mtlr(0), addi(1, 1, 32), kBlr},
                     {kG}};
  const Fn reads_own = {kG, {0x80830000 /* lwz r4,0(r3) */, kBlr}, {}};
  const Fn reads_before = {kG, {0x8083FFFC /* lwz r4,-4(r3) */, kBlr}, {}};
  // The back chain the stwu writes is a local too: nothing reads it.
  std::vector<std::int32_t> offsets;
  const Result own = join({caller, reads_own});
  for (const SlotGroup& g : own.decisions.at(kF).locals) offsets.push_back(g.offset);
  EXPECT_EQ(offsets, (std::vector<std::int32_t>{-32, -24}));
  EXPECT_TRUE(join({caller, reads_before}).decisions.at(kF).locals.empty());
}

}  // namespace
}  // namespace tessel::analysis
