// The floating-point instructions whose PowerPC result a plain host expression does not give.
//
// Hardware facts:
// - fmadds and friends compute a*c + b exactly and round once, to single precision. Rounding
//   the fused result to double first and then to single can round twice. A double rounded
//   "to odd" (truncated, with the last bit set when anything was cut off) keeps enough
//   information: a double has 53 >= 24 + 2 significand bits, so converting it to single
//   rounds exactly as the single rounding of the exact value would.
// - fadds, fsubs, fmuls, fdivs and fsqrts round the exact result once, to single precision. With
//   single operands the host's double result converted to single does that (inline in
//   tessel_runtime.h); with other operands the result is rounded to odd in double first.
// - fctiw/fctiwz leave a bit pattern in the FPR: the saturated int32 in the low word (NaN and
//   values below -2^31 give 0x80000000, above 2^31-1 give 0x7FFFFFFF) and 0xFFF80000 in the
//   high word, 0xFFF80001 when the result is 0 and the source negative (-0 included). fctiw
//   rounds by FPSCR[RN], which recompiled code never changes: round to nearest even.
// - The record forms copy FPSCR[FX, FEX, VX, OX] into CR1. FPSCR is not modelled (its value
//   stays 0), so CR1 becomes 0.
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>

#include "tessel_runtime.h"

namespace {

constexpr double kTiny = 0x1p-900;  // below this a product's rounding error may not be exact

// a*b + c rounded to double toward zero, with the last bit set when the result is inexact.
double fma_round_to_odd(double a, double b, double c) {
  const double p = a * b;
  const bool product_exact =
      std::isfinite(p) && (a == 0 || b == 0 || (std::fabs(p) >= kTiny && std::fma(a, b, -p) == 0));
  if (product_exact) {
    // Common case (single-precision operands): a*b is exact, so the error of p + c is exact
    // too (Knuth's two-sum).
    const double s = p + c;
    if (!std::isfinite(s)) return s;
    const double bb = s - p;
    const double error = (p - (s - bb)) + (c - bb);
    if (error == 0) return s;
    std::uint64_t bits = tsl_double_bits(s);
    if ((error > 0) != (s > 0)) bits -= 1;  // s was rounded away from zero: step back toward it
    return tsl_bits_double(bits | 1);
  }
  // General case: let the host FPU truncate and report inexactness.
  volatile double va = a, vb = b, vc = c;
  std::fenv_t saved;
  std::feholdexcept(&saved);
  std::fesetround(FE_TOWARDZERO);
  volatile double r = std::fma(va, vb, vc);
  const bool inexact = std::fetestexcept(FE_INEXACT) != 0;
  std::fesetenv(&saved);
  const double result = r;
  if (!inexact || !std::isfinite(result)) return result;
  return tsl_bits_double(tsl_double_bits(result) | 1);
}

// a op b (or sqrt(a)) rounded to double toward zero, with the last bit set when the result is
// inexact.
double op_round_to_odd(int op, double a, double b) {
  volatile double va = a, vb = b;
  std::fenv_t saved;
  std::feholdexcept(&saved);
  std::fesetround(FE_TOWARDZERO);
  volatile double r;
  switch (op) {
    case TSL_FADDS: r = va + vb; break;
    case TSL_FSUBS: r = va - vb; break;
    case TSL_FMULS: r = va * vb; break;
    case TSL_FSQRTS: r = std::sqrt(va); break;
    default: r = va / vb; break;
  }
  const bool inexact = std::fetestexcept(FE_INEXACT) != 0;
  std::fesetenv(&saved);
  const double result = r;
  if (!inexact || !std::isfinite(result)) return result;
  return tsl_bits_double(tsl_double_bits(result) | 1);
}

double round_once_to_single(double a, double b, double c) { return tsl_round_single(fma_round_to_odd(a, b, c)); }

// fnmadds/fnmsubs negate the result, but a NaN keeps its sign.
double negate_unless_nan(double x) { return std::isnan(x) ? x : -x; }

void convert_to_int32(CPUState* cpu, double& destination, double source, bool record, bool nearest) {
  std::int32_t value;
  if (std::isnan(source)) {
    value = INT_MIN;
  } else {
    const double rounded = nearest ? std::nearbyint(source) : std::trunc(source);
    value = rounded < -2147483648.0 ? INT_MIN : rounded > 2147483647.0 ? INT_MAX : static_cast<std::int32_t>(rounded);
  }
  const std::uint64_t high = value == 0 && std::signbit(source) ? 0xFFF80001u : 0xFFF80000u;
  destination = tsl_bits_double(high << 32 | static_cast<std::uint32_t>(value));
  if (record) cpu->cr[1] = cpu->fpscr >> 28 & 0xF;
}

}  // namespace

double tsl_single_op_rounded_once(int op, double a, double b) { return tsl_round_single(op_round_to_odd(op, a, b)); }
double tsl_fmadds(double a, double b, double c) { return round_once_to_single(a, b, c); }
double tsl_fmsubs(double a, double b, double c) { return round_once_to_single(a, b, -c); }
double tsl_fnmadds(double a, double b, double c) { return negate_unless_nan(round_once_to_single(a, b, c)); }
double tsl_fnmsubs(double a, double b, double c) { return negate_unless_nan(round_once_to_single(a, b, -c)); }

void tsl_fctiw(CPUState* cpu, double& destination, double source, bool record) {
  convert_to_int32(cpu, destination, source, record, true);
}
void tsl_fctiwz(CPUState* cpu, double& destination, double source, bool record) {
  convert_to_int32(cpu, destination, source, record, false);
}
