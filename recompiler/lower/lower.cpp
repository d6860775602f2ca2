#include "lower/lower.h"

#include <cstddef>

#include "lower/lower_families.h"

namespace tessel::ppc {
namespace {

using ir::Opcode;
using lowering::imm;

// The graphics quantisation registers, user (896-903) and supervisor (912-919) copies: the
// runtime owns them, so their moves go out as raw paired-single words.
bool is_gqr_move(const Instruction& in) {
  if (!in.is(Mnemonic::mtspr) && !in.is(Mnemonic::mfspr)) return false;
  const unsigned spr = spr_number(in);
  return (spr >> 5) == 28 && (spr & 8) == 0;
}

bool lower_by_kind(const Instruction& in, ir::IRBuilder& b, ir::IRFunction& function) {
  using namespace lowering;
  switch (in.kind) {
    case InstrKind::Integer: return lower_integer(in, b);
    case InstrKind::Float: return lower_float(in, b);
    case InstrKind::Load: return lower_load(in, b);
    case InstrKind::Store: return lower_store(in, b);
    case InstrKind::LoadMultiple:
    case InstrKind::StoreMultiple: return lower_multiple(in, b);
    case InstrKind::Branch: return lower_branch(in, b, function);
    case InstrKind::Cache:
      if (in.is(Mnemonic::dcbz)) return lower_dcbz(in, b);
      b.create_nop(in.address);
      return true;
    case InstrKind::Rotate: return lower_rotate(in, b);
    case InstrKind::Unknown:
    case InstrKind::System:
    case InstrKind::PairedSingle:  // handled before the kinds are looked at
      break;
  }
  b.create_nop(in.address);
  return true;
}

bool lower_instruction(const Instruction& in, ir::IRBuilder& b, ir::IRFunction& function) {
  // A word the core cannot execute stops the program where it is reached, as the hardware's
  // program exception would; data that discovery took for code never gets there.
  if (in.is(Mnemonic::unknown)) {
    b.emit_void(Opcode::Trap, {imm(in.word), imm(in.address), imm(ir::kIllegalInstruction)}, in.address);
    return true;
  }
  if (in.is(Mnemonic::dcbz_l)) {  // the locked cache is not modelled
    b.create_nop(in.address);
    return true;
  }
  if (in.kind == InstrKind::PairedSingle) {
    b.emit_void(Opcode::PairedSingle, {imm(in.word)}, in.address);
    return true;
  }
  if (in.is(Mnemonic::tw) || in.is(Mnemonic::twi)) {
    b.emit_void(Opcode::Trap, {imm(in.word), imm(in.address)}, in.address);
    return true;
  }
  if (is_gqr_move(in)) {
    b.emit_void(Opcode::PairedSingle, {imm(in.word)}, in.address);
    return true;
  }
  if (is_compare(in.mnemonic)) return lowering::lower_compare(in, b);
  if (!lower_by_kind(in, b, function)) return false;
  // A single-precision result is mirrored into the second paired-single slot, as the hardware
  // does for every single-precision load and arithmetic instruction.
  if (writes_single(in.mnemonic)) b.emit_void(Opcode::CopyPs1, {imm(in.rd)}, in.address);
  return true;
}

}  // namespace

bool lower_to_ir(const Instruction& instruction, ir::IRBuilder& builder, ir::IRFunction& function) {
  // A refused instruction leaves no trace, whatever the family lowering emitted before it
  // gave up.
  const std::size_t instrs_before = builder.block().instrs.size();
  const std::uint32_t temps_before = builder.function().next_temp;
  if (lower_instruction(instruction, builder, function)) {
    // A word that changes nothing (mtcrf with an empty field mask) still leaves a Nop: every
    // word of a block shows in the generated code, which is read against the module.
    if (builder.block().instrs.size() == instrs_before) builder.create_nop(instruction.address);
    return true;
  }
  builder.block().instrs.resize(instrs_before);
  builder.function().next_temp = temps_before;
  return false;
}

}  // namespace tessel::ppc
