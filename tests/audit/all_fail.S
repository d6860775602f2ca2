# A module in which every discovered function fails to build: the entry point lies in data,
# no symbol is a function, and nothing in data or in the relocations proves code. Only the
# driver's forced hints remain, and they lie outside this module's code.

        .text
code:
        # An address inside the code, taken through ADDR16 relocations, that a branch above it
        # also reaches: a reference to a label inside the code, and no proof of an entry.
        lis     3, (code + 16)@ha
        addi    3, 3, (code + 16)@l
        bne     code + 16
        sc
        eieio
        lis     12, 0x8201
        addi    12, 12, -0x10
        mtctr   12
        .globl code_bctrl
code_bctrl:
        bctrl
        blr

        .data
        .globl data_entry
data_entry:
        .long   code + 2
