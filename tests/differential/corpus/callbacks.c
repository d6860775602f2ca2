/* Functions reached only through pointers: comparators handed to a sort, a table of handlers
   filled at run time, and a state machine whose states return the next state. Nothing calls
   them directly, so a module without function symbols finds them only from the relocations
   that build their addresses. */
#include "corpus.h"

typedef int (*compare_fn)(const void*, const void*);

/* A merge sort over fixed-size records, with a small buffer. */
static NOINLINE void sort(void* base, int count, int size, compare_fn compare) {
  static unsigned char scratch[64 * 16];
  unsigned char* items = base;
  for (int width = 1; width < count; width *= 2) {
    for (int left = 0; left < count; left += 2 * width) {
      int mid = left + width < count ? left + width : count;
      int right = left + 2 * width < count ? left + 2 * width : count;
      int i = left, j = mid, k = 0;
      while (i < mid || j < right) {
        const int take_left = j >= right || (i < mid && compare(items + i * size, items + j * size) <= 0);
        const unsigned char* from = items + (take_left ? i++ : j++) * size;
        for (int b = 0; b < size; ++b) scratch[k * size + b] = from[b];
        ++k;
      }
      for (int b = 0; b < k * size; ++b) items[left * size + b] = scratch[b];
    }
  }
}

static int ascending(const void* a, const void* b) {
  const int x = *(const int*)a, y = *(const int*)b;
  return (x > y) - (x < y);
}
static int descending(const void* a, const void* b) { return ascending(b, a); }
static int by_magnitude(const void* a, const void* b) {
  const int x = *(const int*)a, y = *(const int*)b;
  const unsigned mx = (unsigned)((x ^ (x >> 31)) - (x >> 31)), my = (unsigned)((y ^ (y >> 31)) - (y >> 31));
  return (mx > my) - (mx < my);
}
static int by_low_bits_then_value(const void* a, const void* b) {
  const unsigned x = *(const unsigned*)a, y = *(const unsigned*)b;
  const unsigned kx = (x & 0xF) << 28 | (x >> 4), ky = (y & 0xF) << 28 | (y >> 4);
  return (kx > ky) - (kx < ky);
}

struct record {
  unsigned short key;
  char tag;
  unsigned char weight;
  int value;
};
static int by_key_then_weight(const void* a, const void* b) {
  const struct record* x = a;
  const struct record* y = b;
  if (x->key != y->key) return x->key < y->key ? -1 : 1;
  return (int)y->weight - (int)x->weight;
}

static void run_sorts(void) {
  static const int source[] = {17, -4, 99, 0, -120, 33, 7, -7, 2048, -2048, 5, 1, -1, 64, 18, -300};
  static const compare_fn orders[] = {ascending, descending, by_magnitude, by_low_bits_then_value};
  for (int o = 0; o < COUNT(orders); ++o) {
    int values[COUNT(source)];
    for (int i = 0; i < COUNT(source); ++i) values[i] = source[i];
    sort(values, COUNT(values), sizeof values[0], OPAQUE(orders[o]));
    OSReport("order %d:", o);
    for (int i = 0; i < COUNT(values); ++i) OSReport(" %d", values[i]);
    OSReport("\n");
  }
  struct record records[12];
  for (int i = 0; i < COUNT(records); ++i) {
    records[i].key = (unsigned short)((i * 7) % 5);
    records[i].tag = (char)('a' + i);
    records[i].weight = (unsigned char)((i * 37) & 0xFF);
    records[i].value = i * i - 20;
  }
  sort(records, COUNT(records), sizeof records[0], by_key_then_weight);
  OSReport("records:");
  for (int i = 0; i < COUNT(records); ++i) OSReport(" %c%d", records[i].tag, records[i].value);
  OSReport("\n");
}

/* Handlers stored into a table one after another, as an initialiser in code does. */
typedef unsigned (*handler_fn)(unsigned, unsigned);
static unsigned h_rotate(unsigned a, unsigned b) { return a << (b & 31) | a >> ((32 - (b & 31)) & 31); }
static unsigned h_mix(unsigned a, unsigned b) { return (a ^ 0x9E3779B9u) + (b << 6) + (b >> 2); }
static unsigned h_carry(unsigned a, unsigned b) {
  unsigned long long wide = (unsigned long long)a + b + (a > b);
  return (unsigned)wide ^ (unsigned)(wide >> 32);
}
static unsigned h_insert(unsigned a, unsigned b) { return (a & 0xFFFF00FFu) | ((b & 0xFF) << 8); }
static unsigned h_signed(unsigned a, unsigned b) { return (unsigned)((int)a >> 3) - (unsigned)((int)b / 4); }

static NOINLINE void fill_handlers(handler_fn* table) {
  table[0] = h_rotate;
  table[1] = h_mix;
  table[2] = h_carry;
  table[3] = h_insert;
  table[4] = h_signed;
}

static void run_handlers(void) {
  handler_fn table[5];
  fill_handlers(table);
  unsigned state = 0x12345678u;
  for (unsigned step = 0; step < 40; ++step) state = table[(state ^ step) % 5](state, step * 2654435761u);
  OSReport("handlers %08x\n", state);
}

/* A tokenizer whose states return the next state. */
struct machine;
typedef struct next {
  struct next (*run)(struct machine*, char);
} state_fn;
struct machine {
  int numbers, words, sum, current;
};

static state_fn in_space(struct machine* m, char c);
static state_fn in_number(struct machine* m, char c);
static state_fn in_word(struct machine* m, char c);

static state_fn begin(struct machine* m, char c) {
  if (c >= '0' && c <= '9') {
    m->numbers++;
    m->current = c - '0';
    return (state_fn){in_number};
  }
  if (c >= 'a' && c <= 'z') {
    m->words++;
    return (state_fn){in_word};
  }
  return (state_fn){in_space};
}
static state_fn in_space(struct machine* m, char c) { return begin(m, c); }
static state_fn in_number(struct machine* m, char c) {
  if (c >= '0' && c <= '9') {
    m->current = m->current * 10 + (c - '0');
    return (state_fn){in_number};
  }
  m->sum += m->current;
  return begin(m, c);
}
static state_fn in_word(struct machine* m, char c) {
  if (c >= 'a' && c <= 'z') return (state_fn){in_word};
  return begin(m, c);
}

static void run_machine(void) {
  static const char text[] = "abc 12 de 345 f 6 7 ghij 8901 ";
  struct machine m = {0, 0, 0, 0};
  state_fn state = {in_space};
  for (int i = 0; text[i]; ++i) state = state.run(&m, OPAQUE(text[i]));
  OSReport("machine numbers %d words %d sum %d\n", m.numbers, m.words, m.sum);
}

void run_callbacks(void) {
  run_sorts();
  run_handlers();
  run_machine();
}
