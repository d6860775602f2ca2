/* Input data, checksums and the result line for the benchmark drivers. */
#include "bench_driver.h"

#include "cafe.h"

/* A linear congruential step that wraps in unsigned arithmetic; it returns the state without its
   lowest 8 bits, which repeat with the shortest periods. */
static unsigned next_random(unsigned* state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

void bench_fill_random(unsigned char* bytes, size_t size, unsigned seed) {
  /* The seed is a by-value copy, so the caller's value is unchanged; each byte keeps only the low
     8 bits of the returned value. */
  for (size_t i = 0; i < size; ++i) bytes[i] = (unsigned char)next_random(&seed);
}

void bench_fill_text(char* text, size_t size, unsigned seed) {
  static const char* const words[] = {
      "the",   "of",     "and",   "a",     "to",      "in",     "is",     "you",   "that",  "it",    "he",    "was",
      "for",   "on",     "are",   "as",    "with",    "his",    "they",   "at",    "be",    "this",  "have",  "from",
      "or",    "one",    "had",   "by",    "word",    "but",    "not",    "what",  "all",   "were",  "we",    "when",
      "your",  "can",    "said",  "there", "use",     "each",   "which",  "she",   "do",    "how",   "their", "if",
      "will",  "up",     "other", "about", "out",     "many",   "then",   "them",  "these", "so",    "some",  "her",
      "would", "make",   "like",  "him",   "into",    "time",   "has",    "look",  "two",   "more",  "write", "go",
      "see",   "number", "no",    "way",   "could",   "people", "my",     "than",  "first", "water", "been",  "call",
      "who",   "oil",    "its",   "now",   "find",    "long",   "down",   "day",   "did",   "get",   "come",  "made",
      "may",   "part",   "1987",  "42",    "3.14159", "0x1F",   "Tessel", "Vantor"};
  const unsigned count = sizeof words / sizeof words[0];
  size_t at = 0;
  unsigned line = 0;
  while (at < size) {
    /* Frequent words come first in the table: squaring skews the choice towards them. */
    unsigned r = next_random(&seed) % 1024u;
    /* r*r/1024 stays within 0..1023 and is scaled by count/1024 into an index. Example: r = 512
       gives 256, a quarter of the way into the table, and r = 1023 gives 1022, which maps to the
       last entry. */
    const char* word = words[(r * r / 1024u) * count / 1024u];
    /* A word may be cut short at the end of the buffer, and no terminating zero is written. */
    for (const char* c = word; *c != 0 && at < size; ++c) text[at++] = *c;
    line += 1;
    /* Every twelfth word is followed by a newline instead of a space, and a separator is written
       only while there is room. */
    if (at < size) text[at++] = line % 12u == 0 ? '\n' : ' ';
  }
}

unsigned bench_hash(unsigned hash, const void* bytes, size_t size) {
  const unsigned char* p = bytes;
  for (size_t i = 0; i < size; ++i) {
    hash ^= p[i];
    /* FNV-1a: each byte is XORed in before multiplying by the 32-bit FNV prime. */
    hash *= 16777619u;
  }
  return hash;
}

unsigned bench_hash_u32(unsigned hash, unsigned value) {
  /* The bytes are taken by shifts rather than from memory, so the result does not depend on the
     host's byte order. */
  unsigned char bytes[4] = {(unsigned char)value, (unsigned char)(value >> 8), (unsigned char)(value >> 16),
                            (unsigned char)(value >> 24)};
  return bench_hash(hash, bytes, sizeof bytes);
}

int bench_result(const char* name, unsigned checksum, unsigned expected) {
  if (checksum == expected) {
    /* The return value is used as main's exit status. */
    OSReport("%s %08x ok\n", name, checksum);
    return 0;
  }
  OSReport("%s %08x differs from the known result %08x\n", name, checksum, expected);
  return 1;
}
