// The local frame analysis: one forward data-flow pass over the blocks with an abstract state of
// every GPR, FPR, CR field, LR, the block's temporaries and the frame slots, then one more sweep
// that records what each instruction does in the settled states.
#include "analysis/frame_values.h"

#include <algorithm>
#include <bit>
#include <optional>
#include <variant>

#include "ir/ir_flow.h"

namespace tessel::analysis {
using ir::BlockSuccessors;

namespace {

using ir::IRInstr;
using ir::Opcode;
using ir::RegClass;

constexpr std::uint32_t kR1 = 1u << 1;

// An offset moved as the guest's 32-bit registers add: modulo 2^32.
std::int32_t wrapping_add(std::int32_t offset, std::uint32_t delta) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) + delta);
}

// The value of a 32-bit register, temporary or slot.
struct Val {
  enum Kind : std::uint8_t {
    kPlain,
    kEntry,    // exactly the entry value of register `reg`
    kZero,     // the constant 0 (mfcr's image starts from it)
    kCrField,  // a CR field's value in the low four bits, `intact` when the field's entry value
    kCrImage,  // CR fields at their places: `occupied` fields, `intact` of them entry values
    kCrShift,  // a CR image shifted right by `shift`
  };
  std::uint32_t bases = 0;  // GPR entry values it may be derived from
  std::int32_t offset = 0;  // exact: the single base's entry value + offset
  bool exact = false;
  bool maybe = false;  // or something not derived from any entry value (after a call)
  Kind kind = kPlain;
  std::uint8_t reg = 0;
  std::uint8_t intact = 0, occupied = 0, shift = 0;

  static Val entry_gpr(unsigned r) { return pointer(1u << r, 0, true); }
  static Val entry(std::size_t reg) {
    Val v;
    v.kind = kEntry;
    v.reg = static_cast<std::uint8_t>(reg);
    return v;
  }
  // A pointer; the entry value itself when the offset is exactly 0.
  static Val pointer(std::uint32_t bases, std::int32_t offset, bool exact) {
    Val v;
    v.bases = bases;
    v.exact = exact && std::popcount(bases) == 1;
    v.offset = v.exact ? offset : 0;
    if (v.exact && offset == 0) {
      v.kind = kEntry;
      v.reg = static_cast<std::uint8_t>(std::countr_zero(bases));
    }
    return v;
  }
  // Anything: derived from every entry value at an unknown offset.
  static Val top() { return pointer(~0u, 0, false); }

  bool is_frame() const { return exact && bases == kR1; }
  // Exactly GPR r's own entry value.
  bool own(unsigned r) const { return exact && !maybe && bases == (1u << r) && offset == 0; }
  bool nothing() const { return bases == 0 && kind == kPlain; }
  // The entry values it holds exactly (CR images: their intact fields).
  EntrySet values() const {
    EntrySet s;
    if (kind == kEntry && !maybe) s.set(reg);
    if (kind == kCrField && intact != 0) s.set(kEntryCr + reg);
    if (kind == kCrImage || kind == kCrShift) {
      for (unsigned f = 0; f < 8; ++f) {
        if ((intact >> (7 - f)) & 1) s.set(kEntryCr + f);
      }
    }
    return s;
  }
  friend bool operator==(const Val&, const Val&) = default;
};

Val join(const Val& a, const Val& b) {
  if (a == b) return a;
  // A pointer on one path and nothing of ours on the other: where it points is still known.
  if (a.nothing() || b.nothing()) {
    Val v = Val::pointer((a.nothing() ? b : a).bases, (a.nothing() ? b : a).offset, (a.nothing() ? b : a).exact);
    v.kind = Val::kPlain;
    v.maybe = v.bases != 0;
    return v;
  }
  Val v = Val::pointer(a.bases | b.bases, a.offset, a.exact && b.exact && a.bases == b.bases && a.offset == b.offset);
  if (a.kind == b.kind && a.reg == b.reg && a.shift == b.shift &&
      (a.kind == Val::kCrImage || a.kind == Val::kCrShift || a.kind == Val::kCrField)) {
    v.kind = a.kind;
    v.reg = a.reg;
    v.shift = a.shift;
    v.intact = a.intact & b.intact;
    v.occupied = a.occupied | b.occupied;
  }
  return v;
}

// A frame slot: `size` bytes at `offset` from r1's entry value. FPR entry values live in
// 8-byte slots (fpr >= 0), everything else in 4-byte ones.
struct Slot {
  std::int32_t offset = 0;
  std::uint8_t size = 0;
  Val val;
  std::int8_t fpr = -1;
  friend bool operator==(const Slot&, const Slot&) = default;
};

struct State {
  bool reached = false;
  Val gpr[32];
  std::int8_t fpr[32];         // the FPR whose entry value it holds, or -1
  std::uint8_t cr_intact = 0;  // bit 7 - f: field f holds its entry value
  bool lr_intact = false;
  std::vector<Slot> slots;  // sorted by offset, not overlapping
  Val frame_any;            // joined from stores at lost offsets into the frame
  // The frame's address has escaped: from here on a call, or a store through any other pointer,
  // may change any slot, and a value loaded from memory may point into the frame.
  bool escaped = false;
};

State entry_state() {
  State s;
  s.reached = true;
  for (unsigned r = 0; r < 32; ++r) {
    s.gpr[r] = Val::entry_gpr(r);
    s.fpr[r] = static_cast<std::int8_t>(r);
  }
  s.cr_intact = 0xFF;
  s.lr_intact = true;
  return s;
}

// Joins `from` into `into`; true when `into` changed.
bool join_into(State& into, const State& from) {
  if (!from.reached) return false;
  if (!into.reached) {
    into = from;
    return true;
  }
  bool changed = false;
  const auto merge = [&changed](Val& into_val, const Val& from_val) {
    if (into_val == from_val) return;
    const Val v = join(into_val, from_val);
    if (!(v == into_val)) {
      into_val = v;
      changed = true;
    }
  };
  for (unsigned r = 0; r < 32; ++r) {
    merge(into.gpr[r], from.gpr[r]);
    if (into.fpr[r] != from.fpr[r] && into.fpr[r] != -1) {
      into.fpr[r] = -1;
      changed = true;
    }
  }
  const std::uint8_t cr = into.cr_intact & from.cr_intact;
  changed = changed || cr != into.cr_intact || (into.lr_intact && !from.lr_intact) || (from.escaped && !into.escaped);
  into.escaped = into.escaped || from.escaped;
  into.cr_intact = cr;
  into.lr_intact = into.lr_intact && from.lr_intact;
  merge(into.frame_any, from.frame_any);
  if (into.slots == from.slots) return changed;
  // A slot missing on one side holds whatever the frame held there before: nothing of ours.
  std::vector<Slot> merged;
  std::size_t i = 0, j = 0;
  const auto lone = [](Slot s) {
    s.val = join(s.val, Val());
    s.fpr = -1;
    return s;
  };
  while (i < into.slots.size() || j < from.slots.size()) {
    if (j == from.slots.size() || (i < into.slots.size() && into.slots[i].offset < from.slots[j].offset)) {
      merged.push_back(lone(into.slots[i++]));
    } else if (i == into.slots.size() || from.slots[j].offset < into.slots[i].offset) {
      merged.push_back(lone(from.slots[j++]));
    } else if (into.slots[i].size == from.slots[j].size) {
      Slot s = into.slots[i++];
      const Slot& o = from.slots[j++];
      s.val = join(s.val, o.val);
      if (s.fpr != o.fpr) s.fpr = -1;
      merged.push_back(s);
    } else {  // the same offset at two sizes: keep neither as a slot, only what they may hold
      merge(into.frame_any, join(into.slots[i++].val, from.slots[j++].val));
    }
  }
  // Slots of different sizes that overlap after the merge go to frame_any as well.
  std::vector<Slot> clean;
  for (const Slot& s : merged) {
    if (!clean.empty() && std::int64_t{clean.back().offset} + clean.back().size > s.offset) {
      merge(into.frame_any, join(clean.back().val, s.val));
      clean.pop_back();
      continue;
    }
    clean.push_back(s);
  }
  // Drop slots that hold nothing: a plain value is what a missing slot holds.
  std::erase_if(clean, [](const Slot& s) { return s.val == Val() && s.fpr < 0; });
  if (clean == into.slots) return changed;
  into.slots = std::move(clean);
  return true;
}

