// The local frame analysis on small functions written as PowerPC words: saves and restores of
// entry values, pointers into the frame handed to callees or lost, and what breaks the proofs.
#include "analysis/frame_values.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/cfg_builder.h"
#include "elf/byte_order.h"
#include "ppc/encode.h"
#include "rpx/code_section.h"

namespace tessel::analysis {
namespace {

using namespace ppc::encode;

constexpr std::uint32_t kBase = 0x02000000;
constexpr std::uint32_t kCallee = 0x02100000;  // outside the code: a call, not code to follow
constexpr std::uint32_t kBeqlr = 0x4D820020;    // bclr 12, 2: return if cr0 says equal

// bl to kCallee from the word at index `at`.
std::uint32_t bl(std::size_t at) {
  return 0x48000001 | ((kCallee - (kBase + 4 * static_cast<std::uint32_t>(at))) & 0x03FFFFFC);
}

struct Analysed {
  FrameSummary summary;
  ir::IRFunction function;
};

Analysed analyse(const std::vector<std::uint32_t>& words) {
  rpx::RpxModule m;
  rpx::RpxSection text = rpx::code_section(kBase, words);
  m.sections = {text};
  Analysed a;
  std::optional<ir::IRFunction> f = CFGBuilder(m, {}).build(kBase, "f");
  EXPECT_TRUE(f.has_value());
  a.function = std::move(*f);
  a.summary = summarize_frame(a.function);
  return a;
}

// The role of the first IR instruction with one of the guest word at index `at`, and the entry
// value it moves.
std::pair<FrameMark::Role, EntrySet> role_of(const Analysed& a, std::size_t at) {
  std::uint32_t k = 0;
  for (const ir::BasicBlock& block : a.function.blocks) {
    for (const ir::IRInstr& in : block.instrs) {
      for (const FrameMark& m : a.summary.marks) {
        if (m.index != k || m.role == FrameMark::kNone || in.address != kBase + 4 * at) continue;
        EntrySet values;
        if (m.value != FrameMark::kNoValue) values.set(m.value);
        return {m.role, values};
      }
      ++k;
    }
  }
  return {FrameMark::kNone, {}};
}

EntrySet set_of(std::initializer_list<std::size_t> regs) {
  EntrySet s;
  for (const std::size_t r : regs) s.set(r);
  return s;
}

const Reach* reach_of(const FrameSummary& s, std::uint8_t base) {
  const auto it = std::find_if(s.reach.begin(), s.reach.end(), [&](const BaseReach& r) { return r.base == base; });
  return it == s.reach.end() ? nullptr : &it->reach;
}

// The prologue and epilogue a compiler writes around a call: r31 and LR saved and restored.
std::vector<std::uint32_t> saves_r31_and_lr_around_a_call() {
  return {stwu(1, -16, 1), mflr(0),   stw(31, 12, 1), stw(0, 20, 1), mr(31, 3),      bl(5),
          lwz(0, 20, 1),   mr(3, 31), lwz(31, 12, 1), mtlr(0),       addi(1, 1, 16), kBlr};
}

TEST(FrameValues, SavesAndRestoresAroundACall) {
  const Analysed a = analyse(saves_r31_and_lr_around_a_call());
  const FrameSummary& s = a.summary;
  ASSERT_TRUE(s.tracked);
  EXPECT_FALSE(s.frame_escapes);
  EXPECT_TRUE(s.intact_at_returns.test(31));
  EXPECT_TRUE(s.intact_at_returns.test(kEntryLr));
  EXPECT_TRUE(s.intact_at_returns.test(1));
  EXPECT_TRUE(s.intact_at_returns.test(3));  // mr r31,r3 ... mr r3,r31
  // r31's and LR's entry values are only saved, restored and copied; r3's is handed on.
  EXPECT_FALSE(s.used.test(31));
  EXPECT_FALSE(s.used.test(kEntryLr));
  EXPECT_TRUE(s.used.test(1));
  ASSERT_EQ(s.saves.size(), 3u);
  EXPECT_EQ(s.saves[0].offset, -16);  // the back chain: r1's entry value
  EXPECT_EQ(s.saves[0].values, set_of({1}));
  EXPECT_EQ(s.saves[1].offset, -4);
  EXPECT_EQ(s.saves[1].values, set_of({31}));
  EXPECT_EQ(s.saves[2].offset, 4);  // LR, in the caller's frame
  EXPECT_EQ(s.saves[2].values, set_of({kEntryLr}));
  ASSERT_NE(reach_of(s, 1), nullptr);
  EXPECT_EQ(*reach_of(s, 1), (Reach{4, 8, false}));

  ASSERT_EQ(s.calls.size(), 1u);
  const FrameCall& call = s.calls[0];
  EXPECT_EQ(call.callee, kCallee);
  EXPECT_EQ(call.sp, -16);
  // r31 holds r3's entry value across the call: a pointer the callee must keep.
  ASSERT_EQ(call.pointers.size(), 1u);  // r31 holds r3's entry value (r3 its own: intact)
  EXPECT_EQ(call.pointers[0].reg, 31u);
  EXPECT_EQ(call.pointers[0].base, 3u);
  EXPECT_TRUE(call.intact.test(3));
  EXPECT_TRUE(call.keeps.test(31));
  EXPECT_TRUE(call.keeps.test(1));
  EXPECT_FALSE(call.intact.test(31));
  ASSERT_EQ(call.copies.size(), 2u);  // r0: LR's entry value; r31: r3's
  EXPECT_EQ(call.copies[0].reg, 0u);
  EXPECT_EQ(call.copies[0].values, set_of({kEntryLr}));

  EXPECT_EQ(role_of(a, 1), std::make_pair(FrameMark::kCopy, set_of({kEntryLr})));
  EXPECT_EQ(role_of(a, 2), std::make_pair(FrameMark::kSave, set_of({31})));
  EXPECT_EQ(role_of(a, 3), std::make_pair(FrameMark::kSave, set_of({kEntryLr})));
  EXPECT_EQ(role_of(a, 6), std::make_pair(FrameMark::kRestore, set_of({kEntryLr})));
  EXPECT_EQ(role_of(a, 8), std::make_pair(FrameMark::kRestore, set_of({31})));
  EXPECT_EQ(role_of(a, 9), std::make_pair(FrameMark::kCopy, set_of({kEntryLr})));
  EXPECT_EQ(role_of(a, 7).first, FrameMark::kNone);  // mr r3,r31: r31 holds r3's entry value
  EXPECT_TRUE(s.role_mentions.test(31));
  EXPECT_TRUE(s.mentions.test(31));  // mr r31,r3 and mr r3,r31 name it too
}

TEST(FrameValues, WhatBreaksAProof) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> words;
    bool tracked, escapes, r31_intact;
  };
  const Case cases[] = {
      {"restored from another slot",
       {stwu(1, -16, 1), stw(31, 12, 1), addi(31, 3, 1), lwz(31, 8, 1), addi(1, 1, 16), kBlr},
       true,
       false,
       false},
      {"r1 moved by a register (alloca)", {stwu(1, -16, 1), stwux(1, 1, 9), addi(1, 1, 16), kBlr}, false, false, false},
      {"a frame address stored to memory",
       {stwu(1, -16, 1), addi(9, 1, 8), stw(9, 0, 3), addi(1, 1, 16), kBlr},
       true,
       true,
       true},
      {"returns with another frame", {stwu(1, -16, 1), kBlr}, false, false, false},
      {"a pointer into the caller's frame returned",
       {stwu(1, -16, 1), addi(3, 1, 24), addi(1, 1, 16), kBlr},
       true,
       true,
       true},
      {"a pointer into its own dead frame returned",
       {stwu(1, -16, 1), addi(3, 1, 8), addi(1, 1, 16), kBlr},
       true,
       false,
       true},
      // addic adds with carry: the pointer follows through it as through addi.
      {"a pointer into the caller's frame made by addic returned",
       {stwu(1, -16, 1), addic(3, 1, 24), addi(1, 1, 16), kBlr},
       true,
       true,
       true},
      {"a pointer into its own dead frame made by addic returned",
       {stwu(1, -16, 1), addic(3, 1, 8), addi(1, 1, 16), kBlr},
       true,
       false,
       true},
      // The frame's address goes to memory; a later store through another pointer may be the
      // one that changes the save slot.
      {"the frame escapes before a store elsewhere",
       {stwu(1, -16, 1), stw(31, 12, 1), addi(9, 1, 12), stw(9, 0, 4), stw(5, 0, 6), lwz(31, 12, 1), addi(1, 1, 16),
        kBlr},
       true,
       true,
       false},
      // A pointer into the caller's frame escapes on the path that returns (beqlr) and only
      // there: on the path that goes on, the call cannot reach the slot r31 is saved in.
      {"the frame escapes only on a conditional return",
       {cmpwi(0, 3, 0), addi(5, 1, 24), kBeqlr, stwu(1, -16, 1), stw(31, 12, 1), bl(5), lwz(31, 12, 1), addi(1, 1, 16),
        kBlr},
       true,
       true,
       true},
  };
  for (const Case& c : cases) {
    const FrameSummary s = analyse(c.words).summary;
    EXPECT_EQ(s.tracked, c.tracked) << c.name;
    if (!s.tracked) continue;
    EXPECT_EQ(s.frame_escapes, c.escapes) << c.name;
    EXPECT_EQ(s.intact_at_returns.test(31), c.r31_intact) << c.name;
  }
}

