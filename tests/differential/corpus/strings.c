/* Strings: length, comparison, copying, reversal, number formatting by hand, a search, and
   OSReport's own string conversions with width and precision. */
#include "corpus.h"

static const char* const words[] = {"", "a", "tessel", "PowerPC", "recompiler", "big-endian", "Wii U"};

static NOINLINE int length(const char* s) {
  int n = 0;
  while (s[n]) ++n;
  return n;
}

static NOINLINE int compare(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return (unsigned char)*a - (unsigned char)*b;
}

static NOINLINE void reverse_copy(char* out, const char* in) {
  int n = length(in);
  for (int i = 0; i < n; ++i) out[i] = in[n - 1 - i];
  out[n] = 0;
}

static NOINLINE void to_decimal(char* out, int v) {
  char tmp[16];
  int n = 0;
  unsigned u = v < 0 ? 0u - (unsigned)v : (unsigned)v;
  do tmp[n++] = (char)('0' + u % 10);
  while (u /= 10);
  if (v < 0) *out++ = '-';
  while (n) *out++ = tmp[--n];
  *out = 0;
}

static NOINLINE const char* find(const char* hay, const char* needle) {
  for (; *hay; ++hay) {
    int i = 0;
    while (needle[i] && hay[i] == needle[i]) ++i;
    if (!needle[i]) return hay;
  }
  return 0;
}

void run_strings(void) {
  char buffer[64];
  for (int i = 0; i < COUNT(words); ++i) {
    reverse_copy(buffer, words[i]);
    OSReport("[%s] len %d rev [%s] cmp %d [%8s] [%-8s] [%.3s] [%c]\n", words[i], length(words[i]), buffer,
             compare(words[i], words[(i + 1) % COUNT(words)]), words[i], words[i], words[i],
             words[i][0] ? words[i][0] : '-');
  }
  int numbers[] = {0, 7, -42, 2147483647, (int)0x80000000, 1000000};
  for (int i = 0; i < COUNT(numbers); ++i) {
    to_decimal(buffer, OPAQUE(numbers[i]));
    OSReport("%s|%5d|%-5d|%05d|%+d|% d|%x|%#x|%#o|%X|%.4d|%u|%hd|%hhu\n", buffer, numbers[i], numbers[i], numbers[i],
             numbers[i], numbers[i], numbers[i], numbers[i], numbers[i], numbers[i], numbers[i], numbers[i], numbers[i],
             numbers[i]);
  }
  const char* hit = find("the big-endian world", "endian");
  OSReport("find %d %p %s %*d|%-*d|%.*s|%%\n", hit != 0, (void*)0, hit, 6, 42, 4, 7, 2, "xyz");
}
