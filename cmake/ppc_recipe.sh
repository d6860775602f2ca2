# How a PowerPC test module is built. Its sources are cross-compiled as freestanding code without
# position-independent addressing or unwind tables, and linked statically, without a C library,
# in the console's layout (cafe.ld), keeping every relocation in the ELF (--emit-relocs) and
# writing no build-id note; `mkrpx [--compress] ELF RPX` then converts the ELF into a module.
#
# The bench and test scripts source this file with $root set to the project's root;
# cmake/PpcModule.cmake reads it too. So it holds only assignments, one a line: a word, or a list
# in parentheses, where ${name} stands for root or an earlier name.
ppc_cc=powerpc-linux-gnu-gcc
ppc_support="${root}/tests/fixtures/support"
ppc_compile_flags=(-ffreestanding -fno-pic -fno-asynchronous-unwind-tables "-I${ppc_support}")
ppc_link_flags=(-nostdlib -static -Wl,--emit-relocs -Wl,--build-id=none "-Wl,-T,${ppc_support}/cafe.ld")
