// Paired-single and GQR instructions, executed one raw word at a time: the ps_* arithmetic,
// moves, merges, compares and selects here, the quantised loads and stores and the GQR moves in
// paired_quantise.cpp. ps0 of FPR n is cpu->f[n], ps1 is cpu->ps1[n].
//
// Hardware facts (750CL user manual):
// - The arithmetic works slot by slot and rounds each result to single precision; the fused
//   forms (ps_madd, ps_msub, ps_nmadd, ps_nmsub, ps_madds0/1) round the exact a*c+b once.
//   ps_mul/ps_muls0/1 and the multiply-adds take the multiplier from frC: ps_muls0 and
//   ps_madds0 use frC's ps0 for both slots, ps_muls1 and ps_madds1 its ps1.
// - ps_sum0: ps0 = frA.ps0 + frB.ps1, ps1 = frC.ps1; ps_sum1: ps0 = frC.ps0,
//   ps1 = frA.ps0 + frB.ps1. ps_mergeXY: ps0 = frA's slot X, ps1 = frB's slot Y.
// - ps_neg/ps_abs/ps_nabs/ps_mr change only sign bits (NaNs included); ps_sel takes frC where
//   frA >= 0 (-0 included) and frB otherwise, NaN frA included.
// - ps_res and ps_rsqrte are estimates within 1/4096 of the true value; the exact value rounded
//   to single is within that bound. ±0 gives ±infinity, ±infinity gives ±0, ps_rsqrte of a
//   negative number gives the default NaN.
// - NaN results: the first NaN operand in the order frA, frB, frC, made quiet; an invalid
//   operation on non-NaN operands gives the default NaN 0x7FF8000000000000. (The host's default
//   NaN is negative, so results are looked at before they are stored.)
// - ps_cmpu0/ps_cmpo0 compare the ps0 slots, ps_cmpu1/ps_cmpo1 the ps1 slots, into CR field
//   crfD as FL 8, FG 4, FE 2, FU 1 (unordered: a NaN on either side). The ordered and unordered
//   forms differ only in FPSCR exception bits.
// Record forms copy FPSCR[FX, FEX, VX, OX] into CR1, as the runtime does for fctiw.: FPSCR is
// not modelled, so CR1 receives its (zero) top nibble.
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "paired_single.h"
#include "runtime_internal.h"