const ir::ImmOp* imm_at(const IRInstr& in, std::size_t k) {
  return k < in.operands.size() ? std::get_if<ir::ImmOp>(&in.operands[k]) : nullptr;
}
const ir::VReg* reg_at(const IRInstr& in, std::size_t k) {
  if (k >= in.operands.size()) return nullptr;
  const auto* r = std::get_if<ir::RegOp>(&in.operands[k]);
  return r != nullptr ? &r->reg : nullptr;
}

bool is_load(Opcode op) {
  switch (op) {
    case Opcode::Load8:
    case Opcode::Load16:
    case Opcode::Load16S:
    case Opcode::Load32:
    case Opcode::LoadReserved:
    case Opcode::LoadF32:
    case Opcode::LoadF64: return true;
    default: return false;
  }
}
bool is_store(Opcode op) {
  switch (op) {
    case Opcode::Store8:
    case Opcode::Store16:
    case Opcode::Store32:
    case Opcode::StoreCond:
    case Opcode::StoreF32:
    case Opcode::StoreF64:
    case Opcode::StoreFprLow: return true;
    default: return false;
  }
}

// The operands of Br, CondBr and CondRet that may branch out of the function.
std::pair<std::size_t, std::size_t> branch_operands(Opcode op) {
  const std::size_t first = op == Opcode::Br ? 0 : 1;
  return {first, op == Opcode::CondBr ? 2 : first};
}

// One pass over a block: the transfer, and (when `record` is set) what the summary and the roles
// learn from it.
class Walker {
 public:
  Walker(const ir::IRFunction& function, FrameSummary& summary) : function_(function), summary_(summary) {}

  // A load or store of a frame slot at a known offset, in the recording walk.
  struct Access {
    std::size_t index = 0;  // the instruction, block after block
    std::int32_t offset = 0;
    std::uint8_t size = 0;
    Opcode opcode = Opcode::Nop;
  };
  const std::vector<Access>& accesses() const { return accesses_; }
  // Whether the last recording run let the frame escape where a run that does not record leaves
  // it: the state it ends with is then not the one the settling walks hand on.
  bool recorded_escape() const { return recorded_escape_; }

  void run(const ir::BasicBlock& block, State& s, bool record, std::size_t first) {
    record_ = record;
    recorded_escape_ = false;
    state_ = &s;
    ++generation_;
    for (std::size_t k = 0; k < block.instrs.size(); ++k) {
      index_ = first + k;
      step(block.instrs[k], s);
      if (!summary_.tracked) return;
    }
  }

 private:
  // --- Values of operands ---------------------------------------------------------------------

  Val read(const ir::Operand& operand, const State& s) const {
    if (std::holds_alternative<ir::ImmOp>(operand)) {
      Val v;
      if (std::get<ir::ImmOp>(operand).value == 0) v.kind = Val::kZero;
      return v;
    }
    const auto* r = std::get_if<ir::RegOp>(&operand);
    if (r == nullptr) return Val();
    return read(r->reg, s);
  }
  Val read(const ir::VReg& reg, const State& s) const {
    switch (reg.cls) {
      case RegClass::GPR: return reg.index < 32 ? s.gpr[reg.index] : Val();
      case RegClass::Temp:
        if (reg.index < temp_stamp_.size() && temp_stamp_[reg.index] == generation_) return temps_[reg.index];
        return Val::top();  // defined in another block: anything
      case RegClass::LR: return s.lr_intact ? Val::entry(kEntryLr) : Val();
      case RegClass::CR: {
        Val v;
        v.kind = Val::kCrField;
        v.reg = static_cast<std::uint8_t>(reg.index & 7);
        v.intact = ((s.cr_intact >> (7 - v.reg)) & 1) != 0 ? 1 : 0;
        return v;
      }
      default: return Val();
    }
  }
  Val read_at(const IRInstr& in, std::size_t k, const State& s) const {
    return k < in.operands.size() ? read(in.operands[k], s) : Val();
  }

