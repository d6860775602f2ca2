// Compares, integer arithmetic and logic, special-register moves, condition-register field
// operations, rotates and shifts.
//
// Guest state is modelled where game code depends on it: CR0 after record forms, CR fields
// after compares, XER.CA for carrying arithmetic and algebraic shifts, XER.OV and SO for the
// carrying arithmetic with OE. CA is a register of its own (0 or 1) and XER holds the other
// bits with bit 29 clear: a chain of addc/adde then passes the carry in one local instead of
// rewriting XER at every step; mfxer, mtxer and mcrxr join and split the two. The non-carrying XO forms (add, subf,
// neg, mullw, divw, divwu) leave XER alone even with OE set.
#include <initializer_list>

#include "lower/lower_families.h"

namespace tessel::ppc::lowering {
namespace {

using ir::Opcode;
using ir::Operand;
using ir::VReg;

constexpr VReg kXer = VReg::xer();
constexpr VReg kCa = VReg::ca();
constexpr std::uint32_t kCaBit = 0x20000000;
constexpr std::uint32_t kOvBit = 0x40000000;

// Emits the IR of one guest instruction, every IR instruction carrying its address.
class Seq {
 public:
  Seq(ir::IRBuilder& b, std::uint32_t address) : b_(b), address_(address) {}

  // A temporary without a value yet, for the sequences that assign one name several times.
  VReg fresh() { return b_.new_temp(); }
  VReg tmp(Opcode op, std::initializer_list<Operand> operands) { return temp(b_, op, operands, address_); }
  void set(VReg dest, Opcode op, std::initializer_list<Operand> operands) { b_.emit(op, dest, operands, address_); }
  VReg add(Operand a, Operand b) { return b_.create_add(a, b, address_); }
  void nop() { b_.create_nop(address_); }

