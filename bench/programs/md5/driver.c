/* MD5 (libmd) of 1 MiB of random bytes, digest after digest: each round hashes the buffer and
   the previous digest. */
#include "md5.h"

#include "bench_driver.h"

#define ROUNDS 600
#define EXPECTED 0x2eefdf16u

static unsigned char data[1u << 20];

int main(void) {
  bench_fill_random(data, sizeof data, 2);
  uint8_t digest[MD5_DIGEST_LENGTH] = {0};
  for (int round = 0; round < ROUNDS; ++round) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, digest, sizeof digest);
    MD5Update(&context, data + round % 64, sizeof data - (size_t)(round % 64));
    MD5Final(digest, &context);
  }
  return bench_result("md5", bench_hash(bench_hash_start, digest, sizeof digest), EXPECTED);
}
