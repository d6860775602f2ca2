// Instruction words built from their fields, for tests that write small PowerPC functions by
// hand: enough for prologues, epilogues and the shapes around them.
#pragma once

#include <cstdint>

namespace tessel::ppc::encode {

// Packs a D-form word: the primary opcode at bit 26, rt at bit 21, ra at bit 16 and the
// immediate's low 16 bits. A negative immediate keeps its two's-complement half, so -16 becomes
// 0xFFF0. No field is masked, so rt and ra above 31 spill into their neighbours.
constexpr std::uint32_t d_form(std::uint32_t op, std::uint32_t rt, std::uint32_t ra, std::int32_t imm) {
  return op << 26 | rt << 21 | ra << 16 | (static_cast<std::uint32_t>(imm) & 0xFFFF);
}
constexpr std::uint32_t addi(std::uint32_t rt, std::uint32_t ra, std::int32_t imm) { return d_form(14, rt, ra, imm); }
constexpr std::uint32_t addic(std::uint32_t rt, std::uint32_t ra, std::int32_t imm) { return d_form(12, rt, ra, imm); }
// Shifting crf left by two puts it in the top three bits of the rt field and leaves the L bit
// zero.
constexpr std::uint32_t cmpwi(std::uint32_t crf, std::uint32_t ra, std::int32_t imm) {
  return d_form(11, crf << 2, ra, imm);
}
constexpr std::uint32_t lwz(std::uint32_t rt, std::int32_t d, std::uint32_t ra) { return d_form(32, rt, ra, d); }
constexpr std::uint32_t stw(std::uint32_t rs, std::int32_t d, std::uint32_t ra) { return d_form(36, rs, ra, d); }
constexpr std::uint32_t stwu(std::uint32_t rs, std::int32_t d, std::uint32_t ra) { return d_form(37, rs, ra, d); }
constexpr std::uint32_t lfd(std::uint32_t ft, std::int32_t d, std::uint32_t ra) { return d_form(50, ft, ra, d); }
constexpr std::uint32_t stfd(std::uint32_t fs, std::int32_t d, std::uint32_t ra) { return d_form(54, fs, ra, d); }
// X-form with extended opcode 183 in bits 1-10 and the Rc bit clear.
constexpr std::uint32_t stwux(std::uint32_t rs, std::uint32_t ra, std::uint32_t rb) {
  return 31u << 26 | rs << 21 | ra << 16 | rb << 11 | 183u << 1;
}
// Writes rs into both the rS and rB fields, so the word is or rA,rS,rS.
constexpr std::uint32_t mr(std::uint32_t ra, std::uint32_t rs) { return 0x7C000378 | rs << 21 | ra << 16 | rs << 11; }
// The constant holds every field but rt, which is the only one or-ed in.
constexpr std::uint32_t mflr(std::uint32_t rt) { return 0x7C0802A6 | rt << 21; }
constexpr std::uint32_t mtlr(std::uint32_t rs) { return 0x7C0803A6 | rs << 21; }
constexpr std::uint32_t mfcr(std::uint32_t rt) { return 0x7C000026 | rt << 21; }
// fxm lands in bits 12-19, one bit per CR field, so it must stay below 0x100.
constexpr std::uint32_t mtcrf(std::uint32_t fxm, std::uint32_t rs) { return 0x7C000120 | rs << 21 | fxm << 12; }
constexpr std::uint32_t kBlr = 0x4E800020;

}  // namespace tessel::ppc::encode
