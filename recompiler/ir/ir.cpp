#include "ir/ir.h"

namespace tessel::ir {

BasicBlock& IRFunction::add_block(std::uint32_t start) {
  BasicBlock& block = blocks.emplace_back();
  block.id = block_count++;
  block.start = start;
  if (start != 0) block_by_address[start] = block.id;
  return block;
}

void IRModule::add_symbol(std::uint32_t address, const std::string& name) {
  symbols[address] = name;
}

const std::string* IRModule::symbol_at(std::uint32_t address) const {
  const auto it = symbols.find(address);
  return it != symbols.end() ? &it->second : nullptr;
}

}  // namespace tessel::ir
