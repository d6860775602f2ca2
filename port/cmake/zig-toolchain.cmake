# Builds the port with the Zig compiler's C and C++ front ends, as the setup launcher does
# (it writes the same four settings with the path of the Zig it downloaded):
#
#   cmake -S port -B build/game -G Ninja -DCMAKE_TOOLCHAIN_FILE=port/cmake/zig-toolchain.cmake \
#         [-DZIG=/path/to/zig] -DCOBALT_GENERATED_DIR=...
if(NOT ZIG)
  find_program(ZIG zig REQUIRED)
endif()
# CMake reads this file again in each of its compiler checks; they need the same compiler.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ZIG)
set(CMAKE_C_COMPILER "${ZIG}" CACHE FILEPATH "" FORCE)
set(CMAKE_C_COMPILER_ARG1 "cc" CACHE STRING "" FORCE)
set(CMAKE_CXX_COMPILER "${ZIG}" CACHE FILEPATH "" FORCE)
set(CMAKE_CXX_COMPILER_ARG1 "c++" CACHE STRING "" FORCE)
