// The folds, block by block: what each CR field and temporary is known to hold (a compare of
// two values, one bit of one, a condition) for the branches; the two steps of rlwimi a double
// shift replaces; whether the operands of an operation rounded once to single are known singles
// (forward over the blocks); the bits of each temporary later statements read (backward); and
// last, which temporaries no printed statement reads.
//
// Everything per temporary is a table indexed by its number and everything per instruction one
// indexed by its position in the function: a module has millions of instructions, planned one
// function at a time.
#include "codegen/folds.h"

#include "codegen/register_text.h"
#include "codegen/rotate_form.h"
#include "ir/ir_flow.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <optional>
#include <variant>
#include <vector>

namespace tessel::codegen {

FoldPlan::FoldPlan(const ir::IRFunction& function) {
  std::size_t count = 0;
  block_base_.reserve(function.blocks.size());
  for (const ir::BasicBlock& block : function.blocks) {
    block_base_.push_back(count);
    if (!block.instrs.empty())
      ranges_.push_back({block.instrs.data(), block.instrs.data() + block.instrs.size(), count});
    count += block.instrs.size();
  }
  notes_.resize(count);
  std::sort(ranges_.begin(), ranges_.end(),
            [](const Range& a, const Range& b) { return std::less<const ir::IRInstr*>()(a.first, b.first); });
}

const FoldPlan::Note& FoldPlan::note(const ir::IRInstr& instr) const {
  static const Note kNone;
  const std::less<const ir::IRInstr*> before;
  const auto inside = [&](const Range& r) { return !before(&instr, r.first) && before(&instr, r.end); };
  if (last_ >= ranges_.size() || !inside(ranges_[last_])) {
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), &instr,
                                        [&](const ir::IRInstr* p, const Range& r) { return before(p, r.first); });
    if (after == ranges_.begin() || !inside(*std::prev(after))) return kNone;
    last_ = static_cast<std::size_t>(std::prev(after) - ranges_.begin());
  }
  const Range& range = ranges_[last_];
  return notes_[range.base + static_cast<std::size_t>(&instr - range.first)];
}

const std::string* FoldPlan::condition(const ir::IRInstr& instr) const {
  const std::int32_t k = note(instr).condition;
  return k >= 0 ? &conditions_[static_cast<std::size_t>(k)] : nullptr;
}

std::int32_t FoldPlan::add_condition(std::string text) {
  conditions_.push_back(std::move(text));
  return static_cast<std::int32_t>(conditions_.size() - 1);
}

namespace {

using ir::BlockSuccessors;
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

// Calls `visit` with every temporary an instruction writes or reads.
template <typename Visit>
void for_each_temp(const IRInstr& in, Visit visit) {
  if (in.has_dest && in.dest.cls == RegClass::Temp) visit(in.dest.index);
  for (std::size_t k = 0; k < in.operands.size(); ++k) {
    if (const ir::VReg* reg = reg_at(in, k); is_temp(reg)) visit(reg->index);
  }
}

// Per-function counts of each temporary's definitions and reads.
struct TempCounts {
  std::vector<int> defs, uses;

  bool once(ir::VReg t) const { return t.cls == RegClass::Temp && defs[t.index] == 1 && uses[t.index] == 1; }
};

// Two compared values, as printed.
struct Compared {
  Opcode compare = Opcode::CmpS;
  std::string a, b;
};

// What a CR field or temporary holds, valid while none of its reads is written. The reads are
// a range of the block's pool of keys.
struct Fact {
  Key key = 0;  // the register or temporary holding it
  enum Kind { Compare, Bit, Condition } kind = Compare;
  std::size_t compared = 0;  // Compare, and Bit of a known compare: the block's compares[compared]
  std::uint32_t shift = 0;   // Bit: the field shifted right by this much
  std::string text;          // Bit of a CR field whose compare is not known: the field's text;
                             // Condition: a C++ expression of value 0 or 1
  std::size_t reads_begin = 0, reads_end = 0;
};

// The facts of one block, with the compares and the read keys they refer to.
struct Facts {
  std::vector<Fact> facts;
  std::vector<Compared> compares;
  std::vector<Key> reads;

