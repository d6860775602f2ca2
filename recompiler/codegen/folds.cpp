// The folds, block by block: what each CR field and temporary is known to hold (a compare of
// two values, one bit of one, a condition) for the branches; the SO copy after a compare; the
// double operation before a rounding to single, and whether its operands are known singles
// (forward over the blocks); the bits of each temporary later statements read (backward); and
// last, which temporaries no printed statement reads.
#include "codegen/folds.h"

#include "codegen/register_locals.h"

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <optional>
#include <variant>
#include <vector>

namespace tessel::codegen {
namespace {

using ir::IRInstr;
using ir::Opcode;
using ir::RegClass;

using Key = std::uint64_t;
Key key_of(ir::VReg reg) { return static_cast<Key>(reg.cls) << 32 | reg.index; }

const ir::VReg* reg_at(const IRInstr& in, std::size_t k) {
  if (k >= in.operands.size()) return nullptr;
  const auto* reg = std::get_if<ir::RegOp>(&in.operands[k]);
  return reg != nullptr ? &reg->reg : nullptr;
}
const ir::ImmOp* imm_at(const IRInstr& in, std::size_t k) {
  return k < in.operands.size() ? std::get_if<ir::ImmOp>(&in.operands[k]) : nullptr;
}
bool is_temp(const ir::VReg* reg) { return reg != nullptr && reg->cls == RegClass::Temp; }

// What a CR field or temporary holds, valid while none of `reads` is written.
struct Fact {
  enum Kind { Compare, Bit, Condition } kind = Compare;
  Opcode compare = Opcode::CmpS;
  std::string a, b;        // the compared values' text
  std::uint32_t shift = 0;  // Bit: the field shifted right by this much
  std::string field;        // Bit of a CR field whose compare is not known: the field's text
  std::string text;        // Condition: a C++ expression of value 0 or 1
  std::vector<Key> reads;
};

// The condition "bit `shift` of the compare is set": 3 LT, 2 GT, 1 EQ, 0 SO (for floating
// compares: unordered; for integer ones a copy of XER.SO, which is not folded).
bool bit_condition(const Fact& c, std::uint32_t shift, std::string& out) {
  const bool is_signed = c.compare == Opcode::CmpS;
  const std::string a = is_signed ? "(int32_t)" + c.a : c.a;
  const std::string b = is_signed ? "(int32_t)" + c.b : c.b;
  switch (shift) {
    case 3: out = a + " < " + b; return true;
    case 2:
      out = c.compare == Opcode::CmpU && c.b == "0x00000000u" ? c.a + " != 0u" : a + " > " + b;
      return true;
    case 1: out = c.a + " == " + c.b; return true;
    case 0:
      if (c.compare != Opcode::CmpF) return false;
      out = c.a + " != " + c.a + " || " + c.b + " != " + c.b;
      return true;
    default: return false;
  }
}

// Instructions after which CPUState may have changed the locals (reloads) or that the runtime
// handles as a whole: every fact is forgotten.
bool forgets_everything(Opcode op) {
  switch (op) {
    case Opcode::Call: case Opcode::CondCall: case Opcode::CallCtr: case Opcode::PairedSingle:
    case Opcode::StoreCond: case Opcode::FCtiwz: case Opcode::Trap:
      return true;
    default:
      return false;
  }
}

bool has_condition_operand(const IRInstr& in) {
  switch (in.opcode) {
    case Opcode::CondBr: case Opcode::CondRet: case Opcode::CondCall: return true;
    case Opcode::BrCtr: case Opcode::CallCtr: return !in.operands.empty();
    default: return false;
  }
}

void add_reads(std::vector<Key>& reads, const IRInstr& in, std::size_t k) {
  if (const ir::VReg* reg = reg_at(in, k)) reads.push_back(key_of(*reg));
}

// The fact `in` establishes for its destination, from the facts before it.
std::optional<Fact> derive(const IRInstr& in, const std::unordered_map<Key, Fact>& facts, const OperandText& text) {
  const auto fact_of = [&](std::size_t k) -> const Fact* {
    const ir::VReg* reg = reg_at(in, k);
    if (reg == nullptr) return nullptr;
    const auto it = facts.find(key_of(*reg));
    return it == facts.end() ? nullptr : &it->second;
  };
  const ir::ImmOp* imm1 = imm_at(in, 1);
  switch (in.opcode) {
    case Opcode::CmpS:
    case Opcode::CmpU:
    case Opcode::CmpF: {
      if (in.operands.size() != 2) return std::nullopt;
      Fact f;
      f.compare = in.opcode;
      f.a = text(in.operands[0]);
      f.b = text(in.operands[1]);
      add_reads(f.reads, in, 0);
      add_reads(f.reads, in, 1);
      return f;
    }
    case Opcode::ShrU: {
      const Fact* field = fact_of(0);
      if (imm1 == nullptr) return std::nullopt;
      if (field != nullptr && field->kind == Fact::Compare) {
        Fact f = *field;
        f.kind = Fact::Bit;
        f.shift = imm1->value & 31;
        return f;
      }
      // A field whose compare is out of reach (written in another block, or its operands
      // written since): the branch tests the field's bit.
      const ir::VReg* reg = reg_at(in, 0);
      if (reg == nullptr || reg->cls != RegClass::CR) return std::nullopt;
      Fact f;
      f.kind = Fact::Bit;
      f.field = text(in.operands[0]);
      f.shift = imm1->value & 31;
      add_reads(f.reads, in, 0);
      return f;
    }
    case Opcode::And: {
      const Fact* x = fact_of(0);
      if (x != nullptr && x->kind == Fact::Bit && imm1 != nullptr && imm1->value == 1) {
        Fact f = *x;
        f.kind = Fact::Condition;
        if (!x->field.empty()) {
          char mask[16];
          std::snprintf(mask, sizeof mask, "0x%Xu", 1u << x->shift);
          f.text = "(" + x->field + " & " + mask + ") != 0";
        } else if (!bit_condition(*x, x->shift, f.text)) {
          return std::nullopt;
        }
        return f;
      }
      const Fact* y = fact_of(1);
      if (x != nullptr && y != nullptr && x->kind == Fact::Condition && y->kind == Fact::Condition) {
        Fact f = *x;
        f.text = "(" + x->text + ") && (" + y->text + ")";
        f.reads.insert(f.reads.end(), y->reads.begin(), y->reads.end());
        return f;
      }
      return std::nullopt;
    }
    case Opcode::Xor: {
      const Fact* x = fact_of(0);
      if (x == nullptr || x->kind != Fact::Condition || imm1 == nullptr || imm1->value != 1) return std::nullopt;
      Fact f = *x;
      f.text = "!(" + x->text + ")";
      return f;
    }
    case Opcode::Or: {  // the SO copy into a compared field keeps the LT, GT and EQ bits
      const Fact* field = fact_of(0);
      const ir::VReg* same = reg_at(in, 0);
      if (field == nullptr || field->kind != Fact::Compare || same == nullptr || !(*same == in.dest)) return std::nullopt;
      return *field;
    }
    default:
      return std::nullopt;
  }
}

// The SO copy after an integer compare: t1 = xer; t2 = t1 >> 31; field = field | t2, with t1
// and t2 read nowhere else.
bool so_copy_follows(const std::vector<IRInstr>& instrs, std::size_t k, const std::unordered_map<Key, int>& defs,
                     const std::unordered_map<Key, int>& uses) {
  if (k + 3 >= instrs.size()) return false;
  const IRInstr& cmp = instrs[k];
  const IRInstr& move = instrs[k + 1];
  const IRInstr& shift = instrs[k + 2];
  const IRInstr& merge = instrs[k + 3];
  const auto once = [&](ir::VReg t) {
    return t.cls == RegClass::Temp && defs.count(key_of(t)) && defs.at(key_of(t)) == 1 && uses.count(key_of(t)) &&
           uses.at(key_of(t)) == 1;
  };
  const ir::VReg* xer = reg_at(move, 0);
  const ir::VReg* moved = reg_at(shift, 0);
  const ir::ImmOp* by = imm_at(shift, 1);
  const ir::VReg* field = reg_at(merge, 0);
  const ir::VReg* bit = reg_at(merge, 1);
  return cmp.has_dest && cmp.dest.cls == RegClass::CR && move.opcode == Opcode::Move && move.has_dest &&
         xer != nullptr && xer->cls == RegClass::XER && once(move.dest) && shift.opcode == Opcode::ShrU &&
         shift.has_dest && moved != nullptr && *moved == move.dest && by != nullptr && by->value == 31 &&
         once(shift.dest) && merge.opcode == Opcode::Or && merge.has_dest && merge.dest == cmp.dest &&
         field != nullptr && *field == cmp.dest && bit != nullptr && *bit == shift.dest;
}

// A double +, -, *, / or sqrt into a temporary read only by the rounding to single right
// after it.
bool single_op_follows(const std::vector<IRInstr>& instrs, std::size_t k, const std::unordered_map<Key, int>& defs,
                       const std::unordered_map<Key, int>& uses) {
  if (k + 1 >= instrs.size()) return false;
  const IRInstr& op = instrs[k];
  const IRInstr& round = instrs[k + 1];
  const bool sqrt = op.opcode == Opcode::FSqrt;
  if (op.opcode != Opcode::FAdd && op.opcode != Opcode::FSub && op.opcode != Opcode::FMul && op.opcode != Opcode::FDiv &&
      !sqrt) {
    return false;
  }
  const ir::VReg* rounded = reg_at(round, 0);
  const Key t = key_of(op.dest);
  return op.has_dest && op.dest.cls == RegClass::Temp && op.operands.size() == (sqrt ? 1u : 2u) && defs.count(t) &&
         defs.at(t) == 1 && uses.count(t) && uses.at(t) == 1 && round.opcode == Opcode::F32ToF64 && rounded != nullptr &&
         *rounded == op.dest;
}

// FPRs and temporaries known to hold single-precision values: what lfs, the single forms and
// frsp write, and copies, negations and selections of those.
struct Singles {
  std::bitset<32> fprs;
  std::unordered_set<std::uint32_t> temps;

