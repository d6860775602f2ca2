# Coverage-guided fuzzing (-DTESSEL_FUZZ=ON, with clang): every library is built with libFuzzer's
# coverage and with AddressSanitizer and UndefinedBehaviorSanitizer, and each parser a user's
# file reaches gets a harness beside its code. Use a build directory of its own:
#
#   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DTESSEL_FUZZ=ON -DTESSEL_FIXTURES=OFF
#
# For each harness NAME, ctest runs two tests (label "fuzz"):
#   fuzz.NAME.replay  every input of tests/fuzz/corpus/NAME once (the regression inputs);
#   fuzz.NAME.short   a fixed seed and a fixed number of runs from that corpus, so a finding in CI
#                     comes from the change under test. A finding fails the test, and libFuzzer
#                     prints the input (and writes it as crash-*, leak-*, timeout-* or oom-*).
# bench/fuzz.sh runs longer campaigns on every harness.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TESSEL_FUZZ needs clang: configure with CC=clang CXX=clang++")
endif()
set(TESSEL_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(-fsanitize=fuzzer-no-link ${TESSEL_FUZZ_FLAGS})
add_link_options(${TESSEL_FUZZ_FLAGS})
set(TESSEL_FUZZ_CORPORA ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus)
set(TESSEL_FUZZ_SHORT_RUNS 100000 CACHE STRING "Runs of a harness's short fuzz in ctest, unless it sets its own")
# Modules that make seeds for the harnesses of the loaders and the analysis, where they exist:
# those a normal build in build/ makes from the fixture sources and the sample, and the modules
# other people built beside the project. Read only; never copied into the committed corpora.
set(TESSEL_FUZZ_MODULE_SEEDS
    ${PROJECT_SOURCE_DIR}/build/tests/fixtures ${PROJECT_SOURCE_DIR}/build/samples
    ${PROJECT_SOURCE_DIR}/../shared/real-modules
    CACHE STRING "Folders of modules that seed the loader and analysis harnesses, where present")
set(TESSEL_FUZZ_MODULE_NAMES *.rpx *.rpl *.wms *.wps)
add_custom_target(fuzz_harnesses)  # every harness: `cmake --build build-fuzz --target fuzz_harnesses`

# tessel_fuzz_harness(<name> <sources...> LIBS <libraries...> [DICT <file>] [RUNS <n>]
#                     [SEEDS <folder>...] [SEED_NAMES <glob>...]): a libFuzzer harness (a source
# defining LLVMFuzzerTestOneInput) with its corpus in tests/fuzz/corpus/<name>/, an optional
# dictionary, and the runs of its short fuzz (about 30 s; TESSEL_FUZZ_SHORT_RUNS when not given).
# SEEDS names folders of further read-only seeds, used only where they exist (the fixtures of a
# normal build, other people's modules beside the project), of which SEED_NAMES picks the files
# (every file when not given). Other builds define it to do nothing.
#
# The arguments after the scratch folder that tests/fuzz/run_short.sh takes for the harness are
# written one a line to <name>.fuzz-args beside it, for bench/fuzz.sh.
function(tessel_fuzz_harness name)
  cmake_parse_arguments(F "" "DICT;RUNS" "LIBS;SEEDS;SEED_NAMES" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS ${TESSEL_FUZZ_SHORT_RUNS})
  endif()
  add_executable(${name} ${F_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${TESSEL_FUZZ_CORPORA}/${name})
  set(options -timeout=10 -rss_limit_mb=2048 -max_len=65536)
  if(F_DICT)
    list(APPEND options -dict=${F_DICT})
  endif()
  add_dependencies(fuzz_harnesses ${name})
  # The corpus as committed, one run per input; then new inputs from it in a scratch corpus, so
  # the committed one is never written.
  add_test(NAME fuzz.${name}.replay COMMAND ${name} ${options} -runs=0 ${corpus})
  set(seeds)
  foreach(folder IN LISTS F_SEEDS)
    list(APPEND seeds --seeds=${folder})
  endforeach()
  foreach(glob IN LISTS F_SEED_NAMES)
    list(APPEND seeds --seed-names=${glob})
  endforeach()
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/fuzz-${name})
  add_test(NAME fuzz.${name}.short
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
            ${PROJECT_SOURCE_DIR}/tests/fuzz/run_short.sh $<TARGET_FILE:${name}> ${scratch} ${corpus}
            ${seeds} -seed=1 -runs=${F_RUNS} ${options})
  list(JOIN seeds "\n" seed_lines)
  list(JOIN options "\n" option_lines)
  file(GENERATE OUTPUT $<TARGET_FILE_DIR:${name}>/${name}.fuzz-args
       CONTENT "${corpus}\n${seed_lines}\n${option_lines}\n")
  set_tests_properties(fuzz.${name}.replay fuzz.${name}.short PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
