/* printf for the benchmark programs is OSReport, the console's printf-style report. Only the
   conversions OSReport formats are available (no floating point). */
#ifndef TESSEL_BENCH_STDIO_H
#define TESSEL_BENCH_STDIO_H

#include "cafe.h"

#define printf(...) OSReport(__VA_ARGS__)

#endif
