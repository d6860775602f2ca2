// Branches, calls and returns.
//
// The BO field of a conditional branch combines two independent tests, and the branch is
// taken only when both pass:
//   - the condition test (skipped when BO & 0x10): CR bit BI must equal BO & 0x08;
//   - the count test (skipped when BO & 0x04): CTR is decremented first, then must be
//     non-zero (BO & 0x02 clear) or zero (BO & 0x02 set).
// bcctr cannot decrement CTR (the architecture calls that form invalid), so its count test is
// never applied. Condition values are computed into temporaries with ordinary arithmetic so
// that the generated C++ stays straight-line.
#include "lower/lower.h"

#include <optional>

#include "lower/lower_families.h"

namespace tessel::ppc {
namespace {

using ir::Opcode;
using ir::VReg;
using namespace lowering;

constexpr unsigned kSkipCondition = 0x10;
constexpr unsigned kConditionTrue = 0x08;
constexpr unsigned kSkipCount = 0x04;
constexpr unsigned kCountZero = 0x02;

bool tests_condition(const Instruction& in) { return (in.bo & kSkipCondition) == 0; }
bool tests_count(const Instruction& in) { return (in.bo & kSkipCount) == 0; }

// CTR <- CTR - 1, then a temporary that is 1 exactly when the new CTR is not zero (the GT bit
// of an unsigned compare with zero).
VReg count_test(const Instruction& in, ir::IRBuilder& b) {
  b.emit(Opcode::Sub, VReg::ctr(), {reg(VReg::ctr()), imm(1)}, in.address);
  const VReg compared = temp(b, Opcode::CmpU, {reg(VReg::ctr()), imm(0)}, in.address);
  const VReg shifted = temp(b, Opcode::ShrU, {reg(compared), imm(2)}, in.address);
  return temp(b, Opcode::And, {reg(shifted), imm(1)}, in.address);
}

VReg flip(ir::IRBuilder& b, VReg bit, std::uint32_t address) {
  return temp(b, Opcode::Xor, {reg(bit), imm(1)}, address);
}

// A temporary that is 1 when the branch is taken, each test in a fresh temporary: condition
// bit (flipped when the branch wants it clear), then count test (flipped when the branch wants
// CTR = 0), then their AND when both apply. Empty when BO says "branch always".
std::optional<VReg> taken_condition(const Instruction& in, ir::IRBuilder& b, bool may_count) {
  std::optional<VReg> condition;
  if (tests_condition(in)) {
    VReg bit = cr_bit(b, in.bi, in.address);
    if ((in.bo & kConditionTrue) == 0) bit = flip(b, bit, in.address);
    condition = bit;
  }
  if (may_count && tests_count(in)) {
    VReg nonzero = count_test(in, b);
    if (in.bo & kCountZero) nonzero = flip(b, nonzero, in.address);
    condition = condition ? temp(b, Opcode::And, {reg(*condition), reg(nonzero)}, in.address) : nonzero;
  }
  return condition;
}

// bc and bca. The single-test forms choose the branch direction by operand order instead of
// flipping the bit.
void lower_bc(const Instruction& in, ir::IRBuilder& b) {
  const std::uint32_t next = in.address + 4;
  const auto branch = [&](VReg condition, std::uint32_t if_true, std::uint32_t if_false) {
    b.emit_void(Opcode::CondBr, {reg(condition), imm(if_true), imm(if_false)}, in.address);
  };
  if (tests_condition(in) && tests_count(in)) {  // bdnzt, bdzf, ...: both tests must pass
    branch(*taken_condition(in, b, /*may_count=*/true), in.target, next);
  } else if (tests_condition(in)) {
    const VReg bit = cr_bit(b, in.bi, in.address);
    if (in.bo & kConditionTrue) {
      branch(bit, in.target, next);
    } else {
      branch(bit, next, in.target);
    }
  } else if (!tests_count(in)) {
    b.emit_void(Opcode::Br, {imm(in.target)}, in.address);
  } else {
    const VReg nonzero = count_test(in, b);
    if (in.bo & kCountZero) {
      branch(nonzero, next, in.target);
    } else {
      branch(nonzero, in.target, next);
    }
  }
}

// bcl and bcla: a conditional call, its condition built up in one temporary. bcl 20,31,$+4
// (the position-independent code idiom that only reads the next address into LR) comes out
// as a call whose target is the next instruction; the emitter prints just the LR update.
void lower_bcl(const Instruction& in, ir::IRBuilder& b) {
  const VReg c = b.new_temp();
  b.emit(Opcode::Move, c, {imm(1)}, in.address);
  if (tests_condition(in)) {
    const VReg bit = cr_bit(b, in.bi, in.address);
    if ((in.bo & kConditionTrue) == 0) b.emit(Opcode::Xor, bit, {reg(bit), imm(1)}, in.address);
    b.emit(Opcode::And, c, {reg(c), reg(bit)}, in.address);
  }
  if (tests_count(in)) {
    const VReg nonzero = count_test(in, b);
    if (in.bo & kCountZero) b.emit(Opcode::Xor, nonzero, {reg(nonzero), imm(1)}, in.address);
    b.emit(Opcode::And, c, {reg(c), reg(nonzero)}, in.address);
  }
  b.emit_void(Opcode::CondCall, {reg(c), imm(in.target)}, in.address);
}

// blrl and bclrl call the function whose address LR holds and continue at the next
// instruction when it returns. The call itself overwrites LR with the return address, so the
// target is read into a temporary first.
void lower_call_through_lr(const Instruction& in, ir::IRBuilder& b) {
  const std::optional<VReg> condition = taken_condition(in, b, /*may_count=*/true);
  const VReg callee = temp(b, Opcode::Move, {reg(VReg::lr())}, in.address);
  if (condition) {
    b.emit_void(Opcode::CondCall, {reg(*condition), reg(callee)}, in.address);
  } else {
    b.emit_void(Opcode::Call, {reg(callee)}, in.address);
  }
}

// bcctr and bcctrl. When BO tests a condition it leads the operands (followed, for the jump,
// by the fall-through address); otherwise the transfer is unconditional and has none.
void lower_through_ctr(const Instruction& in, ir::IRBuilder& b, Opcode opcode) {
  ir::Operands operands;
  if (const std::optional<VReg> condition = taken_condition(in, b, /*may_count=*/false)) {
    operands.push_back(reg(*condition));
    if (opcode == Opcode::BrCtr) operands.push_back(imm(in.address + 4));
  }
  b.emit_void(opcode, operands, in.address);
}

}  // namespace

bool lower_branch(const Instruction& in, ir::IRBuilder& b, ir::IRFunction& /*function*/) {
  const std::uint32_t next = in.address + 4;
  switch (in.mnemonic) {
    case Mnemonic::b:
    case Mnemonic::ba: b.emit_void(Opcode::Br, {imm(in.target)}, in.address); break;
    case Mnemonic::bl:
    case Mnemonic::bla:
      // bl $+4 only reads the next address into LR (position-independent code). As a call it
      // would run the rest of the function as a callee and then run it again on return.
      if (in.target == next) {
        b.emit(Opcode::Move, VReg::lr(), {imm(next)}, in.address);
      } else {
        b.emit_void(Opcode::Call, {imm(in.target)}, in.address);
      }
      break;
    case Mnemonic::bc:
    case Mnemonic::bca: lower_bc(in, b); break;
    case Mnemonic::bcl:
    case Mnemonic::bcla: lower_bcl(in, b); break;
    case Mnemonic::blr: b.emit_void(Opcode::Ret, {}, in.address); break;
    case Mnemonic::bclr:
      if (const std::optional<VReg> condition = taken_condition(in, b, /*may_count=*/true)) {
        b.emit_void(Opcode::CondRet, {reg(*condition), imm(next)}, in.address);
      } else {
        b.emit_void(Opcode::Ret, {}, in.address);
      }
      break;
    case Mnemonic::blrl:
    case Mnemonic::bclrl: lower_call_through_lr(in, b); break;
    case Mnemonic::bcctr: lower_through_ctr(in, b, Opcode::BrCtr); break;
    case Mnemonic::bcctrl: lower_through_ctr(in, b, Opcode::CallCtr); break;
    case Mnemonic::crand:
    case Mnemonic::crandc:
    case Mnemonic::creqv:
    case Mnemonic::crnand:
    case Mnemonic::crnor:
    case Mnemonic::cror:
    case Mnemonic::crorc:
    case Mnemonic::crxor:
    case Mnemonic::isync:
    case Mnemonic::rfi: lower_cr_logical(in, b); break;
    default: b.create_nop(in.address); break;
  }
  return true;
}

}  // namespace tessel::ppc
