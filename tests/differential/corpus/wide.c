/* 64-bit arithmetic: carries and borrows across the word halves, shifts by every amount and
   by constants, products, division through libgcc, and comparisons. */
#include "corpus.h"

static long long values[] = {0,
                             1,
                             -1,
                             0xFFFFFFFFLL,
                             0x100000000LL,
                             -0x100000000LL,
                             0x7FFFFFFFFFFFFFFFLL,
                             (long long)0x8000000000000000ULL,
                             123456789012345LL,
                             -98765432109LL,
                             3};

static NOINLINE unsigned long long add_with_carry_chain(unsigned long long x, int n) {
  unsigned long long total = 0;
  for (int i = 0; i < n; ++i) total += x + (unsigned long long)i * 0x9E3779B97F4A7C15ULL;
  return total;
}

/* Shifts and rotates by constants: each half comes from both words (srwi or slwi, then rlwimi
   of the other word into the rest). */
#define ROTR64(x, n) ((x) >> (n) | (x) << (64 - (n)))
static NOINLINE unsigned long long constant_shifts(unsigned long long x) {
  return ROTR64(x, 14) ^ ROTR64(x, 18) ^ ROTR64(x, 41) ^ ROTR64(x, 1) ^ (x >> 7) ^ (x << 3) ^ (x >> 33);
}

void run_wide(void) {
  for (int i = 0; i < COUNT(values); ++i) {
    for (int j = 0; j < COUNT(values); j += 2) {
      long long a = OPAQUE(values[i]);
      long long b = OPAQUE(values[j]);
      unsigned long long ua = (unsigned long long)a, ub = (unsigned long long)b;
      OSReport("%lld %lld: add %llx sub %llx mul %llx lt %d ltu %d eq %d\n", a, b, ua + ub, ua - ub, ua * ub, a < b,
               ua < ub, a == b);
      if (b != 0 && !(a == (long long)0x8000000000000000ULL && b == -1)) {
        OSReport("  div %lld rem %lld divu %llu remu %llu\n", a / b, a % b, ua / ub, ua % ub);
      }
    }
  }
  unsigned long long x = OPAQUE(values[8]);
  for (int s = 0; s < 64; s += 5) {
    OSReport("shift %d: %llx %llx %llx\n", s, x << s, x >> s, (unsigned long long)((long long)~x >> s));
  }
  OSReport("chain %llx\n", add_with_carry_chain(0xFFFFFFFFULL, 100));
  for (int i = 0; i < COUNT(values); ++i) OSReport("constant shifts %llx\n", constant_shifts(OPAQUE(values[i])));
  int narrow = (int)OPAQUE(values[9]);
  OSReport("widen %lld %llu\n", (long long)narrow, (unsigned long long)(unsigned)narrow);
}
