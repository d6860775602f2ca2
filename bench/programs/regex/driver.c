/* tiny-regex-c: search lines of text for a set of patterns (anchors, classes, repetition,
   escapes), compiling each pattern for every line as the library's re_match does. */
#include "re.h"

#include "bench_driver.h"

#define LINES 4000
#define ROUNDS 64
#define EXPECTED 0x95be1b45u

static char text[LINES * 80];
static const char* lines[LINES];

static const char* const patterns[] = {
    "the [a-z]+ of", "^[A-Z]", "\\d+\\.\\d+", "0x[0-9A-Fa-f]+", "\\s\\s", "[^aeiou ]+er",
    "w.t.r", "people$", "\\scall", "h[aeiou]+s?", "T[a-z]*l", "[0-9][0-9][0-9][0-9]",
};

int main(void) {
  bench_fill_text(text, sizeof text - 1, 7);
  /* Split the text into lines, each its own string. */
  int count = 0;
  lines[count++] = text;
  for (char* c = text; *c != 0 && count < LINES; ++c) {
    if (*c == '\n') {
      *c = 0;
      lines[count++] = c + 1;
    }
  }
  unsigned check = bench_hash_start;
  for (int round = 0; round < ROUNDS; ++round) {
    for (unsigned p = 0; p < sizeof patterns / sizeof patterns[0]; ++p) {
      unsigned found = 0, total = 0;
      for (int i = 0; i < count; ++i) {
        int length;
        int at = re_match(patterns[p], lines[i], &length);
        if (at >= 0) {
          found += 1;
          total += (unsigned)(at * 131 + length);
        }
      }
      check = bench_hash_u32(bench_hash_u32(check, found), total);
    }
  }
  return bench_result("regex", check, EXPECTED);
}