namespace tessel::runtime::paired {
namespace {

constexpr std::uint64_t kDefaultNaN = 0x7FF8000000000000ull;
constexpr std::uint64_t kQuietBit = 0x0008000000000000ull;

// The result of one slot: non-NaN values rounded to single; a NaN replaced by the propagated
// operand NaN or the default NaN, in single format.
double finish(double result, double a, double b = 0, double c = 0) {
  if (__builtin_expect(!std::isnan(result), 1)) return tsl_fround(result);
  for (const double operand : {a, b, c}) {
    if (std::isnan(operand)) return tsl_fround(tsl_bits_double(tsl_double_bits(operand) | kQuietBit));
  }
  return tsl_bits_double(kDefaultNaN);
}

double flip_sign(double x) { return tsl_bits_double(tsl_double_bits(x) ^ 0x8000000000000000ull); }
double clear_sign(double x) { return tsl_bits_double(tsl_double_bits(x) & ~0x8000000000000000ull); }
double set_sign(double x) { return tsl_bits_double(tsl_double_bits(x) | 0x8000000000000000ull); }

enum class Fused { MAdd, MSub, NMAdd, NMSub };

// ±(a*c ± b) rounded once to single; the negation leaves a NaN's sign alone.
double fused(Fused kind, double a, double c, double b) {
  double r;
  switch (kind) {
    case Fused::MAdd: r = tsl_fmadds(a, c, b); break;
    case Fused::MSub: r = tsl_fmsubs(a, c, b); break;
    case Fused::NMAdd: r = tsl_fnmadds(a, c, b); break;
    default: r = tsl_fnmsubs(a, c, b); break;
  }
  if (__builtin_expect(!std::isnan(r), 1)) return r;
  return finish(r, a, b, c);
}

double reciprocal_estimate(double b) { return finish(1.0 / b, b); }
double reciprocal_sqrt_estimate(double b) {
  if (b < 0) return tsl_bits_double(kDefaultNaN);  // -0 is not below 0: it gives -infinity
  return finish(1.0 / std::sqrt(b), b);
}

[[noreturn]] void unsupported(const CPUState* cpu, std::uint32_t word) {
  char text[160];
  std::snprintf(text, sizeof text, "unrecognised paired-single instruction 0x%08x (LR 0x%08x)", word, cpu->lr);
  fatal(text);
}

// The primary-4 arithmetic, moves, merges, compares and selects. Every operand is read before
// frD is written, so any register may be both source and destination.
void execute_arithmetic(CPUState* cpu, std::uint32_t word) {
  const std::uint32_t d = field_d(word);
  const double a0 = cpu->f[field_a(word)], a1 = cpu->ps1[field_a(word)];
  const double b0 = cpu->f[field_b(word)], b1 = cpu->ps1[field_b(word)];
  const double c0 = cpu->f[field_c(word)], c1 = cpu->ps1[field_c(word)];
  const std::uint32_t xo5 = word >> 1 & 0x1F;
  const std::uint32_t xo10 = word >> 1 & 0x3FF;
  double r0, r1;
  // clang-format off
  switch (xo5) {
    case 10: r0 = finish(a0 + b1, a0, b1); r1 = c1; break;  // ps_sum0
    case 11: r0 = c0; r1 = finish(a0 + b1, a0, b1); break;  // ps_sum1
    case 12: r0 = finish(a0 * c0, a0, c0); r1 = finish(a1 * c0, a1, c0); break;  // ps_muls0
    case 13: r0 = finish(a0 * c1, a0, c1); r1 = finish(a1 * c1, a1, c1); break;  // ps_muls1
    case 14: r0 = fused(Fused::MAdd, a0, c0, b0); r1 = fused(Fused::MAdd, a1, c0, b1); break;  // ps_madds0
    case 15: r0 = fused(Fused::MAdd, a0, c1, b0); r1 = fused(Fused::MAdd, a1, c1, b1); break;  // ps_madds1
    case 18: r0 = finish(a0 / b0, a0, b0); r1 = finish(a1 / b1, a1, b1); break;  // ps_div
    case 20: r0 = finish(a0 - b0, a0, b0); r1 = finish(a1 - b1, a1, b1); break;  // ps_sub
    case 21: r0 = finish(a0 + b0, a0, b0); r1 = finish(a1 + b1, a1, b1); break;  // ps_add
    case 23: r0 = a0 >= 0 ? c0 : b0; r1 = a1 >= 0 ? c1 : b1; break;             // ps_sel
    case 24: r0 = reciprocal_estimate(b0); r1 = reciprocal_estimate(b1); break;  // ps_res
    case 25: r0 = finish(a0 * c0, a0, c0); r1 = finish(a1 * c1, a1, c1); break;  // ps_mul
    case 26: r0 = reciprocal_sqrt_estimate(b0); r1 = reciprocal_sqrt_estimate(b1); break;  // ps_rsqrte
    case 28: r0 = fused(Fused::MSub, a0, c0, b0); r1 = fused(Fused::MSub, a1, c1, b1); break;    // ps_msub
    case 29: r0 = fused(Fused::MAdd, a0, c0, b0); r1 = fused(Fused::MAdd, a1, c1, b1); break;    // ps_madd
    case 30: r0 = fused(Fused::NMSub, a0, c0, b0); r1 = fused(Fused::NMSub, a1, c1, b1); break;  // ps_nmsub
    case 31: r0 = fused(Fused::NMAdd, a0, c0, b0); r1 = fused(Fused::NMAdd, a1, c1, b1); break;  // ps_nmadd
    default:
      switch (xo10) {
        case 0: case 32:  // ps_cmpu0, ps_cmpo0
          cpu->cr[word >> 23 & 7] = tsl_cmp_f64(a0, b0);
          return;
        case 64: case 96:  // ps_cmpu1, ps_cmpo1
          cpu->cr[word >> 23 & 7] = tsl_cmp_f64(a1, b1);
          return;
        case 40: r0 = flip_sign(b0); r1 = flip_sign(b1); break;     // ps_neg
        case 72: r0 = b0; r1 = b1; break;                           // ps_mr
        case 136: r0 = set_sign(b0); r1 = set_sign(b1); break;      // ps_nabs
        case 264: r0 = clear_sign(b0); r1 = clear_sign(b1); break;  // ps_abs
        case 528: r0 = a0; r1 = b0; break;                          // ps_merge00
        case 560: r0 = a0; r1 = b1; break;                          // ps_merge01
        case 592: r0 = a1; r1 = b0; break;                          // ps_merge10
        case 624: r0 = a1; r1 = b1; break;                          // ps_merge11
        default: unsupported(cpu, word);
      }
  }
  // clang-format on
  cpu->f[d] = r0;
  cpu->ps1[d] = r1;
  if (word & 1) cpu->cr[1] = cpu->fpscr >> 28 & 0xF;
}

}  // namespace
}  // namespace tessel::runtime::paired

void tsl_ps(CPUState* cpu, uint32_t word) {
  using namespace tessel::runtime::paired;
  if (execute_quantised_access(cpu, word) || execute_gqr_move(cpu, word)) return;
  if (word >> 26 == 4) {
    execute_arithmetic(cpu, word);
    return;
  }
  unsupported(cpu, word);
}
