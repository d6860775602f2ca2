#!/usr/bin/env bash
# Installs every dependency, builds everything with warnings as errors and runs the whole test
# suite; then builds the unit tests once more with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them; then the setup session's tests under ThreadSanitizer; last, the fuzz harnesses
# replay their corpora and fuzz a fixed number of runs each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

scripts/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSEL_SANITIZE=ON -DTESSEL_FIXTURES=OFF \
  -DTESSEL_WERROR=ON
cmake --build build-asan
ctest --test-dir build-asan -L unit --output-on-failure -j "$(nproc)"

# Two places run threads that share state, the setup session and the workers that write the
# generated part files: their tests run once more under ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTESSEL_TSAN=ON -DTESSEL_FIXTURES=OFF -DTESSEL_WERROR=ON
cmake --build build-tsan --target session_test file_set_test VantorSetup
ctest --test-dir build-tsan -R '^(Session|FileSet)' --output-on-failure -j "$(nproc)"

# Every parser a user's file reaches, under libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer: the committed corpora once, then a short fuzz with a fixed seed.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSEL_FUZZ=ON \
  -DTESSEL_FIXTURES=OFF -DTESSEL_WERROR=ON
cmake --build build-fuzz --target fuzz_harnesses
ctest --test-dir build-fuzz -L fuzz --output-on-failure -j "$(nproc)"
