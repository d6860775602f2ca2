/* CRC-32 and Adler-32 (zlib's crc32.c and adler32.c) over 1 MiB of random bytes, passes at
   every byte alignment. */
#include "zlib.h"

#include "bench_driver.h"

#define PASSES 1200
#define EXPECTED 0xfd0477d5u

static unsigned char data[1u << 20];

int main(void) {
  bench_fill_random(data, sizeof data, 1);
  unsigned long crc = crc32(0L, Z_NULL, 0), adler = adler32(0L, Z_NULL, 0);
  unsigned check = bench_hash_start;
  for (int pass = 0; pass < PASSES; ++pass) {
    unsigned offset = (unsigned)pass % 8u;
    crc = crc32(crc, data + offset, (uInt)(sizeof data - offset));
    adler = adler32(adler, data + offset, (uInt)(sizeof data - offset));
    check = bench_hash_u32(bench_hash_u32(check, (unsigned)crc), (unsigned)adler);
  }
  return bench_result("crc32", check, EXPECTED);
}
