# Single-precision results written to neighbouring floating-point registers: the shapes in which
# a host compiler may pair two roundings to single and lose them. Each routine reads its
# operands from an array of doubles (r3) and stores the registers it wrote to another (r4).
        .text

# void adjacent_fadds(const double in[4], double out[2]): fadds f1,f3,f4 then fadds f2,f5,f6.
        .globl adjacent_fadds
        .type adjacent_fadds, @function
adjacent_fadds:
        lfd     3, 0(3)
        lfd     4, 8(3)
        lfd     5, 16(3)
        lfd     6, 24(3)
        fadds   1, 3, 4
        fadds   2, 5, 6
        stfd    1, 0(4)
        stfd    2, 8(4)
        blr
        .size adjacent_fadds, .-adjacent_fadds

# void divide_then_subtract(const double in[4], double out[2]): fdivs f0 then fsubs f31, the
# first and last registers (f31 is callee-saved).
        .globl divide_then_subtract
        .type divide_then_subtract, @function
divide_then_subtract:
        stwu    1, -16(1)
        stfd    31, 8(1)
        lfd     3, 0(3)
        lfd     4, 8(3)
        lfd     5, 16(3)
        lfd     6, 24(3)
        fdivs   0, 3, 4
        fsubs   31, 5, 6
        stfd    0, 0(4)
        stfd    31, 8(4)
        lfd     31, 8(1)
        addi    1, 1, 16
        blr
        .size divide_then_subtract, .-divide_then_subtract

# void two_frsp(const double in[4], double out[2]): frsp f1,f3 then frsp f2,f4 on doubles.
        .globl two_frsp
        .type two_frsp, @function
two_frsp:
        lfd     3, 0(3)
        lfd     4, 8(3)
        frsp    1, 3
        frsp    2, 4
        stfd    1, 0(4)
        stfd    2, 8(4)
        blr
        .size two_frsp, .-two_frsp

# void three_in_a_row(const double in[4], double out[3]): fmuls f1, fsubs f2, fdivs f3, the
# last one reading its own destination.
        .globl three_in_a_row
        .type three_in_a_row, @function
three_in_a_row:
        lfd     3, 0(3)
        lfd     4, 8(3)
        lfd     5, 16(3)
        lfd     6, 24(3)
        fmuls   1, 3, 4
        fsubs   2, 5, 6
        fdivs   3, 3, 5
        stfd    1, 0(4)
        stfd    2, 8(4)
        stfd    3, 16(4)
        blr
        .size three_in_a_row, .-three_in_a_row
        .section .note.GNU-stack, "", @progbits