  void clear() {
    facts.clear();
    compares.clear();
    reads.clear();
  }
  const Fact* find(Key key) const {
    for (const Fact& f : facts) {
      if (f.key == key) return &f;
    }
    return nullptr;
  }
  // Forgets what `written` held and every fact that reads it.
  void write(Key written) {
    for (std::size_t i = 0; i < facts.size();) {
      bool stale = facts[i].key == written;
      for (std::size_t r = facts[i].reads_begin; r < facts[i].reads_end && !stale; ++r) stale = reads[r] == written;
      if (stale) {
        facts[i] = std::move(facts.back());
        facts.pop_back();
      } else {
        ++i;
      }
    }
  }
};

// The condition "bit `shift` of the compare is set": 3 LT, 2 GT, 1 EQ, 0 SO (for floating
// compares: unordered; for integer ones a copy of XER.SO, which is not folded).
bool bit_condition(const Compared& c, std::uint32_t shift, std::string& out) {
  const bool is_signed = c.compare == Opcode::CmpS;
  const auto side = [&](const std::string& value) { return is_signed ? "(int32_t)" + value : value; };
  switch (shift) {
    case 3: out = side(c.a) + " < " + side(c.b); return true;
    case 2:
      out = c.compare == Opcode::CmpU && c.b == "0x00000000u" ? c.a + " != 0u" : side(c.a) + " > " + side(c.b);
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
    case Opcode::Call:
    case Opcode::CondCall:
    case Opcode::CallCtr:
    case Opcode::PairedSingle:
    case Opcode::StoreCond:
    case Opcode::FCtiwz:
    case Opcode::Trap: return true;
    default: return false;
  }
}

bool has_condition_operand(const IRInstr& in) {
  switch (in.opcode) {
    case Opcode::CondBr:
    case Opcode::CondRet:
    case Opcode::CondCall: return true;
    case Opcode::BrCtr:
    case Opcode::CallCtr: return !in.operands.empty();
    default: return false;
  }
}

// The fact `in` establishes for its destination, from the facts before it; its reads go to the
// end of the pool.
std::optional<Fact> derive(const IRInstr& in, Facts& known, const OperandText& text) {
  const auto fact_of = [&](std::size_t k) -> const Fact* {
    const ir::VReg* reg = reg_at(in, k);
    return reg != nullptr ? known.find(key_of(*reg)) : nullptr;
  };
  const auto add_read = [&](std::size_t k) {
    if (const ir::VReg* reg = reg_at(in, k)) known.reads.push_back(key_of(*reg));
  };
  Fact f;
  f.key = key_of(in.dest);
  const ir::ImmOp* imm1 = imm_at(in, 1);
  switch (in.opcode) {
    case Opcode::CmpS:
    case Opcode::CmpU:
    case Opcode::CmpF: {
      if (in.operands.size() < 2) return std::nullopt;
      known.compares.push_back({in.opcode, text(in.operands[0]), text(in.operands[1])});
      f.compared = known.compares.size() - 1;
      f.reads_begin = known.reads.size();
      add_read(0);
      add_read(1);
      f.reads_end = known.reads.size();
      return f;
    }
    case Opcode::ShrU: {
      const Fact* field = fact_of(0);
      if (imm1 == nullptr) return std::nullopt;
      if (field != nullptr && field->kind == Fact::Compare) {
        f.kind = Fact::Bit;
        f.compared = field->compared;
        f.shift = imm1->value & 31;
        f.reads_begin = field->reads_begin;
        f.reads_end = field->reads_end;
        return f;
      }
      // A field whose compare is out of reach (written in another block, or its operands
      // written since): the branch tests the field's bit.
      const ir::VReg* reg = reg_at(in, 0);
      if (reg == nullptr || reg->cls != RegClass::CR) return std::nullopt;
      f.kind = Fact::Bit;
      f.text = text(in.operands[0]);
      f.shift = imm1->value & 31;
      f.reads_begin = known.reads.size();
      add_read(0);
      f.reads_end = known.reads.size();
      return f;
    }
    case Opcode::And: {
      const Fact* x = fact_of(0);
      if (x != nullptr && x->kind == Fact::Bit && imm1 != nullptr && imm1->value == 1) {
        f.kind = Fact::Condition;
        if (!x->text.empty()) {
          char mask[16];
          std::snprintf(mask, sizeof mask, "0x%Xu", 1u << x->shift);
          f.text = "(" + x->text + " & " + mask + ") != 0";
        } else if (!bit_condition(known.compares[x->compared], x->shift, f.text)) {
          return std::nullopt;
        }
        f.reads_begin = x->reads_begin;
        f.reads_end = x->reads_end;
        return f;
      }
      const Fact* y = fact_of(1);
      if (x != nullptr && y != nullptr && x->kind == Fact::Condition && y->kind == Fact::Condition) {
        f.kind = Fact::Condition;
        f.text = "(" + x->text + ") && (" + y->text + ")";
        f.reads_begin = known.reads.size();
        for (const Fact* part : {x, y}) {
          for (std::size_t r = part->reads_begin; r < part->reads_end; ++r) {
            const Key read = known.reads[r];
            known.reads.push_back(read);
          }
        }
        f.reads_end = known.reads.size();
        return f;
      }
      return std::nullopt;
    }
    case Opcode::Xor: {
      const Fact* x = fact_of(0);
      if (x == nullptr || x->kind != Fact::Condition || imm1 == nullptr || imm1->value != 1) return std::nullopt;
      f.kind = Fact::Condition;
      f.text = "!(" + x->text + ")";
      f.reads_begin = x->reads_begin;
      f.reads_end = x->reads_end;
      return f;
    }
    default: return std::nullopt;
  }
}

// The writer of temporary `t` in the block before instrs[k], looking back at most `reach`
// instructions; none when `t` is not written once and read once.
std::optional<std::size_t> writer_of(const std::vector<IRInstr>& instrs, std::size_t k, const ir::VReg* t,
                                     const TempCounts& temps, std::size_t reach) {
  if (t == nullptr || !temps.once(*t)) return std::nullopt;
  for (std::size_t j = k; j-- > 0 && k - j <= reach;) {
    if (instrs[j].has_dest && instrs[j].dest == *t) return j;
  }
  return std::nullopt;
}

// A double shift rlwimi ends: the rotate of hi and the rlwinm that wrote the low half.
struct Shrd {
  std::size_t rotated = 0, kept = 0;  // the two steps the statement replaces
  const IRInstr* low = nullptr;
};

// rlwimi rX,hi,n,0,31-n as the lowering writes it, found back from its last step instrs[k]
// through the temporaries it reads: rX = u | t, where t = rotl(hi, n) & the high 32-n bits
// (hi << n) and u = rX & the low n bits, t and u read nowhere else. Also finds the rlwinm that
// last wrote rX in the block before them when it was rlwinm rX,lo,n,32-n,31 (lo >> 32-n) and
// neither lo, hi nor the locals (a call reloads them) changed since: rX is then the double shift
// of lo and hi. Looks back over a bounded stretch of the block.
std::optional<Shrd> shrd_at(const std::vector<IRInstr>& instrs, std::size_t k, const TempCounts& temps) {
  const IRInstr& merged = instrs[k];
  if (merged.opcode != Opcode::Or || !merged.has_dest || merged.dest.cls != RegClass::GPR) return std::nullopt;
  constexpr std::size_t kReach = 32;
  const std::optional<std::size_t> kept_at = writer_of(instrs, k, reg_at(merged, 0), temps, kReach);
  const std::optional<std::size_t> rotated_at = writer_of(instrs, k, reg_at(merged, 1), temps, kReach);
  if (!kept_at || !rotated_at) return std::nullopt;
  const IRInstr& rotated = instrs[*rotated_at];
  const IRInstr& kept = instrs[*kept_at];
  const ir::ImmOp* sh = imm_at(rotated, 1);
  const ir::ImmOp* mb = imm_at(rotated, 2);
  const ir::ImmOp* me = imm_at(rotated, 3);
  const ir::VReg* hi = reg_at(rotated, 0);
  if (rotated.opcode != Opcode::Rlwinm || sh == nullptr || mb == nullptr || me == nullptr || hi == nullptr ||
      hi->cls != RegClass::GPR) {
    return std::nullopt;
  }
  const std::uint32_t n = sh->value & 31;
  const RotateForm high = rotate_form(sh->value, mb->value, me->value);
  if (n == 0 || high.kind != RotateForm::Left || high.mask != 0xFFFFFFFFu) return std::nullopt;
  const ir::VReg* x = reg_at(kept, 0);
  const ir::ImmOp* low_bits = imm_at(kept, 1);
  if (kept.opcode != Opcode::And || x == nullptr || !(*x == merged.dest) || low_bits == nullptr ||
      low_bits->value != ~(0xFFFFFFFFu << n)) {
    return std::nullopt;
  }
  const std::size_t first = std::min(*rotated_at, *kept_at);
  for (std::size_t m = first; m < k; ++m) {
    if (forgets_everything(instrs[m].opcode)) return std::nullopt;
    if (instrs[m].has_dest && (instrs[m].dest == *x || (m > *rotated_at && instrs[m].dest == *hi))) return std::nullopt;
  }
  for (std::size_t j = first; j-- > 0 && first - j <= kReach;) {
    const IRInstr& in = instrs[j];
    if (forgets_everything(in.opcode)) return std::nullopt;
    if (!in.has_dest || !(in.dest == *x)) continue;
    const ir::VReg* lo = reg_at(in, 0);
    const ir::ImmOp* lo_sh = imm_at(in, 1);
    const ir::ImmOp* lo_mb = imm_at(in, 2);
    const ir::ImmOp* lo_me = imm_at(in, 3);
    if (in.opcode != Opcode::Rlwinm || lo == nullptr || lo->cls != RegClass::GPR || *lo == *x || lo_sh == nullptr ||
        lo_mb == nullptr || lo_me == nullptr) {
      return std::nullopt;
    }
    const RotateForm low = rotate_form(lo_sh->value, lo_mb->value, lo_me->value);
    if (low.kind != RotateForm::Right || low.count != 32 - n || low.mask != 0xFFFFFFFFu) return std::nullopt;
    for (std::size_t m = j + 1; m < k; ++m) {
      if (instrs[m].has_dest && instrs[m].dest == *lo) return std::nullopt;
    }
    return Shrd{*rotated_at, *kept_at, &in};
  }
  return std::nullopt;
}

// A +, -, *, / or sqrt rounded once to single, which prints as the operation on singles where
// its operands are known singles.
bool single_arithmetic(const IRInstr& in) {
  switch (in.opcode) {
    case Opcode::FAdd:
    case Opcode::FSub:
    case Opcode::FMul:
    case Opcode::FDiv:
    case Opcode::FSqrt: return ir::rounds_once_to_single(in);
    default: return false;
  }
}

// FPRs and temporaries known to hold single-precision values: what lfs, the single forms and
// frsp write, and copies, negations and selections of those. Temporaries are followed within
// one block: a temporary holds a single when its mark is the current block's stamp.
struct Singles {
  std::bitset<32> fprs;
  std::vector<std::uint32_t>* marks = nullptr;  // by temporary, shared by the blocks
  std::uint32_t stamp = 0;

