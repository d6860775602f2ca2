// Decodes PowerPC words into `Instruction` records.
//
// `decode` is pure and total: it allocates nothing, holds no state, and every word decodes to
// a record. Words it does not recognise come back with `Mnemonic::unknown` and a kind that
// tells the lowering how to treat them (a no-operation for most kinds, a failure for paired
// singles, the conditional-branch rules for primary-19 words such as isync and crxor).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ppc/instruction.h"

namespace tessel::ppc {

// `word` is already in host order; `address` is where it sits in the guest.
Instruction decode(std::uint32_t word, std::uint32_t address);

// Whether `word` may decode to kind Branch: only its primary opcodes 16 (bc), 18 (b) and 19 (to
// LR or CTR, condition-register logic) do. Walks that look only for branches skip decoding the
// other words with it.
inline bool is_branch_word(std::uint32_t word) {
  const std::uint32_t primary = word >> 26;
  return primary == 16 || primary == 18 || primary == 19;
}

// One instruction per whole big-endian word of `bytes`, the first at `base`. A trailing run
// of one to three bytes is ignored.
std::vector<Instruction> decode_block(std::span<const std::uint8_t> bytes, std::uint32_t base);

// "aaaaaaaa: wwwwwwww": address and raw word as eight lower-case hex digits each.
std::string disassemble(const Instruction& instruction);

}  // namespace tessel::ppc
