/* What every benchmark driver uses: input data made from a seed, a checksum and the result
   line. Everything here gives the same values on a big-endian guest and a little-endian host. */
#ifndef TESSEL_BENCH_DRIVER_H
#define TESSEL_BENCH_DRIVER_H

#include <stddef.h>

/* Fills SIZE bytes with pseudo-random bytes from SEED. */
void bench_fill_random(unsigned char* bytes, size_t size, unsigned seed);

/* Fills SIZE bytes with English-like text (words from a small vocabulary, spaces, newlines),
   which compresses about as well as real text. */
void bench_fill_text(char* text, size_t size, unsigned seed);

/* FNV-1a over SIZE bytes, continuing from HASH (start with bench_hash_start). */
#define bench_hash_start 2166136261u
unsigned bench_hash(unsigned hash, const void* bytes, size_t size);

/* FNV-1a over the value of VALUE, least significant byte first. */
unsigned bench_hash_u32(unsigned hash, unsigned value);

/* Prints "NAME CHECKSUM ok", or the expected value when CHECKSUM differs from it, and returns
   the exit status for main: 0 when they agree. */
int bench_result(const char* name, unsigned checksum, unsigned expected);

#endif
