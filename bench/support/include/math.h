/* The few math functions the benchmark programs use (bench/support/mini_libm.c). */
#ifndef TESSEL_BENCH_MATH_H
#define TESSEL_BENCH_MATH_H

double sqrt(double x);
double fabs(double x);
double floor(double x);
double sin(double x);
double cos(double x);

#endif
