// The frame audit: proves that `mflr rX; stwu r1,-F(r1); ...; stw rX,F+4(r1)` opens a whole
// function before the prologue scan takes the mflr as an entry.
//
// The proof reads the prologue to learn the frame (its size and the save slot of every
// callee-saved register), then runs a small abstract interpretation over the body: each path
// carries which registers hold known constants, which hold the reloaded LR, which saved
// registers were reloaded, and a known CTR count. Paths meet in a visited map keyed by the
// unwind-relevant part of the state, where the constant part is merged. Every path must end
// in an epilogue that restores everything and returns; anything the model cannot vouch for
// rejects at once.
#include "analysis/frame_audit.h"

#include <array>
#include <string>
#include <vector>

#include "analysis/frame_state.h"

namespace tessel::analysis {
namespace {

namespace abi = ppc::abi;
using frame::AuditContext;
using frame::bit;
using frame::CodeWindow;
using frame::FrameLayout;
using frame::PathState;
using ppc::Instruction;
using ppc::Mnemonic;

// Where an audit stopped and why; a null reason means the step passed.
struct Verdict {
  std::uint32_t pc = 0;
  const char* reason = nullptr;
};

constexpr Verdict reject(std::uint32_t pc, const char* reason = frame::kFrameStructure) { return {pc, reason}; }

// ---------------------------------------------------------------------------------------------
// Prologue

// The register an mflr may capture the LR in: a volatile one (r0 or an argument/scratch
// register).
constexpr bool is_lr_capture_register(unsigned reg) { return abi::is_volatile_gpr(reg); }

// Saves r`first`..r31 at consecutive slots from `offset`, when they fit below the frame size,
// do not collide with an existing slot and none of them is saved already.
bool save_multiple(FrameLayout& frame, const Instruction& in) {
  if (!in.is(Mnemonic::stmw) || in.ra != 1 || !abi::is_kept_gpr(in.rd)) return false;
  const std::int32_t size = static_cast<std::int32_t>(frame.frame_size);
  if (in.simm < 8 || in.simm >= size || in.simm % 4 != 0) return false;
  for (unsigned reg = in.rd; reg < 32; ++reg) {
    const std::int32_t offset = in.simm + 4 * static_cast<std::int32_t>(reg - in.rd);
    if (offset >= size || frame.offset_used(offset) || frame.is_saved(reg)) return false;
  }
  for (unsigned reg = in.rd; reg < 32; ++reg) {
    frame.slot[reg] = in.simm + 4 * static_cast<std::int32_t>(reg - in.rd);
    frame.saved |= bit(reg);
  }
  return true;
}

// The destination of the register moves a compiler may schedule into the prologue, or -1.
int prologue_move_destination(const Instruction& in) {
  switch (in.mnemonic) {
    case Mnemonic::add:
    case Mnemonic::add_rc:
    case Mnemonic::addi:
    case Mnemonic::addis:
    case Mnemonic::li:
    case Mnemonic::lis: return in.rd;
    case Mnemonic::ori:
    case Mnemonic::oris:
    case Mnemonic::xori:
    case Mnemonic::xoris:
    case Mnemonic::mr:
    case Mnemonic::mr_rc: return in.ra;
    default: return -1;
  }
}

constexpr bool is_compare_or_nop(const Instruction& in) {
  return ppc::is_integer_compare(in.mnemonic) || in.is(Mnemonic::nop);
}

// One word of the seven after the stwu. Sets `lr_saved` at the LR save.
bool accept_prologue_word(FrameLayout& frame, const Instruction& in, bool& lr_saved) {
  const std::int32_t size = static_cast<std::int32_t>(frame.frame_size);
  if (in.is(Mnemonic::stw) && in.ra == 1) {
    if (in.rd == frame.lr_register) {
      lr_saved = in.simm == size + 4;
      return lr_saved;
    }
    if (!abi::is_kept_gpr(in.rd) || in.simm < 8 || in.simm >= size || in.simm % 4 != 0) return false;
    if (frame.is_saved(in.rd) || frame.offset_used(in.simm)) return false;
    frame.slot[in.rd] = in.simm;
    frame.saved |= bit(in.rd);
    return true;
  }
  if (in.is(Mnemonic::stmw)) return save_multiple(frame, in);
  const int destination = prologue_move_destination(in);
  if (destination >= 0) {
    const auto reg = static_cast<unsigned>(destination);
    return reg != 1 && reg != frame.lr_register && (abi::is_volatile_gpr(reg) || frame.is_saved(reg));
  }
  return is_compare_or_nop(in);
}

// Reads the prologue window and the stmw run after the LR save; fills the frame's slots and
// first body address.
Verdict read_prologue(FrameLayout& frame, CodeWindow& code, const AddressSet& relocation_targets,
                      const AddressSet& branch_targets) {
  bool lr_saved = false;
  std::uint32_t pc = frame.stack + 4;
  for (; pc <= frame.stack + 28 && !lr_saved; pc += 4) {
    Instruction in;
    if (!code.fetch(pc, in) || branch_targets.contains(pc)) return reject(pc);
    if (pc != frame.entry && relocation_targets.contains(pc)) return reject(pc);
    if (!accept_prologue_word(frame, in, lr_saved)) return reject(pc);
  }
  // Seven words without the LR save: blame the last one of the window.
  if (!lr_saved) return reject(pc - 4);
  frame.body = pc;

  // A branch into the stwu would enter the function with the frame half built.
  if (branch_targets.contains(frame.stack)) return reject(frame.stack);
  for (;;) {
    Instruction in;
    if (!code.fetch(frame.body, in) || !in.is(Mnemonic::stmw) || in.ra != 1) break;
    if (branch_targets.contains(frame.body) || relocation_targets.contains(frame.body)) break;
    if (!save_multiple(frame, in)) return reject(frame.body);
    frame.body += 4;
  }
  return {};
}

// ---------------------------------------------------------------------------------------------
// Body: how each instruction acts on a path

enum class BodyRule : std::uint8_t {
  unmodelled = 0,
  no_effect,        // compares, nop
  write_rd,         // integer result or load into rD
  write_ra,         // logical/rotate result into rA
  byte_load,        // lbz, lbzx
  load_update,      // lbzu, lwzu
  store,            // stb, sth, stw
  store_indexed,    // stbx, sthx, stwx
  store_update,     // stbu, sthu, stwu
  load_multiple,    // lmw
  fp_load,          // lfs, lfd
  fp_load_update,   // lfsu, lfdu
  fp_store,         // stfs, stfd
  fp_store_update,  // stfsu, stfdu
  fp_arithmetic,
  move_to_lr,
  move_to_ctr,
  call,    // bl, bla, bcctrl
  branch,  // b, ba, bc, bca
};

// The rule of a mnemonic, read from its facts: its family, the register it writes, how it
// addresses memory. Which loads, calls and branches the audit models is its own choice.
constexpr BodyRule body_rule_of(Mnemonic m) {
  using M = Mnemonic;
  using ppc::Family;
  switch (m) {
    case M::lwz:
    case M::lwzx:
    case M::lhz:
    case M::lha: return BodyRule::write_rd;
    case M::lbz:
    case M::lbzx: return BodyRule::byte_load;
    case M::lbzu:
    case M::lwzu: return BodyRule::load_update;
    case M::stbx:
    case M::sthx:
    case M::stwx: return BodyRule::store_indexed;
    case M::lmw: return BodyRule::load_multiple;
    case M::mtlr: return BodyRule::move_to_lr;
    case M::mtctr: return BodyRule::move_to_ctr;
    case M::bl:
    case M::bla:
    case M::bcctrl: return BodyRule::call;
    case M::b:
    case M::ba:
    case M::bc:
    case M::bca: return BodyRule::branch;
    case M::not_:
    case M::not_rc: return BodyRule::unmodelled;  // the one logical form left out
    default: break;
  }
  const ppc::InstructionFacts& f = ppc::facts(m);
  if (ppc::is_compare(m) || m == M::nop) return BodyRule::no_effect;
  // Overflow-enable forms (addo, mullwo, ...) stay unmodelled: they also write XER.
  if (f.family == Family::Arithmetic) return f.has(ppc::fact::Oe) ? BodyRule::unmodelled : BodyRule::write_rd;
  if (f.family == Family::Logical || f.family == Family::Rotate) {
    return f.has(ppc::fact::OutA) ? BodyRule::write_ra : BodyRule::unmodelled;
  }
  if (f.family == Family::FloatArithmetic) return BodyRule::fp_arithmetic;
  if (ppc::is_displacement_access(m, Family::Store)) return BodyRule::store;
  if (ppc::is_update_access(m, Family::Store)) return BodyRule::store_update;
  if (ppc::is_displacement_access(m, Family::FloatLoad)) return BodyRule::fp_load;
  if (ppc::is_update_access(m, Family::FloatLoad)) return BodyRule::fp_load_update;
  if (ppc::is_displacement_access(m, Family::FloatStore)) return BodyRule::fp_store;
  if (ppc::is_update_access(m, Family::FloatStore)) return BodyRule::fp_store_update;
  return BodyRule::unmodelled;
}

constexpr std::array<BodyRule, ppc::kMnemonicCount> make_body_rules() {
  std::array<BodyRule, ppc::kMnemonicCount> rules{};
  for (std::uint16_t m = 0; m < ppc::kMnemonicCount; ++m) rules[m] = body_rule_of(static_cast<Mnemonic>(m));
  return rules;
}

constexpr std::array<BodyRule, ppc::kMnemonicCount> kBodyRules = make_body_rules();

BodyRule body_rule(const Instruction& in) { return kBodyRules[static_cast<std::uint16_t>(in.mnemonic)]; }

// The constant an integer instruction leaves in its destination, when the model tracks it.
std::optional<std::uint32_t> result_value(const PathState& state, const Instruction& in) {
  const auto imm = static_cast<std::uint32_t>(in.simm);
  switch (in.mnemonic) {
    case Mnemonic::li: return imm;
    case Mnemonic::lis: return imm << 16;
    case Mnemonic::mr:
    case Mnemonic::mr_rc: return state.value(in.rd);
    case Mnemonic::addi:
    case Mnemonic::addic:
    case Mnemonic::addic_rc:
      if (auto source = state.value(in.ra)) return *source + imm;
      return std::nullopt;
    case Mnemonic::addis:
      if (auto source = state.value(in.ra)) return *source + (imm << 16);
      return std::nullopt;
    case Mnemonic::ori:
      if (auto source = state.value(in.rd)) return *source | in.uimm;
      return std::nullopt;
    case Mnemonic::oris:
      if (auto source = state.value(in.rd)) return *source | (in.uimm << 16);
      return std::nullopt;
    default: return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------------
// Visited map

// The explored states, keyed by what decides the unwind (pc, restored set, LR holders, LR
// restored); the constant part is merged. Open addressing over 256 slots for at most 128 keys.
class VisitedMap {
 public:
  enum class Outcome { explore, drop, full };

  // Merges `state` into its key's entry. `explore` leaves the merged constants in `state`.
  Outcome visit(PathState& state) {
    std::uint32_t slot = hash(state) & (kSlots - 1);
    for (; slots_[slot] != 0; slot = (slot + 1) & (kSlots - 1)) {
      Entry& entry = entries_[slots_[slot] - 1u];
      if (entry.pc == state.pc && entry.restored == state.restored && entry.lr_holders == state.lr_holders &&
          entry.lr_restored == state.lr_restored) {
        return merge(entry, state);
      }
    }
    if (count_ == frame::kMaxVisitedKeys) return Outcome::full;
    Entry& entry = entries_[count_];
    entry.pc = state.pc;
    entry.restored = state.restored;
    entry.lr_holders = state.lr_holders;
    entry.lr_restored = state.lr_restored;
    entry.known = state.known;
    entry.ctr = state.ctr;
    entry.values = state.values;
    slots_[slot] = static_cast<std::uint8_t>(++count_);
    return Outcome::explore;
  }

 private:
  static constexpr std::uint32_t kSlots = 256;
  static_assert(frame::kMaxVisitedKeys < kSlots && frame::kMaxVisitedKeys <= 255);

  struct Entry {
    std::uint32_t pc, restored, lr_holders;
    bool lr_restored;
    std::uint32_t known, ctr;
    std::array<std::uint32_t, 32> values;
  };

  static std::uint32_t hash(const PathState& state) {
    std::uint32_t h = state.pc >> 2;
    h = h * 0x9E3779B1u ^ state.restored;
    h = h * 0x9E3779B1u ^ state.lr_holders;
    h = h * 0x9E3779B1u ^ (state.lr_restored ? 1u : 0u);
    return (h * 0x9E3779B1u) >> 24;
  }

  // Keeps the constants both states agree on; a state that teaches nothing new is dropped.
  static Outcome merge(Entry& entry, PathState& state) {
    std::uint32_t differ = 0;
    for (unsigned reg = 0; reg < 32; ++reg) {
      if (entry.values[reg] != state.values[reg]) differ |= bit(reg);
    }
    const std::uint32_t known = entry.known & state.known & ~differ;
    const std::uint32_t ctr = entry.ctr == state.ctr ? entry.ctr : 0;
    if (known == entry.known && ctr == entry.ctr) return Outcome::drop;  // values agree on `known`
    state.forget_all(state.known & ~known);
    state.ctr = ctr;
    entry.known = known;
    entry.ctr = ctr;
    entry.values = state.values;
    return Outcome::explore;
  }

  std::array<Entry, frame::kMaxVisitedKeys> entries_;  // the first count_ are set
  std::array<std::uint8_t, kSlots> slots_{};           // entry index + 1, 0 when free
  std::uint32_t count_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Body exploration

class BodyExplorer {
 public:
  explicit BodyExplorer(const AuditContext& context) : context_(context), frame_(context.frame) {}

  // Explores every path from the first body address; the verdict names the decision.
  Verdict run() {
    const std::uint64_t window_end = std::uint64_t{frame_.entry} + frame::kWindowBytes;
    PathState initial;
    initial.pc = frame_.body;
    worklist_.reserve(16);
    worklist_.push_back(initial);
    while (!worklist_.empty()) {
      PathState state = worklist_.back();
      worklist_.pop_back();
      // Follow the path while it has a single successor; any other successors are pushed
      // before it moves on, so it is always the next state a stack would hand back.
      for (;;) {
        if (state.pc >= window_end || state.pc < frame_.body || state.pc % 4 != 0) return reject(state.pc);
        const VisitedMap::Outcome outcome = visited_.visit(state);
        if (outcome == VisitedMap::Outcome::full) return reject(state.pc);
        if (outcome == VisitedMap::Outcome::drop) break;
        Instruction in;
        if (!context_.code.fetch(state.pc, in)) return reject(state.pc);
        last_examined_ = state.pc;
        const Flow flow = execute(state, in);
        if (flow == Flow::fail) return reject(state.pc, failure_);
        if (flow == Flow::end) break;
        state.pc += 4;
      }
    }
    return {last_examined_, proved_return_ ? frame::kFrameSafe : frame::kNoReturn};
  }

 private:
  enum class Flow { next, end, fail };

  Flow fail(const char* reason = frame::kFrameStructure) {
    failure_ = reason;
    return Flow::fail;
  }

  void push_at(const PathState& state, std::uint32_t pc) {
    worklist_.push_back(state);
    worklist_.back().pc = pc;
  }

  // A register overwritten with something other than the saved LR or its own saved value.
  static void clobber(PathState& state, unsigned reg) {
    state.forget(reg);
    state.lr_holders &= ~bit(reg);
    state.restored &= ~bit(reg);
  }

  Flow execute(PathState& state, const Instruction& in) {
    switch (body_rule(in)) {
      case BodyRule::no_effect: return Flow::next;
      case BodyRule::write_rd:
        if (in.is(Mnemonic::addi) && in.rd == 1 && in.ra == 1) return epilogue(state, in);
        return write(state, in, in.rd);
      case BodyRule::write_ra: return write(state, in, in.ra);
      case BodyRule::byte_load:
        if (abi::is_base_gpr(in.rd) || frame_.unsafe_write(in.rd)) return fail();
        state.forget(in.rd);
        return Flow::next;
      case BodyRule::load_update:
        if (in.ra == 0 || in.ra == in.rd || abi::is_base_gpr(in.ra) || abi::is_base_gpr(in.rd) ||
            frame_.unsafe_write(in.ra) || frame_.unsafe_write(in.rd)) {
          return fail();
        }
        state.forget(in.rd);
        state.forget(in.ra);
        return Flow::next;
      case BodyRule::store:
        if (in.ra == 1 && frame_.overlaps_slots(in.simm, ppc::access_size(in.mnemonic))) return fail();
        return Flow::next;
      case BodyRule::store_indexed: return in.ra == 1 || in.rb == 1 ? fail() : Flow::next;
      case BodyRule::store_update:
        if (in.ra == 0 || abi::is_base_gpr(in.ra) || frame_.unsafe_write(in.ra)) return fail();
        state.forget(in.ra);
        return Flow::next;
      case BodyRule::load_multiple: return reload_multiple(state, in);
      case BodyRule::fp_load:
      case BodyRule::fp_arithmetic: return !abi::is_volatile_fpr(in.rd) ? fail(frame::kUnsavedFpr) : Flow::next;
      case BodyRule::fp_load_update:
        if (!abi::is_volatile_fpr(in.rd)) return fail(frame::kUnsavedFpr);
        if (!frame::is_scratch_pointer(in.ra)) return fail();
        state.forget(in.ra);
        return Flow::next;
      case BodyRule::fp_store:
        if (in.ra == 1 && frame_.overlaps_slots(in.simm, ppc::access_size(in.mnemonic))) {
          return fail(frame::kFpStoreOverlap);
        }
        return Flow::next;
      case BodyRule::fp_store_update:
        if (!frame::is_scratch_pointer(in.ra)) return fail();
        state.forget(in.ra);
        return Flow::next;
      case BodyRule::move_to_lr:
        if ((state.lr_holders & bit(in.rd)) == 0) return fail();
        state.lr_restored = true;
        return Flow::next;
      case BodyRule::move_to_ctr: {
        const auto count = state.value(in.rd);
        state.ctr = count && *count >= 1 ? *count : 0;
        return Flow::next;
      }
      case BodyRule::call:
        // The callee may change every volatile register, CTR and LR.
        state.forget_all(abi::kVolatileGprs);
        state.ctr = 0;
        state.lr_holders = 0;
        state.lr_restored = false;
        return Flow::next;
      case BodyRule::branch:
        if (in.target > state.pc) return forward_branch(state, in);
        return backward_branch(state, in);
      case BodyRule::unmodelled: break;
    }
    return fail(frame::kUnmodelled);
  }

  Flow write(PathState& state, const Instruction& in, unsigned destination) {
    if (frame_.unsafe_write(destination)) return fail(frame::kUnsafeGpr);
    const std::optional<std::uint32_t> value = result_value(state, in);
    clobber(state, destination);
    if (value) state.set(destination, *value);
    if (in.is(Mnemonic::lwz) && in.ra == 1) {
      if (in.simm == static_cast<std::int32_t>(frame_.frame_size) + 4) state.lr_holders |= bit(destination);
      if (frame_.is_saved(destination) && in.simm == frame_.slot[destination]) state.restored |= bit(destination);
    }
    return Flow::next;
  }

  Flow reload_multiple(PathState& state, const Instruction& in) {
    if (in.ra != 1) return fail(frame::kUnmodelled);
    if (!abi::is_kept_gpr(in.rd)) return fail();
    for (unsigned reg = in.rd; reg < 32; ++reg) {
      const std::int32_t offset = in.simm + 4 * static_cast<std::int32_t>(reg - in.rd);
      if (!frame_.is_saved(reg) || frame_.slot[reg] != offset) return fail();
    }
    for (unsigned reg = in.rd; reg < 32; ++reg) {
      clobber(state, reg);
      state.restored |= bit(reg);
    }
    return Flow::next;
  }

  // addi r1,r1,n pops the frame: everything must be back in place, and only moves into the
  // return-value registers may stand between it and the blr.
  Flow epilogue(PathState& state, const Instruction& in) {
    if (in.simm != static_cast<std::int32_t>(frame_.frame_size) || !state.lr_restored) return fail();
    if (state.restored != frame_.saved) return fail();
    for (std::uint32_t at = state.pc + 4; at <= state.pc + 20; at += 4) {
      Instruction next;
      if (!context_.code.fetch(at, next)) return fail();
      if (next.is(Mnemonic::blr)) {
        proved_return_ = true;
        last_examined_ = at;
        return Flow::end;
      }
      if (next.is(Mnemonic::nop) || is_return_value_move(next)) continue;
      return fail();
    }
    return fail();
  }

  static bool is_return_value_move(const Instruction& in) {
    switch (in.mnemonic) {
      case Mnemonic::mr: return abi::is_result_gpr(in.ra) && in.rd != abi::kStackPointer;
      case Mnemonic::addi:
      case Mnemonic::addis:
      case Mnemonic::li:
      case Mnemonic::lis: return abi::is_result_gpr(in.rd) && in.ra != abi::kStackPointer;
      default: return false;
    }
  }

  Flow forward_branch(PathState& state, const Instruction& in) {
    const bool conditional = in.is(Mnemonic::bc) || in.is(Mnemonic::bca);
    if (conditional && (in.bo & 0x4) == 0) state.ctr = 0;  // the branch decrements CTR
    push_at(state, in.target);
    return conditional ? Flow::next : Flow::end;
  }

  Flow backward_branch(PathState& state, const Instruction& in) {
    const std::uint32_t head = in.target;
    if (in.is(Mnemonic::bc) && context_.relocation_targets.contains(frame_.entry) &&
        frame::is_search_loop(context_, state, in)) {
      push_at(state, head);
      return Flow::next;
    }
    if (in.is(Mnemonic::b) || in.is(Mnemonic::ba)) return fail();
    const bool counted = in.bo == 16 || in.bo == 17;  // bdnz: decrement CTR, branch while non-zero
    if (!counted || state.ctr == 0 || head < frame_.body || head == state.pc) return fail();
    if (!frame::summarise_counted_loop(context_, head, state.pc, summary_)) return fail(frame::kCountedLoop);
    state.forget_all(summary_.written);
    state.lr_holders &= ~summary_.written;
    state.restored &= ~summary_.written;
    state.ctr = 0;
    for (std::uint32_t i = 0; i < summary_.exit_count; ++i) push_at(state, summary_.exits[i]);
    return Flow::end;
  }

  const AuditContext& context_;
  const FrameLayout& frame_;
  VisitedMap visited_;
  std::vector<PathState> worklist_;
  frame::LoopSummary summary_;
  bool proved_return_ = false;
  std::uint32_t last_examined_ = 0;
  const char* failure_ = frame::kFrameStructure;
};

Verdict audit(const CodeView& module, const Instruction& allocation, const rpx::RpxSection& section,
              const AddressSet& relocation_targets, const AddressSet& branch_targets, unsigned lr_register) {
  FrameLayout frame;
  frame.stack = allocation.address;
  frame.entry = allocation.address - 4;
  frame.lr_register = lr_register;

  // The mflr must open code, not continue it: it follows a return, starts the section, or is
  // referenced by a relocation (an address-taken function).
  if (frame.entry != section.addr && !relocation_targets.contains(frame.entry)) {
    const auto previous = module.word(frame.entry - 4);
    if (!previous || !ppc::decode(*previous, frame.entry - 4).is(Mnemonic::blr)) return reject(frame.entry);
  }
  if (allocation.simm >= -7 || allocation.simm % 4 != 0) return reject(frame.stack);
  frame.frame_size = static_cast<std::uint32_t>(-allocation.simm);

  CodeWindow code(module, frame.entry);
  if (const Verdict prologue = read_prologue(frame, code, relocation_targets, branch_targets); prologue.reason) {
    return prologue;
  }
  const AuditContext context{frame, code, relocation_targets};
  BodyExplorer explorer(context);
  return explorer.run();
}

}  // namespace

std::uint32_t audit_frame(const CodeView& module, std::uint32_t stwu, const rpx::RpxSection& section,
                          const AddressSet& relocation_targets, const AddressSet& branch_targets,
                          const FrameAuditCallback& on_audit) {
  // Only an mflr into r0 or a scratch register right before a readable stwu r1,d(r1) is a
  // candidate at all; nothing is recorded otherwise.
  if (std::uint64_t{stwu} < std::uint64_t{section.addr} + 4) return stwu;
  const std::uint32_t entry = stwu - 4;
  const auto capture = module.word(entry);
  if (!capture) return stwu;
  const Instruction mflr = ppc::decode(*capture, entry);
  if (!mflr.is(Mnemonic::mflr) || !is_lr_capture_register(mflr.rd)) return stwu;
  const auto allocation_word = module.word(stwu);
  if (!allocation_word) return stwu;
  const Instruction allocation = ppc::decode(*allocation_word, stwu);
  if (!allocation.is(Mnemonic::stwu) || allocation.rd != 1 || allocation.ra != 1) return stwu;

  const Verdict verdict = audit(module, allocation, section, relocation_targets, branch_targets, mflr.rd);
  const bool accepted = verdict.reason == frame::kFrameSafe;
  if (on_audit) on_audit(FrameAudit{entry, stwu, verdict.pc, verdict.reason, accepted});
  return accepted ? entry : stwu;
}

}  // namespace tessel::analysis
