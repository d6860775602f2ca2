// The C++ text of instructions, blocks and functions.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <sstream>

#include "code_stream.h"
#include "codegen/file_set.h"
#include "ir/ir_builder.h"
#include "ir/test_operands.h"
#include "plan/module_plan.h"

namespace tessel::codegen {
namespace {

using namespace ir::test_operands;

// Entry address of row_function and start of its block 0. The row instruction sits one word later
// at kAt, and kNext is the word after that (kEntry + 8). Every call row therefore expects the link
// register to be 0x2000108.
constexpr std::uint32_t kEntry = 0x02000100;
constexpr std::uint32_t kAt = 0x02000104;    // the instruction under test; has a jump table
constexpr std::uint32_t kNext = 0x02000108;  // no jump table here
// Entry of a module function that has a symbol. Branches and calls to it become direct calls to
// M_OSCallee rather than runtime dispatches.
constexpr std::uint32_t kCallee = 0x02400000;
constexpr std::uint32_t kStubbed = 0x02410000;  // a function of the module where an import is bound

// Everything the emitter needs around one function.
struct Fixture {
  // Holds the two functions built below. FunctionList::of(module) draws the emitter's list of
  // callable functions from it.
  ir::IRModule module;
  // Carries only the import list. The emitter consults it to tell import-bound addresses apart
  // from plain module functions.
  rpx::RpxModule rpx;

