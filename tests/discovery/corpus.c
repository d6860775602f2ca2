/* A module for the end-to-end discovery test: leaf and non-leaf functions, callbacks reached
   only through function pointers (tables, arguments, structures), tail calls, switch tables,
   float callbacks and recursion, compiled at -O2 and -Os. Every function is reachable from
   _start so that nothing is discarded. */
#include "cafe.h"

typedef int (*unary_fn)(int);
typedef int (*binary_fn)(int, int);
typedef int (*compare_fn)(const void*, const void*);

struct shape_ops {
  const char* name;
  int (*area)(int, int);
  int (*perimeter)(int, int);
  void (*describe)(int);
};

static int g_counter;
static int g_values[64];
static float g_samples[16] = {3.5f, -1.0f, 2.25f, 0.0f, 7.0f, 1.5f,  -3.0f, 4.0f,
                              9.0f, 2.0f,  -0.5f, 6.5f, 1.0f, 8.25f, -2.0f, 5.0f};

/* ---- small leaves, address taken only ---- */

static int twice(int x) { return x * 2; }
static int negate(int x) { return -x; }
static int square(int x) { return x * x; }
static int is_odd(int x) { return x & 1; }
static int clamp_byte(int x) { return x < 0 ? 0 : (x > 255 ? 255 : x); }

static const unary_fn kUnary[] = {twice, negate, square, is_odd, clamp_byte};

static int add(int a, int b) { return a + b; }
static int sub(int a, int b) { return a - b; }
static int mul(int a, int b) { return a * b; }
static int max_of(int a, int b) { return a > b ? a : b; }

static const binary_fn kBinary[] = {add, sub, mul, max_of};

/* ---- non-leaf functions ---- */

__attribute__((noinline)) int apply_all(int x) {
  int total = 0;
  for (unsigned i = 0; i < sizeof kUnary / sizeof kUnary[0]; ++i) total += kUnary[i](x + (int)i);
  return total;
}

__attribute__((noinline)) int fold(const int* v, int n, binary_fn f, int seed) {
  int acc = seed;
  for (int i = 0; i < n; ++i) acc = f(acc, v[i]);
  return acc;
}

__attribute__((noinline)) void report_value(const char* what, int v) { OSReport("%s = %d\n", what, v); }

/* ---- tail calls ---- */

__attribute__((noinline)) int tail_to_fold(const int* v, int n) { return fold(v, n, add, 0); }

__attribute__((noinline)) int dispatch_binary(int op, int a, int b) {
  if ((unsigned)op >= sizeof kBinary / sizeof kBinary[0]) return 0;
  return kBinary[op](a, b); /* sibling call through CTR */
}

static int select_and_call(unary_fn f, int x) {
  if (x < 0) return f(-x);
  return f(x); /* tail call through a pointer argument */
}

__attribute__((noinline)) void log_twice(int v) {
  report_value("first", v);
  report_value("second", v * 2); /* tail call to a direct callee */
}

/* ---- structures of callbacks ---- */

static int rect_area(int w, int h) { return w * h; }
static int rect_perimeter(int w, int h) { return 2 * (w + h); }
static void rect_describe(int id) { OSReport("rect %d\n", id); }
static int tri_area(int w, int h) { return (w * h) / 2; }
static int tri_perimeter(int w, int h) { return w + h + (w > h ? w : h); }
static void tri_describe(int id) { report_value("triangle", id); }

static const struct shape_ops kShapes[] = {
    {"rect", rect_area, rect_perimeter, rect_describe},
    {"tri", tri_area, tri_perimeter, tri_describe},
};

__attribute__((noinline)) int measure_shapes(int w, int h) {
  int sum = 0;
  for (unsigned i = 0; i < sizeof kShapes / sizeof kShapes[0]; ++i) {
    sum += kShapes[i].area(w, h) + kShapes[i].perimeter(w, h);
    kShapes[i].describe((int)i);
  }
  return sum;
}

/* ---- float callbacks and a sort ---- */

static int compare_floats(const void* a, const void* b) {
  float x = *(const float*)a, y = *(const float*)b;
  return (x > y) - (x < y);
}

static int compare_ints_desc(const void* a, const void* b) {
  int x = *(const int*)a, y = *(const int*)b;
  return (y > x) - (y < x);
}

