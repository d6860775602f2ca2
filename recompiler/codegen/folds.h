// Statements folded into the ones that read their results: branch conditions into the
// branch, the rotate of rlwimi into a double shift.
//
// The lowering computes a branch condition in small steps: a compare into a CR field (or, for
// the count test of bdnz, into a temporary), a shift and a mask to pick one bit, maybe a flip
// or an AND of two tests. Within a block, as long as the compared values are not written
// again, the branch can test the compared values directly: "if ((int32_t)r3 < (int32_t)0x5u)",
// "if (ctr != 0u)"; otherwise it tests the field's bit: "if ((cr0 & 0x2u) != 0)". The CR field itself is still
// assigned, so every later reader (a mfcr, a callee, another branch) sees the architected value; the host compiler
// drops it where nothing does. The temporaries of the bit-picking steps are not printed when no printed statement reads
// them.
//
// A 64-bit shift or rotate done on two 32-bit halves takes each half from a pair: rlwinm
// rX,lo,n,32-n,31 (lo >> 32-n) and later rlwimi rX,hi,n,0,31-n (hi << n into the rest). While
// lo keeps its value in between, the rlwimi prints as the double shift of the pair:
// "r7 = tsl_shrd(r26, r25, 14);". Its last step is found first, and the others through the
// temporaries it reads.
//
// Whole operations the IR states itself need no fold: the integer compare that copies XER.SO
// ("cr0 = tsl_cmp_s32(r3, 0x0u) | xer >> 31;"), the add with carry ("r3 = tsl_add_carry(~r4,
// r5, ca, &ca);"), the operation rounded once to single ("f1 = tsl_fadds(f2, f3);"). The plan
// only says, for the last, where both operands are known to be singles (written by lfs, a
// single form or frsp, on every path): the double result rounded to single is then already
// correct and the operation prints as that: "f1 = tsl_round_single(f2 + f3);".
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
    // An operation rounded once to single (ir::rounds_once_to_single) whose operands are known
    // singles.
    bool single_operands = false;
    // rlwimi's last step (rX = kept | rotated) that prints as tsl_shrd(lo, hi, 32 - n): the
    // rlwinm that wrote rX from lo, and the rotate of hi.
    const ir::IRInstr* shrd_low = nullptr;
    const ir::IRInstr* shrd_high = nullptr;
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
  std::vector<Note> notes_;              // block after block
  std::vector<std::size_t> block_base_;  // the first note of each block
  std::vector<Range> ranges_;            // the blocks' instructions, by address in memory
  mutable std::size_t last_ = 0;         // the range of the last lookup: the emitter asks block by block
  std::vector<std::string> conditions_;
};

using OperandText = std::function<std::string(const ir::Operand&)>;

FoldPlan plan_folds(const ir::IRFunction& function, const OperandText& text);

}  // namespace tessel::codegen
