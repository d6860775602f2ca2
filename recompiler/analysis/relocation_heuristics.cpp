// Relocation-driven discovery: functions reached only through a pointer.
//
// The relocations show where code addresses are built, as a 32-bit data word or as a lis/addi
// (lis/ori) pair in code. Each pass below takes such an address-taken target and proves a
// narrow shape of the code there (a leaf after a blr, a small frameless callback, a callback
// that ends in a tail call, a b thunk in front of a leaf), so that a branch target inside
// another function is not mistaken for an entry. Every walk is bounded by a small window and
// memoised per address, so each pass is linear in the code size apart from hash look-ups.
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <set>

#include "analysis/function_discovery.h"
#include "elf/byte_order.h"
#include "ppc/abi.h"
#include "ppc/decoder.h"

namespace tessel::analysis {

using ppc::Family;
using ppc::InstrKind;
using ppc::Instruction;
using ppc::Mnemonic;
using ppc::pair_value;
using ppc::abi::is_base_gpr;
using ppc::abi::is_kept_gpr;
using ppc::abi::is_volatile_fpr;
using ppc::abi::is_volatile_gpr;

namespace {

// A section counts as program code only when it is flagged executable and is_program_data also
// accepts it; passes 1 and 3 look only at such sections, so a pair or call word in any other
// section is ignored.
bool is_program_code(const rpx::RpxSection& section) {
  return (section.flags & rpx::SHF_EXECINSTR) != 0 && rpx::is_program_data(section);
}

// Both HI forms open a pair: is_lo_instruction matches HA with an addi or addic completion and HI
// with an ori completion.
bool is_hi(std::uint32_t type) { return type == rpx::R_PPC_ADDR16_HI || type == rpx::R_PPC_ADDR16_HA; }
// The relocation types that can write a code address: a full 32-bit data word, or either half of a
// lis/LO pair. Passes 4 and 5 collect their targets as pointer targets.
bool is_address_type(std::uint32_t type) {
  return type == rpx::R_PPC_ADDR32 || type == rpx::R_PPC_ADDR16_LO || is_hi(type);
}

// BO 4/5: branch if the condition bit is clear; 12/13: if it is set; no CTR use either way.
bool is_plain_condition(const Instruction& in) {
  // bi at most 3 keeps the test on CR0, the field the walks let compares and record forms set, so
  // an accepted branch tests a condition the callback itself computed.
  return (in.bo == 4 || in.bo == 5 || in.bo == 12 || in.bo == 13) && in.bi <= 3;
}
// BO 20 or 21 makes the bcctr unconditional, so it always leaves through CTR and works as a tail
// jump.
bool is_always_bcctr(const Instruction& in) { return in.is(Mnemonic::bcctr) && (in.bo == 20 || in.bo == 21); }
// The compare's target field is read from the upper three bits of the rd field; zero there selects
// field 0.
bool is_compare_into_cr0(const Instruction& in) { return (in.rd >> 2) == 0; }
// The absolute forms count alongside the relative ones; the walks follow in.target for both.
bool is_unconditional_b(const Instruction& in) { return in.is(Mnemonic::b) || in.is(Mnemonic::ba); }
bool is_conditional_b(const Instruction& in) { return in.is(Mnemonic::bc) || in.is(Mnemonic::bca); }

bool is_displacement(const Instruction& in, Family family) { return ppc::is_displacement_access(in.mnemonic, family); }
// lbz, lhz, lha, lwz, stb, sth, stw.
bool is_plain_gpr_access(const Instruction& in) {
  return is_displacement(in, Family::Load) || is_displacement(in, Family::Store);
}

// Every general-purpose register the word names is volatile: the callback's code leaves the
// registers its caller keeps alone.
bool names_only_volatile_gprs(const Instruction& in) { return (ppc::named_gprs(in) & ~ppc::abi::kVolatileGprs) == 0; }
// Bit r of the named-register mask. For example, r = 11 tests bit 11, so any field naming r11,
// read or written, makes a gap instruction end the pair search.
bool names_gpr(const Instruction& in, unsigned r) { return (ppc::named_gprs(in) >> r) & 1; }

// A site can carry several LO relocations, so the target must be one of them, not only the first.
bool contains(const AddressMultiMap::Run& run, std::uint32_t value) {
  return std::find(run.begin(), run.end(), value) != run.end();
}

// The LO instruction that completes `lis rZ,hi` for this HI relocation type.
bool is_lo_instruction(const Instruction& in, unsigned rz, std::uint32_t hi_type) {
  // The HA form pairs with a sign-extending add. addi needs rz nonzero because addi with rA = 0
  // adds to a literal zero rather than to the register.
  if (hi_type == rpx::R_PPC_ADDR16_HA) {
    return (in.is(Mnemonic::addi) && in.rd == rz && in.ra == rz && rz != 0) ||
           (in.is(Mnemonic::addic) && in.rd == rz && in.ra == rz);
  }
  // The HI form pairs with ori, which zero-extends its low half, so no high-half adjustment is
  // involved.
  return in.is(Mnemonic::ori) && in.rd == rz && in.ra == rz;
}

// Floating-point work that writes no condition field.
bool is_fp_arithmetic(const Instruction& in) {
  // A record form also writes CR1, so excluding it keeps the floating-point work from changing any
  // condition field.
  return ppc::family(in.mnemonic) == Family::FloatArithmetic && !in.record;
}

// The smaller set the frame walk allows: no fsel, fnabs or fctiw.
bool is_frame_fp_arithmetic(const Instruction& in) {
  return is_fp_arithmetic(in) && !in.is(Mnemonic::fsel) && !in.is(Mnemonic::fnabs) && !in.is(Mnemonic::fctiw);
}

// What a tail-callback walk saw on its paths.
struct WalkNotes {
  // Distinct targets of accepted b tail calls. Their count, plus one for a CTR tail, is the number
  // of tails the gate weighs.
  std::set<std::uint32_t> tail_targets;
  // Set when some path ends in an unconditional bcctr directly behind an mtctr from a volatile
  // register.
  bool ctr_tail = false;
  // Some path reached a blr. In the frame walk, this only counts after the frame was released.
  bool returns = false;
  // A conditional branch or conditional return was met; this switches the gate to its dispatcher
  // rules.
  bool conditional = false;
  // A bclr was met, so one tail plus a conditional return can still pass the gate.
  bool conditional_return = false;
  // An add or subtract form was seen; this makes any update load on the walk untrusted.
  bool arithmetic = false;
  // An lwzu was accepted on some path.
  bool update_load = false;
  // Every word the walk decoded. The closure check then requires each branch into these words to
  // come from among them, with one exception for thunks.
  std::set<std::uint32_t> visited;
};

// Memo of a walk over a small window: per (word, compared) either untouched, on the current
// path, or proven. Only successes are kept, since any failure fails the whole walk.
class WindowMemo {
 public:
  // Two bytes of state per word: one for arriving without a compare behind it, one for arriving
  // with one. For example, 64 bytes give 32 entries.
  WindowMemo(std::uint32_t base, std::uint32_t bytes) : base_(base), state_(bytes / 4 * 2, 0) {}
  // Where a walk that arrives at x (with or without a compare behind it) stands: refused
  // (outside the window, or open: on the walk's own path or already refused), proven, or nullopt:
  // x is now open, and the caller walks it and calls prove() if it holds.
  std::optional<bool> arrive(std::uint32_t x, bool compared) {
    // Checking x < base_ first keeps the unsigned subtraction from wrapping. Since 2 *
    // state_.size() equals the window's bytes, base + 64 is refused for a 64-byte window.
    if (x < base_ || x - base_ >= 2 * state_.size()) return false;
    std::uint8_t& s = at(x, compared);
    // A word left open is either on the current path, which would form a loop, or failed earlier,
    // since prove() never ran for it; both refuse. Only kProven answers true.
    if (s != 0) return s == kProven;
    s = kOpen;
    return std::nullopt;
  }
  void prove(std::uint32_t x, bool compared) { at(x, compared) = kProven; }

