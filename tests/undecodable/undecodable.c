/* A program that reaches a word no instruction of the console's processor has, an AltiVec
   vaddubm, after the instructions the recompiler lowers on paths of their own (condition-register
   logic, barriers, a cache hint, the time base; every OSReport call is preceded by crxor 6,6,6).
   A second such word sits in a function nothing calls, which must not stop the program.

   Under qemu-ppc -cpu 750cl the program ends with SIGILL at stop_word; the recompiled program
   stops there too, naming the word and its address. */
#include "cafe.h"

#define NOINLINE __attribute__((noinline))

NOINLINE __attribute__((used)) void never_called(void) {
  __asm__ volatile(".globl never_word\nnever_word:\n\t.long 0x10211000"); /* vaddubm 1,1,2 */
}

/* CR bits combined with creqv, cror and crxor, read back with mfcr. */
NOINLINE unsigned cr_logic(int a, int b) {
  unsigned cr;
  __asm__ volatile(
      "cmpw 1,%1,%2\n\t"
      "creqv 4*7+2,4*1+2,4*1+0\n\t"
      "cror 4*6+1,4*1+1,4*1+2\n\t"
      "crxor 4*5+0,4*1+0,4*1+1\n\t"
      "mfcr %0"
      : "=r"(cr)
      : "r"(a), "r"(b)
      : "cr1", "cr5", "cr6", "cr7");
  return cr & 0x0F0F0FFFu; /* fields 1, 5, 6 and 7 */
}

/* Barriers, a cache hint and a time-base read around a load: the value passes unchanged. */
NOINLINE int through_barriers(const int* p) {
  int value, time;
  __asm__ volatile(
      "sync\n\t"
      "dcbt 0,%2\n\t"
      "lwz %0,0(%2)\n\t"
      "isync\n\t"
      "mftb %1"
      : "=&r"(value), "=&r"(time)
      : "b"(p)
      : "memory");
  (void)time;
  return value;
}

int main(void) {
  static const int numbers[] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) OSReport("cr_logic(%d, 2) = %08x\n", numbers[i], cr_logic(numbers[i], 2));
  OSReport("through_barriers = %d\n", through_barriers(&numbers[2]));
  OSReport("before the undecodable word\n");
  __asm__ volatile(".globl stop_word\nstop_word:\n\t.long 0x10432000"); /* vaddubm 2,3,4 */
  OSReport("after the undecodable word\n");
  return 0;
}
