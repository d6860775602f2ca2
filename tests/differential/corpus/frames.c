/* Frames: slots whose address a callee gets (out-parameters, a struct passed by value, a local
   array), arguments on the stack and through varargs, frames sized at run time, an array indexed
   at run time, callee-saved integer and floating-point registers live across calls, 64-bit
   arithmetic whose carries cross the word halves, and the shapes of frames.S that break a
   callee's promises. */
#include "corpus.h"

#include <stdarg.h>

struct pair {
  int a, b;
};

static NOINLINE void divmod(int a, int b, int* q, int* r) {
  *q = a / b;
  *r = a % b;
}
static NOINLINE int pair_score(struct pair p) { return p.a * 31 + p.b; }
static NOINLINE void bump(int* slot, int by) { *slot += by; }
static NOINLINE int fill_and_sum(int* array, int n) {
  int s = 0;
  for (int i = 0; i < n; ++i) {
    array[i] = i * i - 3;
    s += array[i];
  }
  return s;
}

/* A local handed out, changed by the callee and read back; a struct copy passed by address. */
static NOINLINE int through_pointers(int x) {
  int q, r, counter = x;
  divmod(x * 7 + 3, 5, &q, &r);
  bump(&counter, q);
  bump(&counter, r);
  struct pair p = {q, counter};
  return pair_score(p) + counter * 3 + r;
}

/* Ten arguments: the last two go on the stack, in the caller's frame. */
static NOINLINE int sum10(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j;
}

static NOINLINE int sum_va(int n, ...) {
  va_list args;
  va_start(args, n);
  int s = 0;
  for (int i = 0; i < n; ++i) s = s * 3 + va_arg(args, int);
  va_end(args);
  return s;
}

/* A frame sized at run time. */
static NOINLINE int sized_at_run_time(int n) {
  int buffer[n];
  return fill_and_sum(buffer, n) + buffer[n / 2];
}

/* A local array indexed at run time, around calls. */
static NOINLINE int indexed(int seed) {
  int a[16];
  for (int i = 0; i < 16; ++i) a[i] = seed + i;
  for (int i = 0; i < 40; ++i) {
    a[(i * 7) & 15] += a[(i * 3 + seed) & 15];
    bump(&a[i & 15], i);
  }
  int s = 0;
  for (int i = 0; i < 16; ++i) s = s * 5 + a[i];
  return s;
}

/* Many values live across calls: they go to callee-saved registers, saved and restored around
   each recursion. */
static NOINLINE int mix(int a, int b) { return (a ^ (b << 3)) + (b >> 2); }
static NOINLINE int many_live(int depth, int x) {
  if (depth == 0) return x;
  int a = x + 1, b = x * 3, c = x ^ 0x55, d = x - 7, e = x * x, f = x >> 1, g = x | 8;
  int r = many_live(depth - 1, mix(a, b));
  r = mix(r, c) + mix(d, e);
  r += many_live(depth - 1, mix(f, g));
  return r ^ a ^ b ^ c ^ d ^ e ^ f ^ g;
}

static NOINLINE double scale(double x, int k) { return x * k + 0.5; }
/* Doubles live across calls: f14-f31, saved and restored. */
static NOINLINE double doubles_live(int n) {
  double a = 1.5, b = -2.25, c = 0.125, d = 3.0;
  for (int i = 0; i < n; ++i) {
    a = scale(a, i & 3) * 0.25 - b;
    b = b * 0.5 + scale(c, 2) * 0.125;
    c = c * 0.75 + d * 0.25;
    d = scale(d, -1) * 0.5 + a * 0.001;
  }
  return a + b * 3 + c * 5 + d * 7;
}

/* 64-bit arithmetic: additions, subtractions and rotations whose carries cross the halves. */
#define ROTR64(x, n) ((x) >> (n) | (x) << (64 - (n)))
static NOINLINE unsigned long long carries(unsigned long long a, unsigned long long b, int rounds) {
  for (int i = 0; i < rounds; ++i) {
    a += b ^ ROTR64(a, 19);
    b -= a + 0x9E3779B97F4A7C15ULL;
    a ^= b >> 3;
    b += ROTR64(a, 41) + (unsigned long long)i;
    a = a + 0xFFFFFFFFULL;
    b = b - 0x100000000ULL;
  }
  return a ^ ROTR64(b, 7);
}

unsigned probe_other_slot(unsigned x);
unsigned probe_context(unsigned x, unsigned y);
unsigned probe_cr2(int x);
int call_on_stack(int (*fn)(int), int arg, void* top);

static NOINLINE int on_its_own_stack(int n) {
  int local[8];
  for (int i = 0; i < 8; ++i) local[i] = n * i;
  return (n <= 1 ? 1 : on_its_own_stack(n - 1) * 2 + local[n & 7]) + through_pointers(n);
}
static unsigned char other_stack[16384] __attribute__((aligned(16)));

void run_frames(void) {
  for (int x = -3; x < 40; x += 7) OSReport("through pointers %d: %d\n", x, through_pointers(OPAQUE(x)));
  int k = OPAQUE((int){5});
  OSReport("sum10 %d\n", sum10(k, k + 1, k + 2, k + 3, k + 4, k + 5, k + 6, k + 7, k + 8, k + 9));
  OSReport("sum_va %d %d\n", sum_va(3, k, -k, 2 * k), sum_va(11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, k));
  for (int n = 1; n < 40; n += 9) OSReport("sized at run time %d: %d\n", n, sized_at_run_time(OPAQUE(n)));
  OSReport("indexed %d %d\n", indexed(OPAQUE((int){3})), indexed(-11));
  OSReport("many live %d\n", many_live(OPAQUE((int){6}), 17));
  OSReport("doubles live %d\n", (int)(doubles_live(OPAQUE((int){30})) * 1000.0));
  unsigned long long edges[] = {0, 0xFFFFFFFFULL, 0x100000000ULL, 0xFFFFFFFFFFFFFFFFULL, 0x7FFFFFFF80000000ULL};
  for (int i = 0; i < COUNT(edges); ++i) {
    OSReport("carries %llx\n", carries(OPAQUE(edges[i]), edges[(i + 2) % COUNT(edges)] ^ 0x0123456789ABCDEFULL, 50));
  }
  OSReport("other slot %x %x\n", probe_other_slot(OPAQUE((unsigned){0x1234})), probe_other_slot(0xFFFFFFFF));
  OSReport("context %u %u\n", probe_context(OPAQUE((unsigned){14}), 99), probe_context(5, 7));
  OSReport("cr2 %x %x %x\n", probe_cr2(OPAQUE((int){-4})), probe_cr2(0), probe_cr2(150));
  OSReport("own stack %d\n", call_on_stack(on_its_own_stack, OPAQUE((int){9}), other_stack + sizeof other_stack));
}
