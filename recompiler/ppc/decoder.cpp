#include "ppc/decoder.h"

#include <array>
#include <cstdio>
#include <initializer_list>

#include "elf/byte_order.h"

namespace tessel::ppc {
namespace {

constexpr std::uint8_t field(std::uint32_t word, unsigned low_bit, unsigned width) {
  return static_cast<std::uint8_t>((word >> low_bit) & ((1u << width) - 1));
}

constexpr Mnemonic offset(Mnemonic base, unsigned by) {
  return static_cast<Mnemonic>(static_cast<std::uint16_t>(base) + by);
}

// Primaries whose bit 0 is not reported as `record`: twi, paired singles (the runtime reads
// their Rc from the raw word), mulli, subfic, sc, primary 19 (where it is LK) and the
// quantized loads and stores.
constexpr bool has_record_bit(unsigned primary) {
  switch (primary) {
    case 3:
    case 4:
    case 7:
    case 8:
    case 17:
    case 19:
    case 56:
    case 57:
    case 60:
    case 61: return false;
    default: return true;
  }
}

// Primaries whose low half is an immediate or displacement; the rest use it for extended opcodes.
constexpr bool has_immediate(unsigned primary) {
  return primary != 19 && primary != 31 && primary != 59 && primary != 63;
}

// The D-, I- and M-form primaries whose bits 6-10 and bit 10 are copied out as `mb` and `oe`.
// The range deliberately runs 20 to 55 without holes: primaries 22, 30 and 31 get the two
// fields as well, and only rotates read `mb` and only XO-form arithmetic reads `oe`.
constexpr bool is_immediate_form(unsigned primary) {
  return (primary >= 10 && primary <= 16) || primary == 18 || (primary >= 20 && primary <= 55);
}

struct Form {
  Mnemonic mnemonic;
  InstrKind kind;
};

// Primaries 32 to 55, in opcode order.
constexpr std::array<Form, 24> kDFormMemory = {{
    {Mnemonic::lwz, InstrKind::Load},         {Mnemonic::lwzu, InstrKind::Load},
    {Mnemonic::lbz, InstrKind::Load},         {Mnemonic::lbzu, InstrKind::Load},
    {Mnemonic::stw, InstrKind::Store},        {Mnemonic::stwu, InstrKind::Store},
    {Mnemonic::stb, InstrKind::Store},        {Mnemonic::stbu, InstrKind::Store},
    {Mnemonic::lhz, InstrKind::Load},         {Mnemonic::lhzu, InstrKind::Load},
    {Mnemonic::lha, InstrKind::Load},         {Mnemonic::lhau, InstrKind::Load},
    {Mnemonic::sth, InstrKind::Store},        {Mnemonic::sthu, InstrKind::Store},
    {Mnemonic::lmw, InstrKind::LoadMultiple}, {Mnemonic::stmw, InstrKind::StoreMultiple},
    {Mnemonic::lfs, InstrKind::Load},         {Mnemonic::lfsu, InstrKind::Load},
    {Mnemonic::lfd, InstrKind::Load},         {Mnemonic::lfdu, InstrKind::Load},
    {Mnemonic::stfs, InstrKind::Store},       {Mnemonic::stfsu, InstrKind::Store},
    {Mnemonic::stfd, InstrKind::Store},       {Mnemonic::stfdu, InstrKind::Store},
}};

// Floating-point A-forms indexed by XO5 - 18; `unknown` where the primary has no such form.
using AFormTable = std::array<Mnemonic, 14>;
constexpr AFormTable kSingleAForms = {
    Mnemonic::fdivs,   Mnemonic::unknown, Mnemonic::fsubs,  Mnemonic::fadds,   // 18-21
    Mnemonic::fsqrts,  Mnemonic::unknown, Mnemonic::fres,   Mnemonic::fmuls,   // 22-25
    Mnemonic::frsqrte, Mnemonic::unknown, Mnemonic::fmsubs, Mnemonic::fmadds,  // 26-29
    Mnemonic::fnmsubs, Mnemonic::fnmadds,                                      // 30-31
};
constexpr AFormTable kDoubleAForms = {
    Mnemonic::fdiv,    Mnemonic::unknown, Mnemonic::fsub,    Mnemonic::fadd,   // 18-21
    Mnemonic::fsqrt,   Mnemonic::fsel,    Mnemonic::unknown, Mnemonic::fmul,   // 22-25
    Mnemonic::frsqrte, Mnemonic::unknown, Mnemonic::fmsub,   Mnemonic::fmadd,  // 26-29
    Mnemonic::fnmsub,  Mnemonic::fnmadd,                                       // 30-31
};

void decode_paired_single(Instruction& in) {
  in.kind = InstrKind::PairedSingle;
  // The indexed quantized loads and stores use a 6-bit extended opcode (bits 1-6).
  switch (field(in.word, 1, 6)) {
    case 6: in.mnemonic = Mnemonic::psq_lx; return;
    case 7: in.mnemonic = Mnemonic::psq_stx; return;
    case 38: in.mnemonic = Mnemonic::psq_lux; return;
    case 39: in.mnemonic = Mnemonic::psq_stux; return;
    default: break;
  }
  switch (field(in.word, 1, 5)) {
    case 10: in.mnemonic = Mnemonic::ps_sum0; return;
    case 11: in.mnemonic = Mnemonic::ps_sum1; return;
    case 12: in.mnemonic = Mnemonic::ps_muls0; return;
    case 13: in.mnemonic = Mnemonic::ps_muls1; return;
    case 14: in.mnemonic = Mnemonic::ps_madds0; return;
    case 15: in.mnemonic = Mnemonic::ps_madds1; return;
    case 18: in.mnemonic = Mnemonic::ps_div; return;
    case 20: in.mnemonic = Mnemonic::ps_sub; return;
    case 21: in.mnemonic = Mnemonic::ps_add; return;
    case 23: in.mnemonic = Mnemonic::ps_sel; return;
    case 24: in.mnemonic = Mnemonic::ps_res; return;
    case 25: in.mnemonic = Mnemonic::ps_mul; return;
    case 26: in.mnemonic = Mnemonic::ps_rsqrte; return;
    case 28: in.mnemonic = Mnemonic::ps_msub; return;
    case 29: in.mnemonic = Mnemonic::ps_madd; return;
    case 30: in.mnemonic = Mnemonic::ps_nmsub; return;
    case 31: in.mnemonic = Mnemonic::ps_nmadd; return;
    default: break;
  }
  switch ((in.word >> 1) & 0x3FF) {
    case 0: in.mnemonic = Mnemonic::ps_cmpu0; return;
    case 32: in.mnemonic = Mnemonic::ps_cmpo0; return;
    case 40: in.mnemonic = Mnemonic::ps_neg; return;
    case 64: in.mnemonic = Mnemonic::ps_cmpu1; return;
    case 72: in.mnemonic = Mnemonic::ps_mr; return;
    case 96: in.mnemonic = Mnemonic::ps_cmpo1; return;
    case 136: in.mnemonic = Mnemonic::ps_nabs; return;
    case 264: in.mnemonic = Mnemonic::ps_abs; return;
    case 528: in.mnemonic = Mnemonic::ps_merge00; return;
    case 560: in.mnemonic = Mnemonic::ps_merge01; return;
    case 592: in.mnemonic = Mnemonic::ps_merge10; return;
    case 624: in.mnemonic = Mnemonic::ps_merge11; return;
    case 1014: in.mnemonic = Mnemonic::dcbz_l; return;
    default: break;
  }
}

// Primary 19: branches to LR/CTR and the condition-register operations. Only mcrf counts as
// integer work; every other word keeps kind Branch so the lowering treats it by BO/BI. Bits
// 21-25 and 16-20 go to bo and bi alone; rb keeps bits 11-15 (crbB, or BH of bclr and bcctr).
void decode_primary19(Instruction& in) {
  in.rd = in.ra = 0;
  in.bo = field(in.word, 21, 5);
  in.bi = field(in.word, 16, 5);
  in.link = in.word & 1;
  in.kind = InstrKind::Branch;
  const unsigned lk = in.link ? 1 : 0;
  switch ((in.word >> 1) & 0x3FF) {
    case 0:
      in.mnemonic = Mnemonic::mcrf;
      in.kind = InstrKind::Integer;
      break;
    case 16:
      // BO = 20 is "branch always": BI is ignored, so any BI still means blr.
      in.mnemonic = offset(in.bo == 20 ? Mnemonic::blr : Mnemonic::bclr, lk);
      break;
    case 528: in.mnemonic = offset(Mnemonic::bcctr, lk); break;
    // The condition-register logic, isync and rfi keep kind Branch: their lowering goes through
    // the branch family, which owns the CR bits.
    case 257: in.mnemonic = Mnemonic::crand; break;
    case 129: in.mnemonic = Mnemonic::crandc; break;
    case 289: in.mnemonic = Mnemonic::creqv; break;
    case 225: in.mnemonic = Mnemonic::crnand; break;
    case 33: in.mnemonic = Mnemonic::crnor; break;
    case 449: in.mnemonic = Mnemonic::cror; break;
    case 417: in.mnemonic = Mnemonic::crorc; break;
    case 193: in.mnemonic = Mnemonic::crxor; break;
    case 150: in.mnemonic = Mnemonic::isync; break;
    case 50: in.mnemonic = Mnemonic::rfi; break;
    default: break;
  }
}

// XO-form arithmetic, keyed by the 9-bit opcode so that OE selects the overflow variant.
Mnemonic xo_arithmetic_base(unsigned xo9) {
  switch (xo9) {
    case 266: return Mnemonic::add;
    case 10: return Mnemonic::addc;
    case 138: return Mnemonic::adde;
    case 234: return Mnemonic::addme;
    case 202: return Mnemonic::addze;
    case 40: return Mnemonic::subf;
    case 8: return Mnemonic::subfc;
    case 136: return Mnemonic::subfe;
    case 232: return Mnemonic::subfme;
    case 200: return Mnemonic::subfze;
    case 104: return Mnemonic::neg;
    case 235: return Mnemonic::mullw;
    case 491: return Mnemonic::divw;
    case 459: return Mnemonic::divwu;
    default: return Mnemonic::unknown;
  }
}

void decode_spr_move(Instruction& in, bool to_spr) {
  const unsigned spr = spr_number(in);
  switch (spr) {
    case 8: in.mnemonic = to_spr ? Mnemonic::mtlr : Mnemonic::mflr; break;
    case 9: in.mnemonic = to_spr ? Mnemonic::mtctr : Mnemonic::mfctr; break;
    case 1: in.mnemonic = to_spr ? Mnemonic::mtxer : Mnemonic::mfxer; break;
    default: in.mnemonic = to_spr ? Mnemonic::mtspr : Mnemonic::mfspr; break;
  }
  in.spr = static_cast<std::uint8_t>(spr);
}

void decode_primary31(Instruction& in) {
  in.kind = InstrKind::Integer;
  const unsigned rc = in.record ? 1 : 0;

  const Mnemonic arithmetic = xo_arithmetic_base((in.word >> 1) & 0x1FF);
  if (arithmetic != Mnemonic::unknown) {
    in.mnemonic = offset(arithmetic, (in.oe ? 1 : 0) + 2 * rc);
    return;
  }

  const auto plain = [&](Mnemonic m, InstrKind kind = InstrKind::Integer) {
    in.mnemonic = m;
    in.kind = kind;
  };
  const auto with_rc = [&](Mnemonic m, InstrKind kind = InstrKind::Integer) {
    in.mnemonic = offset(m, rc);
    in.kind = kind;
  };
  constexpr InstrKind L = InstrKind::Load;
  constexpr InstrKind S = InstrKind::Store;
  constexpr InstrKind R = InstrKind::Rotate;
  constexpr InstrKind C = InstrKind::Cache;

  switch ((in.word >> 1) & 0x3FF) {
    case 0: plain(Mnemonic::cmp); break;
    case 4: plain(Mnemonic::tw, InstrKind::System); break;
    case 11: with_rc(Mnemonic::mulhwu); break;  // OE set gives XO10 523: not recognised
    case 19:
      plain(Mnemonic::mfcr);
      in.fxm = field(in.word, 12, 8);
      break;
    case 20: plain(Mnemonic::lwarx, L); break;
    case 23: plain(Mnemonic::lwzx, L); break;
    case 24: with_rc(Mnemonic::slw, R); break;
    case 26: with_rc(Mnemonic::cntlzw); break;
    case 28: with_rc(Mnemonic::and_); break;
    case 32: plain(Mnemonic::cmpl); break;
    case 54: plain(Mnemonic::dcbst, C); break;
    case 55: plain(Mnemonic::lwzux, L); break;
    case 60: with_rc(Mnemonic::andc); break;
    case 75: with_rc(Mnemonic::mulhw); break;  // likewise 587 with OE
    case 86: plain(Mnemonic::dcbf, C); break;
    case 87: plain(Mnemonic::lbzx, L); break;
    case 119: plain(Mnemonic::lbzux, L); break;
    case 124: with_rc(Mnemonic::nor); break;
    case 144:
      plain(Mnemonic::mtcrf);
      in.fxm = field(in.word, 12, 8);
      break;
    case 146: plain(Mnemonic::mtmsr, InstrKind::System); break;
    case 150: plain(rc ? Mnemonic::stwcx_rc : Mnemonic::unknown, S); break;
    case 151: plain(Mnemonic::stwx, S); break;
    case 183: plain(Mnemonic::stwux, S); break;
    case 215: plain(Mnemonic::stbx, S); break;
    case 247: plain(Mnemonic::stbux, S); break;
    case 279: plain(Mnemonic::lhzx, L); break;
    case 284: with_rc(Mnemonic::eqv); break;
    case 311: plain(Mnemonic::lhzux, L); break;
    case 316: with_rc(Mnemonic::xor_); break;
    case 339: decode_spr_move(in, /*to_spr=*/false); break;
    case 343: plain(Mnemonic::lhax, L); break;
    case 375: plain(Mnemonic::lhaux, L); break;
    case 407: plain(Mnemonic::sthx, S); break;
    case 412: with_rc(Mnemonic::orc); break;
    case 439: plain(Mnemonic::sthux, S); break;
    case 444: with_rc(in.rd == in.rb ? Mnemonic::mr : Mnemonic::or_); break;
    case 467: decode_spr_move(in, /*to_spr=*/true); break;
    case 476: with_rc(in.rd == in.rb ? Mnemonic::not_ : Mnemonic::nand); break;
    case 512: plain(Mnemonic::mcrxr); break;
    case 534: plain(Mnemonic::lwbrx, L); break;
    case 535: plain(Mnemonic::lfsx, L); break;
    case 536: with_rc(Mnemonic::srw, R); break;
    case 567: plain(Mnemonic::lfsux, L); break;
    case 597: plain(Mnemonic::lswi, L); break;
    case 599: plain(Mnemonic::lfdx, L); break;
    case 631: plain(Mnemonic::lfdux, L); break;
    case 662: plain(Mnemonic::stwbrx, S); break;
    case 663: plain(Mnemonic::stfsx, S); break;
    case 695: plain(Mnemonic::stfsux, S); break;
    case 725: plain(Mnemonic::stswi, S); break;
    case 727: plain(Mnemonic::stfdx, S); break;
    case 759: plain(Mnemonic::stfdux, S); break;
    case 790: plain(Mnemonic::lhbrx, L); break;
    case 792: with_rc(Mnemonic::sraw, R); break;
    case 824:
      with_rc(Mnemonic::srawi, R);
      in.sh = in.rb;
      break;
    case 854: plain(Mnemonic::eieio, InstrKind::System); break;
    case 918: plain(Mnemonic::sthbrx, S); break;
    case 922: with_rc(Mnemonic::extsh); break;
    case 954: with_rc(Mnemonic::extsb); break;
    case 982: plain(Mnemonic::icbi, C); break;
    case 983: plain(Mnemonic::stfiwx, S); break;
    case 1014: plain(Mnemonic::dcbz, C); break;
    // Barriers, cache hints, string moves, external control, segment registers, the TLB and the
    // time base keep kind Integer: their lowering models no effect of theirs.
    case 598: plain(Mnemonic::sync); break;
    case 278: plain(Mnemonic::dcbt); break;
    case 246: plain(Mnemonic::dcbtst); break;
    case 470: plain(Mnemonic::dcbi); break;
    case 371: plain(Mnemonic::mftb); break;
    case 83: plain(Mnemonic::mfmsr); break;
    case 533: plain(Mnemonic::lswx); break;
    case 661: plain(Mnemonic::stswx); break;
    case 310: plain(Mnemonic::eciwx); break;
    case 438: plain(Mnemonic::ecowx); break;
    case 595: plain(Mnemonic::mfsr); break;
    case 659: plain(Mnemonic::mfsrin); break;
    case 210: plain(Mnemonic::mtsr); break;
    case 242: plain(Mnemonic::mtsrin); break;
    case 306: plain(Mnemonic::tlbie); break;
    case 566: plain(Mnemonic::tlbsync); break;
    case 370: plain(Mnemonic::tlbia); break;
    case 978: plain(Mnemonic::tlbld); break;
    case 1010: plain(Mnemonic::tlbli); break;
    default: break;
  }
}

// A-forms of primaries 59 and 63 (XO5 >= 18), which also carry frC in bits 6-10.
void decode_float_a_form(Instruction& in, const AFormTable& table) {
  in.kind = InstrKind::Float;
  const unsigned xo5 = field(in.word, 1, 5);
  if (xo5 < 18) return;
  in.mnemonic = table[xo5 - 18];
  if (in.mnemonic != Mnemonic::unknown) in.rc = field(in.word, 6, 5);
}

void decode_primary63(Instruction& in) {
  in.kind = InstrKind::Float;
  const unsigned rc = in.record ? 1 : 0;
  switch ((in.word >> 1) & 0x3FF) {
    case 0:
      in.mnemonic = Mnemonic::fcmpu;
      in.crf = field(in.word, 23, 3);
      return;
    case 32:
      in.mnemonic = Mnemonic::fcmpo;
      in.crf = field(in.word, 23, 3);
      return;
    case 12: in.mnemonic = Mnemonic::frsp; return;
    case 14: in.mnemonic = Mnemonic::fctiw; return;
    case 15: in.mnemonic = Mnemonic::fctiwz; return;
    case 40: in.mnemonic = offset(Mnemonic::fneg, rc); return;
    case 72: in.mnemonic = offset(Mnemonic::fmr, rc); return;
    case 136: in.mnemonic = offset(Mnemonic::fnabs, rc); return;
    case 264: in.mnemonic = offset(Mnemonic::fabs, rc); return;
    // The FPSCR moves: the lowering does not model FPSCR.
    case 583: in.mnemonic = Mnemonic::mffs; return;
    case 711: in.mnemonic = Mnemonic::mtfsf; return;
    case 134: in.mnemonic = Mnemonic::mtfsfi; return;
    case 70: in.mnemonic = Mnemonic::mtfsb0; return;
    case 38: in.mnemonic = Mnemonic::mtfsb1; return;
    case 64: in.mnemonic = Mnemonic::mcrfs; return;
    default: decode_float_a_form(in, kDoubleAForms); return;
  }
}

// ---- Valid forms ------------------------------------------------------------------------
//
// A word is an instruction of this core only when the fields its form reserves are zero and it
// is none of the forms the architecture calls invalid. Words that fail decode as unknown: the
// recompiled program stops there, as the hardware would raise a program exception (binutils'
// 750CL dialect rejects exactly these words).

constexpr std::uint32_t kRd = 0x03E00000, kRa = 0x001F0000, kRb = 0x0000F800, kRc = 0x000007C0;
constexpr std::uint32_t kBit0 = 0x1;

// The bits each instruction's form leaves reserved, by mnemonic number.
constexpr std::array<std::uint32_t, kMnemonicCount> make_reserved_bits() {
  std::array<std::uint32_t, kMnemonicCount> bits{};
  const auto set = [&bits](std::uint32_t mask, std::initializer_list<Mnemonic> mnemonics) {
    for (Mnemonic m : mnemonics) bits[static_cast<std::uint16_t>(m)] = mask;
  };
  using M = Mnemonic;
  // XO-forms with one source: rB is reserved, whatever OE and Rc.
  for (Mnemonic base : {M::addme, M::addze, M::subfme, M::subfze, M::neg}) {
    for (unsigned k = 0; k < 4; ++k) bits[static_cast<std::uint16_t>(base) + k] = kRb;
  }
  set(kRb, {M::extsb, M::extsb_rc, M::extsh, M::extsh_rc, M::cntlzw, M::cntlzw_rc});
  // X-forms without a record bit (lwarx may set it: a hint later cores read).
  set(kBit0,
      {M::tw,    M::mtspr,  M::mfspr, M::mtlr,   M::mflr,  M::mtctr,  M::mfctr,  M::mtxer, M::mfxer, M::lbzx, M::lbzux,
       M::lhzx,  M::lhzux,  M::lhax,  M::lhaux,  M::lwzx,  M::lwzux,  M::lhbrx,  M::lwbrx, M::lswi,  M::lswx, M::stbx,
       M::stbux, M::sthx,   M::sthux, M::stwx,   M::stwux, M::sthbrx, M::stwbrx, M::stswi, M::stswx, M::lfsx, M::lfsux,
       M::lfdx,  M::lfdux,  M::stfsx, M::stfsux, M::stfdx, M::stfdux, M::stfiwx, M::eciwx, M::ecowx, M::dcbt, M::dcbtst,
       M::crand, M::crandc, M::creqv, M::crnand, M::crnor, M::cror,   M::crorc,  M::crxor});
  set(0x00400000 | kBit0, {M::cmp, M::cmpl});
  set(0x00600000 | kBit0, {M::fcmpu, M::fcmpo, M::ps_cmpu0, M::ps_cmpu1, M::ps_cmpo0, M::ps_cmpo1});
  set(0x0063F801, {M::mcrf, M::mcrfs});
  set(0x007FF801, {M::mcrxr});
  set(0x00000801, {M::mtcrf, M::mfcr});
  set(kRa | kRb | kBit0, {M::mtmsr, M::mfmsr});
  set(0x00100000 | kRb | kBit0, {M::mfsr, M::mtsr});
  set(kRa | kBit0, {M::mfsrin, M::mtsrin});
  set(kRd | kRa | kBit0, {M::tlbie, M::tlbld, M::tlbli});
  set(kRd | kRa | kRb | kBit0, {M::eieio, M::isync, M::rfi, M::tlbsync, M::tlbia});
  set(0x03C00000 | kRa | kRb | kBit0, {M::sync});  // L may be 1
  set(0x03800000 | kBit0, {M::dcbf});              // L may be 0, 1 or 3
  set(kRd | kBit0, {M::dcbst, M::dcbz, M::icbi, M::dcbi, M::dcbz_l});
  set(0x0000E000, {M::bclr, M::bclrl, M::blr, M::blrl, M::bcctr, M::bcctrl});  // not the hint BH
  // Floating point: the operands a form does not use.
  set(kRc, {M::fadd, M::fadds, M::fsub, M::fsubs, M::fdiv, M::fdivs, M::ps_add, M::ps_sub, M::ps_div});
  set(kRb, {M::fmul, M::fmuls, M::ps_mul, M::ps_muls0, M::ps_muls1});
  set(kRa | kRc, {M::fsqrt, M::fsqrts, M::ps_res, M::ps_rsqrte});
  set(0x001E0000 | kRc, {M::fres, M::frsqrte});  // the low bit of frA is a hint later cores read
  set(kRa, {M::frsp, M::fctiw, M::fctiwz, M::fabs, M::fabs_rc, M::fnabs, M::fnabs_rc, M::fneg, M::fneg_rc, M::fmr,
            M::fmr_rc, M::ps_abs, M::ps_mr, M::ps_nabs, M::ps_neg});
  set(kRa | kRb, {M::mffs, M::mtfsb0, M::mtfsb1});
  set(0x007F0800, {M::mtfsfi});
  return bits;
}

constexpr std::array<std::uint32_t, kMnemonicCount> kReservedBits = make_reserved_bits();

// BO = 0000y, 0001y, 001zy, 0100y, 0101y, 011zy, 1z00y, 1z01y or 1z1zz, where the z bits must be
// zero ("branch always" is 20 alone). bc also takes the later cores' hint encodings, where the
// z bit of 001zy and 011zy is a hint, and "decrement CTR only" with its z bit set when the
// condition bit is 0.
constexpr bool valid_bo(unsigned bo, unsigned bi, bool to_register) {
  switch (bo & 0x14) {
    case 0x00: return true;
    case 0x04: return !to_register || (bo & 0x02) == 0;
    case 0x10: return (bo & 0x08) == 0 || (!to_register && bi == 0);
    default: return bo == 0x14;
  }
}

// mfcr and mtcrf with bit 20 set are the one-field forms (mfocrf, mtocrf): exactly one field
// selected. mfcr without it selects no field.
constexpr bool valid_field_mask(std::uint32_t word, bool from_cr) {
  const std::uint32_t fields = (word >> 12) & 0xFF;
  if (word & 0x00100000) return fields != 0 && (fields & (fields - 1)) == 0;
  return !from_cr || fields == 0;
}

// The invalid forms beyond reserved fields: update forms whose base is r0 (or, for loads, the
// target), load-multiple and string forms that overwrite their base, time-base numbers other
// than the two the core has.
bool valid_form(const Instruction& in) {
  if (in.word & kReservedBits[static_cast<std::uint16_t>(in.mnemonic)]) return false;
  using M = Mnemonic;
  switch (in.mnemonic) {
    case M::bc:
    case M::bcl:
    case M::bca:
    case M::bcla: return valid_bo(in.bo, in.bi, /*to_register=*/false);
    case M::bclr:
    case M::bclrl:
    case M::bcctr:
    case M::bcctrl: return valid_bo(in.bo, in.bi, /*to_register=*/true);
    case M::sc: return (in.word & 0x03FF0003) == 0x00000002;
    case M::lbzu:
    case M::lbzux:
    case M::lhzu:
    case M::lhzux:
    case M::lhau:
    case M::lhaux:
    case M::lwzu:
    case M::lwzux: return in.ra != 0 && in.ra != in.rd;
    case M::stbu:
    case M::stbux:
    case M::sthu:
    case M::sthux:
    case M::stwu:
    case M::stwux:
    case M::lfsu:
    case M::lfsux:
    case M::lfdu:
    case M::lfdux:
    case M::stfsu:
    case M::stfsux:
    case M::stfdu:
    case M::stfdux: return in.ra != 0;
    case M::lmw: return in.ra < in.rd;
    case M::mfcr: return valid_field_mask(in.word, /*from_cr=*/true);
    case M::mtcrf: return valid_field_mask(in.word, /*from_cr=*/false);
    case M::dcbf: return (in.rd & 3) != 2;
    case M::lswi: return in.ra != in.rd;
    case M::lswx: return in.ra != in.rd && in.rb != in.rd;
    case M::mftb: {
      const unsigned tbr = spr_number(in);
      return tbr == 268 || tbr == 269;
    }
    default: return true;
  }
}

}  // namespace

Instruction decode(std::uint32_t word, std::uint32_t address) {
  Instruction in;
  in.address = address;
  in.word = word;
  if (word == 0x60000000u) {  // ori r0,r0,0 is the canonical no-op
    in.mnemonic = Mnemonic::nop;
    in.kind = InstrKind::Integer;
    return in;
  }

  const unsigned primary = word >> 26;
  in.rd = field(word, 21, 5);
  in.ra = field(word, 16, 5);
  in.rb = field(word, 11, 5);
  if (has_immediate(primary)) {
    in.uimm = word & 0xFFFFu;
    in.simm = static_cast<std::int16_t>(word & 0xFFFFu);
  }
  if (is_immediate_form(primary)) {
    in.oe = (word >> 10) & 1;
    in.mb = field(word, 6, 5);
  }
  in.record = has_record_bit(primary) && (word & 1);

  switch (primary) {
    case 3:
      in.mnemonic = Mnemonic::twi;
      in.kind = InstrKind::System;
      break;
    case 4: decode_paired_single(in); break;
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 13: {
      constexpr std::array<Mnemonic, 7> kImmediates = {Mnemonic::mulli,   Mnemonic::subfic, Mnemonic::unknown,
                                                       Mnemonic::cmpli,   Mnemonic::cmpi,   Mnemonic::addic,
                                                       Mnemonic::addic_rc};
      in.mnemonic = kImmediates[primary - 7];
      in.kind = InstrKind::Integer;
      break;
    }
    case 14:
      in.mnemonic = in.ra == 0 ? Mnemonic::li : Mnemonic::addi;
      in.kind = InstrKind::Integer;
      break;
    case 15:
      in.mnemonic = in.ra == 0 ? Mnemonic::lis : Mnemonic::addis;
      in.kind = InstrKind::Integer;
      break;
    case 16:
    case 18: {
      in.kind = InstrKind::Branch;
      in.absolute = (word >> 1) & 1;
      in.link = word & 1;
      if (primary == 16) {
        in.bo = in.rd;
        in.bi = in.ra;
        in.displacement = static_cast<std::int16_t>(word & 0xFFFCu);
      } else {
        in.displacement = (static_cast<std::int32_t>(word << 6) >> 6) & ~3;  // LI, from bit 25
      }
      in.target = static_cast<std::uint32_t>(in.displacement) + (in.absolute ? 0 : address);
      const Mnemonic base = primary == 16 ? Mnemonic::bc : Mnemonic::b;
      in.mnemonic = offset(base, (in.absolute ? 2 : 0) + (in.link ? 1 : 0));
      break;
    }
    case 17:
      in.mnemonic = Mnemonic::sc;
      in.kind = InstrKind::System;
      break;
    case 19: decode_primary19(in); break;
    case 20:
    case 21:
    case 23: {
      constexpr std::array<Mnemonic, 4> kRotates = {Mnemonic::rlwimi, Mnemonic::rlwinm, Mnemonic::unknown,
                                                    Mnemonic::rlwnm};
      in.mnemonic = offset(kRotates[primary - 20], in.record ? 1 : 0);
      in.kind = InstrKind::Rotate;
      if (primary != 23) in.sh = in.rb;
      in.me = field(word, 1, 5);
      break;
    }
    case 24:
    case 25:
    case 26:
    case 27:
    case 28:
    case 29: {
      constexpr std::array<Mnemonic, 6> kLogicalImmediates = {Mnemonic::ori,   Mnemonic::oris,    Mnemonic::xori,
                                                              Mnemonic::xoris, Mnemonic::andi_rc, Mnemonic::andis_rc};
      in.mnemonic = kLogicalImmediates[primary - 24];
      in.kind = InstrKind::Integer;
      break;
    }
    case 31: decode_primary31(in); break;
    case 56:
    case 57:
    case 60:
    case 61: {
      constexpr std::array<Mnemonic, 6> kQuantized = {Mnemonic::psq_l,   Mnemonic::psq_lu, Mnemonic::unknown,
                                                      Mnemonic::unknown, Mnemonic::psq_st, Mnemonic::psq_stu};
      in.mnemonic = kQuantized[primary - 56];
      in.kind = InstrKind::PairedSingle;
      break;
    }
    case 59: decode_float_a_form(in, kSingleAForms); break;
    case 63: decode_primary63(in); break;
    default:
      if (primary >= 32 && primary <= 55) {
        const Form& form = kDFormMemory[primary - 32];
        in.mnemonic = form.mnemonic;
        in.kind = form.kind;
      }
      break;
  }
  // An invalid form keeps its kind and fields: only the mnemonic says it is no instruction.
  if (in.mnemonic != Mnemonic::unknown && !valid_form(in)) in.mnemonic = Mnemonic::unknown;
  return in;
}

std::vector<Instruction> decode_block(std::span<const std::uint8_t> bytes, std::uint32_t base) {
  std::vector<Instruction> out;
  out.reserve(bytes.size() / 4);
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    out.push_back(decode(elf::load_be32(bytes.data() + at), base + static_cast<std::uint32_t>(at)));
  }
  return out;
}

std::string disassemble(const Instruction& instruction) {
  char line[24];
  std::snprintf(line, sizeof line, "%08x: %08x", instruction.address, instruction.word);
  return line;
}

}  // namespace tessel::ppc