  bool holds(const IRInstr& in, std::size_t k) const {
    const ir::VReg* reg = reg_at(in, k);
    if (reg == nullptr) return false;
    if (reg->cls == RegClass::FPR) return reg->index < 32 && fprs.test(reg->index);
    return reg->cls == RegClass::Temp && (*marks)[reg->index] == stamp;
  }
  void step(const IRInstr& in) {
    if (in.opcode == Opcode::Call || in.opcode == Opcode::CondCall || in.opcode == Opcode::CallCtr ||
        in.opcode == Opcode::PairedSingle) {
      fprs.reset();  // the callee or the runtime may leave anything in the FPRs
    }
    if (!in.has_dest) return;
    bool single = false;
    switch (in.opcode) {
      case Opcode::LoadF32:
      case Opcode::F32ToF64: single = true; break;
      case Opcode::FAdd:
      case Opcode::FSub:
      case Opcode::FMul:
      case Opcode::FDiv:
      case Opcode::FSqrt:
      case Opcode::FMAdd:
      case Opcode::FMSub:
      case Opcode::FNMAdd:
      case Opcode::FNMSub: single = ir::rounds_once_to_single(in); break;
      case Opcode::Move:
      case Opcode::FNeg:
      case Opcode::FAbs: single = holds(in, 0); break;
      case Opcode::FSel: single = holds(in, 1) && holds(in, 2); break;
      default: break;
    }
    if (in.dest.cls == RegClass::FPR && in.dest.index < 32) {
      fprs.set(in.dest.index, single);
    } else if (in.dest.cls == RegClass::Temp) {
      (*marks)[in.dest.index] = single ? stamp : 0;
    }
  }
};

// Hands out a fresh stamp for each block visit.
struct Stamps {
  std::vector<std::uint32_t> marks;
  std::uint32_t last = 0;

