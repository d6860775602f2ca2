/* The character classes the benchmark programs use, for the "C" locale. */
#ifndef TESSEL_BENCH_CTYPE_H
#define TESSEL_BENCH_CTYPE_H

int isdigit(int c);
int isalpha(int c);
int isspace(int c);

#endif
