/* zlib: deflate 1 MiB of text at the default level, inflate it again and compare, several
   times over one pair of streams (reset between rounds, as a program reusing them would). */
#include "zlib.h"

#include "bench_driver.h"
#include "cafe.h"
#include <stdlib.h>
#include <string.h>

#define ROUNDS 10
#define EXPECTED 0xf0785652u

static char text[1u << 20];
static unsigned char packed[(1u << 20) + (1u << 16)];
static char unpacked[1u << 20];

/* The library is built without its C library glue (Z_SOLO), so the program supplies its memory. */
static voidpf allocate(voidpf opaque, uInt items, uInt size) {
  (void)opaque;
  return bench_calloc(items, size);
}

static void release(voidpf opaque, voidpf block) {
  (void)opaque;
  bench_free(block);
}

static int fail(const char* what, int code) {
  OSReport("zlib: %s failed (%d)\n", what, code);
  return 1;
}

int main(void) {
  z_stream deflater = {0}, inflater = {0};
  deflater.zalloc = inflater.zalloc = allocate;
  deflater.zfree = inflater.zfree = release;
  int code = deflateInit(&deflater, Z_DEFAULT_COMPRESSION);
  if (code != Z_OK) return fail("deflateInit", code);
  code = inflateInit(&inflater);
  if (code != Z_OK) return fail("inflateInit", code);

  unsigned check = bench_hash_start;
  for (int round = 0; round < ROUNDS; ++round) {
    bench_fill_text(text, sizeof text, (unsigned)round + 1);
    deflater.next_in = (Bytef*)text;
    deflater.avail_in = sizeof text;
    deflater.next_out = packed;
    deflater.avail_out = sizeof packed;
    code = deflate(&deflater, Z_FINISH);
    if (code != Z_STREAM_END) return fail("deflate", code);
    uLong packed_size = deflater.total_out;

    inflater.next_in = packed;
    inflater.avail_in = (uInt)packed_size;
    inflater.next_out = (Bytef*)unpacked;
    inflater.avail_out = sizeof unpacked;
    code = inflate(&inflater, Z_FINISH);
    if (code != Z_STREAM_END) return fail("inflate", code);
    if (inflater.total_out != sizeof text || memcmp(text, unpacked, sizeof text) != 0) return fail("round trip", 0);

    check = bench_hash_u32(check, (unsigned)packed_size);
    check = bench_hash(check, packed, packed_size);
    deflateReset(&deflater);
    inflateReset(&inflater);
  }
  deflateEnd(&deflater);
  inflateEnd(&inflater);
  return bench_result("zlib", check, EXPECTED);
}
