// Compares and counter tests folded into the branches that read them, double shifts, compares
// of which one bit is read, and the operations the IR states whole (the compare with its SO
// copy, the add with carry, the operations rounded once to single): the printed text of one
// block.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "codegen/file_set.h"
#include "ir/ir_builder.h"
#include "ir/test_operands.h"
#include "lower/lower.h"
#include "plan/module_plan.h"
#include "ppc/decoder.h"

namespace tessel::codegen {
namespace {

using namespace ir::test_operands;

constexpr std::uint32_t kEntry = 0x02000100, kTaken = 0x02000200, kNext = 0x02000300;

// The IR sequences the lowering writes for compares and conditional branches.
struct Lowering {
  ir::IRBuilder& b;
  ir::IRFunction& function;
  void word(std::uint32_t w) { ASSERT_TRUE(ppc::lower_to_ir(ppc::decode(w, kEntry), b, function)); }
  VReg tmp(Opcode op, Operands operands) {
    const VReg t = b.new_temp();
    b.emit(op, t, operands, kEntry);
    return t;
  }
  // An integer compare copies XER.SO (its third operand) and keeps two temporary numbers.
  void compare(Opcode op, std::uint32_t field, Operand a, Operand c, bool so_copy = true) {
    if (!so_copy) {
      b.emit(op, VReg::cr(field), {a, c}, kEntry);
      return;
    }
    b.emit(op, VReg::cr(field), {a, c, reg(VReg::xer())}, kEntry);
    b.new_temp();
    b.new_temp();
  }
  void single(Opcode op, Operands operands) {  // fadds and friends: rounded once to single
    operands.push_back(i(ir::kRoundOnceToSingle));
    b.emit(op, VReg::fpr(1), operands, kEntry);
  }
  VReg bit(std::uint32_t n) {  // CR bit n as 0 or 1
    return tmp(Opcode::And, {reg(tmp(Opcode::ShrU, {reg(VReg::cr(n >> 2)), i(3 - (n & 3))})), i(1)});
  }
  VReg count() {  // bdnz's CTR <- CTR - 1, then CTR != 0
    b.emit(Opcode::Sub, VReg::ctr(), {reg(VReg::ctr()), i(1)}, kEntry);
    return tmp(Opcode::And, {reg(tmp(Opcode::ShrU, {reg(tmp(Opcode::CmpU, {reg(VReg::ctr()), i(0)})), i(2)})), i(1)});
  }
  void branch(VReg c) { b.emit_void(Opcode::CondBr, {reg(c), i(kTaken), i(kNext)}, kEntry); }
};

std::string block_text(const std::function<void(Lowering&)>& fill) {
  ir::IRModule module;
  module.name = "M";
  rpx::RpxModule rpx;
  ir::IRFunction function;
  function.entry = kEntry;
  ir::BasicBlock& entry = function.add_block(kEntry);
  for (const std::uint32_t start : {kTaken, kNext}) {
    function.add_block(start).instrs.push_back({Opcode::Ret, {}, false, {}, start});
  }
  ir::IRBuilder builder(function, entry);
  Lowering lowering{builder, function};
  fill(lowering);
  EmitConfig config;
  config.annotate = false;
  FunctionPrinter printer = FileSetWriter(module, {}, rpx, NamingContext("M"), config).printer(false);
  TextOut out;
  printer.emit_function(function, plan::plan_function({}, function), out);
  const std::string text = out.str();
  const std::size_t from = text.find('\n', text.find("  L_02000100:")) + 1;
  std::string body;
  std::istringstream lines(text.substr(from, text.find("  L_02000200:") - from));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("COVERAGE") == std::string::npos && line.rfind("#", 0) != 0) body += line.substr(8) + "\n";
  }
  return body;
}

