#!/usr/bin/env python3
"""Report of bench/build_speed.sh: reads the per-compile times of the old and the new port
settings for each compiler and prints them side by side, per 100,000 guest instructions, and
projected to a 30 MB module.

  build_speed_report.py --functions N --instructions N --parts N  LABEL OLD.times NEW.times ...

A times file has one line per compile: "<output file> <wall s> <user s> <sys s> <peak KiB>".
"""
import argparse
import re
from typing import NamedTuple

GAME_INSTRUCTIONS = 7_500_000  # a 30 MB module
GAME_FUNCTIONS = 233_407  # the functions tessel finds in one
JOBS = 4  # the setup builds with --parallel 4


class Scale(NamedTuple):
    """How much larger the projected module is: in code (the part files and the data) and in
    functions (the module header and the registration file)."""
    code: float = 1.0
    functions: float = 1.0


def kind(output):
    if re.search(r"_part\d+\.cpp\.o$", output):
        return "part"
    for name, pattern in (("header", r"cmake_pch"), ("register", r"_register\.cpp\.o$"),
                          ("data", r"_data\.cpp\.o$"), ("main", r"game_main\.cpp\.o$")):
        if re.search(pattern, output):
            return name
    return "other"


def short(output):
    if "cmake_pch" in output:
        return "module header"
    match = re.search(r"([^/]*?)(\.cpp)?\.o$", output)
    return match.group(1) if match else output


class Build:
    """The compiles of one build, the sampled part files standing for all of them."""

    def __init__(self, path, parts):
        self.units = []  # (kind, name, cpu s, peak MiB)
        for line in open(path):
            output, _wall, user, system, peak = line.split()
            self.units.append((kind(output), short(output), float(user) + float(system), int(peak) / 1024))
        self.sampled = sum(1 for u in self.units if u[0] == "part")
        self.weight = parts / self.sampled if self.sampled else 0.0

    def grown(self, unit, field, scale):
        """A unit's time (field 2) or memory (field 3) in the projected module: the header,
        registration and data files need what the smallest compile needs plus the rest scaled;
        a part file (always 500 functions) and the main file stay as they are."""
        value = unit[field]
        factor = {"header": scale.functions, "register": scale.functions, "data": scale.code}.get(unit[0])
        if factor is None:
            return value
        fixed = min(u[field] for u in self.units)
        return fixed + (value - fixed) * factor

    def cpu(self, scale=Scale()):
        return sum(u[2] * self.weight * scale.code if u[0] == "part" else self.grown(u, 2, scale) for u in self.units)

    def slowest(self, scale=Scale()):
        return max((self.grown(u, 2, scale), u[1]) for u in self.units)

    def peak(self, scale=Scale()):
        return max((self.grown(u, 3, scale), u[1]) for u in self.units)

    def wall(self, scale=Scale()):
        """Four jobs on four free cores, each compile taking its CPU time, started as Ninja
        starts them: in source order (data, parts, registration, main), a part file only once the
        precompiled header it loads is built; every part file takes the sample's mean."""
        order = {"header": 0, "data": 1, "part": 2, "register": 3, "main": 4}
        units = sorted((u for u in self.units if u[0] in order), key=lambda u: order[u[0]])
        header = sum(self.grown(u, 2, scale) for u in units if u[0] == "header")
        parts = [u[2] for u in units if u[0] == "part"]
        mean = sum(parts) / len(parts) if parts else 0.0
        before = [(0.0, self.grown(u, 2, scale)) for u in units if order[u[0]] < order["part"]]
        after = [(0.0, self.grown(u, 2, scale)) for u in units if order[u[0]] > order["part"]]
        count = round(self.weight * len(parts) * scale.code)
        queue = before + [(header, mean)] * count + after  # (ready at, seconds)
        free = [0.0] * JOBS
        while queue:
            i = free.index(min(free))
            ready = [job for job in queue if job[0] <= free[i]]
            job = ready[0] if ready else min(queue)
            queue.remove(job)
            free[i] = max(free[i], job[0]) + job[1]
        return max(free)


def duration(seconds):
    return f"{seconds / 60:.1f} min" if seconds >= 120 else f"{seconds:.1f} s"


def mib(value):
    return f"{value:.0f} MiB"


def report(label, old, new, instructions, functions):
    per = instructions / 100_000
    game = Scale(GAME_INSTRUCTIONS / instructions, GAME_FUNCTIONS / functions)
    print(f"\n== {label}: {old.sampled} of the part files compiled, x{old.weight:.1f}")
    print(f"  {'':30}{'old':>18}{'new':>18}{'old/new':>9}")

    def row(name, a, b, text=duration):
        print(f"  {name:30}{text(a):>18}{text(b):>18}{a / b if b else float('inf'):>8.2f}x")

    def names(a, b):
        print(f"  {'':30}{a:>18}{b:>18}")

    row("total CPU", old.cpu(), new.cpu())
    row("  per 100k instructions", old.cpu() / per, new.cpu() / per)
    row("wall, 4 jobs (simulated)", old.wall(), new.wall())
    row("  per 100k instructions", old.wall() / per, new.wall() / per)
    (so, so_name), (sn, sn_name) = old.slowest(), new.slowest()
    row("slowest compile", so, sn)
    names(so_name, sn_name)
    row("  per 100k instructions", so / per, sn / per)
    (mo, mo_name), (mn, mn_name) = old.peak(), new.peak()
    row("largest peak memory", mo, mn, mib)
    names(mo_name, mn_name)
    row("  per 100k instructions", mo / per, mn / per, mib)
    print(f"  projected for a 30 MB module ({GAME_INSTRUCTIONS / 1e6:.1f} M instructions, {GAME_FUNCTIONS} functions):")
    row("  total CPU", old.cpu(game), new.cpu(game))
    row("  wall, 4 jobs (simulated)", old.wall(game), new.wall(game))
    (so, so_name), (sn, sn_name) = old.slowest(game), new.slowest(game)
    row("  slowest compile", so, sn)
    names(so_name, sn_name)
    (mo, mo_name), (mn, mn_name) = old.peak(game), new.peak(game)
    row("  largest peak memory", mo, mn, mib)
    names(mo_name, mn_name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--functions", type=int, required=True)
    parser.add_argument("--instructions", type=int, required=True)
    parser.add_argument("--parts", type=int, required=True)
    parser.add_argument("builds", nargs="+", help="LABEL OLD.times NEW.times, repeated")
    args = parser.parse_args()
    print(f"Module: {args.functions} functions, {args.instructions} guest instructions, {args.parts} part files.")
    print("CPU time is user+system per compile, in Release as the setup builds; old is -DTSL_LEAN_GENERATED_BUILD=OFF.")
    print("Part files are a sample: their figures are scaled by the part count. The projection scales the part")
    print("files and the data file with the instructions and the header and registration files with the")
    print("functions (what they need beyond the smallest compile); a part file is taken as measured, although")
    print("with the old settings it parses a module header that grows with the module.")
    for i in range(0, len(args.builds), 3):
        label, old, new = args.builds[i:i + 3]
        report(label, Build(old, args.parts), Build(new, args.parts), args.instructions, args.functions)


if __name__ == "__main__":
    main()
