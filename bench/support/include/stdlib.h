/* exit, atoi and the heap for the benchmark programs. The heap is a fixed arena
   (bench/support/bench_heap.c); its functions carry their own names so that the native build
   keeps the C library's allocator for the C library itself. */
#ifndef TESSEL_BENCH_STDLIB_H
#define TESSEL_BENCH_STDLIB_H

#include <stddef.h>

#include "cafe.h"

int atoi(const char* s);

void* bench_malloc(size_t size);
void* bench_calloc(size_t count, size_t size);
void bench_free(void* block);
#define malloc bench_malloc
#define calloc bench_calloc
#define free bench_free

#endif
