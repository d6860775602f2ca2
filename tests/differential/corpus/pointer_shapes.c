/* Calls the callbacks of pointer_shapes.S through the table it fills, so they are reached only
   through pointers built in code. */
#include "corpus.h"

typedef int (*unary)(int);
void install_pointer_shapes(unary* table);
int cold_tail(int x);
int with_frame(int x);

void run_pointer_shapes(void) {
  static const int inputs[] = {0, 1, -1, 7, -100, 0x7FFFFFFF, (int)0x80000000, 12345, -54321};
  unary table[5];
  install_pointer_shapes(table);
  for (int i = 0; i < COUNT(inputs); ++i) {
    const int x = inputs[i];
    OSReport("x %d: cold %d frame %d via table %d %d %d %d\n", x, cold_tail(x), with_frame(x), table[0](x), table[1](x),
             table[2](x), table[3](x));
  }
}
