/*
 * Answers per-opcode questions about guest memory access and single-precision rounding. It also
 * keeps a function's block index and a module's symbol table filled as blocks and names are added.
 */
#include "ir/ir.h"

namespace tessel::ir {

bool is_plain_access(Opcode op) {
  switch (op) {
    case Opcode::Load8:
    case Opcode::Load16:
    case Opcode::Load16S:
    case Opcode::Load32:
    case Opcode::LoadF32:
    case Opcode::LoadF64:
    case Opcode::Store8:
    case Opcode::Store16:
    case Opcode::Store32:
    case Opcode::StoreF32:
    case Opcode::StoreF64:
    case Opcode::StoreFprLow: return true;
    default: return false;
  }
}

unsigned access_bytes(Opcode op) {
  switch (op) {
    case Opcode::Load8:
    case Opcode::Store8: return 1;
    case Opcode::Load16:
    case Opcode::Load16S:
    case Opcode::Store16: return 2;
    case Opcode::Load32:
    // The reservation pair has a width of 4 here, even though is_plain_access leaves it out.
    case Opcode::LoadReserved:
    case Opcode::LoadF32:
    case Opcode::Store32:
    case Opcode::StoreCond:
    case Opcode::StoreF32:
    case Opcode::StoreFprLow: return 4;
    case Opcode::LoadF64:
    case Opcode::StoreF64: return 8;
    default: return 0;
  }
}

bool rounds_once_to_single(const IRInstr& in) {
  std::size_t k = 0;
  switch (in.opcode) {
    case Opcode::FMAdd:
    case Opcode::FMSub:
    case Opcode::FNMAdd:
    case Opcode::FNMSub: k = 3; break;
    case Opcode::FAdd:
    case Opcode::FSub:
    case Opcode::FMul:
    case Opcode::FDiv: k = 2; break;
    case Opcode::FSqrt: k = 1; break;
    default: return false;
  }
  // k is the flag's position, just past the value operands. FAdd a, b, Imm(1) has k = 2 and three
  // operands, so operands[2] is read; without the flag the size is 2 and the answer is false.
  if (k >= in.operands.size()) return false;
  const auto* flag = std::get_if<ImmOp>(&in.operands[k]);
  return flag != nullptr && flag->value == kRoundOnceToSingle;
}

BasicBlock& IRFunction::add_block(std::uint32_t start) {
  BasicBlock& block = blocks.emplace_back();
  block.id = block_count++;
  block.start = start;
  // A second block with the same start replaces the first in block_by_address.
  if (start != 0) block_by_address[start] = block.id;
  return block;
}

void IRModule::add_symbol(std::uint32_t address, const std::string& name) { symbols[address] = name; }

const std::string* IRModule::symbol_at(std::uint32_t address) const {
  const auto it = symbols.find(address);
  return it != symbols.end() ? &it->second : nullptr;
}

}  // namespace tessel::ir
