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
// The carrying forms (addc, adde, subfc, subfe, addze, ...) without OE come out of the lowering
// as two additions, two compares whose LT bits make the carry, and the move into rD. The move
// prints them as one call to the runtime's add with carry, which the host compiler turns into
// add and adc: "r3 = tsl_add_carry(~r4, r5, ca, &ca);".
//
// A 64-bit shift or rotate done on two 32-bit halves takes each half from a pair: rlwinm
// rX,lo,n,32-n,31 (lo >> 32-n) and later rlwimi rX,hi,n,0,31-n (hi << n into the rest). While
// lo keeps its value in between, the rlwimi prints as the double shift of the pair:
// "r7 = tsl_shrd(r26, r25, 14);".
//
// fadds, fsubs, fmuls, fdivs and fsqrts come out of the lowering as the double operation into a
// temporary, then the rounding to single. Rounding twice can miss the single result by one
// ulp, so the pair prints as one call that rounds once: "f1 = tsl_fadds(f2, f3);". Where both
// operands are known to be singles (written by lfs, a single form or frsp, on every path), the
// double result rounded to single is already correct and the pair prints as that:
// "f1 = tsl_round_single(f2 + f3);".
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ir/ir.h"

namespace tessel::codegen {

// What the folds do to each instruction of one function.
class FoldPlan {
 public:
  struct Note {
    bool skipped = false;  // not printed: its result is folded into a later statement
    bool merged_so = false;  // a compare that prints "| xer >> 31", absorbing the SO copy after it
    // A rounding to single (F32ToF64) that prints as the runtime's single operation on the
    // operands of this double operation before it ...
    const ir::IRInstr* single_op = nullptr;
    bool single_operands = false;  // ... whose operands are known singles
    // A move of a carrying sum into rD that prints as the runtime's add with carry; this is
    // the first of the sequence before it: A = rA or ~rA, A + b, + the carry in, the carry out.
    const ir::IRInstr* carry_sum = nullptr;
    // rlwimi's last step (rX = kept | rotated) that prints as tsl_shrd(lo, hi, 32 - n): the
    // rlwinm that wrote rX from lo; the rotate of hi is the instruction two before this one.
    const ir::IRInstr* shrd_low = nullptr;
    // A compare into a temporary of which only one bit is read: 3 LT, 2 GT, 1 EQ (0: none). It
    // prints as that comparison moved to its bit: "_t5 = (uint32_t)(_t3 < _t1) << 3;".
    std::uint8_t compare_bit = 0;
    // A branch-like instruction (CondBr, CondRet, CondCall, conditional BrCtr/CallCtr) whose
    // operand 0 prints as conditions[condition] instead; -1: none.
    std::int32_t condition = -1;
  };

  FoldPlan() = default;
  explicit FoldPlan(const ir::IRFunction& function);  // every note empty

  // The note of an instruction of the planned function; an empty one for any other.
  const Note& note(const ir::IRInstr& instr) const;
  Note& note(std::size_t block, std::size_t k) { return notes_[block_base_[block] + k]; }
  // The folded condition of a branch-like instruction, nullptr when it has none.
  const std::string* condition(const ir::IRInstr& instr) const;
  std::int32_t add_condition(std::string text);

 private:
  struct Range {
    const ir::IRInstr* first = nullptr;
    const ir::IRInstr* end = nullptr;
    std::size_t base = 0;
  };
  std::vector<Note> notes_;  // block after block
  std::vector<std::size_t> block_base_;  // the first note of each block
  std::vector<Range> ranges_;  // the blocks' instructions, by address in memory
  mutable std::size_t last_ = 0;  // the range of the last lookup: the emitter asks block by block
  std::vector<std::string> conditions_;
};

using OperandText = std::function<std::string(const ir::Operand&)>;

FoldPlan plan_folds(const ir::IRFunction& function, const OperandText& text);

}  // namespace tessel::codegen
