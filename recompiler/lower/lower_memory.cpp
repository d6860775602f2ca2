// Loads, stores, string and multiple-word transfers, and dcbz.
//
// Generated code never touches guest memory itself: every access becomes a load or store opcode
// that the emitter turns into a call of the runtime's big-endian accessors. So this file only
// computes effective addresses into fresh temporaries and picks the access width, signedness and
// register file. Byte-reversed accesses are built from ordinary shifts and masks.
#include <cstddef>
#include <cstdint>

#include "lower/lower_families.h"

namespace tessel::ppc::lowering {
namespace {

using ir::Opcode;
using M = Mnemonic;

// How an access forms its address: D-form rA|0 + d, X-form rA|0 + rB; the update forms write
// the address back to rA after the access.
enum class Form : std::uint8_t { D, X, DUpdate, XUpdate };

Form form_of(Mnemonic m) {
  const InstructionFacts& f = facts(m);
  if (f.has(fact::OutA)) return f.has(fact::InB) ? Form::XUpdate : Form::DUpdate;
  return f.has(fact::InB) ? Form::X : Form::D;
}

// Whether the data register is an FPR.
bool fpr_data(Mnemonic m) { return family(m) == Family::FloatLoad || family(m) == Family::FloatStore; }

// The operation of each load and store; its form and register file are the mnemonic's facts.
struct Access {
  Mnemonic mnemonic;
  Opcode opcode;
};

constexpr Access kLoads[] = {
    {M::lbz, Opcode::Load8},     {M::lbzx, Opcode::Load8},         {M::lbzu, Opcode::Load8},
    {M::lbzux, Opcode::Load8},   {M::lhz, Opcode::Load16},         {M::lhzx, Opcode::Load16},
    {M::lhzu, Opcode::Load16},   {M::lhzux, Opcode::Load16},       {M::lha, Opcode::Load16S},
    {M::lhax, Opcode::Load16S},  {M::lhau, Opcode::Load16S},       {M::lhaux, Opcode::Load16S},
    {M::lwz, Opcode::Load32},    {M::lwzx, Opcode::Load32},        {M::lwzu, Opcode::Load32},
    {M::lwzux, Opcode::Load32},  {M::lwarx, Opcode::LoadReserved}, {M::lfs, Opcode::LoadF32},
    {M::lfsx, Opcode::LoadF32},  {M::lfsu, Opcode::LoadF32},       {M::lfsux, Opcode::LoadF32},
    {M::lfd, Opcode::LoadF64},   {M::lfdx, Opcode::LoadF64},       {M::lfdu, Opcode::LoadF64},
    {M::lfdux, Opcode::LoadF64},
};

constexpr Access kStores[] = {
    {M::stb, Opcode::Store8},
    {M::stbx, Opcode::Store8},
    {M::stbu, Opcode::Store8},
    {M::stbux, Opcode::Store8},
    {M::sth, Opcode::Store16},
    {M::sthx, Opcode::Store16},
    {M::sthu, Opcode::Store16},
    {M::sthux, Opcode::Store16},
    {M::stw, Opcode::Store32},
    {M::stwx, Opcode::Store32},
    {M::stwu, Opcode::Store32},
    {M::stwux, Opcode::Store32},
    // The runtime checks the reservation and sets CR0. With Rc clear the word decodes as
    // unknown (an invalid form), which lower_to_ir turns into a stop before asking the family.
    {M::stwcx_rc, Opcode::StoreCond},
    {M::stfs, Opcode::StoreF32},
    {M::stfsx, Opcode::StoreF32},
    {M::stfsu, Opcode::StoreF32},
    {M::stfsux, Opcode::StoreF32},
    {M::stfd, Opcode::StoreF64},
    {M::stfdx, Opcode::StoreF64},
    {M::stfdu, Opcode::StoreF64},
    {M::stfdux, Opcode::StoreF64},
    // stfiwx writes the low word of the FPR's bit pattern: the integer fctiw/fctiwz left there.
    {M::stfiwx, Opcode::StoreFprLow},
};

template <std::size_t N>
const Access* find(const Access (&table)[N], Mnemonic m) {
  for (const Access& a : table) {
    if (a.mnemonic == m) return &a;
  }
  return nullptr;
}

// rA as the base register, or the literal 0 when the field names r0.
ir::Operand base(const Instruction& in) { return in.ra != 0 ? gpr(in.ra) : imm(0); }

ir::VReg effective_address(const Instruction& in, ir::IRBuilder& b, Form form) {
  const bool x_form = form == Form::X || form == Form::XUpdate;
  return b.create_add(base(in), x_form ? gpr(in.rb) : imm(static_cast<std::uint32_t>(in.simm)), in.address);
}

void write_back(const Instruction& in, ir::IRBuilder& b, Form form, ir::VReg ea) {
  if (form == Form::DUpdate || form == Form::XUpdate) {
    b.emit(Opcode::Move, ir::VReg::gpr(in.ra), {reg(ea)}, in.address);
  }
}

// (x shifted by `amount`) & mask, as two temporaries.
ir::VReg shift_and_mask(ir::IRBuilder& b, Opcode shift, ir::Operand x, std::uint32_t amount, std::uint32_t mask,
                        std::uint32_t address) {
  const ir::VReg shifted = temp(b, shift, {x, imm(amount)}, address);
  return temp(b, Opcode::And, {reg(shifted), imm(mask)}, address);
}

// The result temporary is numbered before the pieces it is assembled from.
ir::VReg byte_reverse16(ir::IRBuilder& b, ir::Operand x, std::uint32_t address) {
  const ir::VReg r = b.new_temp();
  const ir::VReg lo_up = shift_and_mask(b, Opcode::Shl, x, 8, 0xFF00, address);
  const ir::VReg hi_down = shift_and_mask(b, Opcode::ShrU, x, 8, 0xFF, address);
  b.emit(Opcode::Or, r, {reg(lo_up), reg(hi_down)}, address);
  return r;
}

ir::VReg byte_reverse32(ir::IRBuilder& b, ir::Operand x, std::uint32_t address) {
  const ir::VReg r = b.new_temp();
  const ir::VReg b3 = shift_and_mask(b, Opcode::ShrU, x, 24, 0xFF, address);
  const ir::VReg b2 = shift_and_mask(b, Opcode::ShrU, x, 8, 0xFF00, address);
  const ir::VReg b1 = shift_and_mask(b, Opcode::Shl, x, 8, 0xFF0000, address);
  const ir::VReg b0 = shift_and_mask(b, Opcode::Shl, x, 24, 0xFF000000, address);
  const ir::VReg low = temp(b, Opcode::Or, {reg(b3), reg(b2)}, address);
  const ir::VReg high = temp(b, Opcode::Or, {reg(b1), reg(b0)}, address);
  b.emit(Opcode::Or, r, {reg(low), reg(high)}, address);
  return r;
}

// lswi/stswi move NB bytes (32 when the field is 0), four per register from rD upwards,
// wrapping from r31 to r0.
unsigned string_length(const Instruction& in) { return in.rb == 0 ? 32 : in.rb; }

// lswi: the first byte goes to the most significant end of rD; a register that receives fewer
// than four bytes has its low bytes cleared.
bool lower_lswi(const Instruction& in, ir::IRBuilder& b) {
  const unsigned n = string_length(in);
  // Refused forms: rD = rA = 0, and (the architecture's invalid form) rA among the registers
  // being loaded, which would change the base mid-transfer on hardware.
  if (in.rd == 0 && in.ra == 0) return false;
  if (in.ra != 0) {
    for (unsigned k = 0; k < (n + 3) / 4; ++k) {
      if ((in.rd + k) % 32 == in.ra) return false;
    }
  }
  const ir::VReg ea = b.create_add(base(in), imm(0), in.address);
  for (unsigned i = 0; i < n; ++i) {
    const ir::VReg r = ir::VReg::gpr((in.rd + i / 4) % 32);
    if (i % 4 == 0) b.emit(Opcode::Move, r, {imm(0)}, in.address);
    const ir::VReg at = b.create_add(reg(ea), imm(i), in.address);
    const ir::VReg byte = temp(b, Opcode::Load8, {reg(at)}, in.address);
    const ir::VReg placed = temp(b, Opcode::Shl, {reg(byte), imm((3 - i % 4) * 8)}, in.address);
    b.emit(Opcode::Or, r, {reg(r), reg(placed)}, in.address);
  }
  return true;
}

void lower_stswi(const Instruction& in, ir::IRBuilder& b) {
  const unsigned n = string_length(in);
  const ir::VReg ea = b.create_add(base(in), imm(0), in.address);
  for (unsigned i = 0; i < n; ++i) {
    const ir::Operand r = gpr((in.rd + i / 4) % 32);
    const ir::VReg byte = temp(b, Opcode::ShrU, {r, imm((3 - i % 4) * 8)}, in.address);
    const ir::VReg at = b.create_add(reg(ea), imm(i), in.address);
    b.emit_void(Opcode::Store8, {reg(byte), reg(at)}, in.address);
  }
}

}  // namespace

bool lower_load(const Instruction& in, ir::IRBuilder& b) {
  if (in.is(M::lswi)) return lower_lswi(in, b);
  if (in.is(M::lhbrx) || in.is(M::lwbrx)) {
    const bool half = in.is(M::lhbrx);
    const ir::VReg ea = effective_address(in, b, Form::X);
    const ir::VReg value = temp(b, half ? Opcode::Load16 : Opcode::Load32, {reg(ea)}, in.address);
    const ir::VReg reversed =
        half ? byte_reverse16(b, reg(value), in.address) : byte_reverse32(b, reg(value), in.address);
    b.emit(Opcode::Move, ir::VReg::gpr(in.rd), {reg(reversed)}, in.address);
    return true;
  }
  const Access* access = find(kLoads, in.mnemonic);
  if (access == nullptr) {
    b.create_nop(in.address);
    return true;
  }
  const Form form = form_of(in.mnemonic);
  const ir::VReg ea = effective_address(in, b, form);
  const ir::VReg dest = fpr_data(in.mnemonic) ? ir::VReg::fpr(in.rd) : ir::VReg::gpr(in.rd);
  b.emit(access->opcode, dest, {reg(ea)}, in.address);
  write_back(in, b, form, ea);
  return true;
}

bool lower_store(const Instruction& in, ir::IRBuilder& b) {
  if (in.is(M::stswi)) {
    lower_stswi(in, b);
    return true;
  }
  if (in.is(M::sthbrx) || in.is(M::stwbrx)) {
    const bool half = in.is(M::sthbrx);
    const ir::VReg ea = effective_address(in, b, Form::X);
    const ir::VReg reversed =
        half ? byte_reverse16(b, gpr(in.rd), in.address) : byte_reverse32(b, gpr(in.rd), in.address);
    b.emit_void(half ? Opcode::Store16 : Opcode::Store32, {reg(reversed), reg(ea)}, in.address);
    return true;
  }
  const Access* access = find(kStores, in.mnemonic);
  if (access == nullptr) {
    b.create_nop(in.address);
    return true;
  }
  // The address is taken before the store, so stwu r1,-16(r1) stores the old r1.
  const Form form = form_of(in.mnemonic);
  const ir::VReg ea = effective_address(in, b, form);
  const ir::Operand value = fpr_data(in.mnemonic) ? fpr(in.rd) : gpr(in.rd);
  if (access->opcode == Opcode::Store32) {
    b.create_store32(value, reg(ea), in.address);
  } else {
    b.emit_void(access->opcode, {value, reg(ea)}, in.address);
  }
  write_back(in, b, form, ea);
  return true;
}

// lmw/stmw move rD..r31 to or from consecutive words. Every address is computed from the one
// base taken up front, so a base register inside the range cannot disturb later addresses.
bool lower_multiple(const Instruction& in, ir::IRBuilder& b) {
  if (!in.is(M::lmw) && !in.is(M::stmw)) {
    b.create_nop(in.address);
    return true;
  }
  const ir::VReg first = b.create_add(base(in), imm(static_cast<std::uint32_t>(in.simm)), in.address);
  for (unsigned i = in.rd; i < 32; ++i) {
    const ir::VReg at = b.create_add(reg(first), imm(4 * (i - in.rd)), in.address);
    if (in.is(M::lmw)) {
      b.emit(Opcode::Load32, ir::VReg::gpr(i), {reg(at)}, in.address);
    } else {
      b.create_store32(gpr(i), reg(at), in.address);
    }
  }
  return true;
}

// dcbz zeroes the whole 32-byte cache line that holds the address, not just one word.
bool lower_dcbz(const Instruction& in, ir::IRBuilder& b) {
  if (!in.is(M::dcbz)) {
    b.create_nop(in.address);
    return true;
  }
  constexpr std::uint32_t kLineMask = ~std::uint32_t{31};
  const ir::VReg ea = b.create_add(base(in), gpr(in.rb), in.address);
  const ir::VReg line = temp(b, Opcode::And, {reg(ea), imm(kLineMask)}, in.address);
  for (std::uint32_t offset = 0; offset < 32; offset += 4) {
    const ir::VReg at = b.create_add(reg(line), imm(offset), in.address);
    b.create_store32(imm(0), reg(at), in.address);
  }
  return true;
}

}  // namespace tessel::ppc::lowering