  void write(const ir::VReg& reg, const Val& v, State& s) {
    switch (reg.cls) {
      case RegClass::GPR:
        if (reg.index < 32) s.gpr[reg.index] = v;
        break;
      case RegClass::Temp:
        if (reg.index >= temps_.size()) {
          temps_.resize(reg.index + 1);
          temp_stamp_.resize(reg.index + 1, 0);
        }
        temps_[reg.index] = v;
        temp_stamp_[reg.index] = generation_;
        break;
      // LR and the CR fields follow only their own entry values; anything else that goes there
      // is lost to the analysis, so it counts as used (and a pointer escapes).
      case RegClass::LR:
        s.lr_intact = v.kind == Val::kEntry && v.reg == kEntryLr && !v.maybe;
        if (!s.lr_intact) {
          escape(v);
          use(v);
        }
        break;
      case RegClass::CR: {
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80u >> (reg.index & 7));
        const bool intact = v.kind == Val::kCrField && v.reg == (reg.index & 7) && v.intact != 0;
        s.cr_intact = static_cast<std::uint8_t>(intact ? s.cr_intact | bit : s.cr_intact & ~bit);
        if (!intact) {  // mcrf moves another field's entry value here: it is used from now on
          escape(v);
          use(v);
        }
        break;
      }
      case RegClass::FPR: s.fpr[reg.index & 31] = -1; break;
      default:  // CTR, XER, CA: untracked, so what goes there is lost
        escape(v);
        use(v);
        break;
    }
  }

  // --- What the summary learns ----------------------------------------------------------------

  // Entry values used for real.
  void use(const Val& v) {
    if (!record_) return;
    summary_.used |= v.values();
    for (std::uint32_t b = v.bases; b != 0; b &= b - 1)
      summary_.used.set(static_cast<std::size_t>(std::countr_zero(b)));
    if (v.kind == Val::kCrImage || v.kind == Val::kCrShift) summary_.cr_image_used = true;
  }
  // A pointer that leaves where the analysis can follow it. One into this function's own frame
  // (below r1's entry value) reaches only that frame; any other reaches anything above it too.
  void escape(const Val& v) {
    if ((v.bases & kR1) && !state_->escaped) {
      state_->escaped = true;
      recorded_escape_ = recorded_escape_ || recording_only_;
    }
    if (!record_) return;
    if (v.bases & kR1) {
      summary_.frame_escapes = true;
      if (!(v.exact && v.bases == kR1 && v.offset < 0)) reach(1).anywhere = true;
    }
    for (std::uint32_t b = v.bases & ~kR1; b != 0; b &= b - 1)
      reach(static_cast<std::uint8_t>(std::countr_zero(b))).anywhere = true;
  }
  // An escape only the recording walk sees (at an exit, at a paired-single word).
  void escape_recorded(const Val& v) {
    recording_only_ = true;
    escape(v);
    recording_only_ = false;
  }
  Reach& reach(std::uint8_t base) {
    for (BaseReach& r : summary_.reach) {
      if (r.base == base) return r.reach;
    }
    summary_.reach.push_back({base, {}});
    return summary_.reach.back().reach;
  }
  FrameMark& mark() {
    std::vector<FrameMark>& marks = summary_.marks;
    if (marks.empty() || marks.back().index != index_) marks.push_back({static_cast<std::uint32_t>(index_)});
    return marks.back();
  }
  void note_access(std::int32_t offset, unsigned size, Opcode op) {
    if (!record_) return;
    accesses_.push_back({index_, offset, static_cast<std::uint8_t>(size), op});
    mark().slot = offset;
  }
  // The entry value an instruction moves: one register, except for CR images, whose pieces go
  // together (their role says so).
  void set_role(FrameMark::Role role, const EntrySet& values) {
    if (!record_) return;
    FrameMark& m = mark();
    m.role = role;
    if (role != FrameMark::kCrPiece && values.count() == 1) {
      // The one value: its bit, found a 64-bit word at a time.
      const std::uint64_t low = (values & EntrySet(~0ull)).to_ullong();
      m.value = static_cast<std::uint8_t>(low != 0 ? std::countr_zero(low)
                                                   : 64 + std::countr_zero((values >> 64).to_ullong()));
    } else if (role != FrameMark::kCrPiece) {
      m.role = FrameMark::kNone;  // nothing to drop on its own
    }
  }
  void mention(const IRInstr& in) {
    if (!record_) return;
    EntrySet& into = roles_current_ ? summary_.role_mentions : summary_.mentions;
    const auto add = [&](const ir::VReg& r) {
      switch (r.cls) {
        case RegClass::GPR: into.set(r.index & 31); break;
        case RegClass::FPR: into.set(kEntryFpr + (r.index & 31)); break;
        case RegClass::CR: into.set(kEntryCr + (r.index & 7)); break;
        case RegClass::LR: into.set(kEntryLr); break;
        default: break;
      }
    };
    if (in.has_dest) add(in.dest);
    for (const ir::Operand& o : in.operands) {
      if (const auto* r = std::get_if<ir::RegOp>(&o)) add(r->reg);
    }
    if (in.opcode == Opcode::CopyPs1) {
      if (const ir::ImmOp* n = imm_at(in, 0)) into.set(kEntryFpr + (n->value & 31));
    }
  }
  void fail() { summary_.tracked = false; }

  // Once the frame's address has escaped, anything that may write memory may write any slot,
  // with anything, a pointer into the frame included.
  static Val escaped_value() { return Val::pointer(kR1, 0, false); }
  static void frame_may_change(State& s) {
    if (!s.escaped) return;
    for (Slot& slot : s.slots) {
      slot.val = join(slot.val, escaped_value());
      slot.fpr = -1;
    }
    s.frame_any = join(s.frame_any, escaped_value());
  }

  // --- The transfer ---------------------------------------------------------------------------

  void step(const IRInstr& in, State& s) {
    roles_current_ = false;
    const Opcode op = in.opcode;
    if (is_load(op)) return load(in, s);
    if (is_store(op)) return store(in, s);
    switch (op) {
      case Opcode::Move: return move(in, s);
      case Opcode::Add: return add(in, s);
      case Opcode::AddCarry: return add_carry(in, s);
      case Opcode::Sub: return sub(in, s);
      case Opcode::And:
      case Opcode::Or:
      case Opcode::Shl:
      case Opcode::ShrU:
        if (cr_piece(in, s)) return;
        break;
      case Opcode::CmpS:
      case Opcode::CmpU:  // compares read values, nothing leaves
        mention(in);
        use(read_at(in, 0, s));
        use(read_at(in, 1, s));
        write(in.dest, Val(), s);
        return;
      case Opcode::Call:
      case Opcode::CondCall:
      case Opcode::CallCtr: return call(in, s);
      case Opcode::Ret:
      case Opcode::CondRet: return exit(in, s);
      case Opcode::Br:
      case Opcode::CondBr:
      case Opcode::BrCtr: return branch(in, s);
      case Opcode::Trap:  // the runtime reads the GPRs and LR to report a trap that is taken
        for (unsigned r = 0; r < 32; ++r) use(s.gpr[r]);
        if (s.lr_intact) use(Val::entry(kEntryLr));
        if (record_) {
          for (unsigned r = 0; r < 32; ++r) summary_.mentions.set(r);
          summary_.mentions.set(kEntryLr);
        }
        mention(in);
        return;
      case Opcode::PairedSingle: return paired_single(in, s);
      default: break;
    }
    // Anything else computes a plain value from its operands; a pointer that goes in is lost.
    mention(in);
    for (std::size_t k = 0; k < in.operands.size(); ++k) {
      const Val v = read_at(in, k, s);
      escape(v);
      use(v);
    }
    if (op == Opcode::CopyPs1) {
      if (const ir::ImmOp* n = imm_at(in, 0); n != nullptr && s.fpr[n->value & 31] >= 0) {
        use(Val::entry(kEntryFpr + static_cast<std::size_t>(s.fpr[n->value & 31])));
      }
    }
    for (const ir::Operand& o : in.operands) {
      if (const auto* r = std::get_if<ir::RegOp>(&o); r != nullptr && r->reg.cls == RegClass::FPR)
        use_fpr(r->reg.index, s);
    }
    if (op == Opcode::FCtiwz) {  // the runtime's record form writes CR1 in CPUState
      s.cr_intact &= static_cast<std::uint8_t>(~0x40u);
      if (record_) {
        summary_.mentions.set(kEntryCr + 1);
        summary_.runtime_writes.set(kEntryCr + 1);
      }
    }
    if (in.has_dest) write(in.dest, Val(), s);
  }

  void use_fpr(std::uint32_t n, const State& s) {
    if (s.fpr[n & 31] >= 0) use(Val::entry(kEntryFpr + static_cast<std::size_t>(s.fpr[n & 31])));
  }

  // An access of `size` bytes at `address` reaches, through each entry value of `bases`, those
  // bytes from it when the address is exact, and anywhere else.
  void reach_through(std::uint32_t bases, const Val& address, unsigned size) {
    if (!record_) return;
    for (std::uint32_t b = bases; b != 0; b &= b - 1) {
      const auto base = static_cast<std::uint8_t>(std::countr_zero(b));
      if (address.exact) {
        reach(base).add(address.offset, std::int64_t{address.offset} + size);
      } else {
        reach(base).anywhere = true;
      }
    }
  }

  void move(const IRInstr& in, State& s) {
    if (!in.has_dest) return;
    const ir::VReg* from = reg_at(in, 0);
    if (in.dest.cls == RegClass::FPR) {  // fmr: the entry value moves along
      const std::int8_t held = from != nullptr && from->cls == RegClass::FPR ? s.fpr[from->index & 31] : -1;
      s.fpr[in.dest.index & 31] = held;
      if (held >= 0) {
        roles_current_ = true;
        set_role(FrameMark::kCopy, Val::entry(kEntryFpr + static_cast<std::size_t>(held)).values());
      }
      mention(in);
      return;
    }
    const Val v = read_at(in, 0, s);
    // A copy moves entry values between GPRs, or LR's own back into LR; what goes anywhere
    // else is lost there (write() counts it as used).
    const bool copy = in.dest.cls == RegClass::GPR
                          ? !v.own(in.dest.index)
                          : in.dest.cls == RegClass::LR && v.kind == Val::kEntry && v.reg == kEntryLr;
    copy_into(in, v, copy, s);
  }

  // `in` writes v to its destination: a copy of the entry values v holds (a piece of a CR image
  // for an image) when `copy`.
  void copy_into(const IRInstr& in, const Val& v, bool copy, State& s) {
    const EntrySet values = v.values();
    if (values.any() && copy) {
      roles_current_ = true;
      set_role(v.kind == Val::kCrImage ? FrameMark::kCrPiece : FrameMark::kCopy, values);
    }
    mention(in);
    write(in.dest, v, s);
  }

  void add(const IRInstr& in, State& s) {
    mention(in);
    const Val a = read_at(in, 0, s), b = read_at(in, 1, s);
    const ir::ImmOp* imm = imm_at(in, 1);
    Val r;
    if (imm != nullptr) {
      if (imm->value == 0) {  // addi rD,rA,0 is a move
        r = a;
        if (a.kind == Val::kCrImage) use(a);
      } else {
        use(a);
        r = Val::pointer(a.bases, wrapping_add(a.offset, imm->value), a.exact);
      }
    } else {
      use(a);
      use(b);
      // A pointer plus an index: the offset is lost. Two pointers added: both are lost.
      if (a.bases != 0 && b.bases != 0) {
        escape(a);
        escape(b);
      }
      r = Val::pointer(a.bases | b.bases, 0, false);
    }
    if (in.has_dest) write(in.dest, r, s);
  }

  // rD <- A + b + carry in, A being rA or ~rA (which loses a pointer); the carry out goes to CA,
  // which holds no pointer. What enters rD follows as through add.
  void add_carry(const IRInstr& in, State& s) {
    IRInstr operands = in;  // what is read is mentioned before rD, which may be a copy's role
    operands.has_dest = false;
    mention(operands);
    const ir::ImmOp* complement = imm_at(in, 3);
    Val a = read_at(in, 0, s);
    if (complement != nullptr && complement->value == ir::kComplementFirst) {
      escape(a);
      use(a);
      a = Val();
    }
    const auto plus = [&](const Val& x, std::size_t k) {
      if (const ir::ImmOp* imm = imm_at(in, k)) {
        if (imm->value == 0) {
          if (x.kind == Val::kCrImage) use(x);
          return x;
        }
        use(x);
        return Val::pointer(x.bases, wrapping_add(x.offset, imm->value), x.exact);
      }
      const Val y = read_at(in, k, s);
      use(x);
      use(y);
      if (x.bases != 0 && y.bases != 0) {
        escape(x);
        escape(y);
      }
      return Val::pointer(x.bases | y.bases, 0, false);
    };
    const Val partial = plus(a, 1);
    const Val sum = plus(partial, 2);
    // The carry out compares the partial sum with A and the sum with the partial one.
    use(partial);
    use(a);
    use(sum);
    copy_into(IRInstr{Opcode::Move, in.dest, true, {}, in.address}, sum, !sum.own(in.dest.index), s);
  }

  void sub(const IRInstr& in, State& s) {
    mention(in);
    const Val a = read_at(in, 0, s), b = read_at(in, 1, s);
    use(a);
    use(b);
    Val r;
    if (a.bases != 0 && a.bases == b.bases && std::popcount(a.bases) == 1) {
      r = Val();  // the distance between two pointers from the same entry value does not depend on it
    } else if (b.bases == 0) {
      r = Val::pointer(a.bases, wrapping_add(a.offset, 0u - (imm_at(in, 1) ? imm_at(in, 1)->value : 0)),
                       a.exact && imm_at(in, 1) != nullptr);
    } else {
      escape(a);
      escape(b);
      r = Val::pointer(a.bases | b.bases, 0, false);
    }
    if (in.has_dest) write(in.dest, r, s);
  }

  // The steps of mfcr and mtcrf (lower_integer.cpp): And field, 15; Shl by 28 - 4f; Or into the
  // image; ShrU of the image; And 15 into a field.
  bool cr_piece(const IRInstr& in, State& s) {
    if (!in.has_dest) return false;
    const Val a = read_at(in, 0, s);
    const ir::ImmOp* imm = imm_at(in, 1);
    Val r;
    r.kind = Val::kPlain;
    switch (in.opcode) {
      case Opcode::And:
        if (imm == nullptr || imm->value != 15) return false;
        if (a.kind == Val::kCrField) {  // mfcr's read of one field
          r = a;
        } else if (a.kind == Val::kCrShift && a.shift % 4 == 0 && a.shift <= 28) {  // mtcrf: one field out
          const unsigned field = 7 - a.shift / 4;
          if (((a.occupied >> (7 - field)) & 1) == 0) return false;
          r.kind = Val::kCrField;
          r.reg = static_cast<std::uint8_t>(field);
          r.intact = ((a.intact >> (7 - field)) & 1) != 0 ? 1 : 0;
          if (r.intact == 0) use(a);  // an image part that is not an entry value: the image is used
          roles_current_ = true;
          set_role(FrameMark::kCrPiece, r.values());
          if (r.intact != 0 && in.dest.cls == RegClass::CR && in.dest.index == field) {
            if (record_) summary_.cr_restored.set(kEntryCr + field);
          } else {
            use(a);
          }
        } else {
          return false;
        }
        break;
      case Opcode::Shl:
        if (a.kind != Val::kCrField || imm == nullptr || imm->value != 28 - 4u * a.reg) return false;
        r.kind = Val::kCrImage;
        r.occupied = static_cast<std::uint8_t>(0x80u >> a.reg);
        r.intact = a.intact != 0 ? r.occupied : 0;
        break;
      case Opcode::Or: {
        const Val b = read_at(in, 1, s);
        const auto image = [](const Val& v) { return v.kind == Val::kCrImage || v.kind == Val::kZero; };
        if (!image(a) || !image(b) || (a.occupied & b.occupied) != 0) return false;
        r.kind = Val::kCrImage;
        r.occupied = a.occupied | b.occupied;
        r.intact = a.intact | b.intact;
        break;
      }
      case Opcode::ShrU:
        if (a.kind != Val::kCrImage || imm == nullptr || imm->value > 28 || imm->value % 4 != 0) return false;
        r = a;
        r.kind = Val::kCrShift;
        r.shift = static_cast<std::uint8_t>(imm->value);
        break;
      default: return false;
    }
    if (in.opcode != Opcode::And || a.kind == Val::kCrField) {
      roles_current_ = true;
      set_role(FrameMark::kCrPiece, r.values());
    }
    mention(in);
    write(in.dest, r, s);
    return true;
  }

  // --- Memory ---------------------------------------------------------------------------------

  // The slot at exactly [offset, offset + size), if the state has one.
  static Slot* slot_at(State& s, std::int32_t offset, unsigned size) {
    for (Slot& slot : s.slots) {
      if (slot.offset == offset && slot.size == size) return &slot;
    }
    return nullptr;
  }
  // What the frame may hold in [offset, offset + size) besides an exact slot: every slot that
  // overlaps it, and what went to lost offsets.
  static Val overlapping(const State& s, std::int64_t from, std::int64_t to) {
    Val v = s.frame_any;
    for (const Slot& slot : s.slots) {
      if (slot.offset < to && from < std::int64_t{slot.offset} + slot.size) v = join(v, slot.val);
    }
    return v;
  }

  void load(const IRInstr& in, State& s) {
    const Val address = read_at(in, 0, s);
    const unsigned size = ir::access_bytes(in.opcode);
    use(address);
    Val v;
    std::int8_t fpr = -1;
    if (address.bases & kR1) {
      if (!address.is_frame()) {
        if (record_) summary_.frame_escapes = true;  // an offset the analysis lost
        v = overlapping(s, INT64_MIN, INT64_MAX);
        for (const Slot& slot : s.slots) {
          if (slot.fpr >= 0) use(Val::entry(kEntryFpr + static_cast<std::size_t>(slot.fpr)));
          use(slot.val);
        }
      } else {
        const std::int32_t offset = address.offset;
        if (offset >= 0 && record_) reach(1).add(offset, std::int64_t{offset} + size);
        note_access(offset, size, in.opcode);
        const Slot* slot = slot_at(s, offset, size);
        if (slot != nullptr && s.frame_any == Val()) {
          v = slot->val;
          fpr = slot->fpr;
        } else {
          v = overlapping(s, offset, std::int64_t{offset} + size);
          for (const Slot& other : s.slots) {  // a piece of a saved value read as something else
            if (other.offset < std::int64_t{offset} + size && offset < std::int64_t{other.offset} + other.size) {
              use(other.val);
              if (other.fpr >= 0) use(Val::entry(kEntryFpr + static_cast<std::size_t>(other.fpr)));
            }
          }
        }
        // Only a whole slot read back at its size keeps what it holds; a pointer read back as a
        // double or in pieces goes where the analysis does not follow it.
        if (in.opcode == Opcode::LoadF64) {
          if (fpr < 0) {
            use(v);
            escape(v);
          }
          v = Val();
        } else if (in.opcode != Opcode::Load32) {
          use(v);
          escape(v);
          if (fpr >= 0) use(Val::entry(kEntryFpr + static_cast<std::size_t>(fpr)));
          v = Val();
          fpr = -1;
        }
      }
    } else if (s.escaped && in.opcode != Opcode::LoadF32 && in.opcode != Opcode::LoadF64) {
      v = escaped_value();  // memory may hold the frame's address now
    }
    reach_through(address.bases & ~kR1, address, size);
    const EntrySet restored = in.opcode == Opcode::LoadF64 && fpr >= 0
                                  ? Val::entry(kEntryFpr + static_cast<std::size_t>(fpr)).values()
                                  : v.values();
    if (v.kind == Val::kCrImage) {
      roles_current_ = true;
      set_role(FrameMark::kCrPiece, restored);
    } else if (restored.any()) {
      roles_current_ = true;
      set_role(FrameMark::kRestore, restored);
    }
    mention(in);
    if (!in.has_dest) return;
    if (in.dest.cls == RegClass::FPR) {
      s.fpr[in.dest.index & 31] = in.opcode == Opcode::LoadF64 ? fpr : -1;
    } else {
      write(in.dest, v, s);
    }
  }

  void store(const IRInstr& in, State& s) {
    if (in.opcode == Opcode::StoreCond) {  // the runtime sets CR0 in CPUState
      s.cr_intact &= static_cast<std::uint8_t>(~0x80u);
      if (record_) {
        summary_.mentions.set(kEntryCr);
        summary_.runtime_writes.set(kEntryCr);
      }
    }
    const Val address = read_at(in, 1, s);
    const unsigned size = ir::access_bytes(in.opcode);
    const ir::VReg* value_reg = reg_at(in, 0);
    const bool fpr_value = value_reg != nullptr && value_reg->cls == RegClass::FPR;
    const Val v = fpr_value ? Val() : read_at(in, 0, s);
    const std::int8_t fpr = fpr_value && in.opcode == Opcode::StoreF64 ? s.fpr[value_reg->index & 31] : -1;
    use(address);
    if (fpr_value && in.opcode != Opcode::StoreF64) use_fpr(value_reg->index, s);
    if (address.bases & kR1) {
      if (!address.is_frame()) {
        if (record_) summary_.frame_escapes = true;
        s.frame_any = join(s.frame_any, v);
        for (Slot& slot : s.slots) {
          slot.val = join(slot.val, v);
          slot.fpr = -1;
        }
        escape(v);
        use(v);
        if (fpr >= 0) use(Val::entry(kEntryFpr + static_cast<std::size_t>(fpr)));
      } else {
        const std::int32_t offset = address.offset;
        if (offset >= 0 && record_) reach(1).add(offset, std::int64_t{offset} + size);
        note_access(offset, size, in.opcode);
        // Every slot the store overlaps is gone; what it held may be read back in pieces.
        for (const Slot& slot : s.slots) {
          if (slot.offset < std::int64_t{offset} + size && offset < std::int64_t{slot.offset} + slot.size &&
              !(slot.offset == offset && slot.size == size)) {
            s.frame_any = join(s.frame_any, slot.val);
          }
        }
        std::erase_if(s.slots, [&](const Slot& slot) {
          return slot.offset < std::int64_t{offset} + size && offset < std::int64_t{slot.offset} + slot.size;
        });
        Slot slot{offset, static_cast<std::uint8_t>(size), Val(), -1};
        const bool whole = in.opcode == Opcode::Store32 || in.opcode == Opcode::StoreF64;
        if (in.opcode == Opcode::Store32) slot.val = v;
        if (in.opcode == Opcode::StoreF64) slot.fpr = fpr;
        if (!whole) {
          use(v);
          escape(v);
        }
        // A pointer kept in the frame is still followed; an entry value put there is a save.
        const EntrySet values =
            fpr >= 0 ? Val::entry(kEntryFpr + static_cast<std::size_t>(fpr)).values() : slot.val.values();
        const bool image = slot.val.kind == Val::kCrImage;
        if (whole && (values.any() || image)) {
          if (record_) {
            const auto it = std::find_if(summary_.saves.begin(), summary_.saves.end(), [&](const SaveSlot& save) {
              return save.offset == offset && save.size == size;
            });
            if (it == summary_.saves.end()) {
              summary_.saves.push_back({offset, static_cast<std::uint8_t>(size), values});
            } else {
              it->values |= values;
            }
          }
          roles_current_ = true;
          set_role(image ? FrameMark::kCrPiece : FrameMark::kSave, values);
        }
        if (slot.val != Val() || slot.fpr >= 0) {
          s.slots.insert(std::upper_bound(s.slots.begin(), s.slots.end(), slot,
                                          [](const Slot& a, const Slot& b) { return a.offset < b.offset; }),
                         slot);
        }
        if (in.opcode == Opcode::StoreCond) {  // it may not store: the old contents may stay
          use(v);
          escape(v);
        }
      }
    } else {
      // Outside the frame: whatever goes there may be read by anyone.
      escape(v);
      use(v);
      frame_may_change(s);
      if (fpr >= 0) use(Val::entry(kEntryFpr + static_cast<std::size_t>(fpr)));
      reach_through(address.bases, address, size);
    }
    mention(in);
  }

  // --- Calls, exits and the runtime -----------------------------------------------------------

  // What is handed over at a call or an exit: r1 must be known.
  FrameCall handed(const State& s, std::uint32_t callee, bool tail) {
    FrameCall c;
    c.callee = callee;
    c.tail = tail;
    const Val& sp = s.gpr[1];
    if (!sp.is_frame()) {
      fail();
      return c;
    }
    c.sp = sp.offset;
    if (!record_) return c;  // only the recording walk keeps it (add_call)
    const EntrySet& nonvolatile = nonvolatile_registers();
    for (unsigned r = 0; r < 32; ++r) {
      const Val& v = s.gpr[r];
      if (r != 1 && v.bases != 0 && !v.own(r)) {
        if (v.exact) {
          c.pointers.push_back(
              {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(std::countr_zero(v.bases)), v.offset});
        } else {
          c.inexact.push_back({static_cast<std::uint8_t>(r), v.bases});
        }
      }
      const EntrySet values = v.values();
      const bool own = v.own(r);
      if (own) c.intact.set(r);
      if (values.any() && !own) c.copies.push_back({static_cast<std::uint8_t>(r), values});
      if (nonvolatile.test(r) && (v.bases != 0 || values.any())) c.keeps.set(r);
    }
    for (unsigned f = 0; f < 32; ++f) {
      if (s.fpr[f] < 0) continue;
      if (s.fpr[f] == static_cast<std::int8_t>(f)) {
        c.intact.set(kEntryFpr + f);
      } else {
        c.copies.push_back({static_cast<std::uint8_t>(kEntryFpr + f),
                            Val::entry(kEntryFpr + static_cast<std::size_t>(s.fpr[f])).values()});
      }
      if (nonvolatile.test(kEntryFpr + f)) c.keeps.set(kEntryFpr + f);
    }
    for (unsigned f = 0; f < 8; ++f) {
      if (((s.cr_intact >> (7 - f)) & 1) == 0) continue;
      c.intact.set(kEntryCr + f);
      if (nonvolatile.test(kEntryCr + f)) c.keeps.set(kEntryCr + f);
    }
    if (s.lr_intact) c.intact.set(kEntryLr);
    // Slots below r1 belong to the callee's frame from here on: nothing is kept there.
    for (const Slot& slot : s.slots) {
      if (slot.offset < c.sp) continue;
      if (slot.val.bases != 0 || slot.val.values().any() || slot.fpr >= 0)
        c.kept_slots.push_back({slot.offset, slot.size});
    }
    if (s.frame_any.bases != 0 || s.frame_any.values().any())
      c.kept_slots.push_back({INT32_MIN, 0});  // at a lost offset
    return c;
  }

  // Calls of the same target at the same r1 are one for the module pass: what either hands
  // over, keeps or copies.
  void add_call(FrameCall c) {
    if (!record_) return;
    for (FrameCall& other : summary_.calls) {
      if (other.callee != c.callee || other.tail != c.tail || other.sp != c.sp) continue;
      for (const FrameCall::Pointer& p : c.pointers) {
        const bool known = std::any_of(other.pointers.begin(), other.pointers.end(), [&](const FrameCall::Pointer& q) {
          return q.reg == p.reg && q.base == p.base && q.offset == p.offset;
        });
        if (!known) other.pointers.push_back(p);
      }
      other.inexact.insert(other.inexact.end(), c.inexact.begin(), c.inexact.end());
      other.keeps |= c.keeps;
      other.intact |= c.intact;
      other.copies.insert(other.copies.end(), c.copies.begin(), c.copies.end());
      for (const auto& slot : c.kept_slots) {
        if (std::find(other.kept_slots.begin(), other.kept_slots.end(), slot) == other.kept_slots.end())
          other.kept_slots.push_back(slot);
      }
      return;
    }
    summary_.calls.push_back(std::move(c));
  }

  // After a call: the callee writes what the convention leaves undefined (a pointer held there
  // may come back, so it stays a possible pointer at a lost offset), keeps the rest, sets LR.
  void clobber_volatile(State& s) {
    const EntrySet& nonvolatile = nonvolatile_registers();
    for (unsigned r = 0; r < 32; ++r) {
      if (nonvolatile.test(r)) continue;
      s.gpr[r] = join(s.gpr[r], Val());
    }
    for (unsigned f = 0; f < 32; ++f) {
      if (!nonvolatile.test(kEntryFpr + f)) s.fpr[f] = -1;
    }
    for (unsigned f = 0; f < 8; ++f) {
      if (!nonvolatile.test(kEntryCr + f)) s.cr_intact &= static_cast<std::uint8_t>(~(0x80u >> f));
    }
    s.lr_intact = false;
    // The callee's frame lies below r1: slots there are its to overwrite, with anything.
    std::erase_if(s.slots, [&](const Slot& slot) {
      if (slot.offset >= s.gpr[1].offset) return false;
      s.frame_any = join(s.frame_any, Val::top());
      return true;
    });
  }

  void call(const IRInstr& in, State& s) {
    mention(in);
    const std::size_t k = in.opcode == Opcode::CondCall ? 1 : 0;
    const ir::ImmOp* target = in.opcode == Opcode::CallCtr ? nullptr : imm_at(in, k);
    if (in.opcode == Opcode::CondCall && target != nullptr && target->value == in.address + 4) {
      s.lr_intact = false;  // bcl 20,31,$+4 only sets LR
      return;
    }
    if (in.opcode == Opcode::CondCall) use(read_at(in, 0, s));
    if (const ir::VReg* r = reg_at(in, k); r != nullptr && in.opcode != Opcode::CallCtr) use(read(*r, s));  // blrl
    if (record_) summary_.runtime_writes.set(kEntryLr);  // the call writes cpu->lr
    add_call(handed(s, target != nullptr ? target->value : FrameCall::kUnknown, false));
    clobber_volatile(s);
    frame_may_change(s);
  }

  // A return, or a branch that leaves the function.
  void exit(const IRInstr& in, State& s) {
    mention(in);
    if (in.opcode == Opcode::CondRet) use(read_at(in, 0, s));
    leave_to_caller(s);
    if (in.opcode == Opcode::CondRet) {
      if (const ir::ImmOp* next = imm_at(in, 1);
          next != nullptr && function_.block_by_address.count(next->value) == 0) {
        add_call(handed(s, next->value, true));
      }
    }
  }

  void leave_to_caller(const State& s) {
    const Val& sp = s.gpr[1];
    if (!(sp.is_frame() && sp.offset == 0)) return fail();
    if (!record_) return;
    EntrySet intact;
    for (unsigned r = 0; r < 32; ++r) {
      const Val& v = s.gpr[r];
      const bool own = v.own(r);
      if (own) {
        intact.set(r);
        continue;
      }
      // A pointer handed back to the caller escapes, unless it points below r1's entry value:
      // into this function's dead frame, where the caller keeps nothing.
      if (!(v.exact && v.bases == kR1 && v.offset < 0)) escape_recorded(v);
      if (v.values().any()) summary_.return_copies.push_back({static_cast<std::uint8_t>(r), v.values()});
    }
    for (unsigned f = 0; f < 32; ++f) {
      if (s.fpr[f] == static_cast<std::int8_t>(f)) {
        intact.set(kEntryFpr + f);
      } else if (s.fpr[f] >= 0) {
        summary_.return_copies.push_back({static_cast<std::uint8_t>(kEntryFpr + f),
                                          Val::entry(kEntryFpr + static_cast<std::size_t>(s.fpr[f])).values()});
      }
    }
    for (unsigned f = 0; f < 8; ++f) {
      if ((s.cr_intact >> (7 - f)) & 1) intact.set(kEntryCr + f);
    }
    if (s.lr_intact) intact.set(kEntryLr);
    if (!returned_) {
      summary_.intact_at_returns = intact;
      returned_ = true;
    } else {
      summary_.intact_at_returns &= intact;
    }
  }

  void branch(const IRInstr& in, State& s) {
    mention(in);
    if (in.opcode == Opcode::BrCtr) {
      if (!in.operands.empty()) use(read_at(in, 0, s));
      // A table's jump stays inside: the bound check in front of it, which the table's
      // recognition proved, keeps CTR to one of its targets.
      if (function_.jump_tables.count(in.address) != 0) return;
      if (in.operands.empty()) {
        leave_to_caller(s);
        add_call(handed(s, FrameCall::kUnknown, true));
        return;
      }
      // Conditional bcctr: the jump, or on to the fall-through.
      leave_to_caller(s);
      add_call(handed(s, FrameCall::kUnknown, true));
      if (const ir::ImmOp* next = imm_at(in, 1);
          next != nullptr && function_.block_by_address.count(next->value) == 0) {
        add_call(handed(s, next->value, true));
      }
      return;
    }
    if (in.opcode == Opcode::CondBr) use(read_at(in, 0, s));
    const auto [low, high] = branch_operands(in.opcode);
    bool leaves = false;
    for (std::size_t k = low; k <= high; ++k) {
      const ir::ImmOp* target = imm_at(in, k);
      if (target == nullptr || function_.block_by_address.count(target->value) != 0) continue;
      if (target->value == 0) continue;  // the address-0 trap paths print no branch
      if (!leaves) leave_to_caller(s);
      leaves = true;
      add_call(handed(s, target->value, true));
    }
    if (in.opcode == Opcode::Br && in.operands.empty()) leave_to_caller(s);
  }

  // A paired-single instruction, which the runtime runs on CPUState: it may read every register
  // and reach memory through a GPR (a frame slot at an offset the analysis does not follow); it
  // writes an FPR, and the update forms and mfspr a GPR, named by the word's fields.
  void paired_single(const IRInstr& in, State& s) {
    mention(in);
    const ir::ImmOp* word = imm_at(in, 0);
    const std::uint32_t w = word != nullptr ? word->value : 0;
    if (record_) {
      for (unsigned r = 0; r < 32; ++r) {
        escape_recorded(s.gpr[r]);
        use(s.gpr[r]);
      }
      for (unsigned f = 0; f < 32; ++f) use_fpr(f, s);
      summary_.used |= EntrySet().set();
      summary_.mentions.set();
      summary_.runtime_writes.set();
    }
    const unsigned primary = w >> 26, d = (w >> 21) & 31, a = (w >> 16) & 31;
    const unsigned xo = (w >> 1) & 0x3F;
    s.fpr[d] = -1;  // the FPR an arithmetic or load form writes (harmless for the others)
    // psq_lu, psq_stu, psq_lux and psq_stux write the address back to rA; mfspr of a GQR to rD.
    const bool updates = primary == 57 || primary == 61 || (primary == 4 && (xo == 38 || xo == 39));
    const bool mfspr = primary == 31 && ((w >> 1) & 0x3FF) == 339;
    for (const unsigned r : {updates ? a : 0u, mfspr ? d : 0u}) {
      if (r == 0) continue;
      if (r == 1) return fail();  // r1 changes in a way the analysis does not follow
      s.gpr[r] = Val::top();
    }
    s.cr_intact &= static_cast<std::uint8_t>(~0x40u);
    s.frame_any = join(s.frame_any, Val::top());
  }

  const ir::IRFunction& function_;
  FrameSummary& summary_;
  bool record_ = false;
  bool returned_ = false;
  bool roles_current_ = false;
  bool recording_only_ = false, recorded_escape_ = false;
  std::size_t index_ = 0;
  std::uint32_t generation_ = 0;
  std::vector<Val> temps_;
  std::vector<std::uint32_t> temp_stamp_;
  std::vector<Access> accesses_;
  State* state_ = nullptr;  // the state run() is stepping
};

}  // namespace

