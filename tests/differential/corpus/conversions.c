/* Conversions between integers and floating point in both directions, including values out of
   the integer range (the PowerPC saturates; C leaves them undefined, but the compiled code is
   the same in both builds), unsigned and 64-bit conversions through libgcc, and float<->double. */
#include "corpus.h"

static double reals[] = {0.0, -0.0, 0.4,      0.5,       0.6,          -0.5,         -0.7,          1.5,
                         2.5, -2.5, 123456.9, -123456.9, 2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0,
                         4e9, -4e9, 1e20,     -1e20,     4294967295.0, 4294967296.0};
static int ints[] = {0, 1, -1, 16777217, -16777217, 0x7FFFFFFF, (int)0x80000000, 123456789};
static long long longs[] = {0, -1, 0x20000000000001LL, -0x20000000000001LL, 0x7FFFFFFFFFFFFFFFLL, 1234567890123LL};

static NOINLINE int to_int(double x) { return (int)x; }
static NOINLINE unsigned to_unsigned(double x) { return (unsigned)x; }
static NOINLINE long long to_long(double x) { return (long long)x; }
static NOINLINE short to_short(float x) { return (short)x; }

void run_conversions(void) {
  for (int i = 0; i < COUNT(reals); ++i) {
    double x = OPAQUE(reals[i]);
    OSReport("%llx: int %d single %08x short %d", db(x), to_int(x), fb((float)x),
             x > -32768.0 && x < 32768.0 ? to_short((float)x) : 0);
    if (x > -1.0 && x < 4294967296.0) OSReport(" unsigned %u", to_unsigned(x));
    if (x > -9e18 && x < 9e18) OSReport(" long %lld", to_long(x));
    OSReport("\n");
  }
  for (int i = 0; i < COUNT(ints); ++i) {
    int v = OPAQUE(ints[i]);
    OSReport("%d: double %llx single %08x unsigned-double %llx\n", v, db((double)v), fb((float)v),
             db((double)(unsigned)v));
  }
  for (int i = 0; i < COUNT(longs); ++i) {
    long long v = OPAQUE(longs[i]);
    OSReport("%lld: double %llx single %08x\n", v, db((double)v), fb((float)v));
  }
  float f = OPAQUE(reals[10]);
  double back = f;
  OSReport("roundtrip %08x %llx %08x\n", fb(f), db(back), fb((float)(back * 3.0)));
}
