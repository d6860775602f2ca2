/* 32-bit integer arithmetic: signed and unsigned, wrap-around, high products, division and
   remainder with every sign combination, comparisons and min/max. */
#include "corpus.h"

static int values[] = {0, 1, -1, 2, -2, 7, -7, 100, -100, 0x7FFFFFFF, (int)0x80000000, 12345678, -987654, 65536, 255};

static NOINLINE int mulhi(int a, int b) { return (int)(((long long)a * b) >> 32); }
static NOINLINE unsigned mulhiu(unsigned a, unsigned b) { return (unsigned)(((unsigned long long)a * b) >> 32); }

void run_integer(void) {
  for (int i = 0; i < COUNT(values); ++i) {
    for (int j = 0; j < COUNT(values); j += 3) {
      int a = OPAQUE(values[i]);
      int b = OPAQUE(values[j]);
      unsigned ua = (unsigned)a, ub = (unsigned)b;
      OSReport("%d %d: add %d sub %d mul %d mulhi %d mulhiu %u lt %d ltu %d\n", a, b, (int)(ua + ub), (int)(ua - ub),
               (int)(ua * ub), mulhi(a, b), mulhiu(ua, ub), a < b, ua < ub);
      if (b != 0 && !(a == (int)0x80000000 && b == -1)) {
        OSReport("  div %d rem %d divu %u remu %u\n", a / b, a % b, ua / ub, ua % ub);
      }
      OSReport("  min %d max %d neg %d abs %d\n", a < b ? a : b, a > b ? a : b, (int)(0u - ua),
               a < 0 ? (int)(0u - ua) : a);
    }
  }
  int acc = 1;
  for (int i = 1; i < 40; ++i) acc = acc * 31 + i * (int)OPAQUE(values[i % COUNT(values)]);
  OSReport("hash %d %x\n", acc, acc);
  for (int k = -20; k <= 20; k += 7) OSReport("k=%d k/4=%d k%%4=%d k>>2=%d k/3=%d\n", k, k / 4, k % 4, k >> 2, k / 3);
}
