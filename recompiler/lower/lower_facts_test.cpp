// The facts table against the lowering: for one word of every mnemonic, each register the
// lowered IR reads or writes must be one the mnemonic's facts name, and the effects the
// lowering models (the carry, the single-precision mirror, integer results, access widths)
// must be there whenever the facts name them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lower/lower.h"
#include "ppc/decoder.h"

namespace tessel::ppc {
namespace {

using ir::IRInstr;
using ir::Opcode;
using ir::RegClass;
using ir::VReg;

// One word for every mnemonic the decoder produces: every primary and every low 11 bits, with
// the register fields set to patterns that the special forms need (mr's rS = rB, mflr's SPR 8,
// mftb's time base, blr's BO 20, mcrf's field numbers, the zero fields of sync and sc, ...).
std::array<std::optional<std::uint32_t>, kMnemonicCount> sample_words() {
  struct Fields {
    std::uint32_t rd, ra, rb;
  };
  constexpr Fields kPatterns[] = {{5, 4, 3}, {5, 4, 5}, {0, 0, 0},  {0, 0, 3},  {3, 0, 3},  {3, 0, 0},  {3, 8, 0},
                                  {3, 9, 0}, {3, 1, 0}, {3, 12, 8}, {20, 0, 0}, {12, 2, 0}, {4, 28, 0}, {4, 0, 0}};
  std::array<std::optional<std::uint32_t>, kMnemonicCount> words{};
  for (const Fields& f : kPatterns) {
    for (std::uint32_t primary = 0; primary < 64; ++primary) {
      for (std::uint32_t low = 0; low < 2048; ++low) {
        const std::uint32_t word = primary << 26 | f.rd << 21 | f.ra << 16 | f.rb << 11 | low;
        auto& slot = words[static_cast<std::uint16_t>(decode(word, 0x02000100).mnemonic)];
        if (!slot) slot = word;
      }
    }
  }
  return words;
}

// The guest registers a lowered word reads before writing them and those it writes. Reads of a
// register the same word wrote first (the SO step of a record form) are its own business.
struct Effects {
  std::vector<VReg> reads, writes;
  bool copies_ps1 = false;
  std::vector<Opcode> memory;
  bool only_nops = true;
};

bool contains(const std::vector<VReg>& regs, const VReg& r) {
  for (const VReg& x : regs) {
    if (x == r) return true;
  }
  return false;
}

Effects effects_of(const std::vector<IRInstr>& instrs) {
  Effects e;
  const auto read = [&e](const VReg& r) {
    if (r.cls != RegClass::Temp && !contains(e.writes, r) && !contains(e.reads, r)) e.reads.push_back(r);
  };
  const auto write = [&e](const VReg& r) {
    if (r.cls != RegClass::Temp && !contains(e.writes, r)) e.writes.push_back(r);
  };
  for (const IRInstr& in : instrs) {
    if (in.opcode != Opcode::Nop) e.only_nops = false;
    for (const ir::Operand& operand : in.operands) {
      if (const auto* r = std::get_if<ir::RegOp>(&operand)) read(r->reg);
    }
    switch (in.opcode) {
      case Opcode::Ret:
      case Opcode::CondRet: read(VReg::lr()); break;
      case Opcode::BrCtr: read(VReg::ctr()); break;
      case Opcode::CallCtr:
        read(VReg::ctr());
        write(VReg::lr());
        break;
      case Opcode::Call:
      case Opcode::CondCall: write(VReg::lr()); break;
      case Opcode::CopyPs1: e.copies_ps1 = true; break;
      default: break;
    }
    if (ir::access_bytes(in.opcode) != 0) e.memory.push_back(in.opcode);
    if (in.has_dest) write(in.dest);
    if (ir::writes_carry(in)) write(VReg::ca());
  }
  return e;
}

bool is_float_family(Family f) {
  return f == Family::FloatCompare || f == Family::FloatLoad || f == Family::FloatStore ||
         f == Family::FloatArithmetic || f == Family::FloatEstimate || f == Family::Fpscr;
}

// Whether the facts allow the word to write `r`.
bool may_write(const Instruction& in, const InstructionFacts& f, const VReg& r) {
  using namespace fact;
  switch (r.cls) {
    case RegClass::GPR:
      return (f.has(OutD) && r.index == in.rd) || (f.has(OutA) && r.index == in.ra) ||
             (f.family == Family::LoadMultiple && f.has(OutD));  // rD and the registers after it
    case RegClass::FPR: return f.has(OutFD) && r.index == in.rd;
    case RegClass::CR: return f.has(OutCr) || (f.has(Rc) && r.index == (is_float_family(f.family) ? 1u : 0u));
    case RegClass::LR: return f.has(OutLr);
    case RegClass::CTR: return f.has(OutCtr);
    case RegClass::XER: return f.any(OutXer | Oe);
    case RegClass::CA: return f.has(OutCa);
    case RegClass::Temp: return true;
  }
  return false;
}

// Whether the facts allow the word to read `r` before writing it.
bool may_read(const Instruction& in, const InstructionFacts& f, const VReg& r) {
  using namespace fact;
  switch (r.cls) {
    case RegClass::GPR:
      return (f.has(InS) && r.index == in.rd) || (f.any(InA | InA0) && r.index == in.ra) ||
             (f.has(InB) && r.index == in.rb) ||
             (f.family == Family::StoreMultiple && f.has(InS));  // rS and the registers after it
    case RegClass::FPR:
      return (f.has(InFS) && r.index == in.rd) || (f.has(InFA) && r.index == in.ra) ||
             (f.has(InFB) && r.index == in.rb) || (f.has(InFC) && r.index == in.rc);
    case RegClass::CR: return f.has(InCr);
    case RegClass::LR: return f.has(InLr);
    case RegClass::CTR: return f.has(InCtr);
    // A compare and an integer record form copy XER.SO into their field.
    case RegClass::XER:
      return f.any(InXer | Oe) || f.family == Family::Compare || (f.has(Rc) && !is_float_family(f.family));
    case RegClass::CA: return f.has(InCa);
    case RegClass::Temp: return true;
  }
  return false;
}

std::string describe(const VReg& r) {
  static constexpr const char* kClass[] = {"gpr", "fpr", "cr", "lr", "ctr", "xer", "temp", "ca"};
  return std::string(kClass[static_cast<int>(r.cls)]) + std::to_string(r.index);
}

TEST(InstructionFacts, AgreeWithTheLowering) {
  const auto words = sample_words();
  for (std::uint16_t m = 1; m < kMnemonicCount; ++m) {
    const std::string_view name = mnemonic_name(m);
    if (name.starts_with("reserved_")) continue;
    ASSERT_TRUE(words[m].has_value()) << "no sample word decodes to " << name;
    const Instruction in = decode(*words[m], 0x02000100);
    const InstructionFacts& f = facts(in.mnemonic);

    ir::IRFunction function;
    ir::BasicBlock& block = function.add_block(in.address);
    ir::IRBuilder builder(function, block);
    if (!lower_to_ir(in, builder, function)) continue;  // an lswi form the lowering refuses
    const Effects e = effects_of(block.instrs);
    const std::string where = std::string(name) + " (" + disassemble(in) + ")";

    for (const VReg& r : e.writes) EXPECT_TRUE(may_write(in, f, r)) << where << " writes " << describe(r);
    for (const VReg& r : e.reads) EXPECT_TRUE(may_read(in, f, r)) << where << " reads " << describe(r);
    EXPECT_EQ(e.copies_ps1, writes_single(in.mnemonic)) << where;
    if (is_single_access(in.mnemonic)) {
      ASSERT_EQ(e.memory.size(), 1u) << where;
      EXPECT_EQ(ir::access_bytes(e.memory[0]), access_size(in.mnemonic)) << where;
    }

    // What the facts name and the lowering models must show in the IR.
    if (e.only_nops) continue;
    const bool integer_result = f.family == Family::Arithmetic || f.family == Family::Logical ||
                                f.family == Family::Rotate || f.family == Family::Load;
    EXPECT_TRUE(!f.has(fact::OutCa) || contains(e.writes, VReg::ca())) << where;
    EXPECT_TRUE(!f.has(fact::InCa) || contains(e.reads, VReg::ca())) << where;
    EXPECT_TRUE(!(integer_result && f.has(fact::OutD)) || contains(e.writes, VReg::gpr(in.rd))) << where;
    EXPECT_TRUE(!(integer_result && f.has(fact::OutA)) || contains(e.writes, VReg::gpr(in.ra))) << where;
    EXPECT_TRUE(!f.has(fact::OutFD) || f.family == Family::Paired || contains(e.writes, VReg::fpr(in.rd))) << where;
  }
}

// A family that is not modelled still has its effects written down: the table describes the
// instruction, not the lowering.
TEST(InstructionFacts, NameTheRegistersOfUnmodelledForms) {
  const struct {
    Mnemonic mnemonic;
    std::uint32_t bits;
  } kRows[] = {
      {Mnemonic::addo, fact::OutD | fact::InA | fact::InB | fact::Oe},
      {Mnemonic::mftb, fact::OutD},
      {Mnemonic::lswx, fact::OutD | fact::InA0 | fact::InB | fact::InXer},
      {Mnemonic::fadd, fact::OutFD | fact::InFA | fact::InFB | fact::RcBit},
      {Mnemonic::fabs_rc, fact::OutFD | fact::InFB | fact::Rc},
      {Mnemonic::psq_lux, fact::OutFD | fact::InA | fact::OutA | fact::InB},
      {Mnemonic::bcctrl, fact::InCtr | fact::InCr | fact::OutLr},
  };
  for (const auto& row : kRows) EXPECT_EQ(facts(row.mnemonic).bits, row.bits) << mnemonic_name(row.mnemonic);
  EXPECT_EQ(family(Mnemonic::unknown), Family::None);
  EXPECT_EQ(facts(Mnemonic::reserved_115).bits, 0u);
}

}  // namespace
}  // namespace tessel::ppc
