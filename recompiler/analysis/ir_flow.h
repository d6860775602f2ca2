// Control flow inside one IR function, as the data-flow passes over its blocks need it.
#pragma once

#include <cstddef>
#include <vector>

#include "ir/ir.h"

namespace tessel::analysis {

// Where control may go after each block (indices into function.blocks): its branch targets
// inside the function, and the next block when its last instruction may fall through.
std::vector<std::vector<std::size_t>> block_successors(const ir::IRFunction& function);
// The index of the block at the function's entry address (0 when none starts there).
std::size_t entry_block_index(const ir::IRFunction& function);

}  // namespace tessel::analysis
