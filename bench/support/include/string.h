/* The string functions the benchmark programs use. Both builds of a program compile against
   these headers, and both link the same C implementations (tests/differential/support/
   mini_libc.c), so the native build runs the same library code as the guest. */
#ifndef TESSEL_BENCH_STRING_H
#define TESSEL_BENCH_STRING_H

#include <stddef.h>

void* memcpy(void* dst, const void* src, size_t n);
void* memmove(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
int memcmp(const void* a, const void* b, size_t n);
size_t strlen(const char* s);
int strncmp(const char* a, const char* b, size_t n);
char* strchr(const char* s, int c);

#endif
