#!/usr/bin/env python3
"""Writes N generated C functions in the shapes of a game's compiled code, as K translation
units: each unit has tables of function pointers, as C++ virtual tables are, so about one
function in ten has its address taken, and the functions draw in equal shares one of six bodies:
a call through one of their unit's tables (a `bctrl` site), a small loop over a global array, a
seven-way switch that calls a function in one case, single-precision arithmetic over a global
array, arithmetic with an optional direct call, and a comparison choosing between two calls.
Deterministic for a given seed.

    gen_game.py N SEED K FOLDER [TABLES TABLE_SIZE]   ->   FOLDER/corpus_0.c ... corpus_{K-1}.c

TABLES and TABLE_SIZE (25 and 8) set each unit's tables of pointers and so how many functions
have their address taken.
"""
import random
import re
import sys

TABLES = int(sys.argv[5]) if len(sys.argv) > 5 else 25  # per unit
TABLE_SIZE = int(sys.argv[6]) if len(sys.argv) > 6 else 8  # a power of two


def function(i, rng, n, tables):
    callee = lambda: f"f{rng.randrange(n)}"
    c = lambda lo, hi: rng.randrange(lo, hi)
    kind = rng.randrange(6)
    if kind == 0:  # a virtual call
        return f"int f{i}(int a, int b) {{ return {rng.choice(tables)}[(a + {i}) & {TABLE_SIZE - 1}](b, a) + {c(1, 9)}; }}"
    if kind == 1:  # a loop over memory
        return (f"int f{i}(int a, int b) {{ int s = 0; for (int k = 0; k < (a & 31); ++k) "
                f"s += table[(k * {c(1, 13)} + b) & 255]; return s; }}")
    if kind == 2:  # a switch that calls in one case
        cases = [f"case {k}: return a * {c(2, 50)} + {k};" for k in range(7)]
        hit = c(0, 7)
        cases[hit] = f"case {hit}: return {callee()}(b, a) + {hit};"
        return f"int f{i}(int a, int b) {{ switch (b & 7) {{ {' '.join(cases)} default: return a - b; }} }}"
    if kind == 3:  # single precision
        return (f"int f{i}(int a, int b) {{ float s = {c(1, 9)}.5f; for (int k = 0; k < (a & 15); ++k) "
                f"s = s * 0.{c(1, 99)}f + values[(k + b) & 255]; values[a & 255] = s; return (int)s; }}")
    if kind == 4:  # arithmetic, sometimes a call
        call = f"if (x & {c(1, 8)}) x += {callee()}(x, b); " if rng.randrange(2) else ""
        return f"int f{i}(int a, int b) {{ int x = a * {c(2, 99)} + b; {call}return x ^ (a >> {c(1, 9)}); }}"
    return f"int f{i}(int a, int b) {{ return a > b + {c(0, 9)} ? {callee()}(a, b) : {callee()}(b, a) + 1; }}"


def main():
    n, seed, chunks, folder = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    head = ['#include "cafe.h"', "extern int table[256];", "extern float values[256];"]
    per = (n + chunks - 1) // chunks
    for k in range(chunks):
        low, high = k * per, min(n, (k + 1) * per)
        if low >= high:
            break
        names = [f"vt{k}_{t}" for t in range(TABLES)]
        tables = [f"static int (*const {name}[{TABLE_SIZE}])(int, int) = {{"
                  + ", ".join(f"f{rng.randrange(low, high)}" for _ in range(TABLE_SIZE)) + "};" for name in names]
        body = [function(i, rng, n, names) for i in range(low, high)]
        if k == 0:
            body += ["int table[256];", "float values[256];",
                     'void _start(void) { OSReport("%d\\n", f0(1, 2)); exit(0); }']
        # Each unit declares only the functions it names, so a unit's size does not grow with n.
        named = sorted({int(m) for line in tables + body for m in re.findall(r"\bf(\d+)\b", line)})
        text = "\n".join(head + [f"int f{i}(int a, int b);" for i in named] + tables + body) + "\n"
        with open(f"{folder}/corpus_{k}.c", "w") as out:
            out.write(text)


main()
