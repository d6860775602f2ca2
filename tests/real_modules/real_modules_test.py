#!/usr/bin/env python3
"""tessel on modules that other people built with their own toolchains (../shared/real-modules
beside the project): each is listed, analysed, recompiled and audited under its own file name,
and checked against what the file itself says, read here independently of tessel:

  exports    `tessel exports` lists the export tables (count, signature, then 8-byte entries of
             address and name offset)
  failed     no function fails to build (`analyze -v`)
  inside     entries strictly inside a sized function symbol that no symbol starts at: at most
             0.2% of all entries, over the whole set
  dropped    every instruction of a built function (the audit's block ranges) appears in the
             generated code, by its address comment
  lis        every `lis` that an ADDR16_HA relocation against the module's own symbols sets
             shows the relocated value in the code generated for it or the next four words
  compile    the header and registration file compile under the module's file name (one plugin
             is tried under a hyphenated name, as plugin names often are)
  part       no part file over 16 MiB, and at most 330 bytes of C++ per guest instruction of
             built code over the whole set

Usage: real_modules_test.py TESSEL RUNTIME_INCLUDE_DIR MODULES_DIR WORK_DIR
Exits 77 (skipped) when MODULES_DIR is absent, 1 when a check fails.
"""
import bisect, glob, json, os, re, shutil, struct, subprocess, sys, zlib

tessel, runtime, modules, work = sys.argv[1:5]
if not os.path.isdir(modules):
    print(f"skipped: no real modules at {modules}")
    sys.exit(77)

MAX_INSIDE_SHARE = 0.002
MAX_PART_BYTES = 16 << 20
MAX_BYTES_PER_INSTRUCTION = 330
RENAMED = {"drc_region_free.wps": "drc-region-free.wps"}


def sections(data):
    shoff, = struct.unpack_from(">I", data, 32)
    entsize, count, names = struct.unpack_from(">HHH", data, 46)
    out = []
    for k in range(count):
        name, kind, flags, addr, offset, size, link, info, _, _ = struct.unpack_from(">10I", data, shoff + k * entsize)
        body = b""
        if kind != 8 and offset and size:
            body = data[offset:offset + size]
            if flags & 0x08000000:
                body = zlib.decompress(body[4:])
        out.append(dict(name=name, type=kind, flags=flags, addr=addr, link=link, info=info, data=body))
    table = out[names]["data"]
    for s in out:
        s["name"] = cstring(table, s["name"])
    return out


def cstring(data, offset):
    end = data.find(b"\0", offset)
    return data[offset:end if end >= 0 else len(data)].decode("latin1")


def export_lines(secs):
    lines = []
    for s in secs:
        if s["type"] != 0x80000001 or len(s["data"]) < 8:
            continue
        d = s["data"]
        for k in range(struct.unpack_from(">I", d, 0)[0]):
            if 16 + 8 * k > len(d):
                break
            value, name = struct.unpack_from(">II", d, 8 + 8 * k)
            lines.append("%x  %s" % (value, cstring(d, name)))
    return lines