TEST(FrameValues, WhereEntryValuesAreUsed) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> words;
    std::size_t value;
    bool used;
  };
  const Case cases[] = {
      {"copied into LR and read back", {mtlr(7), mflr(5), mtlr(0), kBlr}, 7, true},
      {"LR saved in r0 and put back", {mflr(0), mtlr(7), mflr(5), mtlr(0), kBlr}, kEntryLr, false},
      {"a CR field moved to another (mcrf cr3,cr2)", {0x4D880000, kBlr}, kEntryCr + 2, true},
      {"stored outside the frame", {stw(31, 0, 3), kBlr}, 31, true},
      {"compared", {cmpwi(0, 31, 5), kBlr}, 31, true},
      {"saved in the frame and restored",
       {stwu(1, -16, 1), stw(31, 8, 1), lwz(31, 8, 1), addi(1, 1, 16), kBlr},
       31,
       false},
  };
  for (const Case& c : cases) {
    const FrameSummary s = analyse(c.words).summary;
    ASSERT_TRUE(s.tracked) << c.name;
    EXPECT_EQ(s.used.test(c.value), c.used) << c.name;
  }
}

TEST(FrameValues, FrameAddressHandedToACallee) {
  // A struct passed by value: its copy's address in r3.
  const std::vector<std::uint32_t> words = {stwu(1, -32, 1), mflr(0), stw(0, 36, 1), stw(4, 8, 1),
                                            addi(3, 1, 8),   bl(5),   lwz(0, 36, 1), mtlr(0),
                                            addi(1, 1, 32),  kBlr};
  const FrameSummary s = analyse(words).summary;
  ASSERT_TRUE(s.tracked);
  EXPECT_FALSE(s.frame_escapes);
  ASSERT_EQ(s.calls.size(), 1u);
  ASSERT_EQ(s.calls[0].pointers.size(), 1u);
  EXPECT_EQ(s.calls[0].pointers[0].reg, 3u);
  EXPECT_EQ(s.calls[0].pointers[0].base, 1u);
  EXPECT_EQ(s.calls[0].pointers[0].offset, -24);
  EXPECT_EQ(s.calls[0].sp, -32);
}

