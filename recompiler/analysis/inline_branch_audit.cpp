// Recognition of inline branch tables: the switch form
//
//   cmplwi crN, rI, bound        (up to five permitted words may follow)
//   bgt    crN, default          (or bgtlr crN)
//   [lis rT, hi]                                   layout B
//   rlwinm rI, rI, 2, 0, 29
//   addis rT, rI, hi  | addi/addic rT, rT, lo      A | B
//   addi rT, rT, lo   | add rC, rT, rI
//   mtctr rT          | mtctr rC
//   bctr
//   b case0 ... b case<bound>    (the table: bound + 1 slots right behind the bctr)
//
// Each check names the reason it fails with, in a fixed order, so the audit inventory can
// tell why a bcctr was not taken as a table.
#include "analysis/cfg_builder.h"

#include "ppc/decoder.h"

namespace tessel::analysis {

namespace {

using ppc::Instruction;
using ppc::Mnemonic;

constexpr std::uint32_t kMaxBound = 255;

InlineBranchAudit reject(const char* reason) { return {{}, reason}; }

bool is_rotate_by_word(const Instruction& in) {
  return in.is(Mnemonic::rlwinm) && in.sh == 2 && in.mb == 0 && in.me == 29 && in.ra == in.rd;
}

// A word between the bound check and its guard that cannot disturb the index register, the
// compared condition field or control flow.
bool permitted_between_compare_and_guard(const Instruction& in, std::uint8_t index) {
  switch (in.mnemonic) {
    case Mnemonic::li:
    case Mnemonic::lis:
    case Mnemonic::addi:
    case Mnemonic::addis:
    case Mnemonic::add:
    case Mnemonic::addo:
    case Mnemonic::adde:
    case Mnemonic::addeo:
    case Mnemonic::subf:
    case Mnemonic::subfo:
    case Mnemonic::subfc:
    case Mnemonic::subfco:
    case Mnemonic::subfe:
    case Mnemonic::subfeo: return in.rd != index;
    case Mnemonic::mr:
    case Mnemonic::rlwinm: return in.ra != index;
    // Of the floating-point work below, the forms this shape does not admit.
    case Mnemonic::fsel:
    case Mnemonic::fnabs:
    case Mnemonic::fctiw:
    case Mnemonic::fctiwz: return false;
    default: break;
  }
  // Integer stores and loads at a displacement, floating-point loads (an even displacement) and
  // floating-point work that writes no condition field.
  const ppc::Family family = ppc::family(in.mnemonic);
  if (ppc::is_displacement_access(in.mnemonic)) {
    if (family == ppc::Family::Store) return true;
    if (family == ppc::Family::Load) return in.rd != index;
    return family == ppc::Family::FloatLoad && !in.record;  // `record` is bit 0 of the displacement
  }
  return family == ppc::Family::FloatArithmetic && !in.record;
}

}  // namespace

InlineBranchAudit CFGBuilder::audit_inline_branch(std::uint32_t a) const {
  if (a <= 31) return reject("insufficient_prefix");

  auto decode_at = [this](std::uint32_t address) { return code_.decode(address); };
  std::optional<Instruction> at[6];  // a-20, a-16, a-12, a-8, a-4, a
  for (int i = 0; i < 6; ++i) {
    at[i] = decode_at(a - 20 + 4 * i);
    if (!at[i]) return reject("decode_or_prefix_missing");
  }
  const Instruction &w20 = *at[0], &w16 = *at[1], &w12 = *at[2], &w8 = *at[3], &w4 = *at[4], &w0 = *at[5];

  if (!w0.is(Mnemonic::bcctr) || !w4.is(Mnemonic::mtctr) || !is_rotate_by_word(w16)) {
    return reject("scale_or_ctr_producer");
  }
  const std::uint8_t index = w16.ra;
  const std::uint8_t ctr_source = w4.rd;

  // Where the table base is built, and from which immediates.
  std::uint32_t guard_address = 0, first_after_guard = 0;
  std::int32_t hi = 0, lo = 0;
  const bool layout_a = w12.is(Mnemonic::addis) && w12.ra == index && w8.is(Mnemonic::addi) && w8.rd == w12.rd &&
                        w8.ra == w12.rd && ctr_source == w12.rd;
  if (layout_a) {
    guard_address = a - 20;
    first_after_guard = a - 16;
    hi = w12.simm;
    lo = w8.simm;
  } else {
    std::optional<Instruction> w24 = decode_at(a - 24);
    const std::uint8_t base = w20.rd;
    const bool layout_b =
        w24 && w20.is(Mnemonic::lis) && base != index && (w12.is(Mnemonic::addi) || w12.is(Mnemonic::addic)) &&
        w12.rd == base && w12.ra == base && w8.is(Mnemonic::add) &&
        ((w8.ra == base && w8.rb == index) || (w8.ra == index && w8.rb == base)) && w8.rd == ctr_source;
    if (!layout_b) return reject("separate_base_producer");
    guard_address = a - 24;
    first_after_guard = a - 20;
    hi = w20.simm;
    lo = w12.simm;
  }

  const Instruction guard = *decode_at(guard_address);  // read above in both layouts
  if (!(guard.is(Mnemonic::bc) || guard.is(Mnemonic::bclr)) || (guard.bo != 12 && guard.bo != 13)) {
    return reject("guard_condition");
  }

  const std::uint32_t base = (static_cast<std::uint32_t>(hi) << 16) + static_cast<std::uint32_t>(lo);
  if (base != a + 4 || index == 0) return reject("table_base_or_index");

  std::optional<Instruction> compare;
  for (std::uint32_t back = 4; back <= 20; back += 4) {
    std::optional<Instruction> in = decode_at(guard_address - back);
    if (!in) return reject("guard_intervening_decode");
    if (in->is(Mnemonic::cmpli)) {
      compare = in;
      break;
    }
    if (!permitted_between_compare_and_guard(*in, index)) return reject("guard_intervening_effect");
  }
  if (!compare) return reject("compare_bound_or_cr");
  const std::uint32_t field = compare->rd >> 2;
  if (compare->ra != index || (compare->rd & 3) != 0 || guard.bi != 4 * field + 1 || compare->uimm > kMaxBound) {
    return reject("compare_bound_or_cr");
  }
  const std::uint32_t bound = compare->uimm;
  const std::uint64_t table_end = std::uint64_t{base} + 4 * (std::uint64_t{bound} + 1);

  if (guard.is(Mnemonic::bc) &&
      (!is_code_addr(guard.target) || (guard.target >= first_after_guard && guard.target < table_end))) {
    return reject("default_target");
  }

  InlineBranchAudit accepted{{}, "accepted"};
  for (std::uint32_t i = 0; i <= bound; ++i) {
    const std::uint32_t slot = base + 4 * i;
    std::optional<Instruction> in = is_code_addr(slot) ? decode_at(slot) : std::nullopt;
    if (!in || !(in->is(Mnemonic::b) || in->is(Mnemonic::ba)) || !is_code_addr(in->target)) {
      return reject("table_slot_not_branch");
    }
    accepted.targets.push_back(slot);
  }
  return accepted;
}

}  // namespace tessel::analysis
