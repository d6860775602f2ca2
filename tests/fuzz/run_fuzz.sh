#!/usr/bin/env bash
# One instruction fuzzing run: generate the cases, build them for qemu-ppc (with the Linux shim)
# and as a Cafe module, run both, and compare the records run by run.
#
# usage: run_fuzz.sh FUZZ_TOOL TESSEL MKRPX PPC_CC QEMU PORT_DIR LOADER_DIR FIXTURE_SUPPORT DIFFERENTIAL_SUPPORT WORK_DIR
# environment: TESSEL_FUZZ_SEED (default 1), TESSEL_FUZZ_WORDS (encodings per instruction form,
# default 3), TESSEL_FUZZ_RUNS (input states per encoding, default 12).
set -euo pipefail
fuzz=$1 tessel=$2 mkrpx=$3 cc=$4 qemu=$5 port=$6 loader=$7 fixtures=$8 support=$9 work=${10}
here=$(cd "$(dirname "$0")" && pwd)
seed=${TESSEL_FUZZ_SEED:-1} words=${TESSEL_FUZZ_WORDS:-3} runs=${TESSEL_FUZZ_RUNS:-12}

mkdir -p "$work"
"$fuzz" generate "$seed" "$words" "$runs" "$work/cases.S" "$work/cases.txt"

root=$here/../..
source "$root/cmake/ppc_recipe.sh"
flags=(-O2 "${ppc_compile_flags[@]}" "${ppc_link_flags[@]}")
libgcc=$("$cc" -print-libgcc-file-name)
common=("$here/fuzz_main.c" "$here/fuzz_harness.S" "$work/cases.S")
"$cc" "${flags[@]}" -o "$work/linux.elf" "$support/linux_start.S" "${common[@]}" "$support/linux_shim.c" "$libgcc"
"$cc" "${flags[@]}" -o "$work/cafe.elf" "$support/cafe_start.c" "${common[@]}" "$fixtures/coreinit_imports.S" "$libgcc"
"$mkrpx" "$work/cafe.elf" "$work/Cobalt.rpx"

# The 750 model of qemu-ppc lacks the optional fsqrt/fsqrts; the 7400 model has them and runs
# every other fuzzed instruction as the 750 does.
"$qemu" -cpu 7400 "$work/linux.elf" >"$work/expected.txt"
"$here/../support/run_port_module.sh" "$tessel" "$port" "$loader" "$work/Cobalt.rpx" "$work"
"$fuzz" compare "$work/cases.txt" "$work/expected.txt" "$work/actual.txt"
