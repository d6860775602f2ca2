#!/usr/bin/env python3
"""Writes the hand-made seed modules of the loader and analysis harnesses: the smallest RPX and
RPL that hold every record the loaders read (file info, code calling a helper and an import
through relocations, data, symbols, an export table, an import section), a copy with its code
compressed, and a library, a few hundred bytes each; and the hand-made regression inputs of the
findings that need more than a byte or two changed. Made from nothing but this script.

    tests/fuzz/make_seeds.py tests/fuzz/corpus
"""
import struct
import sys
import zlib
from pathlib import Path

CODE, DATA, IMPORTS = 0x02000000, 0x10000000, 0xC0000000
SHT_PROGBITS, SHT_SYMTAB, SHT_STRTAB, SHT_RELA, SHT_NOBITS = 1, 2, 3, 4, 8
SHT_EXPORTS, SHT_IMPORTS, SHT_FILEINFO = 0x80000001, 0x80000002, 0x80000004
WRITE, ALLOC, EXEC, COMPRESSED = 0x1, 0x2, 0x4, 0x08000000
R_ADDR32, R_LO, R_HA, R_REL24 = 1, 4, 6, 10


def words(*values):
    return b"".join(struct.pack(">I", v) for v in values)


# main: a frame, the address of `counter` built by a lis/addi pair, a call to helper, a blank
# call to the import, a call through CTR; helper: a compare, a branch and a leaf return.
CODE_WORDS = [
    0x9421FFF0, 0x7C0802A6, 0x90010014,  # stwu r1,-16(r1); mflr r0; stw r0,20(r1)
    0x3C600000, 0x38630000,              # lis r3,counter@ha; addi r3,r3,counter@l
    0x48000021,                          # bl helper (+0x20)
    0x48000001,                          # bl OSReport (blank: relocated)
    0x7D8903A6, 0x4E800421,              # mtctr r12; bctrl
    0x80010014, 0x38210010, 0x7C0803A6,  # lwz r0,20(r1); addi r1,r1,16; mtlr r0
    0x4E800020,                          # blr
    0x2C030000, 0x41820008, 0x38630001,  # helper: cmpwi r3,0; beq +8; addi r3,r3,1
    0x4E800020,                          # blr
]
HELPER = CODE + 13 * 4


# The file information of the regression inputs: the magic and version, nothing else.
BARE_FILE_INFO = struct.pack(">I", 0xCAFE0402) + bytes(0x5C)


def shdr(name, kind, flags, addr, offset, size, link=0, info=0, entsize=0):
    return struct.pack(">IIIIIIIIII", name, kind, flags, addr, offset, size, link, info, 4, entsize)


def laid_out(*pieces):
    """The pieces one after another behind room for the ELF header, and the offset of each."""
    out, offsets = bytearray(52), []
    for piece in pieces:
        offsets.append(len(out))
        out += piece
    return out, offsets


def elf_file(out, table, entry, shstrndx):
    """`out` with the section header table appended at the next word and the ELF header in front."""
    while len(out) % 4:
        out += b"\0"
    shoff = len(out)
    out += b"".join(table)
    out[0:52] = b"\x7fELF\x01\x02\x01\xca\xfe" + bytes(7) + struct.pack(
        ">HHIIIIIHHHHHH", 0xFE01, 20, 1, entry, 0, shoff, 0, 52, 0, 0, 40, len(table), shstrndx)
    return bytes(out)


def strtab(names):
    table, offsets = b"\0", {}
    for name in names:
        offsets[name] = len(table)
        table += name.encode() + b"\0"
    return table, offsets


