/* Single and double precision arithmetic, printed as bit patterns: fused multiply-adds (the
   compiler contracts a*b+c), division, negation, absolute values, comparisons including NaN
   and infinities, and selects. */
#include "corpus.h"

static float singles[] = {0.0f,        -0.0f, 1.0f,      -1.5f,       3.14159265f, 1e-3f,
                          16777217.0f, 1e30f, -2.5e-38f, 1.0f / 3.0f, 0.1f,        7.0e-45f};
static double doubles[] = {0.0,   1.0, -2.75,     3.141592653589793, 1e-300,
                           1e300, 0.1, 1.0 / 3.0, -123456.789,       4503599627370497.0};

static NOINLINE float fmadd_single(float a, float b, float c) { return a * b + c; }
static NOINLINE float fmsub_single(float a, float b, float c) { return a * b - c; }
static NOINLINE float fnmadd_single(float a, float b, float c) { return -(a * b + c); }
static NOINLINE double fmadd_double(double a, double b, double c) { return a * b + c; }
static NOINLINE double fnmsub_double(double a, double b, double c) { return -(a * b - c); }

static int classify(double a, double b) { return (a < b) * 8 + (a > b) * 4 + (a == b) * 2 + (a != a || b != b); }

void run_floats(void) {
  for (int i = 0; i < COUNT(singles); ++i) {
    for (int j = 0; j < COUNT(singles); j += 2) {
      float a = OPAQUE(singles[i]);
      float b = OPAQUE(singles[j]);
      float c = OPAQUE(singles[(i + j) % COUNT(singles)]);
      OSReport("s %08x %08x: + %08x - %08x * %08x / %08x fma %08x fms %08x fnma %08x cmp %d\n", fb(a), fb(b), fb(a + b),
               fb(a - b), fb(a * b), b != 0.0f ? fb(a / b) : 0u, fb(fmadd_single(a, b, c)), fb(fmsub_single(a, b, c)),
               fb(fnmadd_single(a, b, c)), classify(a, b));
    }
  }
  for (int i = 0; i < COUNT(doubles); ++i) {
    for (int j = 0; j < COUNT(doubles); j += 3) {
      double a = OPAQUE(doubles[i]);
      double b = OPAQUE(doubles[j]);
      double c = OPAQUE(doubles[(i * 3 + j) % COUNT(doubles)]);
      OSReport("d %llx %llx: + %llx * %llx / %llx fma %llx fnms %llx single %08x\n", db(a), db(b), db(a + b), db(a * b),
               b != 0.0 ? db(a / b) : 0ull, db(fmadd_double(a, b, c)), db(fnmsub_double(a, b, c)), fb((float)(a * b)));
    }
  }
  /* Rounding-sensitive fused single: the exact a*b+c lies next to a halfway point. */
  float big = OPAQUE(singles[6]);
  OSReport("halfway %08x %08x\n", fb(fmadd_single(big, 1.0f, 0.5f)),
           fb(fmadd_single(1.0f + 0x1p-23f, 1.0f - 0x1p-24f, -1.0f)));
  double inf = OPAQUE(doubles[5]) * 1e300;
  double nan = inf - inf;
  OSReport("special %d %d %d %d %d\n", classify(nan, 1.0), classify(inf, 1.0), classify(-inf, inf), nan != nan,
           inf == inf);
  double neg = -OPAQUE(doubles[2]);
  OSReport("abs %llx %llx sel %d\n", db(neg < 0 ? -neg : neg), db(__builtin_fabs(-neg)), neg >= 0.0 ? 1 : 2);
  float sum = 0;
  for (int k = 1; k <= 100; ++k) sum += 1.0f / (float)k;
  double dsum = 0;
  for (int k = 1; k <= 100; ++k) dsum += 1.0 / ((double)k * k);
  OSReport("sums %08x %llx\n", fb(sum), db(dsum));
}