  // Builds two one-block functions, each ending in Ret. Only the first gets a symbol, and only the
  // second gets an import bound at its entry. The rows "Br to a module function" and "Br to an
  // import's stub" therefore differ only in this setup.
  Fixture() {
    module.name = "M";
    ir::IRFunction callee;
    callee.name = "callee";
    callee.entry = kCallee;
    callee.add_block(kCallee).instrs.push_back({Opcode::Ret, {}, false, {}, kCallee});
    module.functions.push_back(std::move(callee));
    // The symbol supplies the emitted name: with the naming context "M" it prints as M_OSCallee in
    // branch and call rows.
    module.add_symbol(kCallee, "OSCallee");
    ir::IRFunction stubbed;
    stubbed.name = "stubbed";
    stubbed.entry = kStubbed;
    stubbed.add_block(kStubbed).instrs.push_back({Opcode::Ret, {}, false, {}, kStubbed});
    module.functions.push_back(std::move(stubbed));
    // With this import at kStubbed, a branch there is expected to go through tsl_dispatch, not a
    // direct call, even though a module function starts at that address.
    rpx.imports.push_back({kStubbed, 0, "OSStubbed", "coreinit", false});
  }
  FunctionPrinter emitter(bool annotate, bool image) {
    EmitConfig config;
    config.annotate = annotate;
    config.image_mode = image;
    return printer(config);
  }
  // Builds a new FileSetWriter on every call, over this fixture's module, function list and
  // imports. A printer from one fixture must therefore not outlive that fixture.
  FunctionPrinter printer(const EmitConfig& config) {
    // NamingContext("M") gives the prefix of every emitted function name, so the expected texts
    // read M_sample, M_OSCallee and M_fn_02000200.
    return FileSetWriter(module, FunctionList::of(module).refs, rpx, NamingContext("M"), config).printer(false);
  }
};

// The function every row's instruction sits in: block 0 at the entry holds it; blocks 1 and 2
// (0x02000200, 0x02000300) are branch targets, block 3 has no guest address.
ir::IRFunction row_function() {
  // The row instruction is appended later to block 0. Block 0 stays empty here so that its body
  // holds only the text of that one instruction.
  ir::IRFunction function;
  function.name = "row";
  function.entry = kEntry;
  function.add_block(kEntry);
  // Creates blocks 1, 2 and 3 in this order, so the ids match the label(n) operands in the rows.
  // Start 0 gives block 3 no guest address, so its label prints as blk_id3 instead of L_xxxxxxxx.
  for (std::uint32_t start : {0x02000200u, 0x02000300u, 0u}) {
    // Each extra block gets a Ret so that it is not empty. Its text comes after block 1's label
    // and is cut off by block0_body.
    function.add_block(start).instrs.push_back({Opcode::Ret, {}, false, {}, 0});
  }
  // The jump table is keyed by the BrCtr's own address. A BrCtr at kAt becomes a switch over these
  // two targets; at kNext none is found and the row expects a plain tsl_dispatch(cpu, ctr).
  function.jump_tables[kAt] = {0x02000200, 0x02000300};
  return function;
}

// The text between block 0's label line (and its coverage lines) and block 1's label.
std::string block0_body(const std::string& text) {
  // Block 0's label is the anchor. Everything before it (signature, declarations, entry goto) is
  // excluded from the comparison.
  std::size_t start = text.find("  L_02000100:");
  // Skips the rest of the label line, including any trailing "// 0x..." address comment.
  start = text.find('\n', start) + 1;
  const std::string coverage = "    TSL_COVERAGE_PC(";
  // A coverage line may follow the label. Rows whose instruction has address 0 get no coverage
  // point, so the skip is conditional. Only one line is skipped, which is enough because the row's
  // only instruction has a single address.
  if (text.compare(start, coverage.size(), coverage) == 0) start = text.find('\n', start) + 1;
  // Ends at block 1's label, so the Ret blocks added by row_function never enter the expected
  // text.
  return text.substr(start, text.find("  L_02000200:") - start);
}

// Expected prefix of an annotated line at kAt. It is eight spaces (two indent levels of four) plus
// the address comment. Q is the same for kNext.
#define P "        /* 02000104 */ "
#define Q "        /* 02000108 */ "
// One level deeper (twelve spaces), for lines inside the braces that a conditional BrCtr opens.
#define PI "            /* 02000104 */ "
#define QI "            /* 02000108 */ "
// Every call row begins with this line, storing the return address kAt + 4 before the call is
// made.
#define LR P "cpu->lr = 0x2000108u;\n"
// Expected switch for a BrCtr whose jump table is found. ctr has its low two bits cleared, each
// table entry jumps to its block label, and anything else is dispatched through the runtime and
// the function returns.
#define SWITCH(I)                                                                                              \
  I "switch (ctr & ~3u) {\n" I "case 0x2000200u: goto L_02000200;\n" I "case 0x2000300u: goto L_02000300;\n" I \
    "default: tsl_dispatch(cpu, ctr & ~3u); return;\n" I "}\n"

// Each row emits one instruction into row_function and compares block 0's text. For example,
// Rlwinm with count 28 and mask bits 24 to 27 rotates right by 4 and keeps 0x000000F0, so it
// prints as (r4 >> 4) & 0x000000F0u. When a CondBr's taken target is 0, the branch is inverted and
// only the other side is kept.
TEST(EmitInstr, OpcodeTable) {
  // One emitted instruction and the text it must produce. dest is empty for opcodes built with
  // emit_void.
  const struct Row {
    const char* what;
    Opcode op;
    std::optional<VReg> dest;
    Operands ops;
    std::string expected;
    // Defaults to kAt so that BrCtr rows meet the jump table. Rows pass kNext to miss it, or 0 to
    // test an instruction without an address (no prefix, no coverage line).
    std::uint32_t address = kAt;
    // When false, the address prefixes disappear, a Nop prints nothing, and the both-trap comment
    // loses its address.
    bool annotate = true;
    bool image = false;
  } rows[] = {
      // Branches.
      {"Br to a block address", Opcode::Br, {}, {i(0x02000200)}, P "goto L_02000200;\n"},
      {"Br to a block id", Opcode::Br, {}, {label(2)}, P "goto L_02000300;\n"},
      {"Br to a block without address", Opcode::Br, {}, {label(3)}, P "goto blk_id3;\n"},
      {"Br out of the function", Opcode::Br, {}, {i(0x02500000)}, P "tsl_dispatch(cpu, 0x02500000u); return;\n"},
      {"Br to a module function", Opcode::Br, {}, {i(kCallee)}, P "M_OSCallee(cpu); return;\n"},
      {"Br to an import's stub", Opcode::Br, {}, {i(kStubbed)}, P "tsl_dispatch(cpu, 0x02410000u); return;\n"},
      {"Br to address 0", Opcode::Br, {}, {i(0)}, P "return; // unconditional addr-0 trap\n"},
      {"Br to a register", Opcode::Br, {}, {r(3)}, P "goto /*bad_label*/;\n"},
      {"Br without target", Opcode::Br, {}, {}, P "goto /*missing_label*/;\n"},
      {"CondBr both resolved",
       Opcode::CondBr,
       {},
       {t(1), i(0x02000200), label(2)},
       P "if (_t1) goto L_02000200; else goto L_02000300;\n"},
      {"CondBr taken outside",
       Opcode::CondBr,
       {},
       {t(1), i(0x02500000), i(0x02000300)},
       P "if (_t1) { tsl_dispatch(cpu, 0x02500000u); return; }\n" P "goto L_02000300;\n"},
      {"CondBr taken to 0",
       Opcode::CondBr,
       {},
       {t(1), i(0), i(0x02000300)},
       P "if (!(_t1)) goto L_02000300; // addr-0 trap skipped\n"},
      {"CondBr fall-through outside",
       Opcode::CondBr,
       {},
       {t(1), i(0x02000200), i(0x02500004)},
       P "if (_t1) goto L_02000200;\n" P "tsl_dispatch(cpu, 0x02500004u); return;\n"},
      {"CondBr fall-through to 0",
       Opcode::CondBr,
       {},
       {t(1), i(0x02000200), i(0)},
       P "if (_t1) goto L_02000200; // else: addr-0 trap, fall-through\n"},
      {"CondBr both outside",
       Opcode::CondBr,
       {},
       {t(1), i(0x02500000), i(0x02500004)},
       P "tsl_dispatch(cpu, (_t1) ? 0x02500000u : 0x02500004u); return;\n"},
      {"CondBr to a module function and outside",
       Opcode::CondBr,
       {},
       {t(1), i(kCallee), i(0x02500004)},
       P "if (_t1) { M_OSCallee(cpu); return; }\n" P "tsl_dispatch(cpu, 0x02500004u); return;\n"},
      {"CondBr outside and 0",
       Opcode::CondBr,
       {},
       {t(1), i(0x02500000), i(0)},
       P "if (_t1) { tsl_dispatch(cpu, 0x02500000u); return; }\n"},
      {"CondBr 0 and outside",
       Opcode::CondBr,
       {},
       {t(1), i(0), i(0x02500004)},
       P "if (!(_t1)) { tsl_dispatch(cpu, 0x02500004u); return; }\n"},
      {"CondBr both 0",
       Opcode::CondBr,
       {},
       {t(1), i(0), i(0)},
       "        // both-trap branch at /* 02000104 */  skipped\n"},
      {"CondBr both 0, no annotation",
       Opcode::CondBr,
       {},
       {t(1), i(0), i(0)},
       "        // both-trap branch at  skipped\n",
       kAt,
       false},
      {"BrCtr with jump table", Opcode::BrCtr, {}, {}, SWITCH(P)},
      {"BrCtr without jump table", Opcode::BrCtr, {}, {}, Q "tsl_dispatch(cpu, ctr); return;\n", kNext},
      {"conditional BrCtr with table",
       Opcode::BrCtr,
       {},
       {t(1), i(0x02000200)},
       P "if (_t1) {\n" SWITCH(PI) P "}\n" P "goto L_02000200;\n"},
      {"conditional BrCtr, fall-through outside",
       Opcode::BrCtr,
       {},
       {t(1), i(0x0200010C)},
       Q "if (_t1) {\n" QI "tsl_dispatch(cpu, ctr); return;\n" Q "}\n" Q "tsl_dispatch(cpu, 0x0200010cu); return;\n",
       kNext},
      {"conditional BrCtr, no annotation",
       Opcode::BrCtr,
       {},
       {t(1), i(0x0200010C)},
       "        if (_t1) {\n            tsl_dispatch(cpu, ctr); return;\n        }\n"
       "        tsl_dispatch(cpu, 0x0200010cu); return;\n",
       kNext,
       false},
      // Calls.
      {"Call a module function", Opcode::Call, {}, {i(kCallee)}, LR P "M_OSCallee(cpu);\n"},
      {"Call elsewhere", Opcode::Call, {}, {i(0x02500000)}, LR P "tsl_dispatch(cpu, 0x02500000u);\n"},
      {"Call elsewhere, image",
       Opcode::Call,
       {},
       {i(0x02500000)},
       LR P "tsl_dispatch_linked(cpu, 0x02500000u);\n",
       kAt,
       true,
       true},
      {"Call a module function, image", Opcode::Call, {}, {i(kCallee)}, LR P "M_OSCallee(cpu);\n", kAt, true, true},
      {"Call through a register", Opcode::Call, {}, {t(2)}, LR P "tsl_dispatch(cpu, _t2);\n"},
      {"Call through a register, image",
       Opcode::Call,
       {},
       {t(2)},
       LR P "tsl_dispatch_linked(cpu, _t2);\n",
       kAt,
       true,
       true},
      {"CondCall to the next address", Opcode::CondCall, {}, {t(1), i(kNext)}, P "lr = 0x2000108u;\n"},
      {"CondCall a module function", Opcode::CondCall, {}, {t(1), i(kCallee)}, LR P "if (_t1) M_OSCallee(cpu);\n"},
      {"CondCall elsewhere, image",
       Opcode::CondCall,
       {},
       {t(1), i(0x02500000)},
       LR P "if (_t1) tsl_dispatch_linked(cpu, 0x02500000u);\n",
       kAt,
       true,
       true},
      {"CondCall through a register", Opcode::CondCall, {}, {t(1), t(2)}, LR P "if (_t1) tsl_dispatch(cpu, _t2);\n"},
      {"CallCtr", Opcode::CallCtr, {}, {}, LR P "tsl_call_indirect(cpu, ctr);\n"},
      {"conditional CallCtr", Opcode::CallCtr, {}, {t(1)}, LR P "if (_t1) tsl_call_indirect(cpu, ctr);\n"},
      {"Ret", Opcode::Ret, {}, {}, P "return;\n"},
      {"CondRet, fall-through in the function",
       Opcode::CondRet,
       {},
       {t(1), i(0x02000200)},
       P "if (_t1) return;\n" P "goto L_02000200;\n"},
      {"CondRet, fall-through outside",
       Opcode::CondRet,
       {},
       {t(1), i(kNext)},
       P "if (_t1) return;\n" P "tsl_dispatch(cpu, 0x02000108u); return;\n"},
      // Integer arithmetic and logic.
      {"Add", Opcode::Add, VReg::gpr(3), {r(4), i(0x10)}, P "r3 = r4 + 0x00000010u;\n"},
      {"Sub", Opcode::Sub, VReg::gpr(3), {r(4), r(5)}, P "r3 = r4 - r5;\n"},
      {"And", Opcode::And, VReg::temp(5), {r(4), r(5)}, P "_t5 = r4 & r5;\n"},
      {"Or", Opcode::Or, VReg::xer(), {r(4), r(5)}, P "xer = r4 | r5;\n"},
      {"Xor", Opcode::Xor, VReg::ctr(), {r(4), r(5)}, P "ctr = r4 ^ r5;\n"},
      {"Mul",
       Opcode::Mul,
       VReg::gpr(3),
       {r(4), r(5)},
       // Unsigned on purpose: a signed product that overflows is undefined in C++.
       P "r3 = r4 * r5;\n"},
      {"MulHiS",
       Opcode::MulHiS,
       VReg::gpr(3),
       {r(4), r(5)},
       P "r3 = (uint32_t)(((int64_t)(int32_t)r4 * (int64_t)(int32_t)r5) >> 32);\n"},
      {"MulHiU",
       Opcode::MulHiU,
       VReg::gpr(3),
       {r(4), r(5)},
       P "r3 = (uint32_t)(((uint64_t)r4 * (uint64_t)r5) >> 32);\n"},
      {"DivS", Opcode::DivS, VReg::gpr(3), {r(4), r(5)}, P "r3 = tsl_divw(r4, r5);\n"},
      {"DivU", Opcode::DivU, VReg::gpr(3), {r(4), r(5)}, P "r3 = tsl_divwu(r4, r5);\n"},
      {"CmpS", Opcode::CmpS, VReg::cr(0), {r(4), i(0)}, P "cr0 = tsl_cmp_s32(r4, 0x00000000u);\n"},
      {"CmpU", Opcode::CmpU, VReg::cr(7), {r(4), r(5)}, P "cr7 = tsl_cmp_u32(r4, r5);\n"},
      {"CmpU copying SO",
       Opcode::CmpU,
       VReg::cr(7),
       {r(4), r(5), RegOp{VReg::xer()}},
       P "cr7 = tsl_cmp_u32(r4, r5) | xer >> 31;\n"},
      {"AddCarry",
       Opcode::AddCarry,
       VReg::gpr(3),
       {r(4), r(5), RegOp{VReg::ca()}},
       P "r3 = tsl_add_carry(r4, r5, ca, &ca);\n"},
      {"AddCarry of ~a",
       Opcode::AddCarry,
       VReg::gpr(3),
       {r(4), i(5), i(1), i(ir::kComplementFirst)},
       P "r3 = tsl_add_carry(~r4, 0x00000005u, 0x00000001u, &ca);\n"},
      {"CmpF", Opcode::CmpF, VReg::cr(1), {f(1), f(2)}, P "cr1 = tsl_cmp_f64(f1, f2);\n"},
      // Unsigned on purpose: negating INT_MIN is undefined in C++.
      {"Neg", Opcode::Neg, VReg::gpr(3), {r(4)}, P "r3 = 0u - r4;\n"},
      {"Clz", Opcode::Clz, VReg::gpr(3), {r(4)}, P "r3 = tsl_clz32(r4);\n"},
      {"Not", Opcode::Not, VReg::gpr(3), {r(4)}, P "r3 = ~r4;\n"},
      {"Move", Opcode::Move, VReg::gpr(3), {t(0)}, P "r3 = _t0;\n"},
      {"Move from LR", Opcode::Move, VReg::temp(2), {RegOp{VReg::lr()}}, P "_t2 = lr;\n"},
      {"Move without address", Opcode::Move, VReg::gpr(3), {t(0)}, "        r3 = _t0;\n", 0},
      {"Move, no annotation", Opcode::Move, VReg::gpr(3), {t(0)}, "        r3 = _t0;\n", kAt, false},
      {"Move of a label", Opcode::Move, VReg::gpr(3), {label(1)}, P "r3 = L_02000200;\n"},
      {"Move of an unknown register",
       Opcode::Move,
       VReg::gpr(3),
       {RegOp{VReg{static_cast<ir::RegClass>(9), 0}}},
       P "r3 = /*unknown_reg*/;\n"},
      {"Add missing an operand", Opcode::Add, VReg::gpr(3), {r(4)}, P "r3 = r4 + /*missing*/;\n"},
      {"Shl", Opcode::Shl, VReg::gpr(3), {r(4), r(5)}, P "r3 = r4 << (r5 & 31u);\n"},
      {"ShrU", Opcode::ShrU, VReg::gpr(3), {r(4), r(5)}, P "r3 = r4 >> (r5 & 31u);\n"},
      {"ShrS", Opcode::ShrS, VReg::gpr(3), {r(4), r(5)}, P "r3 = (uint32_t)((int32_t)r4 >> (r5 & 31u));\n"},
      // Rlwinm with a constant count and mask prints as shifts (rotate_form.h).
      {"Rlwinm, a left shift", Opcode::Rlwinm, VReg::gpr(3), {r(4), i(2), i(0), i(29)}, P "r3 = r4 << 2;\n"},
      {"Rlwinm, a right shift", Opcode::Rlwinm, VReg::gpr(3), {r(4), i(18), i(14), i(31)}, P "r3 = r4 >> 14;\n"},
      {"Rlwinm, a right shift and a mask",
       Opcode::Rlwinm,
       VReg::gpr(3),
       {r(4), i(28), i(24), i(27)},
       P "r3 = (r4 >> 4) & 0x000000F0u;\n"},
      {"Rlwinm, a mask alone",
       Opcode::Rlwinm,
       VReg::temp(2),
       {r(4), i(0), i(16), i(31)},
       P "_t2 = r4 & 0x0000FFFFu;\n"},
      {"Rlwinm, a rotate", Opcode::Rlwinm, VReg::gpr(3), {r(4), i(5), i(0), i(31)}, P "r3 = tsl_rotl32(r4, 5);\n"},
      {"Rlwinm, a rotate and a wrapped mask",
       Opcode::Rlwinm,
       VReg::gpr(3),
       {r(4), i(8), i(20), i(3)},
       P "r3 = tsl_rotl32(r4, 8) & 0xF0000FFFu;\n"},
      {"Rlwinm, a count in a register",
       Opcode::Rlwinm,
       VReg::gpr(3),
       {r(4), r(5), i(0), i(31)},
       P "r3 = tsl_rlwinm(r4, r5, 0x00000000u, 0x0000001Fu);\n"},
      {"SignExt", Opcode::SignExt, VReg::gpr(3), {r(4), i(16)}, P "r3 = (uint32_t)(int32_t)((int16_t)r4);\n"},
      {"SignExt without width", Opcode::SignExt, VReg::gpr(3), {r(4)}, P "r3 = (uint32_t)(int32_t)((int0_t)r4);\n"},
      // Memory.
      {"Load8", Opcode::Load8, VReg::temp(5), {t(1)}, P "_t5 = tsl_read8(mem, _t1);\n"},
      {"Load16", Opcode::Load16, VReg::gpr(3), {t(1)}, P "r3 = tsl_read16(mem, _t1);\n"},
      {"Load16S", Opcode::Load16S, VReg::gpr(3), {t(1)}, P "r3 = (uint32_t)(int32_t)(int16_t)tsl_read16(mem, _t1);\n"},
      {"Load32", Opcode::Load32, VReg::gpr(3), {t(1)}, P "r3 = tsl_read32(mem, _t1);\n"},
      {"LoadReserved", Opcode::LoadReserved, VReg::gpr(3), {t(1)}, P "r3 = tsl_lwarx(cpu, _t1);\n"},
      {"LoadF32", Opcode::LoadF32, VReg::temp(6), {t(1)}, P "_ft6 = tsl_read_f32(mem, _t1);\n"},
      {"LoadF64", Opcode::LoadF64, VReg::fpr(1), {t(1)}, P "f1 = tsl_read_f64(mem, _t1);\n"},
      {"Store8", Opcode::Store8, {}, {r(3), t(1)}, P "tsl_write8(mem, _t1, (uint8_t)r3);\n"},
      {"Store16", Opcode::Store16, {}, {r(3), t(1)}, P "tsl_write16(mem, _t1, (uint16_t)r3);\n"},
      {"Store32", Opcode::Store32, {}, {r(3), t(1)}, P "tsl_write32(mem, _t1, r3);\n"},
      {"StoreF32", Opcode::StoreF32, {}, {f(1), t(1)}, P "tsl_write_f32(mem, _t1, f1);\n"},
      {"StoreF64", Opcode::StoreF64, {}, {f(1), t(1)}, P "tsl_write_f64(mem, _t1, f1);\n"},
      {"StoreCond", Opcode::StoreCond, {}, {r(3), t(1)}, P "tsl_stwcx(cpu, _t1, r3);\n"},
      {"StoreFprLow", Opcode::StoreFprLow, {}, {f(1), t(1)}, P "tsl_write32(mem, _t1, tsl_fpr_low_word(f1));\n"},
      // Runtime escapes.
      {"PairedSingle", Opcode::PairedSingle, {}, {i(0x1000A0C0)}, P "tsl_ps(cpu, 0x1000A0C0u);\n"},
      {"CopyPs1", Opcode::CopyPs1, {}, {i(3)}, P "ps1_3 = f3;\n"},
      {"Trap", Opcode::Trap, {}, {i(0x7FE00008), i(kAt)}, P "tsl_trap(cpu, 0x7FE00008u, 0x02000104u);\n"},
      // Floating point.
      {"FAdd", Opcode::FAdd, VReg::fpr(1), {f(2), f(3)}, P "f1 = f2 + f3;\n"},
      {"FSub", Opcode::FSub, VReg::temp(6), {f(2), f(3)}, P "_ft6 = f2 - f3;\n"},
      {"FMul", Opcode::FMul, VReg::fpr(1), {f(2), f(3)}, P "f1 = f2 * f3;\n"},
      {"FDiv", Opcode::FDiv, VReg::fpr(1), {f(2), f(3)}, P "f1 = f2 / f3;\n"},
      {"FNeg", Opcode::FNeg, VReg::fpr(1), {f(2)}, P "f1 = -f2;\n"},
      {"FAbs", Opcode::FAbs, VReg::fpr(1), {f(2)}, P "f1 = fabs(f2);\n"},
      {"FSqrt", Opcode::FSqrt, VReg::fpr(1), {f(2)}, P "f1 = sqrt(f2);\n"},
      {"FAdd single",
       Opcode::FAdd,
       VReg::fpr(1),
       {f(2), f(3), i(ir::kRoundOnceToSingle)},
       P "f1 = tsl_fadds(f2, f3);\n"},
      {"FSqrt single", Opcode::FSqrt, VReg::fpr(1), {f(2), i(ir::kRoundOnceToSingle)}, P "f1 = tsl_fsqrts(f2);\n"},
      {"FSel", Opcode::FSel, VReg::fpr(1), {f(2), f(3), f(4)}, P "f1 = (f2 >= 0.0) ? f3 : f4;\n"},
      {"FMAdd", Opcode::FMAdd, VReg::fpr(1), {f(2), f(3), f(4)}, P "f1 = fma(f2, f3, f4);\n"},
      {"FMSub", Opcode::FMSub, VReg::fpr(1), {f(2), f(3), f(4)}, P "f1 = fma(f2, f3, -(f4));\n"},
      {"FNMAdd", Opcode::FNMAdd, VReg::fpr(1), {f(2), f(3), f(4)}, P "f1 = -fma(f2, f3, f4);\n"},
      {"FNMSub", Opcode::FNMSub, VReg::fpr(1), {f(2), f(3), f(4)}, P "f1 = -fma(f2, f3, -(f4));\n"},
      {"FMAdd single", Opcode::FMAdd, VReg::fpr(1), {f(2), f(3), f(4), i(1)}, P "f1 = tsl_fmadds(f2, f3, f4);\n"},
      {"FMSub single", Opcode::FMSub, VReg::temp(6), {f(2), f(3), f(4), i(1)}, P "_ft6 = tsl_fmsubs(f2, f3, f4);\n"},
      {"FNMAdd single", Opcode::FNMAdd, VReg::fpr(1), {f(2), f(3), f(4), i(1)}, P "f1 = tsl_fnmadds(f2, f3, f4);\n"},
      {"FNMSub single", Opcode::FNMSub, VReg::fpr(1), {f(2), f(3), f(4), i(1)}, P "f1 = tsl_fnmsubs(f2, f3, f4);\n"},
      {"I32ToF", Opcode::I32ToF, VReg::temp(6), {t(1)}, P "_ft6 = (double)(int32_t)_t1;\n"},
      {"F32ToF64", Opcode::F32ToF64, VReg::fpr(1), {f(2)}, P "f1 = tsl_round_single(f2);\n"},
      {"FCtiwz without mode",
       Opcode::FCtiwz,
       VReg::fpr(1),
       {f(2), i(1)},
       P "tsl_fctiwz(cpu, f1, f2, 0x00000001u != 0);\n"},
      {"FCtiwz mode 0",
       Opcode::FCtiwz,
       VReg::fpr(1),
       {f(2), i(0), i(0)},
       P "tsl_fctiwz(cpu, f1, f2, 0x00000000u != 0);\n"},
      {"FCtiwz mode 1 (fctiw)",
       Opcode::FCtiwz,
       VReg::fpr(1),
       {f(2), i(1), i(1)},
       P "tsl_fctiw(cpu, f1, f2, 0x00000001u != 0);\n"},
      {"FCtiwz into a temporary",
       Opcode::FCtiwz,
       VReg::temp(7),
       {f(2), i(0), i(1)},
       P "tsl_fctiw(cpu, _ft7, f2, 0x00000000u != 0);\n"},
      // Markers.
      {"Nop", Opcode::Nop, {}, {}, P "/* nop */\n"},
      {"Nop, no annotation", Opcode::Nop, {}, {}, "", kAt, false},
      {"Unreachable", Opcode::Unreachable, {}, {}, P "__builtin_unreachable();\n"},
      {"unknown opcode", static_cast<Opcode>(200), {}, {}, "        // unhandled opcode 200\n"},
  };
  // Collects each row's opcode. The count check after the loop requires every opcode to have a
  // row.
  std::set<Opcode> covered;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    covered.insert(row.op);
    // A fresh fixture, function and printer per row, so nothing one row produces can affect the
    // next.
    Fixture fixture;
    ir::IRFunction function = row_function();
    // Appends to block 0, the front block, which row_function left empty.
    ir::IRBuilder builder(function, function.blocks.front());
    // Rows with a destination register go through emit, the rest through emit_void. Either way the
    // instruction carries row.address.
    if (row.dest) {
      builder.emit(row.op, *row.dest, row.ops, row.address);
    } else {
      builder.emit_void(row.op, row.ops, row.address);
    }
    FunctionPrinter emitter = fixture.emitter(row.annotate, row.image);
    TextOut out;
    // Emits the whole function with a plan computed from it, since branch targets and jump tables
    // resolve only inside a function.
    emitter.emit_function(function, plan::plan_function({}, function), out);
    EXPECT_EQ(block0_body(out.str()), row.expected);
  }
  // Every opcode has a row, plus one value outside the enumeration.
  EXPECT_EQ(covered.size(), ir::kOpcodeCount + 1u);
}

// Each row omits an operand or passes a register where the emitter needs an immediate: a
// PairedSingle with no operand, a CopyPs1 with a register, a Trap with one operand or with a
// register as its second operand. The emitter is expected to throw rather than print a
// placeholder.
TEST(EmitInstr, OperandsThatMustBeImmediatesThrow) {
  const struct {
    Opcode op;
    Operands ops;
  } rows[] = {
      {Opcode::PairedSingle, {}},
      {Opcode::CopyPs1, {r(3)}},
      {Opcode::Trap, {i(0x7FE00008)}},
      {Opcode::Trap, {i(0x7FE00008), r(3)}},
  };
  for (const auto& row : rows) {
    Fixture fixture;
    FunctionPrinter emitter = fixture.emitter(true, false);
    TextOut out;
    // Calls emit_instr directly at indent depth 2, without any function context. The streamed
    // opcode number identifies the failing row.
    EXPECT_ANY_THROW(emitter.emit_instr({row.op, {}, false, row.ops, kAt}, out, 2)) << static_cast<int>(row.op);
  }
}

TEST(EmitInstr, OutsideAFunctionTargetsHaveNoLabels) {
  Fixture fixture;
  FunctionPrinter emitter = fixture.emitter(false, false);
  TextOut out;
  // Depth 1 gives four spaces of indentation, half the eight that the row tests' depth 2 produces.
  emitter.emit_instr({Opcode::Br, {}, false, {i(0x02000200)}, kAt}, out, 1);
  emitter.emit_instr({Opcode::BrCtr, {}, false, {}, kAt}, out, 1);
  EXPECT_EQ(out.str(), "    goto /*no_func*/;\n    tsl_dispatch(cpu, ctr); return;\n");
  // A label operand outside a function cannot be looked up, so it prints by its id alone.
  EXPECT_EQ(emitter.format_operand(LabelOp{5}), "blk_id5");
  // With no function emitted, a temporary prints as an integer temporary.
  EXPECT_EQ(emitter.format_vreg(VReg::temp(4)), "_t4");
}

// Builds a block that writes r3, calls out of the module, reads r3 into r5 and then returns
// conditionally on r6. The expected text shows which registers are stored to and reloaded from the
// CPU state around the call and on each exit.
TEST(EmitFunction, CallsWriteBackDirtyAndReloadLiveRegisters) {
  Fixture fixture;
  ir::IRFunction function;
  function.name = "caller";
  function.entry = kEntry;
  ir::BasicBlock& block = function.add_block(kEntry);
  ir::IRBuilder b(function, block);
  // r3 is written here, so before the call it must be stored back with TSL_PUT; the callee may
  // read it.
  b.emit(Opcode::Add, VReg::gpr(3), {r(4), i(1)}, kEntry);
  // The call target is outside the module, so it is emitted as tsl_dispatch after lr is set to
  // kEntry + 8.
  b.emit_void(Opcode::Call, {i(0x02500000)}, kEntry + 4);
  // Reads r3 after the call, which is why r3 is reloaded right after the dispatch returns.
  b.emit(Opcode::Move, VReg::gpr(5), {r(3)}, kEntry + 8);
  // r6 is read only here, after the call, so it is loaded then rather than at entry. 0x02000200 is
  // not a block of this function, so the fall-through path stores r5 and dispatches there.
  b.emit_void(Opcode::CondRet, {RegOp{VReg::gpr(6)}, i(0x02000200)}, kEntry + 12);
  FunctionPrinter emitter = fixture.emitter(false, false);
  TextOut out;
  emitter.emit_function(function, plan::plan_function({}, function), out);
  const std::string text = out.str();
  std::string body;  // from the block label on, without the coverage lines
  // Starts at block 0's label, leaving out the declarations; these are checked separately below.
  std::istringstream lines(text.substr(text.find("  L_02000100: ;\n")));
  for (std::string line; std::getline(lines, line);) {
    // Drops preprocessor lines and coverage lines so that the comparison sees only instructions
    // and state transfers.
    if (line.rfind("#", 0) != 0 && line.find("COVERAGE") == std::string::npos) body += line + "\n";
  }
  EXPECT_EQ(body,
            "  L_02000100: ;\n"
            "        r3 = r4 + 0x00000001u;\n"
            "        cpu->lr = 0x2000108u;\n"
            "        TSL_PUT(cpu->r[3], r3);\n"
            "        tsl_dispatch(cpu, 0x02500000u);\n"
            "        r3 = TSL_GET(cpu->r[3]); r6 = TSL_GET(cpu->r[6]);\n"  // r4 is not read again
            "        r5 = r3;\n"
            "        if (r6) { TSL_PUT(cpu->r[5], r5); return; }\n"
            "        TSL_PUT(cpu->r[5], r5); tsl_dispatch(cpu, 0x02000200u); return;\n"
            "}\n\n");
  // r4 is read before any write, so it is loaded in its declaration. r3, r5 and r6 are declared
  // without a value because each is written or reloaded before use.
  EXPECT_NE(text.find("    uint32_t r3, r4 = TSL_GET(cpu->r[4]), r5, r6;\n"), std::string::npos) << text;
}

// Compares the complete emitted text of one function: header comment, signature, coverage macro,
// declarations, entry jump, labels and the write-back on return.
TEST(EmitFunction, WholeFunctionText) {
  Fixture fixture;
  ir::IRFunction function;
  function.name = "sample";
  // The entry is the second block's address, which forces the "goto L_02000104" ahead of the first
  // label.
  function.entry = 0x02000104;
  // The first block is not the entry, so the body starts with a goto; the last block has no
  // guest address.
  ir::BasicBlock& before = function.add_block(0x02000100);
  ir::BasicBlock& entry = function.add_block(0x02000104);
  ir::BasicBlock& extra = function.add_block(0);
  {
    ir::IRBuilder in_before(function, before);
    in_before.emit_void(Opcode::Ret, {}, 0x02000100);
    ir::IRBuilder in_entry(function, entry);
    // The sum lands in a new temporary, which prints as _t0 and is declared as uint32_t.
    const VReg sum = in_entry.create_add(r(3), i(1), 0x02000104);
    // This temporary is later the destination of a LoadF64. It is therefore declared as double and
    // printed _ft1, while _t0 stays an integer.
    const VReg value = in_entry.new_temp();
    // Shares the add's address, so no second TSL_COVERAGE_PC line appears between the two.
    in_entry.emit(Opcode::LoadF64, value, {RegOp{sum}}, 0x02000104);  // same address: one coverage point
    // Writes f1, which is then stored back with TSL_PUT on the path that returns. f2 is only read,
    // so it is loaded at entry.
    in_entry.emit(Opcode::FAdd, VReg::fpr(1), {RegOp{value}, f(2)}, 0x02000108);
    in_entry.create_nop(0);  // no address: no coverage point
    // The target block has address 0, so both the goto and its label use blk_id2.
    in_entry.emit_void(Opcode::Br, {LabelOp{extra.id}}, 0x0200010C);
    ir::IRBuilder in_extra(function, extra);
    in_extra.emit_void(Opcode::Ret, {}, 0);
  }
  // The same printer is used for format_vreg afterwards, to show that the double-temporary set
  // does not outlast emit_function.
  FunctionPrinter emitter = fixture.emitter(true, false);
  TextOut out;
  emitter.emit_function(function, plan::plan_function({}, function), out);
  EXPECT_EQ(out.str(),
            "// sample @ 0x2000104\n"
            "void M_sample(CPUState* cpu) {\n"
            "    TSL_COVERAGE_FUNCTION(0x2000104u);\n"
            // Registers read before written are loaded at entry; f1 is written back on return.
            "    uint32_t r3 = TSL_GET(cpu->r[3]);\n"
            "    double f1, f2 = TSL_GET(cpu->f[2]);\n"
            "    uint8_t* const mem = cpu->mem;\n"
            "    uint32_t _t0;\n"
            "    double _ft1;\n"
            "\n"
            "    goto L_02000104;\n"
            "  L_02000100: ; // 0x2000100\n"
            "    TSL_COVERAGE_PC(0x2000100u);\n"
            "        /* 02000100 */ return;\n"
            "  L_02000104: ; // 0x2000104\n"
            "    TSL_COVERAGE_PC(0x2000104u);\n"
            "        /* 02000104 */ _t0 = r3 + 0x00000001u;\n"
            "        /* 02000104 */ _ft1 = tsl_read_f64(mem, _t0);\n"
            "    TSL_COVERAGE_PC(0x2000108u);\n"
            "        /* 02000108 */ f1 = _ft1 + f2;\n"
            "        /* nop */\n"
            "    TSL_COVERAGE_PC(0x200010cu);\n"
            "        /* 0200010C */ goto blk_id2;\n"
            "  blk_id2: ;\n"
            "        TSL_PUT(cpu->f[1], f1); return;\n"
            "}\n\n");
  // The double set belongs to the function: afterwards temporary 1 is an integer again.
  EXPECT_EQ(emitter.format_vreg(VReg::temp(1)), "_t1");

  // Without annotation: no comments, no nop line; an empty function declares nothing.
  EmitConfig plain;
  // A separate printer with annotation off, so that the empty-function output is not mixed with
  // the first printer's state.
  plain.annotate = false;
  FunctionPrinter quiet = fixture.printer(plain);
  // No name and no blocks. The emitted name is derived from the entry address as fn_02000200, and
  // with no registers used there are no declarations and no entry goto.
  ir::IRFunction empty;
  empty.entry = 0x02000200;
  TextOut quiet_out;
  // Even an empty body keeps the function-level coverage macro, as the expected text shows.
  quiet.emit_function(empty, plan::plan_function({}, empty), quiet_out);
  EXPECT_EQ(quiet_out.str(),
            "void M_fn_02000200(CPUState* cpu) {\n"
            "    TSL_COVERAGE_FUNCTION(0x2000200u);\n"
            "}\n\n");
}

}  // namespace
}  // namespace tessel::codegen
