// The per-family lowerings that lower_to_ir routes to, and the small helpers they share.
// Internal to the lowering library.
#pragma once

#include <initializer_list>

#include "ir/ir.h"
#include "ir/ir_builder.h"
#include "ppc/instruction.h"

namespace tessel::ppc::lowering {

inline ir::Operand imm(std::uint32_t value) { return ir::ImmOp{value}; }
inline ir::Operand reg(ir::VReg r) { return ir::RegOp{r}; }
inline ir::Operand gpr(unsigned n) { return reg(ir::VReg::gpr(n)); }
inline ir::Operand fpr(unsigned n) { return reg(ir::VReg::fpr(n)); }

// Emits `opcode` into a fresh temporary and returns it.
inline ir::VReg temp(ir::IRBuilder& b, ir::Opcode opcode, std::initializer_list<ir::Operand> operands,
                     std::uint32_t address) {
  ir::VReg t = b.new_temp();
  b.emit(opcode, t, operands, address);
  return t;
}

// Compares, integer arithmetic and logic, special-register moves, CR-field operations.
bool lower_compare(const Instruction& in, ir::IRBuilder& b);
bool lower_integer(const Instruction& in, ir::IRBuilder& b);
bool lower_rotate(const Instruction& in, ir::IRBuilder& b);

// Memory access and floating point.
bool lower_load(const Instruction& in, ir::IRBuilder& b);
bool lower_store(const Instruction& in, ir::IRBuilder& b);
bool lower_multiple(const Instruction& in, ir::IRBuilder& b);
bool lower_dcbz(const Instruction& in, ir::IRBuilder& b);
bool lower_float(const Instruction& in, ir::IRBuilder& b);

}  // namespace tessel::ppc::lowering

namespace tessel::ppc::lowering {

// Bit n of the condition register (0 = LT of CR0) as 0 or 1 in a fresh temporary: the field
// n >> 2 shifted right by 3 - (n & 3), then masked to one bit. Two temporaries, in that order.
inline ir::VReg cr_bit(ir::IRBuilder& b, unsigned n, std::uint32_t address) {
  const ir::VReg shifted = temp(b, ir::Opcode::ShrU, {reg(ir::VReg::cr(n >> 2)), imm(3 - (n & 3))}, address);
  return temp(b, ir::Opcode::And, {reg(shifted), imm(1)}, address);
}

// The condition-register logical operations of primary 19 (crand, crandc, creqv, crnand,
// crnor, cror, crorc, crxor), which the decoder leaves kind Branch; any other primary-19 word
// that reaches it (isync, rfi) has no effect here and becomes a Nop. Always true.
bool lower_cr_logical(const Instruction& in, ir::IRBuilder& b);

}  // namespace tessel::ppc::lowering