  bool holds(const IRInstr& in, std::size_t k) const {
    const ir::VReg* reg = reg_at(in, k);
    if (reg == nullptr) return false;
    if (reg->cls == RegClass::FPR) return reg->index < 32 && fprs.test(reg->index);
    return reg->cls == RegClass::Temp && temps.count(reg->index) != 0;
  }
  void step(const IRInstr& in) {
    if (in.opcode == Opcode::Call || in.opcode == Opcode::CondCall || in.opcode == Opcode::CallCtr ||
        in.opcode == Opcode::PairedSingle) {
      fprs.reset();  // the callee or the runtime may leave anything in the FPRs
    }
    if (!in.has_dest) return;
    bool single = false;
    switch (in.opcode) {
      case Opcode::LoadF32: case Opcode::F32ToF64: case Opcode::FRound: single = true; break;
      case Opcode::FMAdd: case Opcode::FMSub: case Opcode::FNMAdd: case Opcode::FNMSub: {
        const ir::ImmOp* precision = imm_at(in, 3);
        single = precision != nullptr && precision->value == 1;
        break;
      }
      case Opcode::Move: case Opcode::FNeg: case Opcode::FAbs: single = holds(in, 0); break;
      case Opcode::FSel: single = holds(in, 1) && holds(in, 2); break;
      default: break;
    }
    if (in.dest.cls == RegClass::FPR && in.dest.index < 32) {
      fprs.set(in.dest.index, single);
    } else if (in.dest.cls == RegClass::Temp) {
      if (single) {
        temps.insert(in.dest.index);
      } else {
        temps.erase(in.dest.index);
      }
    }
  }
};

// The FPRs known to be singles at the start of each block: what every predecessor leaves
// (nothing at the entry); temporaries are not followed across blocks.
std::vector<std::bitset<32>> singles_at_block_starts(const ir::IRFunction& function) {
  const std::size_t n = function.blocks.size();
  const std::vector<std::vector<std::size_t>> successors = block_successors(function);
  std::vector<std::bitset<32>> in(n, std::bitset<32>().set());
  std::vector<bool> reached(n, false);
  const std::size_t entry = entry_block_index(function);
  if (n == 0) return in;
  in[entry].reset();
  reached[entry] = true;
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!reached[i]) continue;
      Singles state{in[i], {}};
      for (const IRInstr& instr : function.blocks[i].instrs) state.step(instr);
      for (const std::size_t s : successors[i]) {
        const std::bitset<32> merged = reached[s] ? in[s] & state.fprs : state.fprs;
        if (!reached[s] || merged != in[s]) {
          in[s] = merged;
          reached[s] = true;
          changed = true;
        }
      }
    }
  }
  return in;
}

