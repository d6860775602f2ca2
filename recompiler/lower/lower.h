// Lowering of decoded PowerPC instructions into IR.
//
// `lower_to_ir` appends the IR of one instruction to the block an IRBuilder is filling. Guest
// registers are named directly, every intermediate value is a fresh temporary (numbered in
// creation order), and every IR instruction carries the guest instruction's address. The
// recompiled code must compute exactly what the PowerPC computes.
#pragma once

#include "ir/ir.h"
#include "ir/ir_builder.h"
#include "ppc/instruction.h"

namespace tessel::ppc {

// True when the instruction was lowered (a Nop counts, and an instruction that changes nothing
// becomes one); false for an lswi whose register range is invalid. Nothing is appended when it returns false. A word
// the decoder does not recognise becomes a Trap with a third operand, ir::kIllegalInstruction: the program stops if it
// gets there.
bool lower_to_ir(const Instruction& instruction, ir::IRBuilder& builder, ir::IRFunction& function);

// Kind Branch: branches, calls, returns and the other primary-19 words. Always true.
bool lower_branch(const Instruction& instruction, ir::IRBuilder& builder, ir::IRFunction& function);

}  // namespace tessel::ppc
