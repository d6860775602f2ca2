#!/usr/bin/env python3
"""Mutated copies of modules that other people built (../shared/real-modules): byte flips,
truncation, extreme section headers and extreme count fields. Every run of `tessel` on one ends
with exit status 0 or 1 within 20 s and 2 GiB, never with a signal or a time-out.

Usage: mutations_test.py TESSEL MODULES_DIR WORK_DIR [seed]
Exits 77 (skipped) when MODULES_DIR is absent, 1 when a run crashes or runs out of bounds.
"""
import glob, os, random, resource, shutil, struct, subprocess, sys

tessel, modules, work = sys.argv[1:4]
seed = int(sys.argv[4]) if len(sys.argv) > 4 else 1
if not os.path.isdir(modules):
    print(f"skipped: no real modules at {modules}")
    sys.exit(77)
TIME_LIMIT = 20
MEMORY_LIMIT = 2 << 30
EXTREMES = [0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF]


def section_headers(data):
    shoff, = struct.unpack_from(">I", data, 32)
    entsize, count = struct.unpack_from(">HH", data, 46)
    return [shoff + k * entsize for k in range(count) if shoff + (k + 1) * entsize <= len(data)]


def flips(data, rng):
    data = bytearray(data)
    for _ in range(rng.randrange(1, 64)):
        data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
    return data


def truncation(data, rng):
    return data[:rng.randrange(len(data))]


def extreme_header(data, rng):
    data = bytearray(data)
    headers = section_headers(data)
    at = rng.choice(headers) + 4 * rng.randrange(10)  # any field of any section header
    struct.pack_into(">I", data, at, rng.choice(EXTREMES))
    return data


def extreme_file_header(data, rng):
    data = bytearray(data)
    field = rng.choice([(24, ">I"), (28, ">I"), (32, ">I"), (44, ">H"), (46, ">H"), (48, ">H"), (50, ">H")])
    struct.pack_into(field[1], data, field[0], rng.choice(EXTREMES) & (0xFFFF if field[1] == ">H" else 0xFFFFFFFF))
    return data


def extreme_count(data, rng):
    """The first word of an import, export or relocation section's contents (a table's count, or a
    compressed section's inflated size), or a relocation's symbol index."""
    data = bytearray(data)
    tables = []
    for at in section_headers(data):
        kind, flags, _, offset, size = struct.unpack_from(">5I", data, at + 4)
        if kind in (4, 0x80000001, 0x80000002) and size >= 12 and offset + size <= len(data):
            tables.append((kind, flags, offset, size))
    if not tables:
        return extreme_header(data, rng)
    kind, flags, offset, size = rng.choice(tables)
    if kind == 4 and not flags & 0x08000000 and rng.randrange(2):
        struct.pack_into(">I", data, offset + 12 * rng.randrange(size // 12) + 4, rng.choice(EXTREMES))
    else:
        struct.pack_into(">I", data, offset, rng.choice(EXTREMES))
    return data


def limits():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


MUTATIONS = [flips, truncation, extreme_header, extreme_file_header, extreme_count]
rng = random.Random(seed)
failures = []
runs = 0
os.makedirs(work, exist_ok=True)
for source in sorted(glob.glob(os.path.join(modules, "*", "**", "*.*"), recursive=True)):
    if not source.endswith((".rpx", ".rpl", ".wps", ".wms")):
        continue
    original = open(source, "rb").read()
    for mutate in MUTATIONS:
        for _ in range(2):
            mutated = mutate(original, rng)
            path = os.path.join(work, "mutated.rpx")
            open(path, "wb").write(mutated)
            out = os.path.join(work, "out")
            shutil.rmtree(out, ignore_errors=True)
            for command in (["inspect", path], ["exports", path], ["recompile", "--rpx", path, "-o", out]):
                runs += 1
                try:
                    done = subprocess.run([tessel] + command, capture_output=True, timeout=TIME_LIMIT, preexec_fn=limits)
                    status = done.returncode
                except subprocess.TimeoutExpired:
                    status = "a time-out"
                if status not in (0, 1):
                    keep = os.path.join(work, f"failure{len(failures)}.rpx")
                    shutil.copy(path, keep)
                    failures.append(f"{os.path.relpath(source, modules)} after {mutate.__name__}: "
                                    f"tessel {command[0]} ended with {status} (input kept as {keep})")
print(f"{runs} runs on mutated modules (seed {seed}), {len(failures)} failed")
for failure in failures:
    print("FAIL " + failure)
sys.exit(1 if failures else 0)
