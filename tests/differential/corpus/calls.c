/* Calls: function-pointer tables and callbacks, many integer and floating-point arguments (some
   passed on the stack), structures returned by value, and OSReport with more arguments than
   registers. */
#include "corpus.h"

typedef int (*binary_op)(int, int);
static NOINLINE int op_add(int a, int b) { return a + b; }
static NOINLINE int op_sub(int a, int b) { return a - b; }
static NOINLINE int op_mul(int a, int b) { return a * b; }
static NOINLINE int op_xor(int a, int b) { return a ^ b; }
static binary_op ops[] = {op_add, op_sub, op_mul, op_xor};

static NOINLINE int apply(binary_op f, int a, int b) { return f(a, b); }
static NOINLINE int fold(const int* v, int n, binary_op f, int init) {
  for (int i = 0; i < n; ++i) init = f(init, v[i]);
  return init;
}

static NOINLINE long long many(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j, long long k, int l,
                               double x, double y, float z, double w, double u, double v, double s, double t, double q,
                               double r) {
  double fsum = x + 2 * y + 3 * z + 4 * w + 5 * u + 6 * v + 7 * s + 8 * t + 9 * q + 10 * r;
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j + 11 * k + 12 * l + (long long)fsum;
}

struct pair {
  int lo, hi;
};
static NOINLINE struct pair minmax(const int* v, int n) {
  struct pair p = {v[0], v[0]};
  for (int i = 1; i < n; ++i) {
    if (v[i] < p.lo) p.lo = v[i];
    if (v[i] > p.hi) p.hi = v[i];
  }
  return p;
}

static NOINLINE void visit(void (*callback)(int, void*), void* context, int n) {
  for (int i = 0; i < n; ++i) callback(i * i, context);
}
static void accumulate(int value, void* context) { *(int*)context += value; }

void run_calls(void) {
  int values[] = {3, -8, 14, 27, -1, 6};
  for (int i = 0; i < COUNT(ops); ++i) {
    binary_op f = OPAQUE(ops[i]);
    OSReport("op%d %d fold %d\n", i, apply(f, 12, 5), fold(values, COUNT(values), f, 1));
  }
  OSReport("many %lld\n",
           many(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0x100000000LL, 12, 0.5, 1.5, 2.5f, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5));
  struct pair p = minmax(values, COUNT(values));
  OSReport("minmax %d %d\n", p.lo, p.hi);
  int total = 0;
  visit(accumulate, &total, 10);
  OSReport("visit %d\n", total);
  OSReport("ten %d %d %d %d %d %d %d %d %d %d %s %lld %c\n", 1, -2, 3, -4, 5, -6, 7, -8, 9, -10, "stacked", -3LL, 'z');
  OSReport("wide %lld %d %lld %d %lld\n", 1LL << 40, 7, -1LL, 8, 0x123456789ALL);
}
