/* The math functions the benchmark programs call. Both builds run this same code, so results
   agree bit for bit: sqrt and fabs are single instructions on both hosts (built with
   -fno-math-errno); floor, sin and cos are plain double arithmetic. sin and cos are short Taylor series after reduction
   to [-pi, pi], accurate to about 1e-15 there: enough for the set-up tables that call them, not a general libm. */
#include "math.h"

/* fsqrt is optional in PowerPC (the 750 family lacks it), so it is enabled for this function
   alone: the rest of the file must not use the other instructions that option brings
   (fcfid, fctidz). */
#ifdef __PPC__
__attribute__((target("powerpc-gpopt")))
#endif
double
sqrt(double x) {
  return __builtin_sqrt(x);
}

double fabs(double x) { return __builtin_fabs(x); }

double floor(double x) {
  if (!(fabs(x) < 4503599627370496.0)) return x; /* 2^52: already integral, or NaN */
  double t = (double)(long long)x;
  return t > x ? t - 1.0 : t;
}

static const double two_pi = 6.283185307179586476925286766559;

static double reduce(double x) { return x - floor(x / two_pi + 0.5) * two_pi; }

double sin(double x) {
  double r = reduce(x), term = r, sum = r;
  for (int n = 1; n < 14; ++n) {
    term *= -r * r / ((2.0 * n) * (2.0 * n + 1.0));
    sum += term;
  }
  return sum;
}

double cos(double x) {
  double r = reduce(x), term = 1.0, sum = 1.0;
  for (int n = 1; n < 14; ++n) {
    term *= -r * r / ((2.0 * n - 1.0) * (2.0 * n));
    sum += term;
  }
  return sum;
}
