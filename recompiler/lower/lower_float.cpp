// Floating-point arithmetic, moves and conversions (the non-paired forms of primaries 59/63).
//
// FPRs hold doubles. Hardware facts the IR below depends on:
// - The single-precision forms (fadds ... fnmsubs, fres) deliver a result rounded once to single
//   precision. Rounding to double and then to single can miss that result by one ulp, so the
//   operation carries the operand kRoundOnceToSingle (FAdd ... FSqrt a last operand Imm(1), the
//   fused opcodes a fourth) and is one IR instruction. (For +, -, *, / and sqrt on singles the
//   double result rounded to single is already correct, a double carrying more than 2*24+2
//   significand bits; the printer decides where that holds.)
// - fctiw/fctiwz leave a bit pattern in the FPR, not a number: the 32-bit integer in the low
//   word (saturated) and 0xFFF80000 in the high word (0xFFF80001 when the integer is 0 and the
//   source is negative, -0 included). Compilers convert with fctiwz + stfd + lwz of the low word,
//   or fctiwz + stfiwx. FCtiwz carries the rounding mode: fctiw uses FPSCR[RN], which is never
//   changed by recompiled code (FPSCR writes are not modelled) and so stays round-to-nearest-even.
// - fres and frsqrte are estimates on hardware; the exact value (for fres rounded to single, as
//   fres is a single-precision instruction) is within the architected error bound.
// The record forms' CR1 update is not modelled, except that FCtiwz passes the flag on.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "lower/lower_families.h"

namespace tessel::ppc::lowering {
namespace {

using ir::Opcode;
using M = Mnemonic;

constexpr std::uint32_t kTruncate = 0;        // FCtiwz mode of fctiwz
constexpr std::uint32_t kRoundToNearest = 1;  // FCtiwz mode of fctiw

// frD <- op {operands}, rounded once to single for a single-precision form. That form keeps
// the number of the temporary that once held the double result, so that the printed names of
// later temporaries stay as they were.
void arithmetic(const Instruction& in, ir::IRBuilder& b, Opcode op, std::initializer_list<ir::Operand> operands,
                bool single) {
  ir::Operands all(operands);
  if (single) {
    all.push_back(imm(ir::kRoundOnceToSingle));
    b.new_temp();
  }
  b.emit(op, ir::VReg::fpr(in.rd), all, in.address);
}

// frD <- ±(frA * frC ± frB), rounded once; the single forms round once to single.
void fused(const Instruction& in, ir::IRBuilder& b, Opcode op, bool single) {
  ir::Operands operands{fpr(in.ra), fpr(in.rc), fpr(in.rb)};
  if (single) operands.push_back(imm(ir::kRoundOnceToSingle));
  b.emit(op, ir::VReg::fpr(in.rd), operands, in.address);
}

}  // namespace

bool lower_float(const Instruction& in, ir::IRBuilder& b) {
  const ir::VReg fd = ir::VReg::fpr(in.rd);
  const ir::Operand fa = fpr(in.ra);
  const ir::Operand fb = fpr(in.rb);
  const ir::Operand fc = fpr(in.rc);
  const std::uint32_t at = in.address;
  switch (in.mnemonic) {
    case M::fadd:
    case M::fadds: arithmetic(in, b, Opcode::FAdd, {fa, fb}, in.is(M::fadds)); break;
    case M::fsub:
    case M::fsubs: arithmetic(in, b, Opcode::FSub, {fa, fb}, in.is(M::fsubs)); break;
    case M::fmul:
    case M::fmuls:  // the multiplier is frC
      arithmetic(in, b, Opcode::FMul, {fa, fc}, in.is(M::fmuls));
      break;
    case M::fdiv:
    case M::fdivs: arithmetic(in, b, Opcode::FDiv, {fa, fb}, in.is(M::fdivs)); break;
    case M::fsqrt:
    case M::fsqrts: arithmetic(in, b, Opcode::FSqrt, {fb}, in.is(M::fsqrts)); break;
    case M::fmadd:
    case M::fmadds: fused(in, b, Opcode::FMAdd, in.is(M::fmadds)); break;
    case M::fmsub:
    case M::fmsubs: fused(in, b, Opcode::FMSub, in.is(M::fmsubs)); break;
    case M::fnmadd:
    case M::fnmadds: fused(in, b, Opcode::FNMAdd, in.is(M::fnmadds)); break;
    case M::fnmsub:
    case M::fnmsubs: fused(in, b, Opcode::FNMSub, in.is(M::fnmsubs)); break;
    case M::fres: {
      const ir::VReg one = temp(b, Opcode::I32ToF, {imm(1)}, at);
      arithmetic(in, b, Opcode::FDiv, {reg(one), fb}, /*single=*/true);
      break;
    }
    case M::frsqrte: {
      const ir::VReg root = temp(b, Opcode::FSqrt, {fb}, at);
      const ir::VReg one = temp(b, Opcode::I32ToF, {imm(1)}, at);
      b.emit(Opcode::FDiv, fd, {reg(one), reg(root)}, at);
      break;
    }
    case M::fsel:  // frA >= 0 selects frC; NaN and negative frA select frB. fsel. selects too.
      b.emit(Opcode::FSel, fd, {fa, fc, fb}, at);
      break;
    case M::frsp: b.emit(Opcode::F32ToF64, fd, {fb}, at); break;
    case M::fctiw:
    case M::fctiwz:
      b.emit(Opcode::FCtiwz, fd, {fb, imm(in.record ? 1 : 0), imm(in.is(M::fctiw) ? kRoundToNearest : kTruncate)}, at);
      break;
    case M::fabs:
    case M::fabs_rc: b.emit(Opcode::FAbs, fd, {fb}, at); break;
    case M::fnabs:
    case M::fnabs_rc: {
      const ir::VReg magnitude = temp(b, Opcode::FAbs, {fb}, at);
      b.emit(Opcode::FNeg, fd, {reg(magnitude)}, at);
      break;
    }
    case M::fneg:
    case M::fneg_rc: b.emit(Opcode::FNeg, fd, {fb}, at); break;
    case M::fmr:
    case M::fmr_rc: b.emit(Opcode::Move, fd, {fb}, at); break;
    default:  // mffs, mtfsf and the other FPSCR instructions: FPSCR is not modelled
      b.create_nop(at);
      break;
  }
  return true;
}

}  // namespace tessel::ppc::lowering