 private:
  ir::IRBuilder& b_;
  std::uint32_t address_;
};

std::uint32_t shifted_high(std::uint32_t half) { return half << 16; }

// Field f <- the comparison of a with b, plus XER.SO (the compare's operand XER). The copy of
// SO once took two temporaries, whose numbers it keeps so that the printed names of later
// temporaries stay as they were.
void compare(Seq& s, VReg field, Opcode op, Operand a, Operand b) {
  s.set(field, op, {a, b, reg(kXer)});
  s.fresh();
  s.fresh();
}

// CR0 <- signed comparison of x with zero, plus XER.SO.
void record(Seq& s, VReg x) { compare(s, VReg::cr(0), Opcode::CmpS, reg(x), imm(0)); }

void record_if(Seq& s, const Instruction& in, VReg x) {
  if (in.record) record(s, x);
}

// --- carrying arithmetic ---------------------------------------------------------------------

enum class Addend : std::uint8_t { RegB, Simm, AllOnes, Zero };
enum class CarryIn : std::uint8_t { Zero, One, Xer };

// One row per operation that sets XER.CA: rD <- (~)rA + addend + carry-in. `variants`
// consecutive mnemonics from `first` share the row (plain, o, ., o.).
struct CarryForm {
  Mnemonic first;
  unsigned variants;
  bool inverted;
  Addend addend;
  CarryIn carry;
};

constexpr CarryForm kCarryForms[] = {
    {Mnemonic::addc, 4, false, Addend::RegB, CarryIn::Zero},
    {Mnemonic::adde, 4, false, Addend::RegB, CarryIn::Xer},
    {Mnemonic::addic, 2, false, Addend::Simm, CarryIn::Zero},  // addic, addic.
    {Mnemonic::addme, 4, false, Addend::AllOnes, CarryIn::Xer},
    {Mnemonic::addze, 4, false, Addend::Zero, CarryIn::Xer},
    {Mnemonic::subfc, 4, true, Addend::RegB, CarryIn::One},
    {Mnemonic::subfe, 4, true, Addend::RegB, CarryIn::Xer},
    {Mnemonic::subfic, 1, true, Addend::Simm, CarryIn::One},
    {Mnemonic::subfme, 4, true, Addend::AllOnes, CarryIn::Xer},
    {Mnemonic::subfze, 4, true, Addend::Zero, CarryIn::Xer},
};

const CarryForm* find_carry_form(Mnemonic m) {
  if (!facts(m).has(fact::OutCa)) return nullptr;
  const auto n = static_cast<unsigned>(m);
  for (const CarryForm& form : kCarryForms) {
    const auto first = static_cast<unsigned>(form.first);
    if (n >= first && n < first + form.variants) return &form;
  }
  return nullptr;
}

Operand addend(const Instruction& in, Addend kind) {
  switch (kind) {
    case Addend::RegB: return gpr(in.rb);
    case Addend::Simm: return imm(static_cast<std::uint32_t>(in.simm));
    case Addend::AllOnes: return imm(0xFFFFFFFF);
    case Addend::Zero: break;
  }
  return imm(0);
}

// rD <- A + b + C with A = rA or ~rA, and CA <- the carry out: one AddCarry, which keeps the
// numbers of the six temporaries the steps below take so that the printed names of later
// temporaries stay as they were. With OE (XO forms only) the signed overflow goes to OV and,
// sticky, to SO, and the sum is made of steps: the carry out is "one of the two additions
// wrapped", read from the LT bits of two unsigned compares.
void carry_sum(Seq& s, const Instruction& in, const CarryForm& form) {
  const Operand c = form.carry == CarryIn::Xer ? reg(kCa) : imm(form.carry == CarryIn::One ? 1 : 0);
  if (!facts(in.mnemonic).has(fact::Oe)) {
    for (int k = 0; k < 6; ++k) s.fresh();
    if (form.inverted) {
      s.set(VReg::gpr(in.rd), Opcode::AddCarry, {gpr(in.ra), addend(in, form.addend), c, imm(ir::kComplementFirst)});
    } else {
      s.set(VReg::gpr(in.rd), Opcode::AddCarry, {gpr(in.ra), addend(in, form.addend), c});
    }
    // The record forms, addic. among them although its bit 0 belongs to the immediate.
    if (facts(in.mnemonic).has(fact::Rc)) record(s, VReg::gpr(in.rd));
    return;
  }
  const VReg a = s.fresh();
  s.set(a, form.inverted ? Opcode::Not : Opcode::Move, {gpr(in.ra)});

  const Operand b = addend(in, form.addend);
  const VReg s1 = s.add(reg(a), b);
  const VReg sum = s.add(reg(s1), c);

  const VReg k1 = s.tmp(Opcode::CmpU, {reg(s1), reg(a)});
  const VReg k2 = s.tmp(Opcode::CmpU, {reg(sum), reg(s1)});
  const VReg k = s.tmp(Opcode::Or, {reg(k1), reg(k2)});
  s.set(k, Opcode::ShrU, {reg(k), imm(3)});
  s.set(kCa, Opcode::And, {reg(k), imm(1)});

  // Signed overflow: A and b agree in sign and the sum does not.
  const VReg o1 = s.tmp(Opcode::Xor, {reg(a), b});
  const VReg o2 = s.tmp(Opcode::Not, {reg(o1)});
  const VReg o3 = s.tmp(Opcode::Xor, {reg(a), reg(sum)});
  const VReg o4 = s.tmp(Opcode::And, {reg(o2), reg(o3)});
  const VReg v = s.tmp(Opcode::ShrU, {reg(o4), imm(31)});
  const VReg x = s.tmp(Opcode::And, {reg(kXer), imm(~kOvBit)});
  const VReg ov = s.tmp(Opcode::Shl, {reg(v), imm(30)});
  s.set(x, Opcode::Or, {reg(x), reg(ov)});
  const VReg so = s.tmp(Opcode::Shl, {reg(v), imm(31)});
  s.set(x, Opcode::Or, {reg(x), reg(so)});
  s.set(kXer, Opcode::Move, {reg(x)});

  s.set(VReg::gpr(in.rd), Opcode::Move, {reg(sum)});
  // The record forms, addic. among them although its bit 0 belongs to the immediate.
  if (facts(in.mnemonic).has(fact::Rc)) record(s, VReg::gpr(in.rd));
}

// --- condition-register fields -----------------------------------------------------------------

void move_to_cr_fields(Seq& s, const Instruction& in) {
  for (unsigned i = 0; i < 8; ++i) {
    if ((in.fxm & (0x80u >> i)) == 0) continue;
    const VReg t = s.tmp(Opcode::ShrU, {gpr(in.rd), imm(28 - 4 * i)});
    s.set(VReg::cr(i), Opcode::And, {reg(t), imm(15)});
  }
}

void move_from_cr(Seq& s, const Instruction& in) {
  const VReg all = s.fresh();
  s.set(all, Opcode::Move, {imm(0)});
  for (unsigned i = 0; i < 8; ++i) {
    const VReg field = s.tmp(Opcode::And, {reg(VReg::cr(i)), imm(15)});
    const VReg placed = s.tmp(Opcode::Shl, {reg(field), imm(28 - 4 * i)});
    s.set(all, Opcode::Or, {reg(all), reg(placed)});
  }
  s.set(VReg::gpr(in.rd), Opcode::Move, {reg(all)});
}

// mcrf crfD,crfS: the decoder leaves the fields, as for the other primary-19 words, in BO and
// BI (crfD*4 and crfS*4).
void move_cr_field(Seq& s, const Instruction& in) {
  s.set(VReg::cr(in.bo >> 2), Opcode::Move, {reg(VReg::cr(in.bi >> 2))});
}

// mcrxr crfD: the field gets XER bits 31-28 (SO, OV, CA and bit 28), which are then cleared.
void move_from_xer_to_cr(Seq& s, const Instruction& in) {
  const VReg field = VReg::cr(in.rd >> 2);
  const VReg high = s.tmp(Opcode::ShrU, {reg(kXer), imm(28)});
  s.set(field, Opcode::And, {reg(high), imm(13)});
  const VReg carry = s.tmp(Opcode::Shl, {reg(kCa), imm(1)});
  s.set(field, Opcode::Or, {reg(field), reg(carry)});
  s.set(kXer, Opcode::And, {reg(kXer), imm(0x0FFFFFFF)});
  s.set(kCa, Opcode::Move, {imm(0)});
}

// mtxer splits the word into XER (CA clear) and CA; mfxer joins them again.
void move_to_xer(Seq& s, const Instruction& in) {
  const VReg carry = s.tmp(Opcode::ShrU, {gpr(in.rd), imm(29)});
  s.set(kXer, Opcode::And, {gpr(in.rd), imm(~kCaBit)});
  s.set(kCa, Opcode::And, {reg(carry), imm(1)});
}

void move_from_xer(Seq& s, const Instruction& in) {
  const VReg rest = s.tmp(Opcode::And, {reg(kXer), imm(~kCaBit)});
  const VReg carry = s.tmp(Opcode::Shl, {reg(kCa), imm(29)});
  s.set(VReg::gpr(in.rd), Opcode::Or, {reg(rest), reg(carry)});
}

// --- condition-register logic ---------------------------------------------------------------

struct CrLogicalForm {
  Mnemonic mnemonic;
  Opcode combine;          // And, Or or Xor of bit A and bit B
  bool complement_b;       // crandc, crorc
  bool complement_result;  // crnand, crnor, creqv
};

constexpr CrLogicalForm kCrLogicalForms[] = {
    {Mnemonic::crand, Opcode::And, false, false}, {Mnemonic::crandc, Opcode::And, true, false},
    {Mnemonic::creqv, Opcode::Xor, false, true},  {Mnemonic::crnand, Opcode::And, false, true},
    {Mnemonic::crnor, Opcode::Or, false, true},   {Mnemonic::cror, Opcode::Or, false, false},
    {Mnemonic::crorc, Opcode::Or, true, false},   {Mnemonic::crxor, Opcode::Xor, false, false},
};

// --- rotates and shifts --------------------------------------------------------------------------

// The PowerPC mask from bit mb to bit me (bit 0 is the most significant); it wraps around when
// me < mb.
std::uint32_t rotate_mask(unsigned mb, unsigned me) {
  const std::uint32_t from_mb = 0xFFFFFFFFu >> mb;
  const std::uint32_t to_me = 0xFFFFFFFFu << (31 - me);
  return mb <= me ? (from_mb & to_me) : (from_mb | to_me);
}

// slw/srw: the shift count is rB's low six bits, and counts 32-63 give zero.
void logical_shift(Seq& s, const Instruction& in, Opcode shift) {
  const VReg n = s.tmp(Opcode::And, {gpr(in.rb), imm(63)});
  const VReg v = s.tmp(shift, {gpr(in.rd), reg(n)});
  const VReg big = s.tmp(Opcode::ShrU, {reg(n), imm(5)});
  s.set(big, Opcode::And, {reg(big), imm(1)});
  const VReg keep = s.tmp(Opcode::Sub, {reg(big), imm(1)});
  s.set(VReg::gpr(in.ra), Opcode::And, {reg(v), reg(keep)});
  record_if(s, in, VReg::gpr(in.ra));
}

// sraw/srawi: rA <- rS >> n (all sign bits for n >= 32); CA <- rS is negative and a one bit
// was shifted out.
// The end of an algebraic shift: CA is set when a negative value lost 1 bits (`out` holds
// the bits shifted out), then rA and the record form take the result.
void finish_algebraic_shift(Seq& s, const Instruction& in, VReg value, VReg out, VReg result) {
  const VReg lost = s.tmp(Opcode::CmpU, {reg(out), imm(0)});
  s.set(lost, Opcode::ShrU, {reg(lost), imm(2)});
  s.set(lost, Opcode::And, {reg(lost), imm(1)});
  const VReg negative = s.tmp(Opcode::ShrU, {reg(value), imm(31)});
  s.set(kCa, Opcode::And, {reg(lost), reg(negative)});
  s.set(VReg::gpr(in.ra), Opcode::Move, {reg(result)});
  record_if(s, in, VReg::gpr(in.ra));
}

void algebraic_shift(Seq& s, const Instruction& in) {
  const VReg value = s.tmp(Opcode::Move, {gpr(in.rd)});
  if (in.is(Mnemonic::srawi) || in.is(Mnemonic::srawi_rc)) {
    // A count below 32 known here: one shift, and the shifted-out bits under a fixed mask.
    const std::uint32_t n = in.sh & 31u;
    const VReg result = s.tmp(Opcode::ShrS, {reg(value), imm(n)});
    const VReg out = s.tmp(Opcode::And, {reg(value), imm((1u << n) - 1u)});
    finish_algebraic_shift(s, in, value, out, result);
    return;
  }
  const VReg n = s.tmp(Opcode::And, {gpr(in.rb), imm(63)});
  const VReg sign = s.tmp(Opcode::ShrS, {reg(value), imm(31)});

  const VReg big = s.tmp(Opcode::ShrU, {reg(n), imm(5)});
  s.set(big, Opcode::And, {reg(big), imm(1)});
  const VReg small = s.tmp(Opcode::Sub, {reg(big), imm(1)});  // all ones when n < 32

  const VReg v = s.tmp(Opcode::ShrS, {reg(value), reg(n)});
  s.set(v, Opcode::And, {reg(v), reg(small)});
  const VReg not_small = s.tmp(Opcode::Not, {reg(small)});
  const VReg w = s.tmp(Opcode::And, {reg(sign), reg(not_small)});
  const VReg result = s.tmp(Opcode::Or, {reg(v), reg(w)});

  const VReg low = s.tmp(Opcode::Shl, {imm(1), reg(n)});
  s.set(low, Opcode::Sub, {reg(low), imm(1)});
  const VReg not_small2 = s.tmp(Opcode::Not, {reg(small)});
  const VReg out = s.tmp(Opcode::Or, {reg(low), reg(not_small2)});
  s.set(out, Opcode::And, {reg(value), reg(out)});  // the bits shifted out
  finish_algebraic_shift(s, in, value, out, result);
}

// rD <- a op b for the register forms, then record(rD) when Rc is set.
void binary(Seq& s, const Instruction& in, Opcode op, VReg dest, Operand a, Operand b) {
  s.set(dest, op, {a, b});
  record_if(s, in, dest);
}

void unary(Seq& s, const Instruction& in, Opcode op, VReg dest, Operand a) {
  s.set(dest, op, {a});
  record_if(s, in, dest);
}

// rA <- ~(rS op rB) or rS op ~rB, through one temporary.
void complemented(Seq& s, const Instruction& in, Opcode op, bool complement_b) {
  const VReg dest = VReg::gpr(in.ra);
  if (complement_b) {
    const VReg t = s.tmp(Opcode::Not, {gpr(in.rb)});
    s.set(dest, op, {gpr(in.rd), reg(t)});
  } else {
    const VReg t = s.tmp(op, {gpr(in.rd), gpr(in.rb)});
    s.set(dest, Opcode::Not, {reg(t)});
  }
  record_if(s, in, dest);
}

}  // namespace

bool lower_compare(const Instruction& in, ir::IRBuilder& b) {
  Seq s(b, in.address);
  const VReg field = VReg::cr(in.rd >> 2);
  switch (in.mnemonic) {
    case Mnemonic::cmp: compare(s, field, Opcode::CmpS, gpr(in.ra), gpr(in.rb)); break;
    case Mnemonic::cmpi: compare(s, field, Opcode::CmpS, gpr(in.ra), imm(static_cast<std::uint32_t>(in.simm))); break;
    case Mnemonic::cmpl: compare(s, field, Opcode::CmpU, gpr(in.ra), gpr(in.rb)); break;
    case Mnemonic::cmpli: compare(s, field, Opcode::CmpU, gpr(in.ra), imm(in.uimm)); break;
    case Mnemonic::fcmpu:
    case Mnemonic::fcmpo:
      // The unordered case is the runtime's choice; there is no SO copy for floats.
      s.set(field, Opcode::CmpF, {fpr(in.ra), fpr(in.rb)});
      return true;
    default: s.nop(); return true;
  }
  return true;
}

bool lower_integer(const Instruction& in, ir::IRBuilder& b) {
  Seq s(b, in.address);
  if (const CarryForm* form = find_carry_form(in.mnemonic)) {
    carry_sum(s, in, *form);
    return true;
  }

  const VReg rd = VReg::gpr(in.rd);
  const VReg ra = VReg::gpr(in.ra);
  const std::uint32_t simm = static_cast<std::uint32_t>(in.simm);
  switch (in.mnemonic) {
    case Mnemonic::add:
    case Mnemonic::addo:
    case Mnemonic::add_rc:
    case Mnemonic::addo_rc: binary(s, in, Opcode::Add, rd, gpr(in.ra), gpr(in.rb)); break;
    case Mnemonic::addi: s.set(rd, Opcode::Add, {gpr(in.ra), imm(simm)}); break;
    case Mnemonic::addis: s.set(rd, Opcode::Add, {gpr(in.ra), imm(shifted_high(simm))}); break;
    case Mnemonic::subf:
    case Mnemonic::subfo:
    case Mnemonic::subf_rc:
    case Mnemonic::subfo_rc: binary(s, in, Opcode::Sub, rd, gpr(in.rb), gpr(in.ra)); break;
    case Mnemonic::neg:
    case Mnemonic::nego:
    case Mnemonic::neg_rc:
    case Mnemonic::nego_rc: unary(s, in, Opcode::Neg, rd, gpr(in.ra)); break;
    case Mnemonic::mulli: s.set(rd, Opcode::Mul, {gpr(in.ra), imm(simm)}); break;
    case Mnemonic::mullw:
    case Mnemonic::mullwo:
    case Mnemonic::mullw_rc:
    case Mnemonic::mullwo_rc: binary(s, in, Opcode::Mul, rd, gpr(in.ra), gpr(in.rb)); break;
    case Mnemonic::mulhw:
    case Mnemonic::mulhw_rc: binary(s, in, Opcode::MulHiS, rd, gpr(in.ra), gpr(in.rb)); break;
    case Mnemonic::mulhwu:
    case Mnemonic::mulhwu_rc: binary(s, in, Opcode::MulHiU, rd, gpr(in.ra), gpr(in.rb)); break;
    case Mnemonic::divw:
    case Mnemonic::divwo:
    case Mnemonic::divw_rc:
    case Mnemonic::divwo_rc: binary(s, in, Opcode::DivS, rd, gpr(in.ra), gpr(in.rb)); break;
    case Mnemonic::divwu:
    case Mnemonic::divwuo:
    case Mnemonic::divwu_rc:
    case Mnemonic::divwuo_rc: binary(s, in, Opcode::DivU, rd, gpr(in.ra), gpr(in.rb)); break;

    // Logical forms: rd holds the source rS, ra the destination rA.
    case Mnemonic::and_:
    case Mnemonic::and_rc: binary(s, in, Opcode::And, ra, gpr(in.rd), gpr(in.rb)); break;
    case Mnemonic::andc:
    case Mnemonic::andc_rc: complemented(s, in, Opcode::And, true); break;
    case Mnemonic::or_:
    case Mnemonic::or_rc: binary(s, in, Opcode::Or, ra, gpr(in.rd), gpr(in.rb)); break;
    case Mnemonic::orc:
    case Mnemonic::orc_rc: complemented(s, in, Opcode::Or, true); break;
    case Mnemonic::xor_:
    case Mnemonic::xor_rc: binary(s, in, Opcode::Xor, ra, gpr(in.rd), gpr(in.rb)); break;
    case Mnemonic::nand:
    case Mnemonic::nand_rc: complemented(s, in, Opcode::And, false); break;
    case Mnemonic::nor:
    case Mnemonic::nor_rc: complemented(s, in, Opcode::Or, false); break;
    case Mnemonic::eqv:
    case Mnemonic::eqv_rc: complemented(s, in, Opcode::Xor, false); break;
    case Mnemonic::andi_rc:
      s.set(ra, Opcode::And, {gpr(in.rd), imm(in.uimm)});
      record(s, ra);
      break;
    case Mnemonic::andis_rc:
      s.set(ra, Opcode::And, {gpr(in.rd), imm(shifted_high(in.uimm))});
      record(s, ra);
      break;
    // The immediate logical forms have no Rc: bit 0 belongs to the immediate.
    case Mnemonic::ori: s.set(ra, Opcode::Or, {gpr(in.rd), imm(in.uimm)}); break;
    case Mnemonic::oris: s.set(ra, Opcode::Or, {gpr(in.rd), imm(shifted_high(in.uimm))}); break;
    case Mnemonic::xori: s.set(ra, Opcode::Xor, {gpr(in.rd), imm(in.uimm)}); break;
    case Mnemonic::xoris: s.set(ra, Opcode::Xor, {gpr(in.rd), imm(shifted_high(in.uimm))}); break;
    case Mnemonic::extsb:
    case Mnemonic::extsb_rc: binary(s, in, Opcode::SignExt, ra, gpr(in.rd), imm(8)); break;
    case Mnemonic::extsh:
    case Mnemonic::extsh_rc: binary(s, in, Opcode::SignExt, ra, gpr(in.rd), imm(16)); break;
    case Mnemonic::cntlzw:
    case Mnemonic::cntlzw_rc: unary(s, in, Opcode::Clz, ra, gpr(in.rd)); break;

    case Mnemonic::mtcrf: move_to_cr_fields(s, in); break;
    case Mnemonic::mfcr: move_from_cr(s, in); break;
    case Mnemonic::mcrf: move_cr_field(s, in); break;
    case Mnemonic::mcrxr: move_from_xer_to_cr(s, in); break;
    case Mnemonic::mtlr: s.set(VReg::lr(), Opcode::Move, {gpr(in.rd)}); break;
    case Mnemonic::mtctr: s.set(VReg::ctr(), Opcode::Move, {gpr(in.rd)}); break;
    case Mnemonic::mtxer: move_to_xer(s, in); break;
    case Mnemonic::mflr: s.set(rd, Opcode::Move, {reg(VReg::lr())}); break;
    case Mnemonic::mfctr: s.set(rd, Opcode::Move, {reg(VReg::ctr())}); break;
    case Mnemonic::mfxer: move_from_xer(s, in); break;

    case Mnemonic::li: s.set(rd, Opcode::Move, {imm(simm)}); break;
    case Mnemonic::lis: s.set(rd, Opcode::Move, {imm(shifted_high(simm))}); break;
    case Mnemonic::mr:
    case Mnemonic::mr_rc: unary(s, in, Opcode::Move, ra, gpr(in.rd)); break;
    case Mnemonic::not_:
    case Mnemonic::not_rc: unary(s, in, Opcode::Not, ra, gpr(in.rd)); break;

    default:  // nop, other SPR moves, sync, mftb, ...: no modelled effect
      s.nop();
      break;
  }
  return true;
}

bool lower_rotate(const Instruction& in, ir::IRBuilder& b) {
  Seq s(b, in.address);
  const VReg ra = VReg::gpr(in.ra);
  switch (in.mnemonic) {
    case Mnemonic::rlwinm:
    case Mnemonic::rlwinm_rc:
      s.set(ra, Opcode::Rlwinm, {gpr(in.rd), imm(in.sh), imm(in.mb), imm(in.me)});
      record_if(s, in, ra);
      break;
    case Mnemonic::rlwnm:
    case Mnemonic::rlwnm_rc:
      s.set(ra, Opcode::Rlwinm, {gpr(in.rd), gpr(in.rb), imm(in.mb), imm(in.me)});
      record_if(s, in, ra);
      break;
    case Mnemonic::rlwimi:
    case Mnemonic::rlwimi_rc: {
      const VReg rotated = s.tmp(Opcode::Rlwinm, {gpr(in.rd), imm(in.sh), imm(in.mb), imm(in.me)});
      const VReg kept = s.tmp(Opcode::And, {gpr(in.ra), imm(~rotate_mask(in.mb, in.me))});
      s.set(ra, Opcode::Or, {reg(kept), reg(rotated)});
      record_if(s, in, ra);
      break;
    }
    case Mnemonic::slw:
    case Mnemonic::slw_rc: logical_shift(s, in, Opcode::Shl); break;
    case Mnemonic::srw:
    case Mnemonic::srw_rc: logical_shift(s, in, Opcode::ShrU); break;
    case Mnemonic::sraw:
    case Mnemonic::sraw_rc:
    case Mnemonic::srawi:
    case Mnemonic::srawi_rc: algebraic_shift(s, in); break;
    default: s.nop(); break;
  }
  return true;
}

bool lower_cr_logical(const Instruction& in, ir::IRBuilder& b) {
  Seq s(b, in.address);
  const CrLogicalForm* form = nullptr;
  for (const CrLogicalForm& f : kCrLogicalForms) {
    if (f.mnemonic == in.mnemonic) form = &f;
  }
  if (form == nullptr) {  // isync, rfi and the rest: nothing to model
    s.nop();
    return true;
  }
  // crbD is in `bo`, crbA in `bi`, crbB in `rb`.
  const unsigned bit_d = in.bo;
  const unsigned bit_b = in.rb;
  const VReg a = cr_bit(b, in.bi, in.address);
  VReg bb = cr_bit(b, bit_b, in.address);
  if (form->complement_b) bb = s.tmp(Opcode::Xor, {reg(bb), imm(1)});
  VReg result = s.tmp(form->combine, {reg(a), reg(bb)});
  if (form->complement_result) result = s.tmp(Opcode::Xor, {reg(result), imm(1)});

  // Insert the bit into its field without touching the field's other three bits.
  const VReg field = VReg::cr(bit_d >> 2);
  const unsigned position = 3 - (bit_d & 3);
  const VReg placed = s.tmp(Opcode::Shl, {reg(result), imm(position)});
  const VReg others = s.tmp(Opcode::And, {reg(field), imm(0xFu & ~(1u << position))});
  s.set(field, Opcode::Or, {reg(others), reg(placed)});
  return true;
}

}  // namespace tessel::ppc::lowering