 private:
  static constexpr std::uint8_t kOpen = 1, kProven = 2;
  // For example, x = base + 8 with compared set maps to entry 8 / 4 * 2 + 1 = 5.
  std::uint8_t& at(std::uint32_t x, bool compared) { return state_[(x - base_) / 4 * 2 + (compared ? 1 : 0)]; }
  std::uint32_t base_;
  std::vector<std::uint8_t> state_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// 1. Isolated leaves whose address is built as a constant.

void FunctionDiscovery::scan_code_pointer_relocations() {
  const AddressMultiMap& lo = lo_relocs();
  const AddressSet& jumps = branch_targets();
  for (const rpx::RpxReloc& hi : module_.relocs) {
    // offset % 4 == 2 means the relocation patches the low halfword of an instruction, so the lis
    // starts at offset - 2. This also guarantees offset is at least 2.
    if (!is_hi(hi.type) || hi.offset % 4 != 2 || hi.offset >= 0xFFFFFFFC) continue;
    std::optional<std::uint32_t> target = reloc_target(hi);
    if (!target) continue;
    // o is the HI relocation offset. d is the byte distance to the matching LO relocation: 4 when
    // the halves are adjacent, 8 when one lwzx sits between them.
    std::uint32_t o = hi.offset, d = 0;
    // A LO relocation at o + 4 patches the immediate of the word right after the lis.
    if (!lo.find(o + 4).empty()) {
      d = 4;
    } else {
      // lis rZ,hi; lwzx ...; addi rZ,rZ,lo: the compiler scheduled an unrelated indexed load
      // between the halves.
      std::optional<Instruction> lis = decode_at(o - 2), mid = decode_at(o + 2);
      // The lwzx at o + 2 must not touch rZ in any field. Neither it nor the LO word at o + 6 may
      // be a branch target, so the three words always run straight through, and the LO relocation
      // must sit at o + 8.
      if (lis && mid && lis->is(Mnemonic::lis) && mid->is(Mnemonic::lwzx) && mid->rd != lis->rd && mid->ra != lis->rd &&
          mid->rb != lis->rd && !jumps.contains(o + 2) && !jumps.contains(o + 6) && !lo.find(o + 8).empty()) {
        d = 8;
      }
    }
    // Neither shape was found, so no pair is proven.
    if (d == 0) continue;
    std::uint32_t t = *target;
    // The LO relocation must name the same target, the target must be code, and it must not
    // already be an entry.
    if (!contains(lo.find(o + d), t) || !is_valid_code_addr(t) || is_candidate(t)) continue;

    const rpx::RpxSection* section = code_.find(o - 2);
    // o + d - 2 is the LO instruction's address, so both halves must lie in one program-code
    // section.
    if (!section || !is_program_code(*section) || !section->contains(o + d - 2)) continue;
    std::optional<Instruction> lis = decode_at(o - 2), low = decode_at(o + d - 2);
    if (!lis || !low || !lis->is(Mnemonic::lis)) continue;
    unsigned rz = lis->rd;
    // Unlike is_lo_instruction, either completion is accepted whatever the HI type, and addic is
    // not accepted; rz must be nonzero for addi, because rA = 0 reads as zero.
    bool low_ok = (low->is(Mnemonic::addi) && low->rd == rz && low->ra == rz && rz != 0) ||
                  (low->is(Mnemonic::ori) && low->rd == rz && low->ra == rz);
    // The immediates as decoded must compose to the relocation target, not only carry relocations
    // near it.
    if (!low_ok || pair_value(*lis, *low) != t) continue;
    if (is_isolated_leaf(t, jumps)) {
      add_candidate(t, {}, false);
      // Passes 1 and 2 share this counter.
      ++counters_.isolated_leaves;
    }
  }
}

// A leaf that starts right after a blr, is not a local branch target, and whose every path
// within 256 bytes ends in a return without a call, a loop or a system instruction.
bool FunctionDiscovery::is_isolated_leaf(std::uint32_t a, const AddressSet& branch_targets) const {
  // a > 3 keeps a - 4 from wrapping. A local branch target is treated as a label, not an entry.
  if (a <= 3 || branch_targets.contains(a)) return false;
  if (!is_valid_code_addr(a - 4) || !is_valid_code_addr(a)) return false;
  std::optional<Instruction> before = decode_at(a - 4), first = decode_at(a);
  // The word before must be a blr, ending the previous function, and the first word must not be a
  // branch.
  if (!before || !before->is(Mnemonic::blr) || !first || first->kind == InstrKind::Branch) return false;

  constexpr std::uint32_t kWindow = 256;
  // Same three states as WindowMemo, without the compared half: one byte for each of the 64 words.
  std::array<std::uint8_t, kWindow / 4> state{};  // 0 new, 1 on the way, 2 proven
  auto visit = [&](auto& self, std::uint32_t x) -> bool {
    if (x < a || x - a >= kWindow) return false;
    std::uint8_t& s = state[(x - a) / 4];
    // State 1 means the word is on the current path (a loop) or failed earlier; both refuse. State
    // 2 means proven.
    if (s != 0) return s == 2;
    s = 1;
    bool ok = false;
    std::optional<Instruction> in = is_valid_code_addr(x) ? decode_at(x) : std::nullopt;
    // Linking forms, meaning calls of any kind, and undecodable words fail the path.
    if (in && in->mnemonic != Mnemonic::unknown && !in->link) {
      switch (in->mnemonic) {
        case Mnemonic::blr: ok = true; break;
        // The target of a bcctr is not known here, so the path cannot be proven.
        case Mnemonic::bcctr: ok = false; break;
        // A conditional return ends one path, so the fall-through must be proven too.
        case Mnemonic::bclr: ok = self(self, x + 4); break;
        case Mnemonic::b:
        // A backward b reaches a word on the path and fails; a forward one must stay inside the
        // window.
        case Mnemonic::ba: ok = self(self, in->target); break;
        case Mnemonic::bc:
        case Mnemonic::bca: ok = self(self, in->target) && self(self, x + 4); break;
        // System instructions are refused; everything else falls through to the next word.
        default: ok = in->kind != InstrKind::System && self(self, x + 4); break;
      }
    }
    // A failure stays at 1, so later arrivals at that word refuse without walking it again.
    s = ok ? 2 : 1;
    return ok;
  };
  return visit(visit, a);
}

// ---------------------------------------------------------------------------------------------
// 2. Small frameless callbacks whose address is built in code.

void FunctionDiscovery::scan_frameless_callbacks() {
  const AddressMultiMap& sources = branch_sources();
  const AddressSet& jumps = branch_targets();
  const AddressMultiMap& lo = lo_relocs();
  for (const rpx::RpxReloc& hi : module_.relocs) {
    // The bound keeps o + 24, the farthest LO offset searched, from wrapping.
    if (!is_hi(hi.type) || hi.offset % 4 != 2 || hi.offset > 0xFFFFFFE7) continue;
    std::optional<std::uint32_t> target = reloc_target(hi);
    if (!target || !is_valid_code_addr(*target) || is_candidate(*target)) continue;
    std::uint32_t t = *target, o = hi.offset;
    std::optional<Instruction> lis = decode_at(o - 2);
    // A lis into a register that is_base_gpr accepts is skipped.
    if (!lis || !lis->is(Mnemonic::lis) || is_base_gpr(lis->rd)) continue;
    unsigned rz = lis->rd;

    bool paired = false;
    // The LO instruction may sit up to six words behind the lis; its relocation is at o + k, and
    // the word itself at o + k - 2.
    for (std::uint32_t k = 4; k <= 24 && !paired; k += 4) {
      std::uint32_t x = o + k - 2;
      std::optional<Instruction> in = decode_at(x);
      // A branch target between the halves ends the search, since the halves might not run
      // together.
      if (!in || jumps.contains(x)) break;
      if (contains(lo.find(o + k), t) && is_lo_instruction(*in, rz, hi.type) && pair_value(*lis, *in) == t) {
        paired = true;
        break;
      }
      // Only these instructions may sit between the halves, and mr only when its ra field names a
      // volatile register. Any gap word that names rz ends the search.
      const bool gap = in->is(Mnemonic::addi) || in->is(Mnemonic::lwz) || in->is(Mnemonic::li) ||
                       in->is(Mnemonic::lis) || (in->is(Mnemonic::mr) && is_volatile_gpr(in->ra));
      if (!gap || names_gpr(*in, rz)) break;
    }
    // t > 7 keeps t - 4 readable and nonzero.
    if (!paired || t <= 7) continue;

    std::optional<Instruction> first = decode_at(t), before = decode_at(t - 4);
    if (!first || first->kind == InstrKind::Branch || !before) continue;
    // The word before t must end a function: a blr, or a b whose target is already an entry.
    if (!before->is(Mnemonic::blr) && !(is_unconditional_b(*before) && is_candidate(before->target))) continue;

    constexpr std::uint32_t kWindow = 64;
    // The callback must prove itself within 16 words.
    WindowMemo memo(t, kWindow);
    std::set<std::uint32_t> visited;
    bool saw_mtctr = false, saw_ctr_tail = false;
    // compared says whether CR0 holds a result computed on this path; conditional branches and
    // conditional returns need it.
    auto visit = [&](auto& self, std::uint32_t x, bool compared) -> bool {
      if (std::optional<bool> known = memo.arrive(x, compared)) return *known;
      // Running into another entry means the walk has left the callback.
      if (x != t && is_candidate(x)) return false;
      std::optional<Instruction> in = is_valid_code_addr(x) ? decode_at(x) : std::nullopt;
      if (!in || in->link) return false;
      // Recorded before the outcome is known, so failed branches also count for the closure check.
      visited.insert(x);
      auto next = [&](bool c) { return self(self, x + 4, c); };
      bool ok = false;
      switch (in->mnemonic) {
        case Mnemonic::blr: ok = true; break;
        case Mnemonic::bcctr:
          ok = in->bo == 20 || in->bo == 21;
          saw_ctr_tail = saw_ctr_tail || ok;
          break;
        case Mnemonic::mtctr:
          ok = is_volatile_gpr(in->rd) && next(compared);
          saw_mtctr = true;
          break;
        case Mnemonic::b:
        // Only forward jumps are allowed, so no loop can be proven.
        case Mnemonic::ba: ok = in->target > x && self(self, in->target, compared); break;
        case Mnemonic::bc:
        case Mnemonic::bca:
          // Both the taken and the fall-through paths must prove, each with a compare behind it.
          ok = compared && is_plain_condition(*in) && in->target > x && self(self, in->target, true) && next(true);
          break;
        case Mnemonic::bclr: ok = compared && is_plain_condition(*in) && next(true); break;
        // mr. writes CR0, so the following words count as compared.
        case Mnemonic::mr_rc: ok = names_only_volatile_gprs(*in) && next(true); break;
        case Mnemonic::lwzu:
          // An update load needs ra nonzero and different from rd.
          ok = names_only_volatile_gprs(*in) && in->ra != 0 && in->rd != in->ra && next(compared);
          break;
        case Mnemonic::add:
        case Mnemonic::addc:
        case Mnemonic::adde:
        case Mnemonic::subf:
        case Mnemonic::subfc:
        case Mnemonic::subfe:
        case Mnemonic::neg:
        case Mnemonic::li:
        case Mnemonic::lis:
        case Mnemonic::addi:
        case Mnemonic::addis:
        case Mnemonic::mr:
        case Mnemonic::nop: ok = names_only_volatile_gprs(*in) && next(compared); break;
        default:
          if (ppc::is_integer_compare(in->mnemonic)) {
            // A compare into CR0 that names only volatile registers makes later conditional
            // branches valid.
            ok = is_compare_into_cr0(*in) && names_only_volatile_gprs(*in) && next(true);
          } else if (is_plain_gpr_access(*in)) {
            // Any other instruction keeps ok false and fails the walk.
            ok = names_only_volatile_gprs(*in) && next(compared);
          }
          break;
      }
      if (ok) memo.prove(x, compared);
      return ok;
    };
    // A CTR tail with no mtctr seen anywhere on the walk is rejected.
    if (!visit(visit, t, false) || (saw_ctr_tail && !saw_mtctr)) continue;
    // Every branch into a visited word must come from a visited word. One from outside means the
    // body is reached as inner code of another function.
    bool closed = std::all_of(visited.begin(), visited.end(), [&](std::uint32_t v) {
      AddressMultiMap::Run from = sources.find(v);
      return std::all_of(from.begin(), from.end(), [&](std::uint32_t src) { return visited.contains(src); });
    });
    if (!closed) continue;
    add_candidate(t, {}, false);
    ++counters_.isolated_leaves;
  }
}

// ---------------------------------------------------------------------------------------------
// 3. Address-taken callbacks that end by tail-calling a known entry.

void FunctionDiscovery::scan_address_taken_tail_callbacks() {
  // Known entries are the targets a b tail call may reach. They come from symbols, exports,
  // corroborated entries, direct call targets, and candidates that open a frame after a function
  // end.
  AddressSet known;
  if (config_.use_symbols) {
    for (const rpx::RpxSymbol& s : module_.symbols) {
      if (s.type == rpx::STT_FUNC) known.insert(s.value);
    }
  }
  if (config_.use_exports) {
    for (const rpx::RpxExport& e : module_.exports) {
      if (!e.is_data) known.insert(e.value);
    }
  }
  known.insert(corroborated_.begin(), corroborated_.end());
  for (const rpx::RpxSection& section : module_.sections) {
    if (!is_program_code(section)) continue;
    // Every aligned word of program code is checked. Each direct call adds its decoded target.
    for (std::size_t offset = 0; offset + 4 <= section.data.size(); offset += 4) {
      std::uint32_t w = elf::load_be32(section.data.data() + offset);
      if (ppc::is_direct_call(w)) {
        known.insert(ppc::decode(w, section.addr + static_cast<std::uint32_t>(offset)).target);
      }
    }
  }
  for (std::uint32_t c : candidates_) {
    // Only a candidate right after a function end whose first word is mflr r0 or a frame
    // allocation counts as known.
    if (c < 4 || !is_function_end_at(c - 4)) continue;
    std::optional<std::uint32_t> w = read(c);
    if (w && (ppc::is_mflr_r0(*w) || ppc::is_frame_allocation(*w))) {
      known.insert(c);
    }
  }
  AddressSet import_stubs;
  // Tail jumps into non-data import stubs are also accepted.
  for (const rpx::RpxImport& i : module_.imports) {
    if (!i.is_data) import_stubs.insert(i.stub);
  }

  const AddressMultiMap& sources = branch_sources();
  const AddressSet& jumps = branch_targets();
  const AddressMultiMap& lo = lo_relocs();

  // Address-taken targets: lis/LO pairs with only rZ-preserving instructions between them.
  AddressSet taken, clean;
  for (const rpx::RpxReloc& hi : module_.relocs) {
    // The bound keeps o + 64, the farthest LO offset searched, from wrapping.
    if (!is_hi(hi.type) || hi.offset % 4 != 2 || hi.offset > 0xFFFFFFBF) continue;
    std::optional<std::uint32_t> target = reloc_target(hi);
    if (!target || !is_valid_code_addr(*target)) continue;
    std::uint32_t t = *target, o = hi.offset;
    std::optional<Instruction> lis = decode_at(o - 2);
    if (!lis || !lis->is(Mnemonic::lis)) continue;
    unsigned rz = lis->rd;
    bool wrote_non_volatile = false;
    // The LO half may be up to 16 words behind the lis.
    for (std::uint32_t k = 4; k <= 64; k += 4) {
      std::uint32_t x = o + k - 2;
      std::optional<Instruction> in = decode_at(x);
      if (!in || jumps.contains(x)) break;
      if (contains(lo.find(o + k), t) && is_lo_instruction(*in, rz, hi.type) && pair_value(*lis, *in) == t) {
        taken.insert(t);
        // A pair is clean when rz is not a base register and no mr into a kept register ran
        // between the halves.
        if (!is_base_gpr(rz) && !wrote_non_volatile) clean.insert(t);
        break;
      }
      bool gap = false;
      // Stores, simple loads, adds and moves may sit between the halves. Any of them that names rz
      // ends the search.
      switch (in->mnemonic) {
        case Mnemonic::stbx:
        case Mnemonic::sthx:
        case Mnemonic::stwx:
        case Mnemonic::stmw:
        case Mnemonic::lwz:
        case Mnemonic::addi:
        case Mnemonic::addic:
        case Mnemonic::addic_rc:
        case Mnemonic::li:
        case Mnemonic::lis:
        case Mnemonic::add:
        case Mnemonic::adde:
        case Mnemonic::subf:
        case Mnemonic::subfc:
        case Mnemonic::subfe:
        case Mnemonic::mr: gap = true; break;
        default:  // the stores at a displacement, integer or floating point
          gap = is_displacement(*in, Family::Store) || is_displacement(*in, Family::FloatStore);
          break;
      }
      if (!gap || names_gpr(*in, rz)) break;
      // An mr whose ra field names a kept register taints the pair for the update-load rule.
      wrote_non_volatile = wrote_non_volatile || (in->is(Mnemonic::mr) && is_kept_gpr(in->ra));
    }
  }
  // In address order, each acceptance becomes a candidate before later targets are walked; the
  // walks and the b-thunk check consult is_candidate.
  const std::vector<std::uint32_t> order = taken.sorted();

  // The word before an entry ends the previous function.
  auto follows_end = [&](std::uint32_t y) {
    std::optional<Instruction> before = y >= 4 ? decode_at(y - 4) : std::nullopt;
    if (!before) return false;
    // A blr or an unconditional bcctr ends the function before y. A b ends it only if its target
    // is a known or address-taken entry.
    if (before->is(Mnemonic::blr) || is_always_bcctr(*before)) return true;
    return is_unconditional_b(*before) && (known.contains(before->target) || taken.contains(before->target));
  };

  for (std::uint32_t t : order) {
    if (is_candidate(t) || t < 4 || !follows_end(t)) continue;
    std::optional<Instruction> first = decode_at(t);
    if (!first) continue;
    // A bare blr callback is accepted when nothing branches to it.
    if (first->is(Mnemonic::blr)) {
      if (!jumps.contains(t)) {
        add_candidate(t, {}, false);
        ++counters_.tail_callbacks;
      }
      continue;
    }
    if (is_unconditional_b(*first)) {
      // A b thunk to an existing entry is accepted. first->target != t refuses a b to itself.
      if (!jumps.contains(t) && first->target != t && is_candidate(first->target)) {
        add_candidate(t, {}, false);
        ++counters_.tail_callbacks;
      }
      continue;
    }
    // Other branch forms at the first word are refused.
    if (first->kind == InstrKind::Branch) continue;

    WalkNotes notes;
    bool walked = false;
    std::optional<Instruction> second = decode_at(t + 4);
    // stwu r1,-n(r1) as the second word gives frame size n. simm is negative, so frame_size is
    // positive; otherwise it is 0.
    std::int32_t frame_size =
        second && second->is(Mnemonic::stwu) && second->rd == 1 && second->ra == 1 ? -second->simm : 0;
    // Only a multiple of 8 from 8 to 256 bytes is tracked, for example a 16-byte frame.
    if (first->is(Mnemonic::fcmpu) && first->crf == 0 && frame_size >= 8 && frame_size <= 256 && frame_size % 8 == 0) {
      // A float comparison callback with a small frame of its own: track the frame and the
      // registers that point into it, so that every access stays inside the frame.
      struct State {
        // Address of the word to walk next.
        std::uint32_t x;
        // 0 before the stwu, n while the frame is open, -1 after addi r1,r1,n has released it.
        std::int32_t frame;
        // For each GPR, its known offset from r1 inside the frame, or -1 when it does not point
        // into the frame.
        std::array<std::int32_t, 32> regs;
        auto operator<=>(const State&) const = default;
      };
      // Success is memoised per whole state, since one address may be proven under one frame state
      // and fail under another.
      std::set<State> proven;
      // on_path is keyed by address alone, so any revisit on the current path fails, whatever the
      // state.
      std::set<std::uint32_t> on_path;
      const std::int32_t n = frame_size;
      auto visit = [&](auto& self, const State& st) -> bool {
        std::uint32_t x = st.x;
        // The walk stays within 256 bytes of t.
        if (x < t || x - t > 255 || on_path.contains(x)) return false;
        if (proven.contains(st)) return true;
        // t and t + 4 are the fcmpu and the stwu, so only later words are stopped by other
        // entries.
        if (x != t && x != t + 4 && is_candidate(x)) return false;
        std::optional<Instruction> in = decode_at(x);
        if (!in || in->link) return false;
        notes.visited.insert(x);
        on_path.insert(x);
        State next = st;
        next.x = x + 4;
        // An access of width w at offset d must lie from 4 to n - w. For example, n = 16 and a
        // word access give 4 to 12. Offset 0, where stwu stored the old r1, is excluded.
        auto in_frame = [&](std::int32_t d, std::int32_t width) { return st.frame > 0 && d >= 4 && d <= n - width; };
        bool ok = false;
        if (x == t) {
          ok = self(self, next);
        } else if (x == t + 4) {
          // The stwu opens the frame and is only valid before any frame exists.
          next.frame = n;
          ok = st.frame == 0 && self(self, next);
        } else if (in->is(Mnemonic::addi) && in->rd == 1 && in->ra == 1) {
          // Releasing the frame invalidates every pointer into it. The addend must equal n
          // exactly.
          next.frame = -1;
          next.regs.fill(-1);
          ok = st.frame > 0 && in->simm == n && self(self, next);
        } else if (in->is(Mnemonic::blr)) {
          // A return is only accepted after the frame is released.
          ok = st.frame == -1;
          notes.returns = notes.returns || ok;
        } else if (is_conditional_b(*in)) {
          notes.conditional = true;
          State taken_state = st;
          taken_state.x = in->target;
          ok = is_plain_condition(*in) && self(self, taken_state) && self(self, next);
        } else if (ppc::family(in->mnemonic) == Family::FloatCompare && in->crf == 0) {
          ok = self(self, next);
        } else if (in->is(Mnemonic::addi) && in->ra == 1 && is_volatile_gpr(in->rd)) {
          // addi rD,r1,d records that rD points d bytes into the frame.
          next.regs[in->rd] = in->simm;
          ok = in_frame(in->simm, 4) && self(self, next);
        } else if (in->is(Mnemonic::stw) && in->ra == 1) {
          ok = in_frame(in->simm, 4) && self(self, next);
        } else if (in->is(Mnemonic::stfiwx) && in->ra == 0 && is_volatile_gpr(in->rb)) {
          // With ra 0 the address is rb alone, so the frame offset recorded for rb decides. An
          // unknown -1 fails in_frame because d must be at least 4.
          ok = in_frame(st.regs[in->rb], 4) && self(self, next);
        } else if (in->is(Mnemonic::lwz) && in->ra == 1 && is_volatile_gpr(in->rd)) {
          // The loaded value overwrites rd, so rd no longer points into the frame.
          next.regs[in->rd] = -1;
          ok = in_frame(in->simm, 4) && self(self, next);
        } else if (is_displacement(*in, Family::FloatLoad) && is_volatile_fpr(in->rd) && in->ra == 1) {
          // The access width comes from the mnemonic, so, for example, an 8-byte load needs d at
          // most n - 8.
          ok = in_frame(in->simm, static_cast<std::int32_t>(ppc::access_size(in->mnemonic))) && self(self, next);
        } else if (is_displacement(*in, Family::FloatLoad) && is_volatile_fpr(in->rd) &&
                   (in->ra == 0 || (is_volatile_gpr(in->ra) && st.regs[in->ra] == -1))) {
          // A float load outside the frame is allowed only through a register not known to point
          // into it, or with ra 0.
          ok = self(self, next);
        } else if (is_frame_fp_arithmetic(*in) && is_volatile_fpr(in->rd)) {
          ok = self(self, next);
        } else if ((in->is(Mnemonic::li) || in->is(Mnemonic::lis)) && is_volatile_gpr(in->rd)) {
          // A constant load overwrites the register, so it no longer points into the frame.
          next.regs[in->rd] = -1;
          ok = self(self, next);
        } else if (in->is(Mnemonic::xoris) && is_volatile_gpr(in->ra) && is_volatile_gpr(in->rd)) {
          // xoris writes its ra field, so that register's frame offset is dropped.
          next.regs[in->ra] = -1;
          ok = self(self, next);
        }
        // Leaving the word takes it off the path again, so a later path reaching it by a different
        // route may still be walked.
        on_path.erase(x);
        if (ok) proven.insert(st);
        return ok;
      };
      // The walk starts with no frame and no register pointing into one.
      State start{t, 0, {}};
      start.regs.fill(-1);
      walked = visit(visit, start);
    } else {
      // Any shape other than the framed float comparison gets a 32-word walk with the same memo as
      // pass 2.
      constexpr std::uint32_t kWindow = 128;
      WindowMemo memo(t, kWindow);
      auto visit = [&](auto& self, std::uint32_t x, bool compared) -> bool {
        if (std::optional<bool> known = memo.arrive(x, compared)) return *known;
        if (x != t && is_candidate(x)) return false;
        std::optional<Instruction> in = decode_at(x);
        if (!in || in->link) return false;
        notes.visited.insert(x);
        auto next = [&](bool c) { return self(self, x + 4, c); };
        bool ok = false;
        switch (in->mnemonic) {
          case Mnemonic::blr: ok = notes.returns = true; break;
          case Mnemonic::b:
          case Mnemonic::ba:
            ok = (known.contains(in->target) || import_stubs.contains(in->target)) &&
                 (in->target < t || in->target - t >= 64);
            if (ok) notes.tail_targets.insert(in->target);
            break;
          case Mnemonic::bc:
          case Mnemonic::bca:
            // Same rules as pass 2: forward only, and both paths with CR0 set.
            ok = compared && is_plain_condition(*in) && in->target > x && self(self, in->target, true) && next(true);
            notes.conditional = true;
            break;
          case Mnemonic::bclr:
            ok = compared && is_plain_condition(*in) && next(true);
            notes.conditional = notes.conditional_return = true;
            break;
          case Mnemonic::bcctr: {
            std::optional<Instruction> before = x >= 4 ? decode_at(x - 4) : std::nullopt;
            // The mtctr must be the word right before, and the bcctr must not be a branch target,
            // so CTR always holds the value just moved.
            ok = (in->bo == 20 || in->bo == 21) && before && before->is(Mnemonic::mtctr) &&
                 is_volatile_gpr(before->rd) && !jumps.contains(x);
            notes.ctr_tail = notes.ctr_tail || ok;
            break;
          }
          case Mnemonic::mtctr: ok = is_volatile_gpr(in->rd) && next(compared); break;
          case Mnemonic::add:
          case Mnemonic::add_rc:
          case Mnemonic::subf:
          case Mnemonic::subf_rc:
          case Mnemonic::subfc:
            notes.arithmetic = true;
            // Record forms write CR0, so the words after them count as compared.
            ok = names_only_volatile_gprs(*in) && next(compared || in->record);
            break;
          case Mnemonic::addi:
          case Mnemonic::ori:
          case Mnemonic::li:
          case Mnemonic::lis:
          case Mnemonic::rlwinm:
          case Mnemonic::mulli:
          case Mnemonic::neg: ok = names_only_volatile_gprs(*in) && next(compared); break;
          case Mnemonic::lwzu:
            ok = names_only_volatile_gprs(*in) && in->ra != 0 && in->rd != in->ra && next(compared);
            // Only an accepted update load is noted; the gate checks it against the clean set.
            notes.update_load = notes.update_load || ok;
            break;
          default:
            if (ppc::is_integer_compare(in->mnemonic)) {
              ok = is_compare_into_cr0(*in) && names_only_volatile_gprs(*in) && next(true);
            } else if (is_plain_gpr_access(*in) || is_displacement(*in, Family::FloatStore)) {
              // Plain integer loads and stores, and float stores at a displacement, pass if every
              // GPR they name is volatile.
              ok = names_only_volatile_gprs(*in) && next(compared);
            } else if (is_displacement(*in, Family::FloatLoad)) {
              ok = names_only_volatile_gprs(*in) && is_volatile_fpr(in->rd) && next(compared);
            } else {
              // Anything else must be floating-point arithmetic without a record bit; otherwise
              // the walk fails.
              ok = is_fp_arithmetic(*in) && next(compared);
            }
            break;
        }
        if (ok) memo.prove(x, compared);
        return ok;
      };
      walked = visit(visit, t, false);
    }
    if (!walked) continue;

    // The gate: a believable callback ends in one tail target, or returns, or is a dispatcher
    // over several tails; an update load is only trusted in a clean pair without arithmetic.
    std::size_t tails = notes.tail_targets.size() + (notes.ctr_tail ? 1 : 0);
    // An update load passes only when the pair was clean and no add or subtract appeared.
    if (notes.update_load && (!clean.contains(t) || notes.arithmetic)) continue;
    if (!notes.conditional) {
      // With no conditional, exactly one tail, or a return with no tail, is believable. For
      // example, two different b targets with no branch between them cannot both be reached.
      if (!(tails == 1 || (tails == 0 && notes.returns))) continue;
    } else if (!(tails >= 2 || (tails == 1 && notes.conditional_return) || notes.returns)) {
      continue;
    }
    bool closed = std::all_of(notes.visited.begin(), notes.visited.end(), [&](std::uint32_t v) {
      AddressMultiMap::Run from = sources.find(v);
      return std::all_of(from.begin(), from.end(), [&](std::uint32_t y) {
        if (notes.visited.contains(y)) return true;
        // A b thunk in front of the callback that is itself address-taken and closed.
        std::optional<Instruction> thunk = decode_at(y);
        // An outside branch is allowed only into t itself, from an address-taken b that is not a
        // branch target and sits right after a function end.
        return v == t && thunk && is_unconditional_b(*thunk) && taken.contains(y) && !jumps.contains(y) &&
               follows_end(y);
      });
    });
    if (!closed) continue;
    add_candidate(t, {}, false);
    ++counters_.tail_callbacks;
  }
}

// ---------------------------------------------------------------------------------------------
// 4. Address-taken b thunks placed right behind the leaf they jump back to.
//
//   L - 4: blr          end of the previous function
//   L ...: leaf body
//   T - 4: blr          end of the leaf
//   T    : b L          the thunk whose address is taken

void FunctionDiscovery::scan_address_taken_backward_leaf_thunks() {
  // Checks use the candidates from before this pass, so thunks accepted here do not change later
  // decisions in it.
  const OrderedAddressSet snapshot = candidates_;
  const AddressMultiMap& sources = branch_sources();
  const AddressSet& jumps = branch_targets();

  // Both maps must be finished before any lookup.
  AddressMultiMap relocs_at, relocs_to;  // offset -> reloc index, target -> reloc index
  for (std::uint32_t i = 0; i < module_.relocs.size(); ++i) {
    const rpx::RpxReloc& r = module_.relocs[i];
    relocs_at.add(r.offset, i);
    if (!is_address_type(r.type)) continue;
    std::optional<std::uint32_t> target = reloc_target(r);
    if (target && is_valid_code_addr(*target)) relocs_to.add(*target, i);
  }
  relocs_at.finish();
  relocs_to.finish();
  // Targets of data words plus every address-type relocation into code; each is tried as a thunk.
  AddressSet taken_set = address_taken_data_words();
  for (const rpx::RpxReloc& r : module_.relocs) {
    if (!is_address_type(r.type)) continue;
    std::optional<std::uint32_t> target = reloc_target(r);
    if (target && is_valid_code_addr(*target)) taken_set.insert(*target);
  }
  const std::vector<std::uint32_t> taken = taken_set.sorted();

  // A site carrying more than one relocation cannot prove a single pointer.
  auto only_reloc_at = [&](std::uint32_t offset) { return relocs_at.find(offset).count == 1; };

  // Proof that `reloc` builds the pointer to t: a data word, or a lis/LO pair within 48 bytes
  // with nothing between the halves that could be code of its own. Returns the proving site.
  auto prove_pointer = [&](const rpx::RpxReloc& r, std::uint32_t t) -> std::optional<std::uint32_t> {
    if (!only_reloc_at(r.offset)) return std::nullopt;
    if (r.type == rpx::R_PPC_ADDR32) {
      // The relocation sets the word, whatever the file holds there before loading.
      const rpx::RpxSection* section = code_.find(r.offset);
      // A data word counts only in program data that is not executable.
      if (section && rpx::is_program_data(*section) && (section->flags & rpx::SHF_EXECINSTR) == 0) return r.offset;
      return std::nullopt;
    }
    if (!is_hi(r.type) || r.offset % 4 != 2) return std::nullopt;
    std::uint32_t at = r.offset - 2;
    std::optional<Instruction> lis = decode_at(at);
    const rpx::RpxSection* section = code_.find(at);
    // The lis must not be an entry or a branch target itself.
    if (!lis || !lis->is(Mnemonic::lis) || snapshot.contains(at) || jumps.contains(at)) return std::nullopt;
    unsigned rz = lis->rd;
    // The LO half may sit up to 12 words after the lis.
    for (std::uint32_t k = 4; k <= 48; k += 4) {
      std::uint32_t x = at + k;
      std::optional<Instruction> in = decode_at(x);
      if (!in) return std::nullopt;
      bool lo_here = false;
      for (std::uint32_t i : relocs_at.find(x + 2)) {
        const rpx::RpxReloc& lo = module_.relocs[i];
        // Some ADDR16_LO relocation at x + 2 must name t.
        lo_here = lo_here || (lo.type == rpx::R_PPC_ADDR16_LO && reloc_target(lo) == t);
      }
      if (lo_here && only_reloc_at(x + 2) && is_lo_instruction(*in, rz, r.type) && pair_value(*lis, *in) == t) {
        return at;
      }
      // Each gap word must stay in the lis's section and must not be an entry or a branch target,
      // since such a word could be code of its own.
      if (code_.find(x) != section || snapshot.contains(x) || jumps.contains(x)) return std::nullopt;
      // Only these instructions may sit between the halves, and none may name rz.
      const bool allowed = in->is(Mnemonic::addi) || in->is(Mnemonic::lwz) || in->is(Mnemonic::li) ||
                           in->is(Mnemonic::lis) || in->is(Mnemonic::nop) || is_displacement(*in, Family::Store);
      if (!allowed || names_gpr(*in, rz)) return std::nullopt;
    }
    return std::nullopt;
  };

  auto leaf_instruction_ok = [](const Instruction& in) {
    const bool simple = in.is(Mnemonic::nop) || in.is(Mnemonic::li) || in.is(Mnemonic::lis) ||
                        in.is(Mnemonic::rlwinm) || in.is(Mnemonic::mr) || in.is(Mnemonic::addi) ||
                        in.is(Mnemonic::addis) || is_plain_gpr_access(in);
    // Leaf words may do only simple integer moves, adds, rotates and plain loads and stores, on
    // volatile registers only.
    return simple && names_only_volatile_gprs(in);
  };

  for (std::uint32_t t : taken) {
    std::optional<Instruction> thunk = decode_at(t);
    // Only a b that jumps backward qualifies; its target l is taken as the leaf's start.
    if (!thunk || !is_unconditional_b(*thunk) || thunk->target >= t) continue;
    std::uint32_t l = thunk->target;
    AddressMultiMap::Run relocs = relocs_to.find(t);
    // pointer_pc starts as the offset of the first relocation naming t, or 0 when there is none.
    ThunkAudit record{t, relocs.empty() ? 0 : module_.relocs[*relocs.begin()].offset, t, {}, false};
    auto decide = [&]() -> std::string {
      // An existing entry is logged and left as it is.
      if (is_candidate(t)) return "existing_seed_unchanged";
      std::optional<std::uint32_t> site;
      for (std::uint32_t i : relocs) {
        // The first relocation that proves the pointer supplies the site.
        if ((site = prove_pointer(module_.relocs[i], t))) break;
      }
      if (!site) {
        record.pc = record.pointer_pc;
        return "pointer_pair_not_proven";
      }
      record.pointer_pc = *site;
      std::optional<Instruction> leaf_end = decode_at(t - 4), prev_end = l >= 4 ? decode_at(l - 4) : std::nullopt;
      // The leaf must be at most 64 bytes long, lie in the thunk's section, end in a blr at t - 4
      // and start after a blr at l - 4.
      if (t - l > 64 || code_.find(l) != code_.find(t) || !leaf_end || !leaf_end->is(Mnemonic::blr) || !prev_end ||
          !prev_end->is(Mnemonic::blr)) {
        record.pc = l;
        return "leaf_boundary_not_proven";
      }
      // A thunk that is itself branched to is local code, not only a pointer target.
      if (!sources.find(t).empty()) return "thunk_has_direct_local_entry";
      for (std::uint32_t x = l; x <= t - 4; x += 4) {
        record.pc = x;
        if (snapshot.contains(x)) return "leaf_has_independent_entry";
        AddressMultiMap::Run from = sources.find(x);
        // The only branch allowed into the leaf is the thunk's own jump from t to l.
        if (!std::all_of(from.begin(), from.end(), [&](std::uint32_t y) { return x == l && y == t; })) {
          return "leaf_has_foreign_control_flow";
        }
        std::optional<Instruction> in = decode_at(x);
        // The closing blr at t - 4 is exempt; every earlier word must pass leaf_instruction_ok.
        if (x < t - 4 && !(in && leaf_instruction_ok(*in))) return "leaf_has_unproved_state_effect";
      }
      record.pc = t;
      record.accepted = true;
      return "isolated_backward_leaf_proven";
    };
    record.reason = decide();
    if (record.accepted) {
      add_candidate(t, {}, false);
      ++counters_.backward_leaf_thunks;
    }
    // The audit callback sees every backward b thunk considered, accepted or not, with the word
    // that decided it in record.pc.
    if (config_.on_thunk_audit) config_.on_thunk_audit(record);
  }
}

// ---------------------------------------------------------------------------------------------
// 5. Entries an outside analyzer listed, taken only when the code agrees.

void FunctionDiscovery::scan_corroborated_entries() {
  // Without analyzer entries the pass does nothing.
  if (config_.analyzer_entries.empty()) return;
  AddressSet pointer_targets = address_taken_data_words();
  for (const rpx::RpxReloc& r : module_.relocs) {
    if (!is_address_type(r.type)) continue;
    std::optional<std::uint32_t> target = reloc_target(r);
    if (target && is_valid_code_addr(*target)) pointer_targets.insert(*target);
  }
  const AddressMultiMap& sources = branch_sources();

  // A candidate between the branch and E that starts after a function end: the branch leaves
  // its own function, so it is a tail call into E rather than a local jump.
  auto crosses_boundary = [&](std::uint32_t s, std::uint32_t e) {
    // A candidate counts as a boundary only if it starts after a function end and is not e itself.
    auto qualifies = [&](std::uint32_t c) { return c >= 4 && c != e && is_function_end_at(c - 4); };
    // Forward branches search candidates from s up to before e; backward ones, from after e up to
    // s. For example, s = 0x100, e = 0x200 and a qualifying candidate at 0x180 make the b a tail
    // call.
    if (s < e) {
      for (auto it = candidates_.lower_bound(s); it != candidates_.end() && *it < e; ++it) {
        if (qualifies(*it)) return true;
      }
    } else {
      for (auto it = candidates_.upper_bound(e); it != candidates_.end() && *it <= s; ++it) {
        if (qualifies(*it)) return true;
      }
    }
    return false;
  };

  for (std::uint32_t e : config_.analyzer_entries) {
    if (is_candidate(e) || e < 4 || !is_valid_code_addr(e)) continue;
    AddressMultiMap::Run from = sources.find(e);
    bool by_branches = false;
    if (!from.empty()) {
      // Every branch into e must be a plain b that crosses a boundary; any local branch rejects e.
      by_branches = std::all_of(from.begin(), from.end(), [&](std::uint32_t s) {
        std::optional<Instruction> in = decode_at(s);
        return in && in->is(Mnemonic::b) && crosses_boundary(s, e);
      });
      if (!by_branches) continue;
    } else if (!pointer_targets.contains(e)) {
      continue;
    }
    // The word before e must end a function in every case.
    if (!is_function_end_at(e - 4)) continue;
    add_candidate(e, {}, false);
    ++counters_.corroborated_entries;
    // Only branch-reached entries are recorded in corroborated_, which pass 3 adds to its known
    // tail-call targets.
    if (by_branches) corroborated_.insert(e);
  }
}

}  // namespace tessel::analysis
