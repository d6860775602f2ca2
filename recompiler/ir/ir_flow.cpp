// Block successors and the entry block of an IR function.
#include "ir/ir_flow.h"

#include <algorithm>
#include <variant>

namespace tessel::ir {

using ir::IRInstr;
using ir::Opcode;

// Where control may go after each block: its branch targets inside the function, and the next
// block when the last instruction may fall through.
BlockSuccessors block_successors(const ir::IRFunction& function) {
  // Block ids are normally their indices; the table also covers hand-made functions.
  constexpr std::size_t kNoBlock = static_cast<std::size_t>(-1);
  // The table is sized by the largest id plus one, so ids may be sparse or out of order; each id
  // maps to the block's position in the deque.
  std::size_t ids = 0;
  for (const ir::BasicBlock& block : function.blocks) ids = std::max(ids, std::size_t{block.id} + 1);
  std::vector<std::size_t> index_of_id(ids, kNoBlock);
  for (std::size_t i = 0; i < function.blocks.size(); ++i) index_of_id[function.blocks[i].id] = i;
  const auto index_of = [&](std::uint32_t id) { return id < index_of_id.size() ? index_of_id[id] : kNoBlock; };
  BlockSuccessors successors;
  successors.reserve(function.blocks.size());
  // An address target adds an edge only when a block starts there and its id is known; addresses
  // outside the function add nothing.
  const auto add_address = [&](std::uint32_t address) {
    if (const auto it = function.block_by_address.find(address); it != function.block_by_address.end()) {
      if (const std::size_t at = index_of(it->second); at != kNoBlock) successors.add(at);
    }
  };
  for (std::size_t i = 0; i < function.blocks.size(); ++i) {
    const ir::BasicBlock& block = function.blocks[i];
    bool falls_through = true;
    for (const IRInstr& in : block.instrs) {
      const Opcode op = in.opcode;
      // Only these four opcodes contribute targets, so calls add no edge to another block.
      if (op != Opcode::Br && op != Opcode::CondBr && op != Opcode::BrCtr && op != Opcode::CondRet) continue;
      for (const ir::Operand& operand : in.operands) {
        if (const auto* label = std::get_if<ir::LabelOp>(&operand)) {
          if (const std::size_t at = index_of(label->block); at != kNoBlock) successors.add(at);
        } else if (const auto* value = std::get_if<ir::ImmOp>(&operand)) {
          add_address(value->value);
        }
      }
      if (op == Opcode::BrCtr) {
        // The jump table is keyed by the BrCtr's own guest address, and each listed target is
        // added as an address.
        if (const auto it = function.jump_tables.find(in.address); it != function.jump_tables.end()) {
          for (const std::uint32_t target : it->second) add_address(target);
        }
      }
    }
    // An empty block falls through, and a block ending in CondBr or a call also counts as falling
    // through.
    if (!block.instrs.empty()) {
      const Opcode last = block.instrs.back().opcode;
      falls_through = last != Opcode::Br && last != Opcode::Ret && last != Opcode::CondRet && last != Opcode::BrCtr &&
                      last != Opcode::Unreachable;
    }
    // The last block gets no fall-through edge.
    if (falls_through && i + 1 < function.blocks.size()) successors.add(i + 1);
    // end_block is reached for every block, even one without successors.
    successors.end_block();
  }
  return successors;
}

std::size_t entry_block_index(const ir::IRFunction& function) {
  for (std::size_t i = 0; i < function.blocks.size(); ++i) {
    if (function.blocks[i].start == function.entry) return i;
  }
  // Returns 0 when no block starts at entry, and also for a function without blocks.
  return 0;
}

}  // namespace tessel::ir
