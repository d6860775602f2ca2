// A stand-in for the setup worker that shows what it was started with: its whole argument list,
// the program path included, one argument per line.
#include <cstdio>

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) std::printf("%s\n", argv[i]);
  return 0;
}
