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

// The address `lis rZ,hi` and the instruction that completes it build: ori joins the low half,
// addi and addic add it sign-extended.
constexpr std::uint32_t pair_value(const Instruction& lis, const Instruction& low) {
  const std::uint32_t high = lis.uimm << 16;
  return low.is(Mnemonic::ori) ? (high | low.uimm) : high + static_cast<std::uint32_t>(low.simm);
}

// Whole-word tests for the scans that look at every word of the code and decode only the few
// that pass. Each agrees with decode(): a word passes exactly when it decodes to the form named.

// stwu r1,-N(r1) with N > 0: a function allocates its stack frame.
constexpr bool is_frame_allocation(std::uint32_t word) { return (word & 0xFFFF8000u) == 0x94218000u; }
// stwux r1,r1,rB: a frame whose size rB holds.
constexpr bool is_sized_frame_allocation(std::uint32_t word) { return (word & 0xFFFF07FFu) == 0x7C21016Eu; }
// mflr r0: the usual first word of a function that calls others.
constexpr bool is_mflr_r0(std::uint32_t word) { return word == 0x7C0802A6u; }
// The branches whose target the word holds (b, ba, bc, bca and their link forms, primaries 18
// and 16): decode() gives their `target`, whether or not BO is valid.
constexpr bool is_direct_branch(std::uint32_t word) { return (word >> 26) == 16 || (word >> 26) == 18; }
// A direct branch that writes LR (bl, bla, bcl, bcla): a call.
constexpr bool is_direct_call(std::uint32_t word) { return is_direct_branch(word) && (word & 1) != 0; }
// A direct branch that does not (b, ba, bc, bca): a jump.
constexpr bool is_direct_jump(std::uint32_t word) { return is_direct_branch(word) && (word & 1) == 0; }

}  // namespace tessel::ppc