// Which bits of each temporary's value the later statements of the block read, backward from
// the block's end (all bits of temporaries read in other blocks). A compare into a temporary
// of which only one bit is read (the carry of addc, adde and friends reads the LT bits of two
// unsigned compares; srawi reads a GT bit) prints as that one comparison.
void single_bit_compares(const ir::BasicBlock& block, const std::unordered_set<Key>& shared, FoldPlan& plan) {
  std::unordered_map<Key, std::uint32_t> demanded;
  for (const Key t : shared) demanded[t] = ~0u;
  const auto demand = [&](const IRInstr& in, std::size_t k, std::uint32_t bits) {
    if (const ir::VReg* reg = reg_at(in, k); is_temp(reg)) demanded[key_of(*reg)] |= bits;
  };
  for (std::size_t k = block.instrs.size(); k-- > 0;) {
    const IRInstr& in = block.instrs[k];
    std::uint32_t wanted = ~0u;  // what is read of the result
    if (in.has_dest && in.dest.cls == RegClass::Temp) {
      const auto it = demanded.find(key_of(in.dest));
      wanted = it == demanded.end() ? 0 : it->second;
      if (it != demanded.end()) it->second = 0;
    }
    const ir::ImmOp* imm1 = imm_at(in, 1);
    const std::uint32_t by = imm1 != nullptr ? imm1->value & 31 : 0;
    switch (in.opcode) {
      case Opcode::CmpS:
      case Opcode::CmpU:
      case Opcode::CmpF:
        if (in.has_dest && in.dest.cls == RegClass::Temp && wanted != 0 && (wanted & ~0xEu) == 0 &&
            (wanted & (wanted - 1)) == 0) {
          plan.compare_bit[&in] = wanted == 8 ? 3 : wanted == 4 ? 2 : 1;
        }
        demand(in, 0, ~0u);
        demand(in, 1, ~0u);
        break;
      case Opcode::And:
        demand(in, 0, imm1 != nullptr ? wanted & imm1->value : ~0u);
        demand(in, 1, ~0u);
        break;
      case Opcode::Or:
      case Opcode::Xor:
      case Opcode::Move:
        demand(in, 0, wanted);
        demand(in, 1, wanted);
        break;
      case Opcode::ShrU: demand(in, 0, imm1 != nullptr ? wanted << by : ~0u); demand(in, 1, ~0u); break;
      case Opcode::Shl: demand(in, 0, imm1 != nullptr ? wanted >> by : ~0u); demand(in, 1, ~0u); break;
      default:
        for (std::size_t j = 0; j < in.operands.size(); ++j) demand(in, j, ~0u);
        break;
    }
  }
}

}  // namespace