TEST(Folds, PrintedBlocks) {
  const struct Row {
    const char* what;
    std::function<void(Lowering&)> fill;
    std::string expected;
  } rows[] = {
      {"cmpwi; blt",
       [](Lowering& l) {
         l.compare(Opcode::CmpS, 0, r(3), i(5));
         l.branch(l.bit(0));
       },
       "cr0 = tsl_cmp_s32(r3, 0x00000005u) | xer >> 31;\n"
       "if ((int32_t)r3 < (int32_t)0x00000005u) goto L_02000200; else goto L_02000300;\n"},
      {"cmplw; bgt",
       [](Lowering& l) {
         l.compare(Opcode::CmpU, 7, r(3), r(4));
         l.branch(l.bit(29));
       },
       "cr7 = tsl_cmp_u32(r3, r4) | xer >> 31;\nif (r3 > r4) goto L_02000200; else goto L_02000300;\n"},
      {"bdnz", [](Lowering& l) { l.branch(l.count()); },
       "ctr = ctr - 0x00000001u;\nif (ctr != 0u) goto L_02000200; else goto L_02000300;\n"},
      {"bdnzf eq: both tests, one flipped",
       [](Lowering& l) {
         l.compare(Opcode::CmpS, 1, r(3), r(4));
         const VReg eq = l.bit(6);
         const VReg clear = l.tmp(Opcode::Xor, {reg(eq), i(1)});
         l.branch(l.tmp(Opcode::And, {reg(clear), reg(l.count())}));
       },
       "cr1 = tsl_cmp_s32(r3, r4) | xer >> 31;\nctr = ctr - 0x00000001u;\n"
       "if ((!(r3 == r4)) && (ctr != 0u)) goto L_02000200; else goto L_02000300;\n"},
      {"fcmpu; bun",
       [](Lowering& l) {
         l.compare(Opcode::CmpF, 6, f(1), f(2), false);
         l.branch(l.bit(27));
       },
       "cr6 = tsl_cmp_f64(f1, f2);\nif (f1 != f1 || f2 != f2) goto L_02000200; else goto L_02000300;\n"},
      // The scheduler moved a write of the compared register between compare and branch: the
      // branch tests the field instead.
      {"compared register written before the branch",
       [](Lowering& l) {
         l.compare(Opcode::CmpS, 0, r(3), i(0));
         l.b.emit(Opcode::Move, VReg::gpr(3), {i(7)}, kEntry);
         l.branch(l.bit(2));
       },
       "cr0 = tsl_cmp_s32(r3, 0x00000000u) | xer >> 31;\nr3 = 0x00000007u;\n"
       "if ((cr0 & 0x2u) != 0) goto L_02000200; else goto L_02000300;\n"},
      // A condition also read by another statement keeps its temporaries.
      {"condition read elsewhere",
       [](Lowering& l) {
         l.compare(Opcode::CmpS, 0, r(3), i(0));
         const VReg eq = l.bit(2);
         l.b.emit(Opcode::Move, VReg::gpr(4), {reg(eq)}, kEntry);
         l.branch(eq);
       },
       "cr0 = tsl_cmp_s32(r3, 0x00000000u) | xer >> 31;\n_t2 = cr0 >> (0x00000001u & 31u);\n"
       "_t3 = _t2 & 0x00000001u;\nr4 = _t3;\nif (r3 == 0x00000000u) goto L_02000200; else goto L_02000300;\n"},
      // The SO bit of an integer compare is XER's copy: not folded.
      {"bso",
       [](Lowering& l) {
         l.compare(Opcode::CmpS, 0, r(3), i(0));
         l.branch(l.bit(3));
       },
       "cr0 = tsl_cmp_s32(r3, 0x00000000u) | xer >> 31;\n_t2 = cr0 >> (0x00000000u & 31u);\n"
       "_t3 = _t2 & 0x00000001u;\nif (_t3) goto L_02000200; else goto L_02000300;\n"},
      // fadds: one call that rounds the exact sum once.
      {"fadds",
       [](Lowering& l) {
         l.single(Opcode::FAdd, {f(2), f(3)});
       },
       "f1 = tsl_fadds(f2, f3);\n"},
      {"fdivs",
       [](Lowering& l) {
         l.single(Opcode::FDiv, {f(2), f(3)});
       },
       "f1 = tsl_fdivs(f2, f3);\n"},
      // Operands lfs loaded (and a copy of one) are singles: the single operation on them rounds
      // once, as the double one rounded to single does.
      {"fmuls of singles",
       [](Lowering& l) {
         l.b.emit(Opcode::LoadF32, VReg::fpr(2), {r(3)}, kEntry);
         l.b.emit(Opcode::Move, VReg::fpr(3), {f(2)}, kEntry);
         l.single(Opcode::FMul, {f(2), f(3)});
       },
       "f2 = tsl_read_f32(mem, r3);\nf3 = f2;\nf1 = (double)tsl_opaque_float((float)f2 * (float)f3);\n"},
      // One operand a double: the runtime's call.
      {"fmuls of a single and a double",
       [](Lowering& l) {
         l.b.emit(Opcode::LoadF32, VReg::fpr(2), {r(3)}, kEntry);
         l.single(Opcode::FMul, {f(2), f(3)});
       },
       "f2 = tsl_read_f32(mem, r3);\nf1 = tsl_fmuls(f2, f3);\n"},
      // The carry of addc reads only the LT bits of two compares: each prints as one comparison.
      {"carry of addc",
       [](Lowering& l) {
         const VReg sum = l.tmp(Opcode::Add, {r(3), r(4)});
         const VReg k1 = l.tmp(Opcode::CmpU, {reg(sum), r(3)});
         const VReg k2 = l.tmp(Opcode::CmpU, {reg(sum), r(4)});
         const VReg k = l.tmp(Opcode::Or, {reg(k1), reg(k2)});
         l.b.emit(Opcode::And, k, {reg(k), i(8)}, kEntry);
         l.b.emit(Opcode::Shl, k, {reg(k), i(26)}, kEntry);
         l.b.emit(Opcode::Or, VReg::xer(), {reg(VReg::xer()), reg(k)}, kEntry);
       },
       "_t0 = r3 + r4;\n_t1 = (uint32_t)(_t0 < r3) << 3;\n_t2 = (uint32_t)(_t0 < r4) << 3;\n_t3 = _t1 | _t2;\n"
       "_t3 = _t3 & 0x00000008u;\n_t3 = _t3 << (0x0000001Au & 31u);\nxer = xer | _t3;\n"},
      // The carrying forms as the lowering writes them: one add with carry each, the carry in
      // from CA, 0 or 1 and rA complemented for the subtracting forms.
      {"addc; adde",
       [](Lowering& l) {
         l.word(0x7C642814);
         l.word(0x7C632914);
       },
       "r3 = tsl_add_carry(r4, r5, 0x00000000u, &ca);\nr3 = tsl_add_carry(r3, r5, ca, &ca);\n"},
      {"subfe", [](Lowering& l) { l.word(0x7CC42910); }, "r6 = tsl_add_carry(~r4, r5, ca, &ca);\n"},
      {"addze", [](Lowering& l) { l.word(0x7C640194); }, "r3 = tsl_add_carry(r4, 0x00000000u, ca, &ca);\n"},
      {"subfic", [](Lowering& l) { l.word(0x20640005); }, "r3 = tsl_add_carry(~r4, 0x00000005u, 0x00000001u, &ca);\n"},
      {"addic.", [](Lowering& l) { l.word(0x34640001); },
       "r3 = tsl_add_carry(r4, 0x00000001u, 0x00000000u, &ca);\ncr0 = tsl_cmp_s32(r3, 0x00000000u) | xer >> 31;\n"},
      // With OE the overflow reads the sum's steps: they stay.
      {"addco keeps its steps", [](Lowering& l) { l.word(0x7C642C14); },
       "_t0 = r4;\n_t1 = _t0 + r5;\n_t2 = _t1 + 0x00000000u;\n_t3 = (uint32_t)(_t1 < _t0) << 3;\n"
       "_t4 = (uint32_t)(_t2 < _t1) << 3;\n_t5 = _t3 | _t4;\n_t5 = _t5 >> (0x00000003u & 31u);\n"
       "ca = _t5 & 0x00000001u;\n_t6 = _t0 ^ r5;\n_t7 = ~_t6;\n_t8 = _t0 ^ _t2;\n_t9 = _t7 & _t8;\n"
       "_t10 = _t9 >> (0x0000001Fu & 31u);\n_t11 = xer & 0xBFFFFFFFu;\n_t12 = _t10 << (0x0000001Eu & 31u);\n"
       "_t11 = _t11 | _t12;\n_t13 = _t10 << (0x0000001Fu & 31u);\n_t11 = _t11 | _t13;\nxer = _t11;\nr3 = _t2;\n"},
      // The two halves of a 64-bit shift: srwi then rlwimi of the other word into the rest.
      {"srwi; rlwimi: a double shift",
       [](Lowering& l) {
         l.word(0x574793BE);
         l.word(0x5327901A);
       },
       "r7 = r26 >> 14;\nr7 = tsl_shrd(r26, r25, 14);\n"},
      {"srwi.; rlwimi.: a double shift, both recording",
       [](Lowering& l) {
         l.word(0x574793BF);
         l.word(0x5327901B);
       },
       "r7 = r26 >> 14;\ncr0 = tsl_cmp_s32(r7, 0x00000000u) | xer >> 31;\nr7 = tsl_shrd(r26, r25, 14);\n"
       "cr0 = tsl_cmp_s32(r7, 0x00000000u) | xer >> 31;\n"},
      // Found through the temporaries the last step reads, whatever stands between the steps.
      {"a double shift in another order",
       [](Lowering& l) {
         l.word(0x574793BE);  // srwi r7,r26,14
         const VReg kept = l.tmp(Opcode::And, {r(7), i(0x3FFFF)});
         l.b.emit(Opcode::Move, VReg::gpr(9), {i(1)}, kEntry);
         const VReg rotated = l.tmp(Opcode::Rlwinm, {r(25), i(18), i(0), i(13)});
         l.b.emit(Opcode::Or, VReg::gpr(7), {reg(kept), reg(rotated)}, kEntry);
       },
       "r7 = r26 >> 14;\nr9 = 0x00000001u;\nr7 = tsl_shrd(r26, r25, 14);\n"},
      {"hi written between its rotate and the last step: no double shift",
       [](Lowering& l) {
         l.word(0x574793BE);  // srwi r7,r26,14
         const VReg rotated = l.tmp(Opcode::Rlwinm, {r(25), i(18), i(0), i(13)});
         l.b.emit(Opcode::Move, VReg::gpr(25), {i(1)}, kEntry);
         const VReg kept = l.tmp(Opcode::And, {r(7), i(0x3FFFF)});
         l.b.emit(Opcode::Or, VReg::gpr(7), {reg(kept), reg(rotated)}, kEntry);
       },
       "r7 = r26 >> 14;\n_t0 = r25 << 18;\nr25 = 0x00000001u;\n_t1 = r7 & 0x0003FFFFu;\nr7 = _t1 | _t0;\n"},
      {"rlwimi of another count: no double shift",
       [](Lowering& l) {
         l.word(0x574793BE);
         l.word(0x5327881A);
       },
       "r7 = r26 >> 14;\n_t0 = (r25 << 17) & 0xFFFC0000u;\n_t1 = r7 & 0x0003FFFFu;\nr7 = _t1 | _t0;\n"},
      {"the low word written in between: no double shift",
       [](Lowering& l) {
         l.word(0x574793BE);
         l.word(0x3B5A0001);
         l.word(0x5327901A);
       },
       "r7 = r26 >> 14;\nr26 = r26 + 0x00000001u;\n_t0 = r25 << 18;\n_t1 = r7 & 0x0003FFFFu;\nr7 = _t1 | _t0;\n"},
      {"compare read whole",
       [](Lowering& l) {
         l.b.emit(Opcode::Move, VReg::gpr(5), {reg(l.tmp(Opcode::CmpS, {r(3), r(4)}))}, kEntry);
       },
       "_t0 = tsl_cmp_s32(r3, r4);\nr5 = _t0;\n"},
      {"fsqrts", [](Lowering& l) { l.single(Opcode::FSqrt, {f(2)}); }, "f1 = tsl_fsqrts(f2);\n"},
      // frsp of a register is a plain rounding.
      {"frsp", [](Lowering& l) { l.b.emit(Opcode::F32ToF64, VReg::fpr(1), {f(2)}, kEntry); },
       "f1 = tsl_round_single(f2);\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(block_text(row.fill), row.expected);
  }
}

// A call between the halves may change the low word (the locals are reloaded after it): the
// rlwimi keeps its own steps.
TEST(Folds, NoDoubleShiftAcrossACall) {
  const std::string text = block_text([](Lowering& l) {
    l.word(0x574793BE);  // srwi r7,r26,14
    l.word(0x48000041);  // bl
    l.word(0x5327901A);  // rlwimi r7,r25,18,0,13
  });
  EXPECT_EQ(text.find("tsl_shrd"), std::string::npos) << text;
  EXPECT_NE(text.find("r7 = _t1 | _t0;"), std::string::npos) << text;
}

}  // namespace
}  // namespace tessel::codegen
