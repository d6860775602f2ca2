# Register and frame shapes that break the usual promises of a callee, for the proofs that let
# callers keep registers across calls and functions keep frame slots in host locals: a register
# restored from another slot than the one it was saved in, a register context saved and put
# back (setjmp and longjmp without the jump), condition fields put back only in part, and a
# call made on a stack of its own.
        .text

# void clobber_r31_via_slot(void): saves r31 at 8(r1) but restores it from 12(r1), where it put
# 0x5A5A1234: its caller's r31 changes.
        .globl clobber_r31_via_slot
        .type clobber_r31_via_slot, @function
clobber_r31_via_slot:
        stwu    1, -16(1)
        stw     31, 8(1)
        lis     31, 0x5A5A
        ori     31, 31, 0x1234
        stw     31, 12(1)
        li      31, 7
        lwz     31, 12(1)
        addi    1, 1, 16
        blr
        .size clobber_r31_via_slot, .-clobber_r31_via_slot

# unsigned probe_other_slot(unsigned x): x in r31 across a call of clobber_r31_via_slot; returns
# r31 ^ x afterwards (0x5A5A1234 ^ x).
        .globl probe_other_slot
        .type probe_other_slot, @function
probe_other_slot:
        stwu    1, -16(1)
        mflr    0
        stw     0, 20(1)
        stw     31, 12(1)
        stw     3, 8(1)
        mr      31, 3
        bl      clobber_r31_via_slot
        lwz     3, 8(1)
        xor     3, 31, 3
        lwz     0, 20(1)
        lwz     31, 12(1)
        mtlr    0
        addi    1, 1, 16
        blr
        .size probe_other_slot, .-probe_other_slot

# void save_context(unsigned* buf): r14-r31 to buf[0..17], r1 to buf[18], LR to buf[19].
        .globl save_context
        .type save_context, @function
save_context:
        stmw    14, 0(3)
        stw     1, 72(3)
        mflr    0
        stw     0, 76(3)
        blr
        .size save_context, .-save_context

# void restore_context(const unsigned* buf): r14-r31 back from buf; it returns to its own caller.
        .globl restore_context
        .type restore_context, @function
restore_context:
        lmw     14, 0(3)
        blr
        .size restore_context, .-restore_context

# unsigned probe_context(unsigned x, unsigned y): r30 = r31 = x, the context saved in its frame
# (80 bytes at 8(r1)); r30 = r31 = y; the context put back; returns r30 + 2 * r31, which is 3x.
        .globl probe_context
        .type probe_context, @function
probe_context:
        stwu    1, -176(1)
        mflr    0
        stw     0, 180(1)
        stmw    14, 96(1)
        mr      30, 3
        mr      31, 3
        stw     4, 88(1)
        addi    3, 1, 8
        bl      save_context
        lwz     30, 88(1)
        mr      31, 30
        addi    3, 1, 8
        bl      restore_context
        slwi    3, 31, 1
        add     3, 3, 30
        lwz     0, 180(1)
        lmw     14, 96(1)
        mtlr    0
        addi    1, 1, 176
        blr
        .size probe_context, .-probe_context

# void clobber_cr2(void): saves the CR, sets cr2 to "greater" and cr3 to "less", then puts back
# only cr3 and cr4: its caller's cr2 changes.
        .globl clobber_cr2
        .type clobber_cr2, @function
clobber_cr2:
        mfcr    12
        stwu    1, -16(1)
        stw     12, 8(1)
        li      11, 5
        cmpwi   2, 11, 1
        cmpwi   3, 11, 9
        lwz     12, 8(1)
        mtcrf   0x18, 12
        addi    1, 1, 16
        blr
        .size clobber_cr2, .-clobber_cr2

# unsigned probe_cr2(int x): cr2 from x against 0 and cr3 from x against 100, kept across a call
# of clobber_cr2; returns fields 2 and 3 as one byte (cr2 in the high half).
        .globl probe_cr2
        .type probe_cr2, @function
probe_cr2:
        stwu    1, -16(1)
        mflr    0
        stw     0, 20(1)
        mfcr    12
        stw     12, 8(1)
        cmpwi   2, 3, 0
        cmpwi   3, 3, 100
        bl      clobber_cr2
        mfcr    3
        rlwinm  3, 3, 16, 24, 31
        lwz     12, 8(1)
        mtcrf   0x38, 12
        lwz     0, 20(1)
        mtlr    0
        addi    1, 1, 16
        blr
        .size probe_cr2, .-probe_cr2

# int call_on_stack(int (*fn)(int), int arg, void* top): runs fn(arg) with r1 just below top
# (16-byte aligned, the end of a buffer of the caller's), then puts r1 back.
        .globl call_on_stack
        .type call_on_stack, @function
call_on_stack:
        stwu    1, -16(1)
        mflr    0
        stw     0, 20(1)
        stw     31, 12(1)
        mr      31, 1
        mtctr   3
        mr      3, 4
        addi    5, 5, -16
        li      0, 0
        stw     0, 0(5)
        mr      1, 5
        bctrl
        mr      1, 31
        lwz     0, 20(1)
        lwz     31, 12(1)
        mtlr    0
        addi    1, 1, 16
        blr
        .size call_on_stack, .-call_on_stack
        .section .note.GNU-stack, "", @progbits
