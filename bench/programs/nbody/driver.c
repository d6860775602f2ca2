/* n-body: the five-planet simulation of the program, stepped as its main does for a fixed
   number of steps; the checksum is over the bits of the two energies it would print. */
#define main nbody_program_main /* the program's own main reads its step count from argv */
#include "nbody.c"
#undef main

#include "bench_driver.h"

#define STEPS 10000000
#define EXPECTED 0xbe8c3f87u

static unsigned hash_double(unsigned hash, double value) {
  union {
    double d;
    unsigned long long bits;
  } u = {value};
  return bench_hash_u32(bench_hash_u32(hash, (unsigned)u.bits), (unsigned)(u.bits >> 32));
}

int main(void) {
  offset_momentum(NBODIES, bodies);
  unsigned check = hash_double(bench_hash_start, energy(NBODIES, bodies));
  for (int i = 1; i <= STEPS; i++) advance(NBODIES, bodies, 0.01);
  double e = energy(NBODIES, bodies);
  OSReport("nbody energy %lld e-9\n", (long long)(e * 1e9));
  return bench_result("nbody", hash_double(check, e), EXPECTED);
}
