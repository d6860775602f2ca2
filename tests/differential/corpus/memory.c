/* Structures: copies, nested members, arrays of structures, passing and returning by value,
   unaligned and mixed-width accesses through unions, and a linked list in a static pool. */
#include "corpus.h"

struct point {
  short x, y;
};
struct shape {
  char tag;
  struct point corners[3];
  double weight;
  unsigned long long id;
};

union mixed {
  unsigned char bytes[16];
  unsigned short halves[8];
  unsigned words[4];
  unsigned long long wide[2];
};

struct node {
  int value;
  struct node* next;
};
static struct node pool[32];
static struct shape shapes[4];

static NOINLINE struct shape make_shape(char tag, int seed) {
  struct shape s;
  s.tag = tag;
  for (int i = 0; i < 3; ++i) {
    s.corners[i].x = (short)(seed * (i + 1) - 40);
    s.corners[i].y = (short)(seed * seed - i * 1000);
  }
  s.weight = seed * 0.25;
  s.id = (unsigned long long)seed << 40 | (unsigned)(seed * 7);
  return s;
}

static NOINLINE int area2(struct shape s) {
  const struct point* p = s.corners;
  return (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
}

void run_memory(void) {
  for (int i = 0; i < COUNT(shapes); ++i) shapes[i] = make_shape((char)('A' + i), i * 13 + OPAQUE(i));
  struct shape copy = shapes[2];
  copy.corners[1].y = -5;
  for (int i = 0; i < COUNT(shapes); ++i) {
    const struct shape* s = &shapes[i];
    OSReport("%c (%d,%d) (%d,%d) (%d,%d) w*4=%d id=%llx area2=%d\n", s->tag, s->corners[0].x, s->corners[0].y,
             s->corners[1].x, s->corners[1].y, s->corners[2].x, s->corners[2].y, (int)(s->weight * 4), s->id,
             area2(*s));
  }
  OSReport("copy %c %d %d\n", copy.tag, copy.corners[1].y, area2(copy));

  union mixed m;
  for (int i = 0; i < 16; ++i) m.bytes[i] = (unsigned char)(i * 17 + 3);
  OSReport("mixed %04x %08x %llx\n", m.halves[3], m.words[2], m.wide[1]);
  unsigned char* raw = m.bytes;
  unsigned unaligned = 0;
  for (int i = 1; i < 13; i += 3) unaligned ^= *(volatile unsigned*)(void*)(raw + i);
  m.halves[5] = 0xBEEF;
  OSReport("unaligned %08x after %02x %02x\n", unaligned, m.bytes[10], m.bytes[11]);

  struct node* head = 0;
  for (int i = 0; i < COUNT(pool); ++i) {
    pool[i].value = (i * 37) % 101;
    struct node** at = &head;
    while (*at && (*at)->value < pool[i].value) at = &(*at)->next;
    pool[i].next = *at;
    *at = &pool[i];
  }
  int n = 0, checksum = 0;
  for (struct node* p = head; p; p = p->next) checksum = checksum * 3 + p->value + n++;
  OSReport("list %d %d first %d\n", n, checksum, head->value);
}