__attribute__((noinline)) void insertion_sort(void* base, int n, int size, compare_fn cmp) {
  char* p = (char*)base;
  char tmp[16];
  for (int i = 1; i < n; ++i) {
    for (int j = i; j > 0; --j) {
      char* a = p + (j - 1) * size;
      char* b = p + j * size;
      if (cmp(a, b) <= 0) break;
      for (int k = 0; k < size; ++k) tmp[k] = a[k];
      for (int k = 0; k < size; ++k) a[k] = b[k];
      for (int k = 0; k < size; ++k) b[k] = tmp[k];
    }
  }
}

__attribute__((noinline)) float float_sum(const float* v, int n) {
  float s = 0.0f;
  for (int i = 0; i < n; ++i) s += v[i];
  return s;
}

/* ---- switch tables and recursion ---- */

__attribute__((noinline)) int classify(int x) {
  switch (x & 15) {
    case 0: return 10;
    case 1: return x + 3;
    case 2: return x * 7;
    case 3: return x ^ 0x5A;
    case 4: return x >> 2;
    case 5: return twice(x);
    case 6: return -x;
    case 7: return x | 0x100;
    case 8: return x - 9;
    case 9: return x * x;
    default: return 0;
  }
}

__attribute__((noinline)) int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

__attribute__((noinline)) int ackermann_small(int m, int n) {
  if (m == 0) return n + 1;
  if (n == 0) return ackermann_small(m - 1, 1);
  return ackermann_small(m - 1, ackermann_small(m, n - 1));
}

/* ---- string helpers (leaves with loops) ---- */

__attribute__((noinline)) int str_len(const char* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

__attribute__((noinline)) void str_copy(char* d, const char* s, int cap) {
  int i = 0;
  for (; i + 1 < cap && s[i]; ++i) d[i] = s[i];
  if (cap > 0) d[i] = 0;
}

__attribute__((noinline)) unsigned checksum(const unsigned char* p, int n) {
  unsigned h = 2166136261u;
  for (int i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

/* ---- a small state machine driven through a callback table ---- */

struct machine;
typedef void (*state_fn)(struct machine*);
struct machine {
  state_fn next;
  int steps;
  int value;
};

static void state_done(struct machine* m) { m->next = 0; }
static void state_odd(struct machine* m);
static void state_even(struct machine* m) {
  m->value /= 2;
  m->steps++;
  m->next = (m->value == 1) ? state_done : (m->value & 1 ? state_odd : state_even);
}
static void state_odd(struct machine* m) {
  m->value = 3 * m->value + 1;
  m->steps++;
  m->next = state_even;
}

__attribute__((noinline)) int collatz_steps(int v) {
  struct machine m = {v & 1 ? state_odd : state_even, 0, v};
  if (v <= 1) return 0;
  while (m.next) m.next(&m);
  return m.steps;
}

/* ---- registry of handlers stored into a writable table at run time ---- */

static unary_fn g_handlers[4];

static int handler_inc(int x) { return x + 1; }
static int handler_dec(int x) { return x - 1; }
static int handler_report(int x) {
  OSReport("handler %d\n", x);
  return x;
}

__attribute__((noinline)) void install_handlers(void) {
  g_handlers[0] = handler_inc;
  g_handlers[1] = handler_dec;
  g_handlers[2] = handler_report;
  g_handlers[3] = twice;
}

__attribute__((noinline)) int run_handlers(int x) {
  for (int i = 0; i < 4; ++i) x = g_handlers[i](x);
  return x;
}

/* ---- entry ---- */

void _start(void) {
  for (int i = 0; i < 64; ++i) g_values[i] = classify(i) + apply_all(i);
  int folded = tail_to_fold(g_values, 64);
  report_value("folded", folded);
  for (int op = 0; op < 5; ++op) g_counter += dispatch_binary(op, g_values[op], g_values[op + 1]);
  g_counter += select_and_call(kUnary[g_counter & 3], g_counter);
  log_twice(g_counter);
  g_counter += measure_shapes(3, 4);
  insertion_sort(g_samples, 16, sizeof(float), compare_floats);
  insertion_sort(g_values, 64, sizeof(int), compare_ints_desc);
  report_value("float sum", (int)float_sum(g_samples, 16));
  report_value("fib", fib(12));
  report_value("ack", ackermann_small(2, 3));
  char buf[32];
  str_copy(buf, "discovery", (int)sizeof buf);
  report_value("len", str_len(buf));
  report_value("sum", (int)checksum((const unsigned char*)buf, str_len(buf)));
  report_value("collatz", collatz_steps(27));
  install_handlers();
  report_value("handlers", run_handlers(g_counter));
  exit(g_counter & 1);
}
