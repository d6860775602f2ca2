/* What every corpus program uses: OSReport, a way to keep values from being folded at
   compile time, and the bit patterns of floating-point values for printing. */
#ifndef TESSEL_DIFFERENTIAL_CORPUS_H
#define TESSEL_DIFFERENTIAL_CORPUS_H

#include "cafe.h"

#define NOINLINE __attribute__((noinline))
#define COUNT(array) (int)(sizeof(array) / sizeof((array)[0]))

/* Passes a value through memory the optimiser cannot see through. */
#define OPAQUE(x) (*(volatile __typeof__(x)*)&(x))

/* The bits of a float or a double, to print them exactly. */
static inline unsigned fb(float f) {
  union {
    float f;
    unsigned u;
  } b;
  b.f = f;
  return b.u;
}
static inline unsigned long long db(double d) {
  union {
    double d;
    unsigned long long u;
  } b;
  b.d = d;
  return b.u;
}

#endif