const EntrySet& nonvolatile_registers() {
  static const EntrySet set = [] {
    EntrySet s;
    s.set(1);
    s.set(2);
    for (std::size_t r = 13; r < 32; ++r) s.set(r);
    for (std::size_t f = 14; f < 32; ++f) s.set(kEntryFpr + f);
    for (std::size_t c = 2; c <= 4; ++c) s.set(kEntryCr + c);
    return s;
  }();
  return set;
}

void Reach::add(std::int64_t from, std::int64_t to) {
  if (from >= to) return;
  if (lo >= hi) {
    lo = from;
    hi = to;
    return;
  }
  lo = std::min(lo, from);
  hi = std::max(hi, to);
}

void Reach::add(const Reach& other, std::int64_t shift) {
  anywhere = anywhere || other.anywhere;
  if (other.lo < other.hi) add(other.lo + shift, other.hi + shift);
}

bool Reach::overlaps(std::int64_t from, std::int64_t to) const {
  return from < to && (anywhere || (lo < hi && from < hi && lo < to));
}

namespace {

// The groups of overlapping frame accesses below r1's entry value, and which of them every path
// writes whole before reading them or writing part of them.
std::vector<SlotGroup> slot_groups(const std::vector<Walker::Access>& accesses, const std::vector<std::size_t>& first,
                                   const BlockSuccessors& successors, const std::vector<State>& reached,
                                   std::size_t entry) {
  if (accesses.empty()) return {};
  std::vector<const Walker::Access*> by_offset;
  for (const Walker::Access& a : accesses) by_offset.push_back(&a);
  std::sort(by_offset.begin(), by_offset.end(), [](const auto* a, const auto* b) { return a->offset < b->offset; });
  std::vector<SlotGroup> groups;
  std::vector<std::int64_t> ends;
  for (const Walker::Access* a : by_offset) {
    if (!groups.empty() && a->offset < ends.back()) {
      ends.back() = std::max<std::int64_t>(ends.back(), std::int64_t{a->offset} + a->size);
      continue;
    }
    groups.push_back({a->offset, 0, true, true});
    ends.push_back(std::int64_t{a->offset} + a->size);
  }
  const auto group_of = [&](const Walker::Access& a) {
    const auto it = std::upper_bound(groups.begin(), groups.end(), a.offset,
                                     [](std::int32_t offset, const SlotGroup& g) { return offset < g.offset; });
    return static_cast<std::size_t>(it - groups.begin() - 1);
  };
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::int64_t size = ends[g] - groups[g].offset;
    groups[g].size = static_cast<std::uint8_t>(std::min<std::int64_t>(size, 255));
    groups[g].local = (size == 4 || size == 8) && ends[g] <= 0;
  }
  for (const Walker::Access& a : accesses) {
    SlotGroup& g = groups[group_of(a)];
    if (!ir::is_plain_access(a.opcode)) g.local = false;
    const bool whole_double = (a.opcode == Opcode::LoadF64 || a.opcode == Opcode::StoreF64) && a.offset == g.offset;
    if (!whole_double) g.doubles = false;
  }
  // Definitely written, forward over the blocks: a group is written once a store covers all of
  // it; a read or a partial store before that on some path leaves it in memory.
  const std::size_t n = first.size() - 1;
  std::vector<const Walker::Access*> in_order;
  for (const Walker::Access& a : accesses) in_order.push_back(&a);
  std::sort(in_order.begin(), in_order.end(), [](const auto* a, const auto* b) { return a->index < b->index; });
  std::vector<std::size_t> first_access(n + 1, 0);
  for (std::size_t i = 0, k = 0; i <= n; ++i) {
    while (k < in_order.size() && (i == n || in_order[k]->index < first[i])) ++k;
    first_access[i] = k;
  }
  std::vector<std::vector<bool>> written(n);
  std::vector<bool> visited(n, false);
  std::vector<std::size_t> work{entry};
  written[entry].assign(groups.size(), false);
  visited[entry] = true;
  std::vector<bool> bad(groups.size(), false);
  const auto walk = [&](std::size_t i, std::vector<bool> w, bool record) {
    for (std::size_t k = first_access[i]; k < first_access[i + 1]; ++k) {
      const Walker::Access& a = *in_order[k];
      const std::size_t g = group_of(a);
      const bool whole = a.offset == groups[g].offset && a.size == groups[g].size &&
                         (a.opcode == Opcode::Store32 || a.opcode == Opcode::StoreF32 || a.opcode == Opcode::StoreF64 ||
                          a.opcode == Opcode::StoreFprLow || a.opcode == Opcode::Store16 || a.opcode == Opcode::Store8);
      if (whole) {
        w[g] = true;
      } else if (!w[g] && record) {
        bad[g] = true;
      }
    }
    return w;
  };
  while (!work.empty()) {
    const std::size_t i = work.back();
    work.pop_back();
    const std::vector<bool> out = walk(i, written[i], false);
    for (const std::size_t next : successors[i]) {
      if (!reached[next].reached) continue;
      if (!visited[next]) {
        visited[next] = true;
        written[next] = out;
        work.push_back(next);
        continue;
      }
      bool changed = false;
      for (std::size_t g = 0; g < groups.size(); ++g) {
        if (written[next][g] && !out[g]) {
          written[next][g] = false;
          changed = true;
        }
      }
      if (changed) work.push_back(next);
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (visited[i]) walk(i, written[i], true);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (bad[g]) groups[g].local = false;
  }
  return groups;
}

// The blocks reachable from `entry`, each after its predecessors but along back edges.
std::vector<std::size_t> reverse_postorder(const BlockSuccessors& successors, std::size_t entry) {
  std::vector<std::size_t> order;
  std::vector<std::uint8_t> seen(successors.size(), 0);
  std::vector<std::pair<std::size_t, std::size_t>> stack{{entry, 0}};  // block, next successor
  seen[entry] = 1;
  while (!stack.empty()) {
    auto& [block, next] = stack.back();
    if (next < successors[block].size()) {
      const std::size_t s = successors[block][next++];
      if (!seen[s]) {
        seen[s] = 1;
        stack.push_back({s, 0});
      }
      continue;
    }
    order.push_back(block);
    stack.pop_back();
  }
  std::reverse(order.begin(), order.end());
  return order;
}

bool ascending(const std::vector<std::size_t>& order) { return std::is_sorted(order.begin(), order.end()); }

// Whether every branch goes to a later block: no loops.
bool branches_forward(const BlockSuccessors& successors) {
  for (std::size_t i = 0; i < successors.size(); ++i) {
    for (const std::size_t next : successors[i]) {
      if (next <= i) return false;
    }
  }
  return true;
}

// The summary once the walks are done: what was lost, or the reaches settled and the frame's
// slot groups found.
FrameSummary finish_summary(const ir::IRFunction& function, FrameSummary summary, const Walker& walker,
                            const std::vector<std::size_t>& first, const BlockSuccessors& successors,
                            const std::vector<State>& in) {
  if (!summary.tracked) {
    FrameSummary lost;
    lost.entry = function.entry;
    lost.mentions.set();  // nothing known: it may touch anything
    return lost;
  }
  std::erase_if(summary.reach, [](const BaseReach& r) { return r.reach.empty(); });
  for (BaseReach& r : summary.reach) r.reach.settle();
  summary.groups = slot_groups(walker.accesses(), first, successors, in, entry_block_index(function));
  if (summary.frame_escapes) {
    for (SlotGroup& g : summary.groups) g.local = false;
  }
  return summary;
}

}  // namespace

