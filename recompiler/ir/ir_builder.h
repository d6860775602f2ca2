// Appends IR instructions to one block of one function.
//
// The builder holds both by reference and draws temporaries from the function's `next_temp`,
// read then incremented, so temporaries are numbered in creation order and never reused
// within a function.
#pragma once

#include <cstdint>
#include <vector>

#include "ir/ir.h"

namespace tessel::ir {

class IRBuilder {
 public:
  IRBuilder(IRFunction& function, BasicBlock& block) : function_(function), block_(block) {}

  IRFunction& function() { return function_; }
  BasicBlock& block() { return block_; }

  // A fresh temporary: Temp next_temp, and next_temp moves on.
  VReg new_temp() { return VReg::temp(function_.next_temp++); }

  void emit(Opcode opcode, VReg dest, Operands operands, std::uint32_t address);
  void emit_void(Opcode opcode, Operands operands, std::uint32_t address);

  // A fresh temporary holding a + b.
  VReg create_add(Operand a, Operand b, std::uint32_t address);
  void create_store32(Operand value, Operand addr, std::uint32_t address);
  void create_nop(std::uint32_t address);

 private:
  IRFunction& function_;
  BasicBlock& block_;
};

}  // namespace tessel::ir
