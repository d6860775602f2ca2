/* The benchmark programs' heap: one static arena and a bump pointer. Freeing the most recent
   block gives its space back; any other block keeps its space until the program ends, which
   suits programs that allocate their state once or in nested pairs. Out of space, malloc
   returns null, as a C library's does. */
#include <stddef.h>

#include "stdlib.h"

#define ARENA_SIZE (8u << 20)
#define ALIGNMENT 16u

static unsigned char arena[ARENA_SIZE] __attribute__((aligned(ALIGNMENT)));
static size_t top;               /* first free byte */
static size_t last = (size_t)-1; /* offset of the most recent block, or (size_t)-1 */

void* bench_malloc(size_t size) {
  size_t rounded = (size + ALIGNMENT - 1) & ~(size_t)(ALIGNMENT - 1);
  if (rounded < size || rounded > ARENA_SIZE - top) return NULL;
  last = top;
  top += rounded;
  return arena + last;
}

void* bench_calloc(size_t count, size_t size) {
  if (size != 0 && count > (size_t)-1 / size) return NULL;
  unsigned char* block = bench_malloc(count * size);
  if (block != NULL) {
    for (size_t i = 0; i < count * size; ++i) block[i] = 0;
  }
  return block;
}

void bench_free(void* block) {
  if (block != NULL && (unsigned char*)block == arena + last) {
    top = last;
    last = (size_t)-1;
  }
}
