// Short spellings of IR operands for the tests that build IR by hand: r(3), f(1), t(0), i(5),
// label(2), reg(any register); with them the names of the IR they are built from.
#pragma once

#include <cstdint>

#include "ir/ir.h"

namespace tessel::ir::test_operands {

// The IR's own names the tests spell, visible with the short ones through one using-directive.
using ir::ImmOp;
using ir::LabelOp;
using ir::Opcode;
using ir::Operand;
using ir::Operands;
using ir::RegOp;
using ir::VReg;

inline Operand r(std::uint32_t n) { return RegOp{VReg::gpr(n)}; }
inline Operand f(std::uint32_t n) { return RegOp{VReg::fpr(n)}; }
inline Operand t(std::uint32_t n) { return RegOp{VReg::temp(n)}; }
inline Operand reg(VReg v) { return RegOp{v}; }
inline Operand i(std::uint32_t value) { return ImmOp{value}; }
inline Operand label(std::uint32_t id) { return LabelOp{id}; }

}  // namespace tessel::ir::test_operands
