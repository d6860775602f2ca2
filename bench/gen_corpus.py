#!/usr/bin/env python3
"""Writes a C file of N generated functions in the shapes compiled game code has: leaves,
loops, calls, callbacks through function-pointer tables, tail calls, switches and structures.
Deterministic for a given seed, so benchmark runs compare like with like."""
import random
import re
import sys


def function(i, rng, n):
    callee = lambda: f"f{rng.randrange(n)}"
    kind = rng.randrange(7)
    if kind == 0:  # arithmetic leaf
        return f"int f{i}(int a, int b) {{ return (a * {rng.randrange(2, 99)} + b) ^ (a >> {rng.randrange(1, 9)}); }}"
    if kind == 1:  # loop over memory
        return (f"int f{i}(int a, int b) {{ int s = 0; for (int k = 0; k < (a & 63); ++k) "
                f"s += table[(k * {rng.randrange(1, 13)} + b) & 255]; return s; }}")
    if kind == 2:  # calls
        return f"int f{i}(int a, int b) {{ return {callee()}(a + 1, b) + {callee()}(b, a - {rng.randrange(9)}); }}"
    if kind == 3:  # callback through a table
        return f"int f{i}(int a, int b) {{ return callbacks[(a + {i}) & 15](b, a); }}"
    if kind == 4:  # tail call
        return f"int f{i}(int a, int b) {{ if (a > b) return {callee()}(b, a); return {callee()}(a ^ {i}, b); }}"
    if kind == 5:  # switch
        cases = " ".join(f"case {c}: return a * {rng.randrange(2, 50)} + {c};" for c in range(rng.randrange(3, 9)))
        return f"int f{i}(int a, int b) {{ switch (b & 15) {{ {cases} default: return a - b; }} }}"
    return (f"int f{i}(int a, int b) {{ struct pair p = {{a, b}}; p.x += p.y * {rng.randrange(3, 17)}; "
            f"return p.x - {callee()}(p.y, p.x); }}")


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 20000
    rng = random.Random(int(sys.argv[2]) if len(sys.argv) > 2 else 1)
    # With a third argument K and a folder, the same program is written as K translation units
    # (corpus_0.c ...), so a large corpus compiles in parallel and in bounded memory.
    chunks = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    folder = sys.argv[4] if len(sys.argv) > 4 else None
    head = ['#include "cafe.h"', "struct pair { int x, y; };", "extern int table[256];",
            "extern int (*const callbacks[16])(int, int);"]
    callbacks = ", ".join(f"f{rng.randrange(n)}" for _ in range(16))
    first = ["int table[256];", "int (*const callbacks[16])(int, int) = {" + callbacks + "};",
             'void _start(void) { OSReport("%d\\n", f0(1, 2)); exit(0); }']
    per = (n + chunks - 1) // chunks
    for k in range(chunks):
        body = [function(i, rng, n) for i in range(k * per, min(n, (k + 1) * per))]
        if k == 0:
            body += first
        # Each unit declares only the functions it names, so a unit's size does not grow with n.
        named = range(n) if chunks == 1 else sorted({int(m) for line in body for m in re.findall(r"\bf(\d+)\b", line)})
        text = "\n".join(head + [f"int f{i}(int a, int b);" for i in named] + body) + "\n"
        if folder:
            with open(f"{folder}/corpus_{k}.c", "w") as out:
                out.write(text)
        else:
            sys.stdout.write(text)


main()