def module(rpl=False, compress=False, ragged=False):
    symbol_names = ["main", "helper", "counter", "OSReport", "table"]
    strings, sname = strtab(symbol_names)
    # Symbols: null, main, helper (functions in .text, index 1), counter (.data, 2), OSReport
    # (.fimport_coreinit, 3), table (.data).
    def sym(name, value, size, kind, shndx, bind=1):
        return struct.pack(">IIIBBH", sname[name], value, size, (bind << 4) | kind, 0, shndx)
    symtab = bytes(16) + sym("main", CODE, 52, 2, 1) + sym("helper", HELPER, 16, 2, 1) + \
        sym("counter", DATA, 4, 1, 2) + sym("OSReport", IMPORTS, 8, 2, 3) + sym("table", DATA + 4, 4, 1, 2)
    def relocations(*entries):
        return b"".join(struct.pack(">IIi", offset, (symbol << 8) | kind, addend)
                        for offset, symbol, kind, addend in entries)
    rela = relocations((CODE + 12 + 2, 3, R_HA, 0), (CODE + 16 + 2, 3, R_LO, 0), (CODE + 20, 2, R_REL24, 0),
                       (CODE + 24, 4, R_REL24, 0))
    rela_data = relocations((DATA + 4, 2, R_ADDR32, 0))
    export_names, eoff = b"main\0", 16
    fexports = words(1, 0x12345678, CODE, eoff) + export_names
    file_info = bytearray(0x60)
    struct.pack_into(">IIIII", file_info, 0, 0xCAFE0402, 0x100, 0x20, 0x20, 0x20)
    struct.pack_into(">II", file_info, 0x24, DATA + 0x8000, DATA + 0x8000)
    struct.pack_into(">I", file_info, 0x2C, 0x10000)
    struct.pack_into(">I", file_info, 0x38, 0x8000)

    # Ragged: helper's last word cut to half, so that its code runs into the end of the section.
    code = words(*CODE_WORDS)[:-2] if ragged else words(*CODE_WORDS)
    data = words(0, 0)
    sections = [  # name, type, flags, addr, contents, link, info, entsize
        ("", 0, 0, 0, b"", 0, 0, 0),
        (".text", SHT_PROGBITS, ALLOC | EXEC, CODE, code, 0, 0, 0),
        (".data", SHT_PROGBITS, ALLOC | WRITE, DATA, data, 0, 0, 0),
        (".fimport_coreinit", SHT_IMPORTS, ALLOC, IMPORTS, words(0, 0), 0, 0, 0),
        (".bss", SHT_NOBITS, ALLOC | WRITE, DATA + 0x10, b"", 0, 0, 0),
        (".fexports", SHT_EXPORTS, ALLOC, IMPORTS + 0x100, fexports, 0, 0, 0),
        (".symtab", SHT_SYMTAB, 0, 0, symtab, 7, 1, 16),
        (".strtab", SHT_STRTAB, 0, 0, strings, 0, 0, 0),
        (".rela.text", SHT_RELA, 0, 0, rela, 6, 1, 12),
        (".rela.data", SHT_RELA, 0, 0, rela_data, 6, 2, 12),
        (".rplfileinfo", SHT_FILEINFO, 0, 0, bytes(file_info), 0, 0, 0),
        (".shstrtab", SHT_STRTAB, 0, 0, None, 0, 0, 0),
    ]
    shstr, shname = strtab([s[0] for s in sections if s[0]])
    out = bytearray(52)
    headers = []
    for name, kind, flags, addr, contents, link, info, entsize in sections:
        if contents is None:
            contents = shstr
        stored = contents
        if compress and name == ".text":
            stored = struct.pack(">I", len(contents)) + zlib.compress(contents, 9)
            flags |= COMPRESSED
        offset = len(out) if stored and kind != SHT_NOBITS else 0
        if kind != SHT_NOBITS:
            out += stored
        size = 0x10 if kind == SHT_NOBITS else len(stored)
        headers.append(shdr(shname.get(name, 0), kind, flags, addr, offset, size, link, info, entsize))
    return elf_file(out, headers, 0 if rpl else CODE, len(sections) - 1)


def shared_compressed(headers=1000):
    """A thousand allocated sections whose headers all point at one compressed megabyte of zeros:
    40 KB that once inflated to a gigabyte."""
    names = b"\0.d\0.rplfileinfo\0.shstrtab\0"
    blob = struct.pack(">I", 1 << 20) + zlib.compress(bytes(1 << 20), 9)
    out, (info_at, blob_at, names_at) = laid_out(BARE_FILE_INFO, blob, names)
    table = [bytes(40), shdr(4, SHT_FILEINFO, 0, 0, info_at, len(BARE_FILE_INFO)),
             shdr(17, SHT_STRTAB, 0, 0, names_at, len(names))]
    table += [shdr(1, SHT_PROGBITS, ALLOC | COMPRESSED, DATA, blob_at, len(blob))] * headers
    return elf_file(out, table, CODE, 2)


def fall_through_run(calls=1 << 13):
    """Code that is nothing but calls, each to the word before it and so each a function's entry,
    compressed: every function runs into the next. 600 bytes whose recompilation never ended
    while every function held a copy of all that follow it."""
    code = words(*([0x4BFFFFFD] * calls), 0x4E800020)  # bl .-4 ..., blr
    text = struct.pack(">I", len(code)) + zlib.compress(code, 9)
    names = b"\0.text\0.rplfileinfo\0.shstrtab\0"
    out, (info_at, text_at, names_at) = laid_out(BARE_FILE_INFO, text, names)
    table = [bytes(40), shdr(7, SHT_FILEINFO, 0, 0, info_at, len(BARE_FILE_INFO)),
             shdr(1, SHT_PROGBITS, ALLOC | EXEC | COMPRESSED, CODE, text_at, len(text)),
             shdr(20, SHT_STRTAB, 0, 0, names_at, len(names))]
    return elf_file(out, table, CODE, 3)


def main():
    corpus = Path(sys.argv[1])
    seeds = {"minimal.rpx": module(), "compressed.rpx": module(compress=True)}
    for harness in ("fuzz_rpx_loader", "fuzz_analysis", "fuzz_elf_reader"):
        for name, data in seeds.items():
            (corpus / harness).mkdir(parents=True, exist_ok=True)
            (corpus / harness / name).write_bytes(data)
    # The RPX loader's harness replays it through the ELF reader; inflating it on every input
    # would slow the reader's own short fuzz fivefold.
    (corpus / "fuzz_rpx_loader" / "shared-compressed-bytes").write_bytes(shared_compressed())
    (corpus / "fuzz_analysis" / "fall-through-run").write_bytes(fall_through_run())
    (corpus / "fuzz_analysis" / "ragged-code").write_bytes(module(ragged=True))
    (corpus / "fuzz_rpl_loader").mkdir(parents=True, exist_ok=True)
    (corpus / "fuzz_rpl_loader" / "minimal.rpl").write_bytes(module(rpl=True))
    (corpus / "fuzz_rpl_loader" / "compressed.rpl").write_bytes(module(rpl=True, compress=True))


if __name__ == "__main__":
    main()
