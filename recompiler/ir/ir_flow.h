// Control flow inside one IR function, as the data-flow passes over its blocks need it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "ir/ir.h"

namespace tessel::ir {

// Where control may go after each block (indices into function.blocks): its branch targets
// inside the function, and the next block when its last instruction may fall through. All the
// blocks' lists in one array: every function is planned twice, and a list of its own for each
// block was most of the allocations of planning.
class BlockSuccessors {
 public:
  std::size_t size() const { return first_.size() - 1; }
  std::span<const std::size_t> operator[](std::size_t block) const {
    return {targets_.data() + first_[block], first_[block + 1] - first_[block]};
  }
  // Blocks are added in order, each with its successors.
  void reserve(std::size_t blocks) {
    first_.reserve(blocks + 1);
    targets_.reserve(2 * blocks);
  }
  void add(std::size_t target) { targets_.push_back(target); }
  void end_block() { first_.push_back(targets_.size()); }

 private:
  std::vector<std::size_t> first_{0};  // block i's successors are targets_[first_[i], first_[i + 1])
  std::vector<std::size_t> targets_;
};
BlockSuccessors block_successors(const ir::IRFunction& function);
// The index of the block at the function's entry address (0 when none starts there).
std::size_t entry_block_index(const ir::IRFunction& function);

}  // namespace tessel::ir