TEST(FrameValues, PointerArgumentsReach) {
  const std::vector<std::uint32_t> words = {lwz(9, 4, 3), lwz(10, 8, 3), stw(9, -4, 4), kBlr};
  const FrameSummary s = analyse(words).summary;
  ASSERT_TRUE(s.tracked);
  ASSERT_NE(reach_of(s, 3), nullptr);
  EXPECT_EQ(*reach_of(s, 3), (Reach{4, 12, false}));
  EXPECT_EQ(*reach_of(s, 4), (Reach{-4, 0, false}));
  EXPECT_EQ(reach_of(s, 5), nullptr);
}

TEST(FrameValues, ConditionFieldsSavedThroughAnImage) {
  // mfcr saves every field; mtcrf 0x38 puts back CR2-CR4; cr2 is changed in between.
  const std::vector<std::uint32_t> words = {stwu(1, -16, 1), mfcr(12),        stw(12, 8, 1),  cmpwi(2, 3, 0),
                                            lwz(12, 8, 1),   mtcrf(0x38, 12), addi(1, 1, 16), kBlr};
  const Analysed a = analyse(words);
  const FrameSummary& s = a.summary;
  ASSERT_TRUE(s.tracked);
  EXPECT_TRUE(s.intact_at_returns.test(kEntryCr + 2));
  EXPECT_TRUE(s.intact_at_returns.test(kEntryCr + 4));
  EXPECT_EQ(s.cr_restored, set_of({kEntryCr + 2, kEntryCr + 3, kEntryCr + 4}));
  EXPECT_FALSE(s.cr_image_used);
  EXPECT_FALSE(s.used.test(kEntryCr + 5));  // read by mfcr, never taken out of the image
  EXPECT_EQ(role_of(a, 1).first, FrameMark::kCrPiece);
  EXPECT_EQ(role_of(a, 2).first, FrameMark::kCrPiece);
  EXPECT_EQ(role_of(a, 5).first, FrameMark::kCrPiece);
}

