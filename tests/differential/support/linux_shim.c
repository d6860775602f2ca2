/* The two coreinit functions corpus programs use, for running under qemu-ppc: OSReport formats
   with its own printf-style code and writes through the write system call; exit calls the exit
   system call. Freestanding: no C library.

   Formatting follows C's printf for d i u o x X c s p %, the flags "-+ #0", width and precision
   (also "*") and the length modifiers hh h l ll j z t; %p prints like %#x, "0x0" for null. */
#include <stdarg.h>

#include "cafe.h"

static long syscall3(long number, long a, long b, long c) {
  register long r0 __asm__("r0") = number;
  register long r3 __asm__("r3") = a;
  register long r4 __asm__("r4") = b;
  register long r5 __asm__("r5") = c;
  __asm__ volatile("sc" : "+r"(r0), "+r"(r3), "+r"(r4), "+r"(r5) : : "cr0", "memory");
  return r3;
}

void exit(int status) {
  for (;;) syscall3(1, status, 0, 0);
}

struct out {
  char buffer[1024];
  int length;
};

static void flush(struct out* o) {
  int done = 0;
  while (done < o->length) {
    long n = syscall3(4, 1, (long)(o->buffer + done), o->length - done);
    if (n <= 0) break;
    done += (int)n;
  }
  o->length = 0;
}

static void put(struct out* o, char c) {
  if (o->length == (int)sizeof o->buffer) flush(o);
  o->buffer[o->length++] = c;
}

static void put_padding(struct out* o, char c, int count) {
  while (count-- > 0) put(o, c);
}

static int text_length(const char* s, int limit) {
  int n = 0;
  while ((limit < 0 || n < limit) && s[n] != 0) ++n;
  return n;
}

struct spec {
  int minus, plus, space, hash, zero;
  int width;
  int precision; /* -1: none */
};

static void put_text(struct out* o, const struct spec* s, const char* text, int precision) {
  int n = text_length(text, precision);
  if (!s->minus) put_padding(o, ' ', s->width - n);
  for (int i = 0; i < n; ++i) put(o, text[i]);
  if (s->minus) put_padding(o, ' ', s->width - n);
}

static void put_number(struct out* o, const struct spec* s, unsigned long long value, int negative, char conversion) {
  const char* digits = conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
  char text[32];
  int n = 0;
  while (value != 0) {
    text[n++] = digits[value % base];
    value /= base;
  }
  int precision = s->precision < 0 ? 1 : s->precision;
  int zeros = precision > n ? precision - n : 0;
  if (base == 8 && s->hash && zeros == 0 && (n == 0 || text[n - 1] != '0')) zeros = 1;
  char prefix[2];
  int prefix_length = 0;
  int is_signed = conversion == 'd' || conversion == 'i';
  if (is_signed && negative)
    prefix[prefix_length++] = '-';
  else if (is_signed && s->plus)
    prefix[prefix_length++] = '+';
  else if (is_signed && s->space)
    prefix[prefix_length++] = ' ';
  if (base == 16 && s->hash && n > 0) {
    prefix[prefix_length++] = '0';
    prefix[prefix_length++] = conversion;
  }
  int total = prefix_length + zeros + n;
  if (s->zero && !s->minus && s->precision < 0 && s->width > total) {
    zeros += s->width - total;
    total = s->width;
  }
  if (!s->minus) put_padding(o, ' ', s->width - total);
  for (int i = 0; i < prefix_length; ++i) put(o, prefix[i]);
  put_padding(o, '0', zeros);
  while (n > 0) put(o, text[--n]);
  if (s->minus) put_padding(o, ' ', s->width - total);
}

void OSReport(const char* format, ...) {
  struct out o;
  o.length = 0;
  va_list args;
  va_start(args, format);
  for (const char* p = format; *p != 0; ++p) {
    if (*p != '%') {
      put(&o, *p);
      continue;
    }
    const char* start = p++;
    struct spec s = {0, 0, 0, 0, 0, 0, -1};
    for (;; ++p) {
      if (*p == '-')
        s.minus = 1;
      else if (*p == '+')
        s.plus = 1;
      else if (*p == ' ')
        s.space = 1;
      else if (*p == '#')
        s.hash = 1;
      else if (*p == '0')
        s.zero = 1;
      else
        break;
    }
    if (*p == '*') {
      s.width = va_arg(args, int);
      if (s.width < 0) {
        s.minus = 1;
        s.width = -s.width;
      }
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') s.width = s.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
      ++p;
      s.precision = 0;
      if (*p == '*') {
        s.precision = va_arg(args, int);
        if (s.precision < 0) s.precision = -1;
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') s.precision = s.precision * 10 + (*p++ - '0');
      }
    }
    int wide = 0, half = 0;
    for (;; ++p) {
      if (*p == 'l' && p[1] == 'l') {
        wide = 1;
        ++p;
      } else if (*p == 'j' || *p == 'q' || *p == 'L') {
        wide = 1;
      } else if (*p == 'h') {
        ++half;
      } else if (*p == 'l' || *p == 'z' || *p == 't') {
      } else {
        break;
      }
    }
    char c = *p;
    if (c == 0) {
      for (const char* q = start; *q != 0; ++q) put(&o, *q);
      break;
    }
    if (c == 'd' || c == 'i') {
      long long v = wide ? va_arg(args, long long) : va_arg(args, int);
      if (!wide && half == 1) v = (short)v;
      if (!wide && half >= 2) v = (signed char)v;
      put_number(&o, &s, v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v, v < 0, c);
    } else if (c == 'u' || c == 'o' || c == 'x' || c == 'X') {
      unsigned long long v = wide ? va_arg(args, unsigned long long) : va_arg(args, unsigned);
      if (!wide && half == 1) v = (unsigned short)v;
      if (!wide && half >= 2) v = (unsigned char)v;
      put_number(&o, &s, v, 0, c);
    } else if (c == 'c') {
      char text[2] = {(char)va_arg(args, int), 0};
      struct spec t = s;
      if (!s.minus) put_padding(&o, ' ', s.width - 1);
      put(&o, text[0]);
      if (s.minus) put_padding(&o, ' ', s.width - 1);
      (void)t;
    } else if (c == 's') {
      const char* text = va_arg(args, const char*);
      put_text(&o, &s, text ? text : "(null)", s.precision);
    } else if (c == 'p') {
      unsigned v = (unsigned)va_arg(args, void*);
      if (v == 0) {
        put_text(&o, &s, "0x0", s.precision);
      } else {
        s.hash = 1;
        put_number(&o, &s, v, 0, 'x');
      }
    } else if (c == '%') {
      put(&o, '%');
    } else {
      for (const char* q = start; q <= p; ++q) put(&o, *q);
    }
  }
  va_end(args);
  flush(&o);
}