FoldPlan plan_folds(const ir::IRFunction& function, const OperandText& text) {
  FoldPlan plan;
  std::unordered_map<Key, int> defs, uses;
  for (const ir::BasicBlock& block : function.blocks) {
    for (const IRInstr& in : block.instrs) {
      if (in.has_dest && in.dest.cls == RegClass::Temp) ++defs[key_of(in.dest)];
      for (std::size_t k = 0; k < in.operands.size(); ++k) {
        if (const ir::VReg* reg = reg_at(in, k); is_temp(reg)) ++uses[key_of(*reg)];
      }
    }
  }

  // Temporaries whose single definition derived a fact may go unprinted.
  std::unordered_map<const IRInstr*, Key> foldable;
  const std::vector<std::bitset<32>> singles_in = singles_at_block_starts(function);
  for (std::size_t b = 0; b < function.blocks.size(); ++b) {
    const ir::BasicBlock& block = function.blocks[b];
    std::unordered_map<Key, Fact> facts;
    Singles singles{singles_in[b], {}};
    for (std::size_t k = 0; k < block.instrs.size(); ++k) {
      const IRInstr& in = block.instrs[k];
      if ((in.opcode == Opcode::CmpS || in.opcode == Opcode::CmpU) && so_copy_follows(block.instrs, k, defs, uses)) {
        plan.merged_so.insert(&in);
        for (std::size_t j = 1; j <= 3; ++j) plan.skipped.insert(&block.instrs[k + j]);
      }
      if (single_op_follows(block.instrs, k, defs, uses)) {
        plan.single_op[&block.instrs[k + 1]] = &in;
        plan.skipped.insert(&in);
        if (singles.holds(in, 0) && (in.operands.size() == 1 || singles.holds(in, 1))) {
          plan.single_operands.insert(&block.instrs[k + 1]);
        }
      }
      singles.step(in);
      if (has_condition_operand(in)) {
        const ir::VReg* c = reg_at(in, 0);
        if (const auto it = c != nullptr ? facts.find(key_of(*c)) : facts.end();
            it != facts.end() && it->second.kind == Fact::Condition) {
          plan.condition[&in] = it->second.text;
        }
      }
      std::optional<Fact> derived = in.has_dest ? derive(in, facts, text) : std::nullopt;
      if (forgets_everything(in.opcode)) {
        facts.clear();
      } else if (in.has_dest) {
        const Key written = key_of(in.dest);
        facts.erase(written);
        for (auto it = facts.begin(); it != facts.end();) {
          bool stale = false;
          for (const Key read : it->second.reads) stale = stale || read == written;
          it = stale ? facts.erase(it) : std::next(it);
        }
      }
      if (derived) {
        if (in.dest.cls == RegClass::Temp && defs[key_of(in.dest)] == 1) foldable[&in] = key_of(in.dest);
        facts[key_of(in.dest)] = std::move(*derived);
      }
    }
  }

  // Temporaries read or written in more than one block.
  std::unordered_map<Key, std::size_t> home;
  std::unordered_set<Key> shared;
  for (std::size_t b = 0; b < function.blocks.size(); ++b) {
    for (const IRInstr& in : function.blocks[b].instrs) {
      const auto note = [&](ir::VReg reg) {
        if (reg.cls != RegClass::Temp) return;
        const auto [it, fresh] = home.emplace(key_of(reg), b);
        if (!fresh && it->second != b) shared.insert(key_of(reg));
      };
      if (in.has_dest) note(in.dest);
      for (std::size_t k = 0; k < in.operands.size(); ++k) {
        if (const ir::VReg* reg = reg_at(in, k)) note(*reg);
      }
    }
  }
  for (const ir::BasicBlock& block : function.blocks) single_bit_compares(block, shared, plan);

  // Drop foldable definitions nothing printed reads, until none is left to drop. A folded
  // branch does not read its condition temporary.
  for (bool changed = true; changed;) {
    changed = false;
    std::unordered_map<Key, int> printed_uses;
    for (const ir::BasicBlock& block : function.blocks) {
      for (const IRInstr& in : block.instrs) {
        if (plan.skipped.count(&in)) continue;
        const bool folded = plan.condition.count(&in) != 0;
        for (std::size_t k = folded ? 1 : 0; k < in.operands.size(); ++k) {
          if (const ir::VReg* reg = reg_at(in, k); is_temp(reg)) ++printed_uses[key_of(*reg)];
        }
      }
    }
    for (const auto& [instr, temp] : foldable) {
      if (!plan.skipped.count(instr) && printed_uses[temp] == 0) {
        plan.skipped.insert(instr);
        changed = true;
      }
    }
  }
  return plan;
}

}  // namespace tessel::codegen
