# Sourced by the game-scale benchmarks: `game_module <functions>` prints the folder of a cached
# module of generated game-like code (module.elf and module.rpx), building it when needed: the
# shapes of bench/gen_game.py, with a game's density of calls through pointers and of functions
# whose address is taken, in units of 2,000 functions.
# Expects $root, $cache (the cache folder), $mkrpx and $jobs. The folder's name carries a stamp
# of the generator, the build recipe and the support files, so a change to any builds a new module.
source "$root/cmake/ppc_recipe.sh"
game_module() {
  local n=$1
  local support=$ppc_support
  local stamp
  stamp=$(cat "$root/bench/gen_game.py" "$root/cmake/ppc_recipe.sh" "$support/cafe.h" "$support/cafe.ld" \
            "$support/coreinit_imports.S" "$root/tests/discovery/savres.S" | sha256sum | cut -c1-16)
  local dir=$cache/$n-$stamp
  if [ ! -f "$dir/module.rpx" ]; then
    echo "  generating and cross-compiling $n functions (cached in $dir)" >&2
    rm -rf "$dir" && mkdir -p "$dir/src"
    local chunks=$(( (n + 1999) / 2000 ))
    python3 "$root/bench/gen_game.py" "$n" 1 "$chunks" "$dir/src"
    local flags=(-O2 -mcpu=750 "${ppc_compile_flags[@]}")
    printf '%s\n' "$dir"/src/corpus_*.c | xargs -P "$jobs" -I{} "$ppc_cc" "${flags[@]}" -c {} -o {}.o
    "$ppc_cc" "${flags[@]}" "${ppc_link_flags[@]}" \
      -o "$dir/module.elf" "$dir"/src/*.o "$support/coreinit_imports.S" "$root/tests/discovery/savres.S"
    "$mkrpx" --compress "$dir/module.elf" "$dir/module.tmp"
    mv "$dir/module.tmp" "$dir/module.rpx"
    rm -rf "$dir/src"
  fi
  echo "$dir"
}
