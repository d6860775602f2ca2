/* Prints the results of the paired-single functions in paired_ops.S: single bit patterns,
   CR fields, quantised bytes and GQR values, in hex. */
#include "cafe.h"

void ps_arithmetic(unsigned* out);
void ps_compares(unsigned* out);
void ps_quantise(unsigned* out, unsigned char* bytes);

static const char* const kArithmetic[] = {
    "ps_add",     "ps_sub",     "ps_mul",     "ps_div",     "ps_madd",        "ps_msub", "ps_nmadd",
    "ps_nmsub",   "ps_madds0",  "ps_madds1",  "ps_muls0",   "ps_muls1",       "ps_sum0", "ps_sum1",
    "ps_merge00", "ps_merge01", "ps_merge10", "ps_merge11", "ps_neg",         "ps_abs",  "ps_nabs",
    "ps_mr",      "ps_sel",     "ps_res",     "ps_rsqrte",  "ps_div 1/3 2/3",
};

int main(void) {
  unsigned out[64];
  unsigned char bytes[48];
  for (unsigned i = 0; i < sizeof bytes; ++i) bytes[i] = 0xEE;

  ps_arithmetic(out);
  for (unsigned i = 0; i < sizeof kArithmetic / sizeof kArithmetic[0]; ++i) {
    OSReport("%s %08x %08x\n", kArithmetic[i], out[2 * i], out[2 * i + 1]);
  }
  OSReport("ps_add. cr1 %x\n", (out[52] >> 24) & 0xF);

  ps_compares(out);
  OSReport("compares cr0 %x cr1 %x cr5 %x cr6 %x cr7 %x\n", out[0] >> 28, (out[0] >> 24) & 0xF, (out[0] >> 8) & 0xF,
           (out[0] >> 4) & 0xF, out[0] & 0xF);

  ps_quantise(out, bytes);
  for (unsigned i = 0; i < 34; i += 8) {
    OSReport("bytes %02x %02x %02x %02x %02x %02x %02x %02x\n", bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3],
             bytes[i + 4], bytes[i + 5], bytes[i + 6], bytes[i + 7]);
  }
  for (unsigned i = 0; i < 4; ++i) OSReport("gqr%u load %08x %08x\n", i + 1, out[2 * i], out[2 * i + 1]);
  OSReport("one value %08x %08x\n", out[8], out[9]);
  OSReport("update offsets %u %u\n", out[10], out[11]);
  OSReport("indexed %08x %08x\n", out[12], out[13]);
  OSReport("gqr1 %08x gqr4 %08x\n", out[14], out[15]);
  return 0;
}
