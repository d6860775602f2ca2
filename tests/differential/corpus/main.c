/* Runs every corpus program in turn, each under a header line, so one module holds the whole
   corpus and a difference in the output names the program it comes from. */
#include "corpus.h"

// clang-format off
#define PROGRAMS(X)  \
  X(integer)         \
  X(wide)            \
  X(bits)            \
  X(floats)          \
  X(conversions)     \
  X(memory)          \
  X(strings)         \
  X(recursion)       \
  X(calls)           \
  X(switches)        \
  X(atomics)         \
  X(algorithms)      \
  X(singles)         \
  X(pointer_shapes)  \
  X(callbacks)       \
  X(frames)
// clang-format on

#define DECLARE(name) void run_##name(void);
PROGRAMS(DECLARE)

int main(void) {
#define RUN(name)             \
  OSReport("== %s\n", #name); \
  run_##name();
  PROGRAMS(RUN)
  OSReport("== done\n");
  return 0;
}
