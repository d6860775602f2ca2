/*
 * Appends instructions to the held block in call order. create_add takes a fresh temporary for its
 * result, and emit_void leaves has_dest false so that equality ignores dest.
 */
#include "ir/ir_builder.h"

namespace tessel::ir {

void IRBuilder::emit(Opcode opcode, VReg dest, Operands operands, std::uint32_t address) {
  block_.instrs.push_back(IRInstr{opcode, dest, /*has_dest=*/true, operands, address});
}

void IRBuilder::emit_void(Opcode opcode, Operands operands, std::uint32_t address) {
  block_.instrs.push_back(IRInstr{opcode, VReg{}, /*has_dest=*/false, operands, address});
}

VReg IRBuilder::create_add(Operand a, Operand b, std::uint32_t address) {
  // Each call takes a new temporary, so two adds never share a destination.
  const VReg dest = new_temp();
  emit(Opcode::Add, dest, {a, b}, address);
  return dest;
}

void IRBuilder::create_store32(Operand value, Operand addr, std::uint32_t address) {
  emit_void(Opcode::Store32, {value, addr}, address);
}

void IRBuilder::create_nop(std::uint32_t address) { emit_void(Opcode::Nop, {}, address); }

}  // namespace tessel::ir