def function_symbols(secs):
    out = []
    for s in secs:
        if s["type"] == 2:
            for k in range(len(s["data"]) // 16):
                _, value, size, info = struct.unpack_from(">IIIB", s["data"], 16 * k)
                if info & 15 == 2:
                    out.append((value, size))
    return out


def relocated_lis(secs):
    """(address of a lis, its relocated upper half, the full value) per ADDR16_HA relocation
    against a defined symbol of the module."""
    out = []
    for s in secs:
        if s["type"] != 4 or s["info"] >= len(secs) or s["link"] >= len(secs):
            continue
        target, symbols = secs[s["info"]], secs[s["link"]]["data"]
        if not target["flags"] & 4 or not target["data"]:
            continue
        for k in range(len(s["data"]) // 12):
            offset, info, addend = struct.unpack_from(">IIi", s["data"], 12 * k)
            if info & 0xFF != 6 or 16 * (info >> 8) + 16 > len(symbols):
                continue
            value = struct.unpack_from(">I", symbols, 16 * (info >> 8) + 4)[0]
            at = offset - 2 - target["addr"]
            if value == 0 or value >= 0xC0000000 or at < 0 or at + 4 > len(target["data"]):
                continue
            word = struct.unpack_from(">I", target["data"], at)[0]
            if word >> 26 == 15 and (word >> 16) & 31 == 0:  # lis
                full = (value + addend) & 0xFFFFFFFF
                out.append((offset - 2, ((full + 0x8000) >> 16) & 0xFFFF, full))
    return out


def within(ranges, address):
    """Whether a range of the sorted (start, end) list holds address strictly inside it; ranges
    may nest, so look back from the last one starting before it, over a megabyte at most."""
    k = bisect.bisect_left(ranges, (address, 0)) - 1
    while k >= 0 and ranges[k][0] > address - (1 << 20):
        if ranges[k][0] < address < ranges[k][1]:
            return True
        k -= 1
    return False


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True, errors="replace")


failures = []
totals = dict(entries=0, inside=0, instructions=0, bytes=0)
names = sorted(glob.glob(os.path.join(modules, "*", "**", "*.rp[xl]"), recursive=True)
               + glob.glob(os.path.join(modules, "*", "**", "*.w[mp]s"), recursive=True))
print("%-46s %7s %7s %6s %7s %4s %4s %8s" % ("module", "entries", "inside", "failed", "dropped", "lis", "cc", "part MB"))
for source in names:
    label = os.path.relpath(source, modules)
    base = RENAMED.get(os.path.basename(source), os.path.basename(source))
    folder = os.path.join(work, label.replace("/", "__"))
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    module = os.path.join(folder, base)
    shutil.copy(source, module)
    raw = open(source, "rb").read()
    secs = sections(raw)
    fail = lambda what: failures.append(f"{label}: {what}")

    listed = run(tessel, "exports", module)
    got = [line for line in listed.stdout.splitlines() if line.strip()]
    if listed.returncode != 0 or got != export_lines(secs):
        fail(f"exports {got[:2]} instead of {export_lines(secs)[:2]}")
    analysed = run(tessel, "analyze", "-v", module)
    failed = analysed.stderr.count("build failed")
    if analysed.returncode != 0 or failed:
        fail(f"analyze exit {analysed.returncode}, {failed} functions failed to build")
    out = os.path.join(folder, "out")
    recompiled = run(tessel, "recompile", "--rpx", module, "-o", out)
    audited = run(tessel, "audit", module, "-o", os.path.join(folder, "audit"))
    if recompiled.returncode != 0 or audited.returncode != 0:
        fail(f"recompile exit {recompiled.returncode}, audit exit {audited.returncode}: {recompiled.stdout[-200:]}")
        continue
    files = glob.glob(os.path.join(out, "*"))
    parts = [f for f in files if re.search(r"_part\d+\.cpp$", f)]
    registrations = [f for f in files if f.endswith("_register.cpp")]

    entries = set()
    for f in registrations:
        entries.update(int(m, 16) for m in re.findall(r"tsl_register_func\(\s*cpu\s*,\s*0x([0-9A-Fa-f]+)", open(f).read()))
    symbols = function_symbols(secs)
    starts = {value for value, _ in symbols}
    sized = sorted((value, value + size) for value, size in symbols if size > 4)
    inside = sum(1 for e in entries if e not in starts and within(sized, e))
    totals["entries"] += len(entries)
    totals["inside"] += inside

    inventory = json.load(open(os.path.join(folder, "audit", "inventory.json")))
    wanted = set()
    for function in inventory["functions"]:
        for start, end in function["ranges"]:
            wanted.update(range(start, end, 4))
    generated = {}
    for f in parts:
        for m in re.finditer(rb"/\* ([0-9A-Fa-f]{8}) \*/(.*)", open(f, "rb").read()):
            generated.setdefault(int(m.group(1), 16), []).append(m.group(2).lower())
    dropped = len(wanted - generated.keys())
    unrelocated = 0
    for at, high, full in relocated_lis(secs):
        if at not in wanted:
            continue
        text = b" ".join(b" ".join(generated.get(at + 4 * k, [])) for k in range(5))
        if not any(key in text for key in (b"0x%08x" % (high << 16), b"0x%08x" % full, b"0x%x" % (high << 16), b"0x%x" % full)):
            unrelocated += 1
    totals["instructions"] += len(wanted)
    totals["bytes"] += sum(os.path.getsize(f) for f in files if f.endswith((".cpp", ".h")))
    largest = max([os.path.getsize(f) for f in parts] or [0])

    compiled = run("g++", "-std=c++20", "-fsyntax-only", "-I", out, "-I", runtime, *registrations[:1])
    print("%-46s %7d %7d %6d %7d %4d %4s %8.1f" % (label[:46], len(entries), inside, failed, dropped, unrelocated,
                                               "ok" if compiled.returncode == 0 else "BAD", largest / 1e6), flush=True)
    if dropped:
        fail(f"{dropped} instructions of built functions missing from the output")
    if unrelocated:
        fail(f"{unrelocated} relocated lis constants missing from the output")
    if compiled.returncode != 0 or not registrations:
        fail("the header and registration file do not compile: " + (compiled.stderr.strip().splitlines() or ["none"])[0])
    if largest > MAX_PART_BYTES:
        fail(f"a part file of {largest} bytes")
    shutil.rmtree(folder, ignore_errors=True)

share = totals["inside"] / max(1, totals["entries"])
per_instruction = totals["bytes"] / max(1, totals["instructions"])
print(f"{len(names)} modules: {totals['inside']} of {totals['entries']} entries inside a function ({100 * share:.2f}%), "
      f"{per_instruction:.0f} bytes of C++ per instruction")
if share > MAX_INSIDE_SHARE:
    failures.append(f"{100 * share:.2f}% of entries inside a function symbol's range (at most {100 * MAX_INSIDE_SHARE}%)")
if per_instruction > MAX_BYTES_PER_INSTRUCTION:
    failures.append(f"{per_instruction:.0f} bytes of C++ per instruction (at most {MAX_BYTES_PER_INSTRUCTION})")
for failure in failures:
    print("FAIL " + failure)
sys.exit(1 if failures else 0)
