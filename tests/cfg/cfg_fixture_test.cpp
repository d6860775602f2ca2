// Control-flow graphs and inline branch tables of assembled code.
#include <gtest/gtest.h>

#include <map>

#include "analysis/cfg_builder.h"
#include "analysis/function_discovery.h"
#include "rpx/rpx_loader.h"

namespace tessel::analysis {
namespace {

class CfgFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    diagnostics::DiagEngine diag;
    module_ = new rpx::RpxModule(*rpx::RpxLoader(diag).load(FIXTURE));
    for (const rpx::RpxSymbol& s : module_->symbols) symbols_[s.name] = s.value;
  }
  static void TearDownTestSuite() { delete module_; }

  static std::uint32_t at(const std::string& name) {
    auto it = symbols_.find(name);
    EXPECT_NE(it, symbols_.end()) << name;
    return it == symbols_.end() ? 0 : it->second;
  }
  static ir::IRFunction build(const std::string& name) {
    CFGBuilder builder(*module_, {});
    auto function = builder.build(at(name), name);
    EXPECT_TRUE(function.has_value()) << builder.last_error();
    return function ? std::move(*function) : ir::IRFunction{};
  }

  // Where the branch that closes `block` continues inside the function, as the emitted gotos
  // go: block operands, guest addresses that start a block, and an accepted table's slots.
  static std::vector<std::uint32_t> targets(const ir::IRFunction& f, const ir::BasicBlock& block) {
    std::vector<std::uint32_t> out;
    if (block.instrs.empty()) return out;
    const ir::IRInstr& last = block.instrs.back();
    auto add = [&](const ir::Operand& op) {
      if (const auto* label = std::get_if<ir::LabelOp>(&op)) out.push_back(f.blocks[label->block].start);
      const auto* address = std::get_if<ir::ImmOp>(&op);
      if (address != nullptr && f.block_by_address.count(address->value) != 0) out.push_back(address->value);
    };
    const auto& ops = last.operands;
    switch (last.opcode) {
      case ir::Opcode::Br: add(ops.at(0)); break;
      case ir::Opcode::CondBr:
        add(ops.at(1));
        add(ops.at(2));
        break;
      case ir::Opcode::CondRet: add(ops.at(1)); break;
      case ir::Opcode::BrCtr:
        if (f.jump_tables.count(last.address) != 0) {
          for (std::uint32_t slot : f.jump_tables.at(last.address)) out.push_back(slot);
        }
        if (ops.size() >= 2) add(ops[1]);
        break;
      default: break;
    }
    return out;
  }

  static rpx::RpxModule* module_;
  static std::map<std::string, std::uint32_t> symbols_;
};
rpx::RpxModule* CfgFixture::module_ = nullptr;
std::map<std::string, std::uint32_t> CfgFixture::symbols_;

TEST_F(CfgFixture, InlineBranchAuditReasons) {
  const struct {
    const char* bctr;
    const char* reason;
    std::size_t slots;
  } cases[] = {
      {"layout_a_bctr", "accepted", 4},
      {"layout_b_bctr", "accepted", 2},
      {"bound_255_bctr", "accepted", 256},
      {"bound_256_bctr", "compare_bound_or_cr", 0},
      {"pointer_call_bctr", "scale_or_ctr_producer", 0},
      {"other_base_bctr", "separate_base_producer", 0},
      {"guard_ble_bctr", "guard_condition", 0},
      {"wrong_base_bctr", "table_base_or_index", 0},
      {"first_case_bctr", "guard_intervening_decode", 0},
      {"intervening_bctr", "guard_intervening_effect", 0},
      {"no_compare_bctr", "compare_bound_or_cr", 0},
      {"default_in_table_bctr", "default_target", 0},
      {"slot_call_bctr", "table_slot_not_branch", 0},
  };
  CFGBuilder builder(*module_, {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bctr);
    InlineBranchAudit audit = builder.audit_inline_branch(at(c.bctr));
    EXPECT_EQ(audit.reason, c.reason);
    ASSERT_EQ(audit.targets.size(), c.slots);
    for (std::size_t i = 0; i < c.slots; ++i) EXPECT_EQ(audit.targets[i], at(c.bctr) + 4 + 4 * i);
    EXPECT_EQ(builder.inline_branch_targets(at(c.bctr)), audit.targets);
  }
}