FrameSummary summarize_frame(const ir::IRFunction& function) {
  FrameSummary summary;
  summary.entry = function.entry;
  summary.tracked = true;
  const std::size_t n = function.blocks.size();
  if (n == 0) return summary;
  std::vector<std::size_t> first(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) first[i + 1] = first[i] + function.blocks[i].instrs.size();
  const BlockSuccessors successors = block_successors(function);
  std::vector<State> in(n);
  in[entry_block_index(function)] = entry_state();
  Walker walker(function, summary);

  // Settle the states, sweeping the blocks in reverse postorder (a block after all its
  // predecessors but those closing a loop) until none changes; then walk every reached block once
  // more, in block order, to record.
  const std::vector<std::size_t> order = reverse_postorder(successors, entry_block_index(function));
  if (ascending(order) && branches_forward(successors)) {
    // Without loops one sweep settles, and where that sweep goes in block order it can record
    // as well: each block's state is final when it is walked, and the joins come in the same
    // order. A block is walked again without recording only where the recording run's own
    // escapes changed what it hands on.
    for (const std::size_t i : order) {
      State s = in[i];
      walker.run(function.blocks[i], s, true, first[i]);
      if (!summary.tracked) break;
      if (walker.recorded_escape()) {
        s = in[i];
        walker.run(function.blocks[i], s, false, first[i]);
        if (!summary.tracked) break;
      }
      for (const std::size_t next : successors[i]) join_into(in[next], s);
    }
    return finish_summary(function, std::move(summary), walker, first, successors, in);
  }

  std::vector<bool> pending(n, false);
  pending[entry_block_index(function)] = true;
  State s;
  for (bool again = true; again && summary.tracked;) {
    again = false;
    for (const std::size_t i : order) {
      if (!pending[i]) continue;
      pending[i] = false;
      s = in[i];
      walker.run(function.blocks[i], s, false, first[i]);
      if (!summary.tracked) break;
      for (const std::size_t next : successors[i]) {
        if (join_into(in[next], s)) {
          pending[next] = true;
          again = true;
        }
      }
    }
  }
  if (summary.tracked) {
    for (std::size_t i = 0; i < n && summary.tracked; ++i) {
      if (!in[i].reached) continue;
      State s = in[i];
      walker.run(function.blocks[i], s, true, first[i]);
    }
  }
  return finish_summary(function, std::move(summary), walker, first, successors, in);
}

}  // namespace tessel::analysis
