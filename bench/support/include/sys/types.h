/* The system types the benchmark programs' headers name. */
#ifndef TESSEL_BENCH_SYS_TYPES_H
#define TESSEL_BENCH_SYS_TYPES_H

#include <stddef.h>

typedef long ssize_t;
typedef long long off_t;

#endif