TEST(FrameValues, SlotGroupsThatCouldBeLocals) {
  const std::uint32_t lhz = 40, sth = 44, beq_over = 0x41820008;  // lhz/sth opcodes; beq +8
  struct Case {
    const char* name;
    std::vector<std::uint32_t> words;
    std::int32_t offset;
    std::uint8_t size;
    bool local;
  };
  const Case cases[] = {
      {"a spill written, then read", {stwu(1, -16, 1), stw(3, 8, 1), lwz(4, 8, 1), addi(1, 1, 16), kBlr}, -8, 4, true},
      {"read before any write", {stwu(1, -16, 1), lwz(4, 8, 1), stw(3, 8, 1), addi(1, 1, 16), kBlr}, -8, 4, false},
      {"written on one path only",
       {stwu(1, -16, 1), cmpwi(0, 3, 0), beq_over, stw(3, 8, 1), lwz(4, 8, 1), addi(1, 1, 16), kBlr},
       -8,
       4,
       false},
      {"a word read back in halves",
       {stwu(1, -16, 1), stw(3, 8, 1), d_form(lhz, 4, 1, 10), addi(1, 1, 16), kBlr},
       -8,
       4,
       true},
      {"a word written in halves first",
       {stwu(1, -16, 1), d_form(sth, 3, 1, 8), d_form(sth, 3, 1, 10), lwz(4, 8, 1), addi(1, 1, 16), kBlr},
       -8,
       4,
       false},
      {"a double spilled", {stwu(1, -32, 1), stfd(1, 16, 1), lfd(2, 16, 1), addi(1, 1, 32), kBlr}, -16, 8, true},
      {"two words read as a double",
       {stwu(1, -32, 1), stw(3, 16, 1), stw(4, 20, 1), lfd(2, 16, 1), addi(1, 1, 32), kBlr},
       -16,
       8,
       false},
      {"the frame's address escapes",
       {stwu(1, -16, 1), stw(3, 8, 1), addi(9, 1, 8), stw(9, 0, 5), lwz(4, 8, 1), addi(1, 1, 16), kBlr},
       -8,
       4,
       false},
  };
  for (const Case& c : cases) {
    const FrameSummary s = analyse(c.words).summary;
    ASSERT_TRUE(s.tracked) << c.name;
    const auto it =
        std::find_if(s.groups.begin(), s.groups.end(), [&](const SlotGroup& g) { return g.offset == c.offset; });
    ASSERT_NE(it, s.groups.end()) << c.name;
    EXPECT_EQ(it->size, c.size) << c.name;
    EXPECT_EQ(it->local, c.local) << c.name;
  }
}

TEST(FrameValues, FloatingPointSaves) {
  const std::vector<std::uint32_t> words = {stwu(1, -32, 1), stfd(31, 24, 1), 0xFFE01890 /* fmr f31,f3 */,
                                            lfd(31, 24, 1),  addi(1, 1, 32),  kBlr};
  const Analysed a = analyse(words);
  ASSERT_TRUE(a.summary.tracked);
  EXPECT_TRUE(a.summary.intact_at_returns.test(kEntryFpr + 31));
  EXPECT_FALSE(a.summary.used.test(kEntryFpr + 31));
  EXPECT_EQ(role_of(a, 1), std::make_pair(FrameMark::kSave, set_of({kEntryFpr + 31})));
  EXPECT_EQ(role_of(a, 3), std::make_pair(FrameMark::kRestore, set_of({kEntryFpr + 31})));
}

}  // namespace
}  // namespace tessel::analysis
