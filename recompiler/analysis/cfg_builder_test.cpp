#include "analysis/cfg_builder.h"

#include <gtest/gtest.h>

#include "elf/byte_order.h"
#include "rpx/code_section.h"

namespace tessel::analysis {
namespace {

constexpr std::uint32_t kNop = 0x60000000;
constexpr std::uint32_t kBlr = 0x4E800020;
constexpr std::uint32_t kBctr = 0x4E800420;

// A module with one code section at `base` holding `words`, and a data section.
rpx::RpxModule module_with(std::uint32_t base, const std::vector<std::uint32_t>& words) {
  rpx::RpxModule m;
  rpx::RpxSection text = rpx::code_section(base, words);
  rpx::RpxSection data;
  data.name = ".data";
  data.addr = 0x10000000;
  data.size = 0x100;
  data.flags = rpx::SHF_ALLOC | rpx::SHF_WRITE;
  data.data.resize(0x100);
  m.sections = {text, data};
  return m;
}

TEST(CfgBuilder, AuditNeedsRoomForThePrefix) {
  rpx::RpxModule m = module_with(0, std::vector<std::uint32_t>(16, kBctr));
  CFGBuilder builder(m, {});
  EXPECT_EQ(builder.audit_inline_branch(0x1C).reason, "insufficient_prefix");
  EXPECT_EQ(builder.audit_inline_branch(0x20).reason, "scale_or_ctr_producer");  // the audit proceeds

  rpx::RpxModule high = module_with(0x2010, std::vector<std::uint32_t>(8, kBctr));
  EXPECT_EQ(CFGBuilder(high, {}).audit_inline_branch(0x2020).reason, "decode_or_prefix_missing");
}

TEST(CfgBuilder, BuildFailures) {
  rpx::RpxModule m = module_with(0, {kNop, kBlr});
  CFGBuilder builder(m, {});
  EXPECT_FALSE(builder.build(0x10000000, "data").has_value());
  EXPECT_EQ(builder.last_error(), "entry address is not in a code section");
  EXPECT_FALSE(builder.build(0x5000, "").has_value());
  EXPECT_EQ(builder.last_error(), "entry address is not in a code section");
  EXPECT_FALSE(builder.build(0, "").has_value());
  EXPECT_EQ(builder.last_error(), "no leaders found");
  auto f = builder.build(4, "");  // a later success keeps the last error
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->name, "fn_00000004");
  EXPECT_EQ(builder.last_error(), "no leaders found");
}

// Words that no lowering takes stop the program where they are reached: a word of no
// instruction, and a form the lowering refuses (lswi r5,r6,5 loads over its base r6).
TEST(CfgBuilder, WordsNoLoweringTakesBecomeTraps) {
  for (const std::uint32_t word : {0x10432000u /* AltiVec */, 0x7CA62CAAu /* lswi r5,r6,5 */}) {
    rpx::RpxModule m = module_with(0x1000, {kNop, word, kBlr});
    auto f = CFGBuilder(m, {}).build(0x1000, "");
    ASSERT_TRUE(f.has_value()) << std::hex << word;
    const ir::IRInstr* trap = nullptr;
    for (const ir::IRInstr& in : f->blocks.at(0).instrs) {
      if (in.opcode == ir::Opcode::Trap) trap = &in;
    }
    ASSERT_NE(trap, nullptr) << std::hex << word;
    EXPECT_EQ(trap->operands, (ir::Operands{ir::ImmOp{word}, ir::ImmOp{0x1004}, ir::ImmOp{ir::kIllegalInstruction}}));
    EXPECT_EQ(trap->address, 0x1004u);
  }
}

TEST(CfgBuilder, BranchOutsideCodeOnlyKeepsTheFallThrough) {
  // beqa 0x1000, an address outside every code section, then blr.
  rpx::RpxModule m = module_with(0x02000000, {0x41821002, kBlr});
  CFGBuilder builder(m, {});
  auto f = builder.build(0x02000000, "f");
  ASSERT_TRUE(f.has_value());
  ASSERT_EQ(f->blocks.size(), 2u);
  EXPECT_EQ(f->blocks[1].start, 0x02000004u);
}

TEST(CfgBuilder, BudgetAndLastBlockBound) {
  // Ten conditional branches forward over one word each; then straight-line code to the end.
  std::vector<std::uint32_t> words;
  for (int i = 0; i < 10; ++i) {
    words.push_back(0x41820008);  // beq +8
    words.push_back(kNop);
  }
  words.resize(words.size() + 100, kNop);
  rpx::RpxModule m = module_with(0x02000000, words);

  auto full = CFGBuilder(m, {}).build(0x02000000, "f");
  ASSERT_TRUE(full.has_value());
  // The last block runs to the section end: no branch ends it.
  EXPECT_EQ(full->blocks.back().end, 0x02000000u + 4 * words.size());

  // A budget of 3 words: the entry path decodes the first beq, then the taken side (+8)
  // decodes one more beq; the remaining paths end without decoding. Leaders found within the
  // budget still become blocks.
  auto small = CFGBuilder(m, {.max_instructions = 3}).build(0x02000000, "f");
  ASSERT_TRUE(small.has_value());
  std::vector<std::uint32_t> starts;
  for (const ir::BasicBlock& b : small->blocks) starts.push_back(b.start);
  EXPECT_EQ(starts, (std::vector<std::uint32_t>{0x02000000, 0x02000004, 0x02000008, 0x0200000C, 0x02000010, 0x02000014,
                                                0x02000018}));
  EXPECT_EQ(small->blocks.back().end, 0x0200001Cu);  // ended by its beq

  // In straight-line code the last block stops after max_instructions words.
  auto straight = CFGBuilder(m, {.max_instructions = 3}).build(0x02000050, "g");
  ASSERT_TRUE(straight.has_value());
  ASSERT_EQ(straight->blocks.size(), 1u);
  EXPECT_EQ(straight->blocks[0].end, 0x02000050u + 12);
}

TEST(CfgBuilder, BranchesToOtherKnownFunctionsStayTailCalls) {
  // f: beq g; b g ... g: blr, with g a known function entry: f's graph holds only f's code.
  rpx::RpxModule m = module_with(0x02000000, {0x41820008, 0x48000004, kBlr});
  const std::uint32_t f = 0x02000000, g = 0x02000008;
  auto inlined = CFGBuilder(m, {}).build(f, "f");
  ASSERT_TRUE(inlined.has_value());
  EXPECT_EQ(inlined->blocks.size(), 3u);  // without known entries, g's code joins f's graph

  const ir::EntryIndex entries({f, g});
  auto alone = CFGBuilder(m, {.max_instructions = 50000, .function_entries = &entries}).build(f, "f");
  ASSERT_TRUE(alone.has_value());
  ASSERT_EQ(alone->blocks.size(), 2u);  // the beq's fall-through still belongs to f
  EXPECT_EQ(alone->block_by_address.count(g), 0u);
  EXPECT_EQ(alone->blocks[1].start, f + 4);
}

TEST(CfgBuilder, PathsIntoAnotherKnownFunctionCallIt) {
  // f's path runs into g's entry: straight on, or as a conditional branch's fall-through. f
  // calls g there instead of holding a copy of g (and of whatever g runs into in turn).
  const std::uint32_t f = 0x02000000, g = 0x02000008;
  const struct {
    const char* what;
    std::vector<std::uint32_t> words;
    std::size_t blocks;
    ir::Opcode last;
  } cases[] = {
      {"straight on", {0x38600001, 0x38600002, kBlr}, 1, ir::Opcode::Br},
      {"after a call", {kNop, 0x4BFFFFFD, kBlr}, 1, ir::Opcode::Br},  // bl f: not known to return
      {"a conditional branch's fall-through", {kNop, 0x41820008, kBlr, kBlr}, 2, ir::Opcode::CondBr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rpx::RpxModule m = module_with(f, c.words);
    const ir::EntryIndex entries({f, g});
    auto built = CFGBuilder(m, {.max_instructions = 50000, .function_entries = &entries}).build(f, "f");
    ASSERT_TRUE(built.has_value());
    ASSERT_EQ(built->blocks.size(), c.blocks);
    EXPECT_EQ(built->block_by_address.count(g), 0u);
    EXPECT_EQ(built->blocks.front().end, g);
    const ir::IRInstr& last = built->blocks.front().instrs.back();
    EXPECT_EQ(last.opcode, c.last);
    EXPECT_EQ(last.operands[c.last == ir::Opcode::Br ? 0 : 2], ir::Operand(ir::ImmOp{g}));
    EXPECT_EQ(last.address, g - 4);
  }
}

TEST(CfgBuilder, ABlockEndsWithTheLastWholeWord) {
  // Straight-line code in a section of 10 bytes: two words, then two bytes of no instruction.
  rpx::RpxModule m = module_with(0x02000000, {kNop, kNop, 0});
  m.sections[0].size = 10;
  m.sections[0].data.resize(10);
  auto f = CFGBuilder(m, {}).build(0x02000000, "f");
  ASSERT_TRUE(f.has_value());
  ASSERT_EQ(f->blocks.size(), 1u);
  EXPECT_EQ(f->blocks[0].end, 0x02000008u);
  EXPECT_EQ(f->blocks[0].instrs.back().address, 0x02000004u);
}

TEST(CfgBuilder, BranchesIntoAnotherSectionLeaveTheFunction) {
  // f: beq stub; b stub, with stub an import slot in its own executable section: a tail call
  // to the import, never a block of f (the slot holds no code to run).
  rpx::RpxModule m = module_with(0x02000000, {0x41820100, 0x480000FC});
  rpx::RpxSection imports;
  imports.name = ".fimport_coreinit";
  imports.addr = 0x02000100;
  imports.size = 8;
  imports.flags = rpx::SHF_ALLOC | rpx::SHF_EXECINSTR;
  imports.data.resize(8);
  m.sections.push_back(imports);
  auto f = CFGBuilder(m, {}).build(0x02000000, "f");
  ASSERT_TRUE(f.has_value());
  ASSERT_EQ(f->blocks.size(), 2u);  // the entry and the beq's fall-through
  EXPECT_EQ(f->block_by_address.count(0x02000100), 0u);
}

}  // namespace
}  // namespace tessel::analysis
