/* LZ4: compress 1 MiB of text with the fast default mode, decompress it and compare. The
   compressed bytes depend on the word size (LZ4 hashes 4 bytes on 32-bit targets, 5 on 64-bit
   ones), so the checksum is over the decompressed text. */
#include "lz4.h"

#include "bench_driver.h"
#include "cafe.h"
#include <string.h>

#define ROUNDS 120
#define EXPECTED 0x9439a049u

static char text[1u << 20];
static char packed[(1u << 20) + (1u << 16)];
static char unpacked[1u << 20];

int main(void) {
  unsigned check = bench_hash_start;
  for (int round = 0; round < ROUNDS; ++round) {
    bench_fill_text(text, sizeof text, (unsigned)round % 4u + 1);
    int packed_size = LZ4_compress_default(text, packed, (int)sizeof text, (int)sizeof packed);
    int unpacked_size = LZ4_decompress_safe(packed, unpacked, packed_size, (int)sizeof unpacked);
    if (packed_size <= 0 || unpacked_size != (int)sizeof text || memcmp(text, unpacked, sizeof text) != 0) {
      OSReport("lz4: round trip failed (%d, %d)\n", packed_size, unpacked_size);
      return 1;
    }
    check = bench_hash(check, unpacked, sizeof unpacked);
  }
  return bench_result("lz4", check, EXPECTED);
}
