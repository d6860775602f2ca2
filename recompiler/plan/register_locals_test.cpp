// Where register locals meet CPUState: entry loads, stores before calls and exits, reloads after.
#include "plan/register_locals.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <vector>

#include "codegen/register_text.h"
#include "ir/ir_builder.h"
#include "ir/test_operands.h"

namespace tessel::plan {
namespace {

using namespace ir::test_operands;
using codegen::load_text;
using codegen::store_text;

constexpr std::uint32_t kB0 = 0x02000000, kB1 = 0x02000100, kB2 = 0x02000200, kOutside = 0x02500000;

// Three blocks at kB0, kB1, kB2; `fill` writes their instructions.
template <typename F>
ir::IRFunction three_blocks(F fill) {
  ir::IRFunction function;
  function.entry = kB0;
  ir::BasicBlock& b0 = function.add_block(kB0);
  ir::BasicBlock& b1 = function.add_block(kB1);
  ir::BasicBlock& b2 = function.add_block(kB2);
  ir::IRBuilder x0(function, b0), x1(function, b1), x2(function, b2);
  fill(x0, x1, x2);
  return function;
}

// r3, r4 and r5 set to 1, 2 and 3 in the block at kB0, then what `rest` emits there from
// kB0 + 12 on; the other two blocks return.
template <typename F>
ir::IRFunction sets_r3_to_r5_then(F rest) {
  return three_blocks([&rest](ir::IRBuilder& b0, ir::IRBuilder& b1, ir::IRBuilder& b2) {
    for (std::uint32_t k = 0; k < 3; ++k) b0.emit(Opcode::Move, VReg::gpr(3 + k), {i(1 + k)}, kB0 + 4 * k);
    rest(b0);
    b1.emit_void(Opcode::Ret, {}, kB1);
    b2.emit_void(Opcode::Ret, {}, kB2);
  });
}

// A function of one block at `entry`, which `fill` writes.
template <typename F>
ir::IRFunction one_block(std::uint32_t entry, F fill) {
  ir::IRFunction function;
  function.entry = entry;
  ir::IRBuilder b(function, function.add_block(entry));
  fill(b);
  return function;
}

// The stores and reloads of the first instruction with `op`, as text.
std::string traffic_at(const RegisterPlan& plan, const ir::IRFunction& function, Opcode op) {
  for (const ir::BasicBlock& block : function.blocks) {
    for (const ir::IRInstr& in : block.instrs) {
      if (in.opcode != op) continue;
      const StateTraffic* t = plan.at(in);
      return t == nullptr ? "" : "store: " + store_text(t->store) + "reload: " + load_text(t->reload);
    }
  }
  return "no such instruction";
}

TEST(RegisterLocals, CallStoresDirtyAndReloadsOnlyLiveRegisters) {
  const ir::IRFunction function = three_blocks([](ir::IRBuilder& b0, ir::IRBuilder& b1, ir::IRBuilder& b2) {
    b0.emit(Opcode::Add, VReg::gpr(3), {r(4), i(1)}, kB0);
    b0.emit_void(Opcode::Call, {i(kOutside)}, kB0 + 4);
    b0.emit(Opcode::Add, VReg::gpr(5), {r(3), i(1)}, kB0 + 8);  // r3 read after the call, r4 not
    b0.emit_void(Opcode::Br, {i(kB2)}, kB0 + 12);
    b1.emit_void(Opcode::Ret, {}, kB1);
    b2.emit_void(Opcode::Ret, {}, kB2);
  });
  const RegisterPlan plan = plan_registers(function);
  EXPECT_EQ(store_text(plan.entry), "TSL_PUT(cpu->r[4], r4); ");
  EXPECT_EQ(traffic_at(plan, function, Opcode::Call),
            "store: TSL_PUT(cpu->r[3], r3); reload: r3 = TSL_GET(cpu->r[3]); ");
  // The return in b2 stores only what changed since the call.
  EXPECT_EQ(store_text(plan.at(function.blocks[2].instrs[0])->store), "TSL_PUT(cpu->r[5], r5); ");
  EXPECT_EQ(plan.at(function.blocks[1].instrs[0]), nullptr);  // unreachable, nothing dirty
}

TEST(RegisterLocals, RegisterDirtyOnOnePathIsLoadedAtEntry) {
  // b0 branches to b1 (which writes r3) or straight to b2, whose return stores r3: on the
  // path that skips b1 the local must hold CPUState's value, so r3 is loaded at entry.
  const ir::IRFunction function = three_blocks([](ir::IRBuilder& b0, ir::IRBuilder& b1, ir::IRBuilder& b2) {
    const VReg c = b0.new_temp();
    b0.emit(Opcode::Move, c, {r(6)}, kB0);
    b0.emit_void(Opcode::CondBr, {RegOp{c}, i(kB1), i(kB2)}, kB0 + 4);
    b1.emit(Opcode::Move, VReg::gpr(3), {i(1)}, kB1);
    b2.emit_void(Opcode::Ret, {}, kB2);
  });
  const RegisterPlan plan = plan_registers(function);
  EXPECT_EQ(store_text(plan.entry), "TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->r[6], r6); ");
  EXPECT_EQ(traffic_at(plan, function, Opcode::Ret), "store: TSL_PUT(cpu->r[3], r3); reload: ");
  EXPECT_EQ(traffic_at(plan, function, Opcode::CondBr), "");  // both targets are blocks
}

TEST(RegisterLocals, CarryIsARegisterOfItsOwn) {
  // adde reads CA, addc writes it; a call in between stores and reloads it like any register,
  // through its own field, and XER is not touched.
  const ir::IRFunction function = three_blocks([](ir::IRBuilder& b0, ir::IRBuilder& b1, ir::IRBuilder& b2) {
    b0.emit(Opcode::Add, VReg::gpr(3), {r(4), RegOp{VReg::ca()}}, kB0);
    b0.emit(Opcode::Move, VReg::ca(), {i(1)}, kB0 + 4);
    b0.emit_void(Opcode::Call, {i(kOutside)}, kB0 + 8);
    b0.emit(Opcode::Add, VReg::gpr(5), {r(3), RegOp{VReg::ca()}}, kB0 + 12);
    b1.emit_void(Opcode::Ret, {}, kB1);
    b2.emit_void(Opcode::Ret, {}, kB2);
  });
  const RegisterPlan plan = plan_registers(function);
  EXPECT_EQ(register_slot(VReg::ca()), static_cast<int>(kCaSlot));
  EXPECT_EQ(store_text(plan.entry), "TSL_PUT(cpu->r[4], r4); TSL_PUT(cpu->ca, ca); ");
  EXPECT_EQ(
      traffic_at(plan, function, Opcode::Call),
      "store: TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->ca, ca); reload: r3 = TSL_GET(cpu->r[3]); ca = TSL_GET(cpu->ca); ");
  EXPECT_FALSE(plan.held.test(kXerSlot));
}

TEST(RegisterLocals, AddWithCarryWritesCarryBesidesItsDestination) {
  // adde r3,r4,r5: r3 and CA both change, so a call after it stores both.
  const ir::IRFunction function = three_blocks([](ir::IRBuilder& b0, ir::IRBuilder& b1, ir::IRBuilder& b2) {
    b0.emit(Opcode::AddCarry, VReg::gpr(3), {r(4), r(5), RegOp{VReg::ca()}}, kB0);
    b0.emit_void(Opcode::Call, {i(kOutside)}, kB0 + 4);
    b0.emit(Opcode::Add, VReg::gpr(6), {r(3), RegOp{VReg::ca()}}, kB0 + 8);
    b1.emit_void(Opcode::Ret, {}, kB1);
    b2.emit_void(Opcode::Ret, {}, kB2);
  });
  const RegisterPlan plan = plan_registers(function);
  EXPECT_EQ(store_text(plan.entry), "TSL_PUT(cpu->r[4], r4); TSL_PUT(cpu->r[5], r5); TSL_PUT(cpu->ca, ca); ");
  EXPECT_EQ(
      traffic_at(plan, function, Opcode::Call),
      "store: TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->ca, ca); reload: r3 = TSL_GET(cpu->r[3]); ca = TSL_GET(cpu->ca); ");
}

TEST(RegisterLocals, ExitsAndHelpers) {
  const struct Row {
    const char* what;
    Opcode op;
    Operands operands;
    std::optional<VReg> dest;
    std::string expected;  // traffic at the instruction after "r3 = 1; cr0 = 2"
  } rows[] = {
      {"conditional exit stores on its path",
       Opcode::CondBr,
       {r(7), i(kOutside), i(kB1)},
       {},
       "store: TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->cr[0], cr0); reload: "},
      {"trap stores and reloads nothing",
       Opcode::Trap,
       {i(0x7FE00008), i(kB0 + 8)},
       {},
       "store: TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->cr[0], cr0); reload: "},
      // The record form's helper writes CR1 in CPUState; its destination stays in the local.
      {"fctiw. reloads the live CR field, not its destination",
       Opcode::FCtiwz,
       {RegOp{VReg::fpr(2)}, i(1), i(1)},
       VReg::fpr(1),
       "store: TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->cr[0], cr0); reload: cr0 = TSL_GET(cpu->cr[0]); "},
      {"stwcx. reloads CR0",
       Opcode::StoreCond,
       {r(3), r(4)},
       {},
       "store: TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->cr[0], cr0); reload: cr0 = TSL_GET(cpu->cr[0]); "},
      {"bcl 20,31,$+4 calls nothing", Opcode::CondCall, {r(7), i(kB0 + 12)}, {}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const ir::IRFunction function = three_blocks([&](ir::IRBuilder& b0, ir::IRBuilder& b1, ir::IRBuilder& b2) {
      b0.emit(Opcode::Move, VReg::gpr(3), {i(1)}, kB0);
      b0.emit(Opcode::Move, VReg::cr(0), {i(2)}, kB0 + 4);
      if (row.dest) {
        b0.emit(row.op, *row.dest, row.operands, kB0 + 8);
      } else {
        b0.emit_void(row.op, row.operands, kB0 + 8);
      }
      b0.emit(Opcode::Move, VReg::gpr(8), {RegOp{VReg::cr(0)}}, kB0 + 12);  // CR0 read afterwards
      b1.emit_void(Opcode::Ret, {}, kB1);
      b2.emit_void(Opcode::Ret, {}, kB2);
    });
    const RegisterPlan plan = plan_registers(function);
    EXPECT_EQ(traffic_at(plan, function, row.op), row.expected);
  }
}

TEST(RegisterLocals, DirectCallsMeetCpuStateInWhatTheCalleeTouches) {
  constexpr std::uint32_t kLeaf = 0x02400000, kTail = 0x02500000;
  // The leaf reads r4 and writes r3; the other function leaves through a tail call.
  ir::IRFunction leaf = one_block(kLeaf, [](ir::IRBuilder& b) {
    b.emit(Opcode::Add, VReg::gpr(3), {r(4), i(1)}, kLeaf);
    b.emit_void(Opcode::Ret, {}, kLeaf + 4);
  });
  ir::IRFunction tail = one_block(kTail, [](ir::IRBuilder& b) { b.emit_void(Opcode::Br, {i(0x02600000)}, kTail); });
  const auto caller = [](std::uint32_t callee) {
    return sets_r3_to_r5_then([callee](ir::IRBuilder& b0) {
      b0.emit_void(Opcode::Call, {i(callee)}, kB0 + 12);
      b0.emit(Opcode::Add, VReg::gpr(6), {r(3), r(5)}, kB0 + 16);
      b0.emit_void(Opcode::Ret, {}, kB0 + 20);
    });
  };
  constexpr std::uint32_t kTailToLeaf = 0x02700000;
  ir::IRFunction tail_to_leaf =
      one_block(kTailToLeaf, [](ir::IRBuilder& b) { b.emit_void(Opcode::Br, {i(kLeaf)}, kTailToLeaf); });
  std::vector<ir::IRFunction> functions;
  functions.push_back(caller(kLeaf));
  functions.push_back(std::move(leaf));
  functions.push_back(std::move(tail));
  functions.push_back(std::move(tail_to_leaf));
  CallSummaries summaries = summarize_calls(functions, {kLeaf, kTail, kTailToLeaf});
  // A tail call to the leaf does what the leaf does, unless the runtime may bind something
  // else at the leaf's address.
  EXPECT_EQ(summaries.at(kTailToLeaf).writes, summaries.at(kLeaf).writes);
  EXPECT_TRUE(summarize_calls(functions, {kTail, kTailToLeaf}).at(kTailToLeaf).writes.all());
  EXPECT_EQ(store_text(summaries.at(kLeaf).reads), "TSL_PUT(cpu->r[4], r4); ");
  EXPECT_EQ(store_text(summaries.at(kLeaf).writes), "TSL_PUT(cpu->r[3], r3); ");
  EXPECT_TRUE(summaries.at(kTail).writes.all());
  // r5 stays in its local across the call to the leaf; r3 comes back from it.
  const RegisterPlan plan = plan_registers(functions[0], &summaries);
  EXPECT_EQ(traffic_at(plan, functions[0], Opcode::Call),
            "store: TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->r[4], r4); reload: r3 = TSL_GET(cpu->r[3]); ");
  EXPECT_EQ(traffic_at(plan, functions[0], Opcode::Ret),
            "store: TSL_PUT(cpu->r[5], r5); TSL_PUT(cpu->r[6], r6); reload: ");
  // Through the tail call anything may happen.
  const ir::IRFunction calls_tail = caller(kTail);
  const RegisterPlan unknown = plan_registers(calls_tail, &summaries);
  EXPECT_EQ(
      traffic_at(unknown, calls_tail, Opcode::Call),
      "store: TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->r[4], r4); TSL_PUT(cpu->r[5], r5); reload: r3 = TSL_GET(cpu->r[3]); "
      "r5 = TSL_GET(cpu->r[5]); ");
}

RegisterSet set_of(std::initializer_list<std::size_t> slots) {
  RegisterSet set;
  for (const std::size_t slot : slots) set.set(slot);
  return set;
}

TEST(RegisterLocals, CallNodeFindsWhatCallersNeedAfterEachCallee) {
  // Call the leaf, read r7, write r5 and r8, call an import, return.
  constexpr std::uint32_t kLeaf = 0x02400000, kImport = 0x02600000;
  const ir::IRFunction function = three_blocks([](ir::IRBuilder& b0, ir::IRBuilder& b1, ir::IRBuilder& b2) {
    b0.emit_void(Opcode::Call, {i(kLeaf)}, kB0);
    b0.emit(Opcode::Add, VReg::gpr(5), {r(7), i(1)}, kB0 + 4);
    b0.emit(Opcode::Move, VReg::gpr(8), {i(0)}, kB0 + 8);
    b0.emit_void(Opcode::Call, {i(kImport)}, kB0 + 12);
    b0.emit_void(Opcode::Ret, {}, kB0 + 16);
    b1.emit_void(Opcode::Ret, {}, kB1);
    b2.emit_void(Opcode::Ret, {}, kB2);
  });
  const CallNode node = call_node(function, ir::EntryIndex({kB0, kLeaf}), {{kImport}, {}});
  ASSERT_EQ(node.needs.size(), 1u);
  const ReturnNeed& need = node.needs[0];
  EXPECT_EQ(need.callee, kLeaf);
  // Read by the function itself (r7) or by the import (its arguments, not the scratch
  // registers), unless written first (r5, r8).
  EXPECT_TRUE(need.any.test(7));
  EXPECT_TRUE(need.any.test(4));
  EXPECT_FALSE(need.any.test(0));
  EXPECT_FALSE(need.any.test(12));
  EXPECT_FALSE(need.any.test(kCrSlot));
  EXPECT_FALSE(need.any.test(5));
  EXPECT_FALSE(need.any.test(8));
  EXPECT_TRUE(need.calls.none());  // no call of the module follows
  // The call of the import writes LR before anything can read it.
  EXPECT_EQ(need.returns, ~set_of({5, 8, kLrSlot}));
  // At entry the leaf is called before anything is written, but LR, which the call writes.
  EXPECT_TRUE(node.effects.reads.test(7));
  EXPECT_EQ(node.inputs_to_calls, ~set_of({kLrSlot}));

  // An import that ends the program reads r3, and nothing after it runs.
  const CallNode ending = call_node(function, ir::EntryIndex({kB0, kLeaf}), {{kImport}, {kImport}});
  ASSERT_EQ(ending.needs.size(), 1u);
  EXPECT_EQ(ending.needs[0].any, set_of({3, 7}));
  EXPECT_TRUE(ending.needs[0].returns.none());
  // Not when the call is conditional: the code after it may run.
  ir::IRFunction conditional = function;
  conditional.blocks[0].instrs[3] = {Opcode::CondCall, VReg::cr(0), false, {r(7), i(kImport)}, kB0 + 12};
  const CallNode maybe = call_node(conditional, ir::EntryIndex({kB0, kLeaf}), {{kImport}, {kImport}});
  EXPECT_EQ(maybe.needs[0].returns, ~set_of({5, 8, kLrSlot}));
  EXPECT_TRUE(ends_the_program("coreinit", "exit"));
  EXPECT_FALSE(ends_the_program("coreinit", "OSReport"));

  // What a compiler leaves behind a call of exit, often running into the next function, is no
  // tail call: that function's callers need nothing from this one.
  const ir::IRFunction runs_on = one_block(kB0, [](ir::IRBuilder& b) {
    b.emit_void(Opcode::Call, {i(kImport)}, kB0);
    b.emit_void(Opcode::Br, {i(kLeaf)}, kB0 + 4);
  });
  EXPECT_TRUE(call_node(runs_on, ir::EntryIndex({kB0, kLeaf}), {{kImport}, {kImport}}).needs.empty());
  const CallNode returning = call_node(runs_on, ir::EntryIndex({kB0, kLeaf}), {{kImport}, {}});
  ASSERT_EQ(returning.needs.size(), 1u);
  EXPECT_TRUE(returning.needs[0].tail);
}

TEST(RegisterLocals, ReturnsJoinWhatEveryCallerNeeds) {
  constexpr std::uint32_t kOpen = 0x02000000, kMid = 0x02000100, kLeaf = 0x02000200, kUser = 0x02000300,
                          kTail = 0x02000400, kSelf = 0x02000500, kUncalled = 0x02000600;
  const RegisterSet all = RegisterSet().set();
  std::vector<CallNode> nodes(7);
  // The open function calls kMid and writes r5 before it returns.
  nodes[0].entry = kOpen;
  nodes[0].needs = {{kMid, {}, {}, ~set_of({5})}};
  // kMid calls the leaf, then kUser (which uses r9 of what it is handed), tail-calls kTail, and
  // calls kSelf, which calls itself.
  nodes[1].entry = kMid;
  nodes[1].needs = {{kLeaf, set_of({7}), set_of({9, 10}), set_of({3, 5})},
                    {kUser, {}, {}, set_of({4})},
                    {kTail, {}, {}, all},
                    {kSelf, set_of({6}), {}, {}}};
  nodes[2].entry = kLeaf;
  nodes[3].entry = kUser;
  nodes[3].inputs_to_calls = set_of({9});
  nodes[3].needs = {{kSelf, {}, {}, {}}};
  nodes[4].entry = kTail;
  nodes[5].entry = kSelf;
  nodes[5].effects.reads = set_of({9});
  nodes[5].needs = {{kSelf, set_of({2}), {}, set_of({11})}};
  nodes[6].entry = kUncalled;
  const ir::EntryIndex open({kOpen});
  const CallSummaries summaries = join_calls(nodes, &open);

  // Code outside the module reads what the calling convention keeps or returns results in.
  const RegisterSet outside = summaries.at(kOpen).returns;
  EXPECT_TRUE(outside.test(3) && outside.test(31) && outside.test(kFprSlot + 1) && outside.test(kCrSlot + 2));
  EXPECT_FALSE(outside.test(0) || outside.test(5) || outside.test(kFprSlot + 13) || outside.test(kCtrSlot));
  EXPECT_TRUE(summaries.at(kUncalled).returns.all());
  EXPECT_EQ(summaries.at(kMid).returns, outside);
  // r7 read; r9 handed on to kUser, which hands it to kSelf, which uses it; r3 returned to the
  // open caller, r5 not.
  EXPECT_EQ(summaries.at(kLeaf).returns, set_of({7, 9, 3}));
  EXPECT_EQ(summaries.at(kUser).returns, set_of({4}));
  EXPECT_EQ(summaries.at(kTail).returns, outside);
  // The least set: r6 from kMid, r2 from its own call; r11 only if its own callers need it.
  EXPECT_EQ(summaries.at(kSelf).returns, set_of({6, 2}));
  // Without the open entries, any caller may read anything.
  EXPECT_TRUE(join_calls(nodes).at(kLeaf).returns.all());
}

// The summaries are the least fixed point, however the call graph's cycles nest: against a
// plain round-robin iteration over random modules, with cycles through a shared node as calls
// through CTR make, recursion, repeated calls and nodes of the same entry.
TEST(RegisterLocals, JoinedSummariesAreTheLeastFixedPoint) {
  std::mt19937 random(5);
  const auto random_set = [&](unsigned density) {
    RegisterSet set;
    for (std::size_t k = 0; k < 12; ++k) {
      if (random() % 16 < density) set.set(k);
    }
    return set;
  };
  const ir::EntryIndex lone({0x100});
  const RegisterSet outside = join_calls({CallNode{0x100, {}, {}, {}, {}}}, &lone).at(0x100).returns;
  for (int round = 0; round < 200; ++round) {
    const std::uint32_t n = 2 + random() % 30;
    std::vector<CallNode> nodes(n + random() % 3);
    std::vector<std::uint32_t> opened;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      CallNode& node = nodes[k];
      node.entry = 0x1000 + 4 * static_cast<std::uint32_t>(k < n ? k : random() % n);
      node.effects.reads = random_set(2);
      node.effects.writes = random_set(2);
      node.inputs_to_calls = random_set(10);
      for (std::uint32_t c = random() % 4; c-- > 0;) {
        // Mostly calls of the hub at 0x1000, as calls through CTR are, or of nearby functions.
        const std::uint32_t callee = 0x1000 + 4 * (random() % 3 == 0 ? 0 : random() % n);
        node.callees.push_back(callee);
        node.needs.push_back({callee, random_set(1), random_set(4), random_set(8)});
      }
      if (random() % 5 == 0) opened.push_back(node.entry);
    }
    const ir::EntryIndex open(opened);
    const CallSummaries summaries = join_calls(nodes, &open);

    std::map<std::uint32_t, CallEffects> expected;
    std::map<std::uint32_t, RegisterSet> to_calls;
    std::set<std::uint32_t> called;
    for (const CallNode& node : nodes) {
      expected[node.entry] = node.effects;
      to_calls[node.entry] = node.inputs_to_calls;
      for (const ReturnNeed& need : node.needs) called.insert(need.callee);
    }
    for (bool changed = true; changed;) {
      changed = false;
      for (const CallNode& node : nodes) {
        CallEffects& fx = expected[node.entry];
        for (const std::uint32_t callee : node.callees) {
          const CallEffects joined{fx.reads | (to_calls[node.entry] & expected[callee].reads),
                                   fx.writes | expected[callee].writes};
          changed = changed || joined.reads != fx.reads || joined.writes != fx.writes;
          fx.reads = joined.reads;
          fx.writes = joined.writes;
        }
      }
    }
    for (auto& [entry, fx] : expected) {
      fx.returns = open.contains(entry) ? outside : called.count(entry) == 0 ? RegisterSet().set() : RegisterSet();
    }
    for (bool changed = true; changed;) {
      changed = false;
      std::map<std::uint32_t, RegisterSet> callee_reads;  // of all nodes of an entry
      for (const CallNode& node : nodes) {
        for (const ReturnNeed& need : node.needs) callee_reads[node.entry] |= expected[need.callee].reads;
      }
      for (const CallNode& node : nodes) {
        for (const ReturnNeed& need : node.needs) {
          RegisterSet& returns = expected[need.callee].returns;
          const RegisterSet grown = returns | need.any | (need.calls & callee_reads[node.entry]) |
                                    (need.returns & expected[node.entry].returns);
          changed = changed || grown != returns;
          returns = grown;
        }
      }
    }
    ASSERT_EQ(summaries.size(), expected.size());
    for (const auto& [entry, fx] : expected) {
      EXPECT_EQ(summaries.at(entry).reads, fx.reads) << "round " << round << " at " << entry;
      EXPECT_EQ(summaries.at(entry).writes, fx.writes) << "round " << round << " at " << entry;
      EXPECT_EQ(summaries.at(entry).returns, fx.returns) << "round " << round << " at " << entry;
    }
  }
}

TEST(RegisterLocals, ReturnsStoreOnlyWhatCallersRead) {
  constexpr std::uint32_t kCallee = 0x02400000;
  const ir::IRFunction function = sets_r3_to_r5_then([](ir::IRBuilder& b0) {
    b0.emit_void(Opcode::Call, {i(kCallee)}, kB0 + 12);
    b0.emit(Opcode::Move, VReg::gpr(6), {i(4)}, kB0 + 16);
    b0.emit_void(Opcode::Ret, {}, kB0 + 20);
  });
  CallSummaries summaries;
  summaries[kB0] = {{}, {}, set_of({3, 6})};
  // The callee reads r3 and writes r4 and r5; its callers read only r5 after it.
  summaries[kCallee] = {set_of({3}), set_of({4, 5}), set_of({5})};
  const RegisterPlan plan = plan_registers(function, &summaries);
  // r4 need not hold ours: no one reads it after the callee, which may write it.
  EXPECT_EQ(traffic_at(plan, function, Opcode::Call),
            "store: TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->r[5], r5); reload: ");
  EXPECT_EQ(traffic_at(plan, function, Opcode::Ret), "store: TSL_PUT(cpu->r[6], r6); reload: ");
}

TEST(RegisterLocals, TailCallStoresWhatRunsThereReadsAndWhatCallersRead) {
  constexpr std::uint32_t kTarget = 0x02400000;
  const ir::IRFunction function =
      sets_r3_to_r5_then([](ir::IRBuilder& b0) { b0.emit_void(Opcode::Br, {i(kTarget)}, kB0 + 12); });
  CallSummaries summaries;
  summaries[kB0] = {{}, {}, set_of({5})};
  summaries[kTarget] = {set_of({3}), set_of({4}), set_of({5})};
  EXPECT_EQ(traffic_at(plan_registers(function, &summaries), function, Opcode::Br),
            "store: TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->r[5], r5); reload: ");
  // Where no summary tells what runs there, everything changed is stored.
  summaries.erase(kTarget);
  EXPECT_EQ(traffic_at(plan_registers(function, &summaries), function, Opcode::Br),
            "store: TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->r[4], r4); TSL_PUT(cpu->r[5], r5); reload: ");
}

// kTaken, whose address the module takes, reads r4 and writes r3; kWrapper jumps on through CTR.
constexpr std::uint32_t kTaken = 0x02400000, kWrapper = 0x02400100, kImport = 0x02600000;
ir::IRFunction taken_function() {
  return one_block(kTaken, [](ir::IRBuilder& b) {
    b.emit(Opcode::Add, VReg::gpr(3), {r(4), i(1)}, kTaken);
    b.emit_void(Opcode::Ret, {}, kTaken + 4);
  });
}
ir::IRFunction wrapper_function() {
  return one_block(kWrapper, [](ir::IRBuilder& b) { b.emit_void(Opcode::BrCtr, {}, kWrapper); });
}
// Sets r3, r4, r5 and r20, calls (`op` with `call`), then reads r3, r5 and r20.
ir::IRFunction caller_of(Opcode op, const Operands& call) {
  return sets_r3_to_r5_then([&](ir::IRBuilder& b0) {
    b0.emit(Opcode::Move, VReg::gpr(20), {i(20)}, kB0 + 12);
    b0.emit_void(op, call, kB0 + 16);
    b0.emit(Opcode::Add, VReg::gpr(6), {r(3), r(5)}, kB0 + 20);
    b0.emit(Opcode::Add, VReg::gpr(6), {r(6), r(20)}, kB0 + 24);
    b0.emit_void(Opcode::Ret, {}, kB0 + 28);
  });
}
const ir::EntryIndex kEntries({kB0, kTaken, kWrapper});
const ImportStubs kImports{{kImport}, {}};
const ir::EntryIndex kTakenEntries({kTaken, kWrapper}), kOpen({kB0, kTaken, kWrapper});

CallSummaries joined(const std::vector<ir::IRFunction>& functions, const ir::EntryIndex* taken) {
  std::vector<CallNode> nodes;
  for (const ir::IRFunction& function : functions) nodes.push_back(call_node(function, kEntries, kImports));
  nodes.push_back(indirect_call_node(taken));
  return join_calls(nodes, &kOpen);
}

TEST(RegisterLocals, CallsThroughCtrAndImportsMeetCpuStateInWhatTheyMayTouch) {
  const ir::IRFunction through_ctr = caller_of(Opcode::CallCtr, {});
  const std::vector<ir::IRFunction> functions{through_ctr, taken_function(), wrapper_function()};
  // A call through CTR may run kTaken or an import, which keep r20 (and a jump on through CTR
  // does the same): r20 stays in its local, r5 may change.
  CallSummaries summaries = joined(functions, &kTakenEntries);
  EXPECT_FALSE(summaries.at(kWrapper).writes.test(20));
  EXPECT_TRUE(summaries.at(kIndirectCalls).reads.test(4));
  EXPECT_EQ(traffic_at(plan_registers(through_ctr, &summaries), through_ctr, Opcode::CallCtr),
            "store: TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->r[4], r4); TSL_PUT(cpu->r[5], r5); TSL_PUT(cpu->r[20], r20); "
            "reload: r3 = TSL_GET(cpu->r[3]); r5 = TSL_GET(cpu->r[5]); ");
  // Without knowing which functions a pointer may reach, anything may change.
  summaries = joined(functions, nullptr);
  EXPECT_EQ(traffic_at(plan_registers(through_ctr, &summaries), through_ctr, Opcode::CallCtr),
            "store: TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->r[4], r4); TSL_PUT(cpu->r[5], r5); TSL_PUT(cpu->r[20], r20); "
            "reload: r3 = TSL_GET(cpu->r[3]); r5 = TSL_GET(cpu->r[5]); r20 = TSL_GET(cpu->r[20]); ");

  // A direct call of an import: the same contract. One that ends the program only reads r3.
  const ir::IRFunction calls_import = caller_of(Opcode::Call, {i(kImport)});
  const RegisterSet import_writes = call_node(calls_import, kEntries, kImports).effects.writes;
  EXPECT_TRUE(import_writes.test(9));
  EXPECT_FALSE(import_writes.test(21));
  summaries[kImport] = import_call_effects(false);
  EXPECT_EQ(traffic_at(plan_registers(calls_import, &summaries), calls_import, Opcode::Call),
            "store: TSL_PUT(cpu->r[3], r3); TSL_PUT(cpu->r[4], r4); TSL_PUT(cpu->r[5], r5); TSL_PUT(cpu->r[20], r20); "
            "reload: r3 = TSL_GET(cpu->r[3]); r5 = TSL_GET(cpu->r[5]); ");
  summaries[kImport] = import_call_effects(true);
  EXPECT_EQ(traffic_at(plan_registers(calls_import, &summaries), calls_import, Opcode::Call),
            "store: TSL_PUT(cpu->r[3], r3); reload: ");
}

TEST(RegisterLocals, WhatFollowsACallThroughAPointerReachesTheFunctionsWhoseAddressIsTaken) {
  const ir::IRFunction through_ctr = caller_of(Opcode::CallCtr, {});
  // After the call through CTR the caller reads r5: kTaken returns it, not r9.
  const CallSummaries summaries = joined({through_ctr, taken_function(), wrapper_function()}, &kTakenEntries);
  EXPECT_TRUE(summaries.at(kTaken).returns.test(5));
  EXPECT_FALSE(summaries.at(kTaken).returns.test(9));
  EXPECT_FALSE(summaries.at(kTaken).returns.test(8));
  // So it does what follows a call through the dispatcher (blrl): r8.
  constexpr std::uint32_t kThroughLr = 0x02000400;
  const ir::IRFunction through_lr = one_block(kThroughLr, [](ir::IRBuilder& b) {
    b.emit_void(Opcode::Call, {r(9)}, kThroughLr);
    b.emit(Opcode::Add, VReg::gpr(6), {r(8), i(1)}, kThroughLr + 4);
    b.emit_void(Opcode::Ret, {}, kThroughLr + 8);
  });
  EXPECT_TRUE(joined({through_ctr, through_lr, taken_function()}, &kTakenEntries).at(kTaken).returns.test(8));
  // A conditional bcctr that falls through to kTaken's entry tail-calls it there.
  const ir::IRFunction jumps = one_block(kTaken - 8, [](ir::IRBuilder& b) {
    b.emit_void(Opcode::BrCtr, {r(5), i(kTaken)}, kTaken - 4);
  });
  const CallNode node = call_node(jumps, kEntries, kImports);
  const auto to_taken =
      std::find_if(node.needs.begin(), node.needs.end(), [](const ReturnNeed& need) { return need.callee == kTaken; });
  ASSERT_NE(to_taken, node.needs.end());
  EXPECT_TRUE(to_taken->returns.all());
}

// The summaries' table against std::map, through inserts, look-ups, overwrites and erases of
// addresses that crowd a few homes (word-aligned, as entries are, and the extremes).
TEST(CallSummaries, BehavesAsAMap) {
  std::mt19937 random(26);
  std::uniform_int_distribution<std::uint32_t> pick(0, 400);
  const auto address = [&] {
    const std::uint32_t k = pick(random);
    return k == 0 ? 0xFFFFFFFFu : k == 1 ? 0u : 0x02000000u + 4 * k;
  };
  CallSummaries summaries;
  std::map<std::uint32_t, CallEffects> reference;
  for (std::size_t step = 0; step < 20000; ++step) {
    const std::uint32_t a = address();
    const CallEffects effects{set_of({step % 32}), set_of({(step / 32) % 32}), set_of({3})};
    switch (step % 4) {
      case 0: EXPECT_EQ(summaries.emplace(a, effects), reference.emplace(a, effects).second); break;
      case 1:
        summaries[a].reads = effects.reads;
        reference[a].reads = effects.reads;
        break;
      case 2: EXPECT_EQ(summaries.erase(a), reference.erase(a)); break;
      default: {
        const CallEffects* found = summaries.find(a);
        const auto it = reference.find(a);
        ASSERT_EQ(found != nullptr, it != reference.end()) << a;
        if (found != nullptr) {
          EXPECT_EQ(found->reads, it->second.reads);
          EXPECT_EQ(found->writes, it->second.writes);
          EXPECT_EQ(found->returns, it->second.returns);
        }
      }
    }
    ASSERT_EQ(summaries.size(), reference.size());
  }
  for (const auto& [a, effects] : reference) EXPECT_EQ(summaries.at(a).reads, effects.reads) << a;
  EXPECT_THROW((void)summaries.at(0x01000000u), std::out_of_range);
  EXPECT_TRUE(CallSummaries()[0x02000000u].returns.all());  // a new summary returns everything
}

}  // namespace
}  // namespace tessel::plan