  Singles start(std::bitset<32> fprs) { return Singles{fprs, &marks, ++last}; }
};

// The FPRs known to be singles at the start of each block: what every predecessor leaves
// (nothing at the entry); temporaries are not followed across blocks.
std::vector<std::bitset<32>> singles_at_block_starts(const ir::IRFunction& function, Stamps& stamps) {
  const std::size_t n = function.blocks.size();
  std::vector<std::bitset<32>> in(n, std::bitset<32>().set());
  if (n == 0) return in;
  const BlockSuccessors successors = block_successors(function);
  std::vector<bool> reached(n, false);
  const std::size_t entry = entry_block_index(function);
  in[entry].reset();
  reached[entry] = true;
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!reached[i]) continue;
      Singles state = stamps.start(in[i]);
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
void single_bit_compares(const ir::BasicBlock& block, std::size_t b, const std::vector<bool>& shared,
                         std::vector<std::uint32_t>& demanded, FoldPlan& plan) {
  for (const IRInstr& in : block.instrs) {
    for_each_temp(in, [&](std::uint32_t t) { demanded[t] = shared[t] ? ~0u : 0; });
  }
  const auto demand = [&](const IRInstr& in, std::size_t k, std::uint32_t bits) {
    if (const ir::VReg* reg = reg_at(in, k); is_temp(reg)) demanded[reg->index] |= bits;
  };
  for (std::size_t k = block.instrs.size(); k-- > 0;) {
    const IRInstr& in = block.instrs[k];
    std::uint32_t wanted = ~0u;  // what is read of the result
    if (in.has_dest && in.dest.cls == RegClass::Temp) {
      wanted = demanded[in.dest.index];
      demanded[in.dest.index] = 0;
    }
    const ir::ImmOp* imm1 = imm_at(in, 1);
    const std::uint32_t by = imm1 != nullptr ? imm1->value & 31 : 0;
    switch (in.opcode) {
      case Opcode::CmpS:
      case Opcode::CmpU:
      case Opcode::CmpF:
        if (in.has_dest && in.dest.cls == RegClass::Temp && wanted != 0 && (wanted & ~0xEu) == 0 &&
            (wanted & (wanted - 1)) == 0) {
          plan.note(b, k).compare_bit = wanted == 8 ? 3 : wanted == 4 ? 2 : 1;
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
      case Opcode::ShrU:
        demand(in, 0, imm1 != nullptr ? wanted << by : ~0u);
        demand(in, 1, ~0u);
        break;
      case Opcode::Shl:
        demand(in, 0, imm1 != nullptr ? wanted >> by : ~0u);
        demand(in, 1, ~0u);
        break;
      default:
        for (std::size_t j = 0; j < in.operands.size(); ++j) demand(in, j, ~0u);
        break;
    }
  }
}

}  // namespace

FoldPlan plan_folds(const ir::IRFunction& function, const OperandText& text) {
  FoldPlan plan(function);
  // One pass for the per-temporary tables: definitions, reads, and whether more than one block
  // names the temporary. The tables grow past next_temp for hand-made functions.
  std::size_t temp_count = function.next_temp;  // wide: t + 1 below must not wrap
  TempCounts temps{std::vector<int>(temp_count), std::vector<int>(temp_count)};
  std::vector<std::size_t> home(temp_count, 0);  // 1 + the first block naming it; 0: none yet
  std::vector<bool> shared(temp_count, false);   // read or written in more than one block
  const auto grow = [&](std::uint32_t t) {
    if (t < temp_count) return;
    temp_count = std::size_t{t} + 1;
    temps.defs.resize(temp_count);
    temps.uses.resize(temp_count);
    home.resize(temp_count);
    shared.resize(temp_count);
  };
  bool needs_singles = false;  // a single-precision +, -, *, / or sqrt asks which values are singles
  for (std::size_t b = 0; b < function.blocks.size(); ++b) {
    for (const IRInstr& in : function.blocks[b].instrs) {
      needs_singles = needs_singles || single_arithmetic(in);
      for_each_temp(in, [&](std::uint32_t t) {
        grow(t);
        if (home[t] == 0) {
          home[t] = b + 1;
        } else if (home[t] != b + 1) {
          shared[t] = true;
        }
      });
      if (in.has_dest && in.dest.cls == RegClass::Temp) ++temps.defs[in.dest.index];
      for (std::size_t k = 0; k < in.operands.size(); ++k) {
        if (const ir::VReg* reg = reg_at(in, k); is_temp(reg)) ++temps.uses[reg->index];
      }
    }
  }

  // Temporaries whose single definition derived a fact may go unprinted: (block, position).
  struct Foldable {
    std::size_t block, k;
    std::uint32_t temp;
  };
  std::vector<Foldable> foldable;
  Stamps stamps{std::vector<std::uint32_t>(temp_count), 0};
  const std::vector<std::bitset<32>> singles_in =
      needs_singles ? singles_at_block_starts(function, stamps) : std::vector<std::bitset<32>>(function.blocks.size());
  Facts known;
  for (std::size_t b = 0; b < function.blocks.size(); ++b) {
    const ir::BasicBlock& block = function.blocks[b];
    known.clear();
    Singles singles = stamps.start(singles_in[b]);
    for (std::size_t k = 0; k < block.instrs.size(); ++k) {
      const IRInstr& in = block.instrs[k];
      if (const std::optional<Shrd> shrd = shrd_at(block.instrs, k, temps)) {
        FoldPlan::Note& note = plan.note(b, k);
        note.shrd_low = shrd->low;
        note.shrd_high = &block.instrs[shrd->rotated];
        plan.note(b, shrd->rotated).skipped = true;
        plan.note(b, shrd->kept).skipped = true;
      }
      if (single_arithmetic(in)) {
        plan.note(b, k).single_operands = singles.holds(in, 0) && (in.opcode == Opcode::FSqrt || singles.holds(in, 1));
      }
      singles.step(in);
      if (has_condition_operand(in)) {
        const ir::VReg* c = reg_at(in, 0);
        if (const Fact* fact = c != nullptr ? known.find(key_of(*c)) : nullptr;
            fact != nullptr && fact->kind == Fact::Condition) {
          plan.note(b, k).condition = plan.add_condition(fact->text);
        }
      }
      std::optional<Fact> derived = in.has_dest ? derive(in, known, text) : std::nullopt;
      if (forgets_everything(in.opcode)) {
        known.facts.clear();
      } else if (in.has_dest) {
        known.write(key_of(in.dest));
        if (ir::writes_carry(in)) known.write(key_of(ir::VReg::ca()));
      }
      if (derived) {
        if (in.dest.cls == RegClass::Temp && temps.defs[in.dest.index] == 1) foldable.push_back({b, k, in.dest.index});
        known.facts.push_back(std::move(*derived));
      }
    }
  }

  std::vector<std::uint32_t> demanded(temp_count, 0);
  for (std::size_t b = 0; b < function.blocks.size(); ++b) {
    single_bit_compares(function.blocks[b], b, shared, demanded, plan);
  }

  // Drop foldable definitions nothing printed reads, until none is left to drop; dropping one
  // takes its own reads away. A folded branch does not read its condition temporary.
  std::vector<int> printed_uses(temp_count);
  const auto count_reads = [&](std::size_t b, std::size_t k, int by) {
    const IRInstr& in = function.blocks[b].instrs[k];
    for (std::size_t j = plan.note(b, k).condition >= 0 ? 1 : 0; j < in.operands.size(); ++j) {
      if (const ir::VReg* reg = reg_at(in, j); is_temp(reg)) printed_uses[reg->index] += by;
    }
  };
  for (std::size_t b = 0; b < function.blocks.size(); ++b) {
    for (std::size_t k = 0; k < function.blocks[b].instrs.size(); ++k) {
      if (!plan.note(b, k).skipped) count_reads(b, k, 1);
    }
  }
  for (bool changed = true; changed;) {
    changed = false;
    for (const Foldable& f : foldable) {
      FoldPlan::Note& note = plan.note(f.block, f.k);
      if (!note.skipped && printed_uses[f.temp] == 0) {
        note.skipped = true;
        count_reads(f.block, f.k, -1);
        changed = true;
      }
    }
  }
  return plan;
}

}  // namespace tessel::codegen
