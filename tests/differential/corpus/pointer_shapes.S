# Callbacks reached only through pointers built with lis/addi pairs, in shapes seen in real
# compiler output that a narrow proof of the code at the target misses. install_pointer_shapes
# fills a table of int (*)(int) with them; pointer_shapes.c calls each through the table.
        .text

# int cold_tail(int x): x >= 0 ? x + 1 : -2x. The negative path is a cold block placed last,
# so the function ends with a b back into its own body.
        .globl cold_tail
        .type cold_tail, @function
cold_tail:
        cmpwi   3, 0
        blt     .Lcold
        addi    3, 3, 1
.Ljoin:
        blr
.Lcold:
        neg     3, 3
        slwi    3, 3, 1
        b       .Ljoin
        .size cold_tail, .-cold_tail

# Shape 1: preceded by a b instead of a blr. (x * 3) ^ 5.
        .globl after_cold_block
        .type after_cold_block, @function
after_cold_block:
        mulli   3, 3, 3
        xori    3, 3, 5
        blr
        .size after_cold_block, .-after_cold_block

# int with_frame(int x): x * x + 7, leaving through a shared register-restore routine.
        .globl with_frame
        .type with_frame, @function
with_frame:
        stwu    1, -16(1)
        stw     31, 12(1)
        mr      31, 3
        mullw   3, 31, 31
        addi    3, 3, 7
        addi    11, 1, 16
        b       shared_restore_31
        .size with_frame, .-with_frame

# Shape 1 again: preceded by the b to the restore routine. x + (x / 4 rounded toward zero).
        .globl after_restore
        .type after_restore, @function
after_restore:
        srawi   4, 3, 2
        addze   4, 4
        add     3, 3, 4
        blr
        .size after_restore, .-after_restore

# Shape 2: instructions outside the small accepted sets (srawi, xori, addc, adde, rlwimi).
        .globl unusual_ops
        .type unusual_ops, @function
unusual_ops:
        srawi   4, 3, 31
        xori    5, 3, 0x55
        addc    6, 5, 3
        adde    6, 6, 4
        rlwimi  6, 3, 8, 16, 23
        mr      3, 6
        blr
        .size unusual_ops, .-unusual_ops

# Shape 3 target: a small leaf with a loop (popcount).
        .globl count_bits
        .type count_bits, @function
count_bits:
        li      4, 0
        cmpwi   3, 0
        beq     .Ldone
.Lloop:
        addi    5, 3, -1
        and     3, 3, 5
        addi    4, 4, 1
        cmpwi   3, 0
        bne     .Lloop
.Ldone:
        mr      3, 4
        blr
        .size count_bits, .-count_bits

# void install_pointer_shapes(int (**table)(int)). Shape 3: the halves of two pairs interleave
# with stores between them (lis, lis, addi, stw, addi, stw).
        .globl install_pointer_shapes
        .type install_pointer_shapes, @function
install_pointer_shapes:
        lis     9, after_cold_block@ha
        addi    9, 9, after_cold_block@l
        stw     9, 0(3)
        lis     9, after_restore@ha
        addi    9, 9, after_restore@l
        stw     9, 4(3)
        lis     9, unusual_ops@ha
        li      0, 0
        stw     0, 16(3)
        addi    9, 9, unusual_ops@l
        stw     9, 8(3)
        lis     9, count_bits@ha
        lis     10, shared_restore_31@ha
        addi    9, 9, count_bits@l
        stw     9, 12(3)
        addi    10, 10, shared_restore_31@l
        stw     10, 16(3)
        blr
        .size install_pointer_shapes, .-install_pointer_shapes

# Restores r31 from the frame whose top r11 holds and pops it (as _restgpr_31_x does).
        .globl shared_restore_31
        .type shared_restore_31, @function
shared_restore_31:
        lwz     31, -4(11)
        mr      1, 11
        blr
        .size shared_restore_31, .-shared_restore_31
        .section .note.GNU-stack, "", @progbits
