# Shapes that modules built by other toolchains have and our own C corpus does not, each of
# which once made discovery take a point inside a function for an entry. Built with the symbol
# and string tables allocated at 0xC0000000 and up, as the console's tools place them.
# All code sits in one input section, so that the number in .rodata below is a constant the
# assembler resolves, with no relocation.

        .section .text.start,"ax",@progbits
        .globl _start
        .type _start,@function
_start:
        mflr 0
        stwu 1,-16(1)
        stw 0,20(1)
        bl early_return
        bl compare_first
        bl lis_first
        bl falls_in
        lis 4,post_stack@ha         # post_stack is reached through its address only
        addi 4,4,post_stack@l
        mtctr 4
        bctrl
        lis 3,table@ha
        lwz 3,table@l(3)
        lwz 0,20(1)
        mtlr 0
        addi 1,1,16
        blr
        .size _start,.-_start

# An early return scheduled before the frame is set up.
        .type early_return,@function
early_return:
        cmpwi 3,0
        beqlr
        mflr 0
        stwu 1,-16(1)
        stw 0,20(1)
        bl leaf
        lwz 0,20(1)
        mtlr 0
        addi 1,1,16
        blr
        .size early_return,.-early_return

# mflr first, then a compare, then the stwu.
        .type compare_first,@function
compare_first:
        mflr 0
        cmpwi 7,3,0
        stwu 1,-16(1)
        stw 0,20(1)
        beq 7,1f
        bl leaf
1:      lwz 0,20(1)
        mtlr 0
        addi 1,1,16
        blr
        .size compare_first,.-compare_first

# A lis scheduled first; a label the symbol table names inside the body; the return address
# of a call, which .rodata holds as a plain number.
        .type lis_first,@function
lis_first:
        lis 9,counter@ha
        mflr 0
        stwu 1,-16(1)
        stw 0,20(1)
        lwz 3,counter@l(9)
inner_label:
        bl leaf
.Lafter_call:
        addi 3,3,1
        lwz 0,20(1)
        mtlr 0
        addi 1,1,16
        blr
        .size lis_first,.-lis_first

        .type leaf,@function
leaf:
        li 3,0
        blr
        .size leaf,.-leaf

# A function whose end falls into the next one, which opens with the console compiler's
# post-stack prologue: both are functions.
        .type falls_in,@function
falls_in:
        li 3,1
        .size falls_in,.-falls_in
        .type post_stack,@function
post_stack:
        mflr 0
        stwu 1,-16(1)
        stw 0,20(1)
        bl leaf
        lwz 0,20(1)
        mtlr 0
        addi 1,1,16
        blr
        .size post_stack,.-post_stack

# Reached only through the relocated pointer in .rodata.
        .type pointee,@function
pointee:
        li 3,2
        blr
        .size pointee,.-pointee

        .section .rodata,"a",@progbits
        .align 2
table:
        .long pointee                               # a pointer: the loader relocates it
        .long .Lafter_call - _start + 0x02000000    # a number that happens to fall into code

        .data
        .align 2
counter:
        .long 0
