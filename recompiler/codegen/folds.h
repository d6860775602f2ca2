// Statements folded into the ones that read their results: branch conditions into the
// branch, the SO copy into the compare.
//
// The lowering computes a branch condition in small steps: a compare into a CR field (or, for
// the count test of bdnz, into a temporary), a shift and a mask to pick one bit, maybe a flip
// or an AND of two tests. Within a block, as long as the compared values are not written
// again, the branch can test the compared values directly: "if ((int32_t)r3 < (int32_t)0x5u)",
// "if (ctr != 0u)"; otherwise it tests the field's bit: "if ((cr0 & 0x2u) != 0)". The CR field itself is still assigned, so every later reader (a mfcr, a
// callee, another branch) sees the architected value; the host compiler drops it where nothing
// does. The temporaries of the bit-picking steps are not printed when no printed statement
// reads them.
//
// The compares of the integer forms also copy XER.SO into the field in three more steps; the
// compare statement absorbs them: "cr0 = tsl_cmp_s32(r3, 0x0u) | xer >> 31;".
//
// fadds, fsubs, fmuls, fdivs and fsqrts come out of the lowering as the double operation into a
// temporary, then the rounding to single. Rounding twice can miss the single result by one
// ulp, so the pair prints as one call that rounds once: "f1 = tsl_fadds(f2, f3);". Where both
// operands are known to be singles (written by lfs, a single form or frsp, on every path), the
// double result rounded to single is already correct and the pair prints as that:
// "f1 = tsl_round_single(f2 + f3);".
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "ir/ir.h"

namespace tessel::codegen {

struct FoldPlan {
  // Branch-like instructions (CondBr, CondRet, CondCall, conditional BrCtr/CallCtr) whose
  // operand 0 prints as this C++ condition instead.
  std::unordered_map<const ir::IRInstr*, std::string> condition;
  // Compares that print "| xer >> 31" and absorb the SO copy that follows them.
  std::unordered_set<const ir::IRInstr*> merged_so;
  // Roundings to single (F32ToF64) that print as the runtime's single operation on the
  // operands of the double operation before them.
  std::unordered_map<const ir::IRInstr*, const ir::IRInstr*> single_op;
  // ... of those, the ones whose operands are known singles.
  std::unordered_set<const ir::IRInstr*> single_operands;
  // Compares into temporaries of which only one bit is read: 3 LT, 2 GT, 1 EQ. They print as
  // that comparison moved to its bit: "_t5 = (uint32_t)(_t3 < _t1) << 3;".
  std::unordered_map<const ir::IRInstr*, std::uint32_t> compare_bit;
  // Statements not printed: their results are folded into a later statement.
  std::unordered_set<const ir::IRInstr*> skipped;
};

using OperandText = std::function<std::string(const ir::Operand&)>;

FoldPlan plan_folds(const ir::IRFunction& function, const OperandText& text);

}  // namespace tessel::codegen