TEST_F(CfgFixture, AcceptedTableGivesEachSlotABlock) {
  ir::IRFunction f = build("layout_a");
  const std::uint32_t bctr = at("layout_a_bctr");
  ASSERT_EQ(f.jump_tables.count(bctr), 1u);
  EXPECT_EQ(f.jump_tables[bctr].size(), 4u);
  // Blocks: compare+guard, scale..bctr, four slots, four cases, default.
  ASSERT_EQ(f.blocks.size(), 11u);
  const ir::BasicBlock& dispatch = f.blocks[f.block_by_address.at(at("layout_a_compare") + 8)];
  EXPECT_EQ(dispatch.end, bctr + 4);
  const std::vector<std::uint32_t> slots = targets(f, dispatch);
  ASSERT_EQ(slots.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(slots[i], bctr + 4 + 4 * i);
    const ir::BasicBlock& slot = f.blocks[f.block_by_address.at(slots[i])];
    EXPECT_EQ(slot.end, slot.start + 4);
    EXPECT_EQ(targets(f, slot), std::vector<std::uint32_t>{at("layout_a_" + std::to_string(i))});
  }
  const ir::BasicBlock& entry = f.blocks[0];
  EXPECT_EQ(entry.start, f.entry);
  // The guard: taken to the default, else on to the scaling code.
  EXPECT_EQ(targets(f, entry), (std::vector<std::uint32_t>{at("layout_a_default"), dispatch.start}));
}

// Discovery gives the address a lis/addi pair builds an entry, but never the label of an
// inline table (layout_b builds its table's address that way) nor a slot or a case.
TEST_F(CfgFixture, DiscoveryAddsNoEntryInsideTables) {
  FunctionDiscovery::Config config;
  std::vector<PointerEntryAudit> decisions;
  config.on_pointer_audit = [&](const PointerEntryAudit& record) { decisions.push_back(record); };
  FunctionDiscovery discovery(*module_, std::move(config));
  for (const char* name : {"layout_a", "layout_b", "bound_255"}) discovery.add_hint({at(name), name, false});
  discovery.discover();

  CFGBuilder builder(*module_, {});
  for (const char* bctr : {"layout_a_bctr", "layout_b_bctr", "bound_255_bctr"}) {
    SCOPED_TRACE(bctr);
    const std::vector<std::uint32_t> slots = builder.inline_branch_targets(at(bctr));
    ASSERT_FALSE(slots.empty());
    for (const std::uint32_t slot : slots) {
      EXPECT_FALSE(discovery.candidates().contains(slot)) << std::hex << slot;
      const std::optional<std::uint32_t> word = builder.read_word(slot);
      ASSERT_TRUE(word);
      const std::uint32_t label = slot + static_cast<std::uint32_t>(static_cast<std::int32_t>(*word << 6) >> 6 & ~3);
      EXPECT_FALSE(discovery.candidates().contains(label)) << std::hex << label;
    }
  }
  ASSERT_EQ(decisions.size(), 1u);
  EXPECT_EQ(decisions[0].entry, at("layout_b_bctr") + 4);
  EXPECT_EQ(decisions[0].reason, "inline_branch_table");
  EXPECT_FALSE(decisions[0].accepted);
}

TEST_F(CfgFixture, Shapes) {
  ir::IRFunction leaf = build("only_blr");
  ASSERT_EQ(leaf.blocks.size(), 1u);
  EXPECT_EQ(leaf.blocks[0].end, at("only_blr") + 4);
  EXPECT_EQ(leaf.blocks[0].instrs.back().opcode, ir::Opcode::Ret);
  EXPECT_TRUE(targets(leaf, leaf.blocks[0]).empty());

  // bl and bcl do not split a block.
  ir::IRFunction calls = build("calls_inline");
  ASSERT_EQ(calls.blocks.size(), 1u);
  EXPECT_EQ(calls.blocks[0].end, at("calls_inline") + 24);

  // crxor and isync end their blocks; their lowering has no branch, so control falls into
  // the next block without an edge.
  ir::IRFunction split = build("cr_split");
  ASSERT_EQ(split.blocks.size(), 3u);
  EXPECT_EQ(split.blocks[0].end, at("cr_split") + 4);
  EXPECT_EQ(split.blocks[1].end, at("cr_split") + 8);
  EXPECT_EQ(split.blocks[2].end, at("cr_split") + 16);
  for (const ir::BasicBlock& b : split.blocks) EXPECT_TRUE(targets(split, b).empty());

  // blrl calls through LR and comes back: the code after it belongs to the same block.
  ir::IRFunction through_lr = build("calls_through_lr");
  ASSERT_EQ(through_lr.blocks.size(), 1u);
  EXPECT_EQ(through_lr.blocks[0].end, at("calls_through_lr") + 16);
  EXPECT_EQ(through_lr.blocks[0].instrs.back().opcode, ir::Opcode::Ret);

  // A conditional bcctr falls through when its condition fails.
  ir::IRFunction ctr = build("conditional_ctr");
  ASSERT_EQ(ctr.blocks.size(), 2u);
  EXPECT_EQ(targets(ctr, ctr.blocks[0]), std::vector<std::uint32_t>{at("conditional_ctr") + 12});
}

}  // namespace
}  // namespace tessel::analysis
