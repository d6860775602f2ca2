#include "ir/ir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "ir/entry_index.h"
#include "ir/ir_builder.h"

namespace tessel::ir {
namespace {

TEST(IRBuilder, TemporariesAreNumberedInCreationOrder) {
  IRFunction fn;
  BasicBlock& block = fn.add_block(0x02000000);
  IRBuilder b(fn, block);

  const VReg sum = b.create_add(RegOp{VReg::gpr(3)}, ImmOp{16}, 0x02000000);
  EXPECT_EQ(sum, VReg::temp(0));
  EXPECT_EQ(fn.next_temp, 1u);

  EXPECT_EQ(b.new_temp(), VReg::temp(1));
  EXPECT_EQ(b.create_add(RegOp{sum}, RegOp{VReg::temp(1)}, 0x02000004), VReg::temp(2));
  EXPECT_EQ(fn.next_temp, 3u);

  ASSERT_EQ(block.instrs.size(), 2u);
  const IRInstr& add = block.instrs[0];
  EXPECT_EQ(add.opcode, Opcode::Add);
  EXPECT_TRUE(add.has_dest);
  EXPECT_EQ(add.dest, VReg::temp(0));
  EXPECT_EQ(add.operands, (Operands{RegOp{VReg::gpr(3)}, ImmOp{16}}));
  EXPECT_EQ(add.address, 0x02000000u);
  EXPECT_EQ(block.instrs[1].address, 0x02000004u);
}

TEST(IRBuilder, VoidFormsHaveNoDestinationAndKeepOperandOrder) {
  IRFunction fn;
  IRBuilder b(fn, fn.add_block(0x100));
  b.create_store32(RegOp{VReg::gpr(5)}, RegOp{VReg::temp(7)}, 0x100);
  b.create_nop(0x104);
  b.emit_void(Opcode::Br, {LabelOp{3}}, 0x108);
  b.emit(Opcode::Move, VReg::lr(), {RegOp{VReg::gpr(0)}}, 0x10C);

  const auto& instrs = fn.blocks[0].instrs;
  ASSERT_EQ(instrs.size(), 4u);
  EXPECT_EQ(instrs[0], (IRInstr{Opcode::Store32, {}, false, {RegOp{VReg::gpr(5)}, RegOp{VReg::temp(7)}}, 0x100}));
  EXPECT_EQ(instrs[1], (IRInstr{Opcode::Nop, {}, false, {}, 0x104}));
  EXPECT_EQ(instrs[2].operands, (Operands{LabelOp{3}}));
  EXPECT_EQ(instrs[3].destination(), VReg::lr());
  EXPECT_EQ(instrs[0].destination(), std::nullopt);
  EXPECT_EQ(fn.next_temp, 0u);  // none of these draws a temporary
}

TEST(IRInstr, DestIsIgnoredWithoutHasDest) {
  IRInstr a{Opcode::Ret, VReg::gpr(1), false, {}, 4};
  IRInstr b{Opcode::Ret, VReg::temp(9), false, {}, 4};
  EXPECT_EQ(a, b);
  a.has_dest = b.has_dest = true;
  EXPECT_NE(a, b);
}

TEST(Operands, HoldFourAtMost) {
  Operands four{ImmOp{1}, ImmOp{2}, ImmOp{3}, ImmOp{4}};
  EXPECT_EQ(four.size(), 4u);
  EXPECT_NE(four, (Operands{ImmOp{1}, ImmOp{2}, ImmOp{3}}));
  EXPECT_THROW(four.push_back(ImmOp{5}), std::length_error);
}

TEST(Operand, AlternativeIndicesAreFixed) {
  EXPECT_EQ(Operand(ImmOp{1}).index(), 0u);
  EXPECT_EQ(Operand(RegOp{VReg::cr(7)}).index(), 1u);
  EXPECT_EQ(Operand(LabelOp{2}).index(), 2u);
}

TEST(IRFunction, BlocksTakeIdsInOrderAndStayPut) {
  IRFunction fn;
  BasicBlock& first = fn.add_block(0x02000000);
  BasicBlock& unplaced = fn.add_block(0);  // no guest address: valid, but not indexed
  for (std::uint32_t i = 1; i <= 200; ++i) fn.add_block(0x02000000 + 4 * i);

  EXPECT_EQ(&fn.blocks.front(), &first);  // references survive appends
  EXPECT_EQ(unplaced.id, 1u);
  EXPECT_EQ(fn.block_count, 202u);
  EXPECT_EQ(fn.blocks.back().id, 201u);
  EXPECT_EQ(fn.block_by_address.at(0x02000000), 0u);
  EXPECT_EQ(fn.block_by_address.at(0x02000004), 2u);
  EXPECT_FALSE(fn.block_by_address.contains(0));
  EXPECT_EQ(fn.block_by_address.size(), 201u);
}

TEST(IRModule, LaterSymbolNameWins) {
  IRModule module;
  module.add_symbol(0x02000100, "first");
  module.add_symbol(0x02000100, "second");

  ASSERT_NE(module.symbol_at(0x02000100), nullptr);
  EXPECT_EQ(*module.symbol_at(0x02000100), "second");
  EXPECT_EQ(module.symbols.size(), 1u);
  EXPECT_EQ(module.symbol_at(0x02000104), nullptr);
}

// Every probe agrees with a plain sorted list: the number of smaller entries for a member,
// npos for anything else, whichever representation the index picked.
TEST(EntryIndex, NumbersEntriesInAddressOrder) {
  const struct {
    const char* what;
    std::vector<std::uint32_t> entries;
  } rows[] = {
      {"empty", {}},
      {"dense words, repeated and unordered", {0x02000100, 0x02000008, 0x02000100, 0x02000000, 0x020001FC, 0x02000104}},
      {"one entry", {0x02000000}},
      {"spread over the address space", {0x00000004, 0x40000000, 0xFFFFFFFC}},
      {"not word-aligned with each other", {0x02000000, 0x02000002, 0x02000010}},
  };
  for (const auto& row : rows) {
    const EntryIndex index(row.entries);
    std::vector<std::uint32_t> sorted = row.entries;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    ASSERT_EQ(index.size(), sorted.size()) << row.what;
    std::vector<std::uint32_t> probes = {0, 1, 0xFFFFFFFF, 0x01FFFFFC, 0x02000004, 0x02000200, 0x02010000};
    for (const std::uint32_t e : sorted) probes.insert(probes.end(), {e, e - 4, e + 4, e + 1});
    for (const std::uint32_t p : probes) {
      const auto at = std::lower_bound(sorted.begin(), sorted.end(), p);
      const std::size_t expected =
          at != sorted.end() && *at == p ? static_cast<std::size_t>(at - sorted.begin()) : EntryIndex::npos;
      EXPECT_EQ(index.find(p), expected) << row.what << " at " << p;
      if (expected != EntryIndex::npos) {
        EXPECT_EQ(index[expected], p);
      }
    }
  }
}

}  // namespace
}  // namespace tessel::ir
