/* OSReport and exit for the native build of the benchmark programs: the C library's. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

void OSReport(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
}
