# Every instruction form the decoder recognises, with a few operand variations each.
# Assembled with `powerpc-linux-gnu-as -mgekko` and compared word by word against objdump by
# decoder_reference (see CMakeLists.txt). Registers are written as plain numbers.

	.text
# XO-form arithmetic: plain, o, ., o.
	add 3,4,5
	addo 31,0,17
	add. 0,31,1
	addo. 3,4,5
	addc 3,4,5
	addco 6,7,8
	addc. 9,10,11
	addco. 12,13,14
	adde 3,4,5
	addeo 6,7,8
	adde. 9,10,11
	addeo. 12,13,14
	addme 3,4
	addmeo 5,6
	addme. 7,8
	addmeo. 9,10
	addze 3,4
	addzeo 5,6
	addze. 7,8
	addzeo. 9,10
	subf 3,4,5
	subfo 6,7,8
	subf. 9,10,11
	subfo. 12,13,14
	subfc 3,4,5
	subfco 6,7,8
	subfc. 9,10,11
	subfco. 12,13,14
	subfe 3,4,5
	subfeo 6,7,8
	subfe. 9,10,11
	subfeo. 12,13,14
	subfme 3,4
	subfmeo 5,6
	subfme. 7,8
	subfmeo. 9,10
	subfze 3,4
	subfzeo 5,6
	subfze. 7,8
	subfzeo. 9,10
	neg 3,4
	nego 5,6
	neg. 7,8
	nego. 9,10
	mullw 3,4,5
	mullwo 6,7,8
	mullw. 9,10,11
	mullwo. 12,13,14
	divw 3,4,5
	divwo 6,7,8
	divw. 9,10,11
	divwo. 12,13,14
	divwu 3,4,5
	divwuo 6,7,8
	divwu. 9,10,11
	divwuo. 12,13,14
	mulhw 3,4,5
	mulhw. 6,7,8
	mulhwu 3,4,5
	mulhwu. 6,7,8

# Immediate arithmetic, including the li/lis simplified forms (rA = 0)
	addi 3,4,5
	addi 1,1,-32768
	addi 3,0,100
	addi 31,0,-1
	addic 3,4,-1
	addic. 5,6,32767
	addis 3,4,0x1234
	addis 3,4,-1
	addis 9,0,0x7fff
	addis 9,0,-32768
	subfic 3,4,100
	mulli 3,4,-7
	mulli 30,31,12

# Logical
	and 3,4,5
	and. 6,7,8
	andc 3,4,5
	andc. 6,7,8
	or 3,4,5
	or. 6,7,8
	or 3,4,4
	or. 6,7,7
	orc 3,4,5
	orc. 6,7,8
	xor 3,4,5
	xor. 6,7,8
	nand 3,4,5
	nand. 6,7,8
	nand 3,4,4
	nand. 6,7,7
	nor 3,4,5
	nor. 6,7,8
	nor 3,4,4
	nor. 6,7,7
	eqv 3,4,5
	eqv. 6,7,8
	andi. 3,4,0xffff
	andis. 3,4,0x8000
	ori 3,4,0x8000
	ori 0,0,1
	ori 1,1,0
	oris 3,4,0xffff
	xori 3,4,1
	xoris 3,4,0x8000
	extsb 3,4
	extsb. 5,6
	extsh 3,4
	extsh. 5,6
	cntlzw 3,4
	cntlzw. 5,6

# Rotates and shifts
	rlwinm 3,4,2,0,29
	rlwinm 3,4,31,1,31
	rlwinm. 5,6,0,16,31
	rlwimi 3,4,8,16,23
	rlwimi. 5,6,31,0,0
	rlwnm 3,4,5,0,31
	rlwnm. 6,7,8,24,31
	slw 3,4,5
	slw. 6,7,8
	srw 3,4,5
	srw. 6,7,8
	sraw 3,4,5
	sraw. 6,7,8
	srawi 3,4,0
	srawi 3,4,31
	srawi. 5,6,16

# Compares: rd carries crfD*4 + L
	cmpw 3,4
	cmpw 7,30,31
	cmpwi 3,-1
	cmpwi 6,3,32767
	cmplw 3,4
	cmplw 5,3,4
	cmplwi 3,0xffff
	cmplwi 2,3,8
	fcmpu 0,1,2
	fcmpu 7,31,0
	fcmpo 1,3,4
	fcmpo 6,5,6

# Condition register and special registers
	mcrf 1,7
	mcrf 0,0
	mcrxr 3
	mtcrf 0xff,3
	mtcrf 0x80,4
	mfcr 5
	mtspr 912,3
	mtspr 1017,4
	mfspr 5,913
	mfspr 6,287
	mtlr 0
	mflr 31
	mtctr 12
	mfctr 3
	mtxer 4
	mfxer 5
	mtmsr 3

# Branches (targets are relative to this section; the object is not relocated)
	b .+8
	b .-8
	bl .+0x1000
	bl .-0x1000
	ba 0x100
	bla 0x1fffffc
	bc 12,2,.+16
	bc 4,29,.-16
	bcl 20,31,.+4
	bca 16,0,0x40
	bcla 12,1,0x7ffc
	bdnz .-4
	blr
	blrl
	bclr 20,5
	bclrl 20,31
	bclr 12,2
	bclr 4,30
	bclrl 16,0
	bcctr 20,0
	bcctrl 20,0
	bcctr 12,6
	bcctrl 4,1

# Traps and system
	tw 4,3,4
	tw 31,0,0
	twi 31,0,0
	twi 6,3,-1
	sc
	eieio

# Integer loads and stores, D and X forms
	lbz 3,0(4)
	lbz 3,-1(0)
	lbzx 3,4,5
	lbzu 3,1(4)
	lbzux 3,4,5
	lhz 3,2(4)
	lhzx 3,0,5
	lhzu 3,-2(4)
	lhzux 3,4,5
	lha 3,4(4)
	lhax 3,4,5
	lhau 3,6(4)
	lhaux 3,4,5
	lwz 3,16(1)
	lwz 0,-32768(31)
	lwzx 3,4,5
	lwzu 3,8(4)
	lwzux 3,4,5
	lhbrx 3,4,5
	lwbrx 3,0,5
	lmw 29,-12(1)
	lswi 3,5,8
	lswi 5,3,4
	lwarx 3,0,4
	stb 3,0(4)
	stbx 3,4,5
	stbu 3,1(4)
	stbux 3,4,5
	sth 3,32767(4)
	sthx 3,4,5
	sthu 3,2(4)
	sthux 3,4,5
	stw 0,4(1)
	stwx 3,4,5
	stwu 1,-32(1)
	stwux 1,1,0
	sthbrx 3,4,5
	stwbrx 3,4,5
	stmw 29,-12(1)
	stswi 3,5,8
	stwcx. 3,0,4

# Floating-point loads and stores
	lfs 1,8(3)
	lfsx 1,3,4
	lfsu 2,-8(3)
	lfsux 2,3,4
	lfd 31,0(1)
	lfdx 0,3,4
	lfdu 3,16(5)
	lfdux 4,5,6
	stfs 1,8(3)
	stfsx 1,3,4
	stfsu 2,-8(3)
	stfsux 2,3,4
	stfd 31,0(1)
	stfdx 0,3,4
	stfdu 3,16(5)
	stfdux 4,5,6
	stfiwx 1,0,4

# Floating-point arithmetic (A-forms carry frC; the record variants share a mnemonic)
	fadd 1,2,3
	fadd. 4,5,6
	fadds 1,2,3
	fsub 1,2,3
	fsubs 1,2,3
	fmul 1,2,3
	fmul. 4,5,6
	fmuls 1,2,3
	fdiv 1,2,3
	fdivs 1,2,3
	fmadd 1,2,3,4
	fmadds 1,2,3,4
	fmsub 1,2,3,4
	fmsubs 1,2,3,4
	fnmadd 1,2,3,4
	fnmadds 31,30,29,28
	fnmsub 1,2,3,4
	fnmsubs 1,2,3,4
	fsqrt 1,2
	fsqrts 1,2
	fres 1,2
	fres. 3,4
	frsqrte 1,2
	frsqrte. 3,4
	.long 0xeca03034	# frsqrte 5,6 on primary 59 (Gekko's single-precision form)
	fsel 1,2,3,4
	fsel. 5,6,7,8
	frsp 1,2
	frsp. 3,4
	fctiw 1,2
	fctiwz 1,2
	fctiwz. 3,4
	fabs 1,2
	fabs. 3,4
	fnabs 1,2
	fnabs. 3,4
	fneg 1,2
	fneg. 3,4
	fmr 1,2
	fmr. 3,4

# Cache control
	dcbf 0,3
	dcbf 4,5
	dcbst 0,3
	dcbz 0,3
	dcbz 4,5
	icbi 0,3

# Simplified forms with their own mnemonic numbers
	nop
	li 3,5
	li 4,-1
	lis 3,1
	lis 3,-32768
	mr 3,4
	mr. 5,6
	not 3,4
	not. 5,6

# Paired singles
	ps_abs 1,2
	ps_abs. 3,4
	ps_add 1,2,3
	ps_add. 4,5,6
	ps_cmpo0 0,1,2
	ps_cmpo1 7,1,2
	ps_cmpu0 3,1,2
	ps_cmpu1 1,31,30
	ps_div 1,2,3
	ps_madd 1,2,3,4
	ps_madd. 5,6,7,8
	ps_madds0 1,2,3,4
	ps_madds1 1,2,3,4
	ps_merge00 1,2,3
	ps_merge01 1,2,3
	ps_merge10 1,2,3
	ps_merge11 1,2,3
	ps_mr 1,2
	ps_mul 1,2,3
	ps_muls0 1,2,3
	ps_muls1 1,2,3
	ps_nabs 1,2
	ps_neg 1,2
	ps_nmadd 1,2,3,4
	ps_nmsub 1,2,3,4
	ps_msub 1,2,3,4
	ps_res 1,2
	ps_rsqrte 1,2
	ps_sel 1,2,3,4
	ps_sub 1,2,3
	ps_sum0 1,2,3,4
	ps_sum1 1,2,3,4
	psq_l 1,8(3),0,5
	psq_l 2,-2048(4),1,7
	psq_lu 1,2047(3),0,0
	psq_lx 1,3,4,1,2
	psq_lux 1,3,4,0,7
	psq_st 1,8(3),0,5
	psq_st 2,-4(0),1,1
	psq_stu 1,-8(1),1,3
	psq_stx 1,3,4,0,0
	psq_stux 31,3,4,1,6

# Instructions the lowering models no effect of, or treats as condition-register logic: they
# have numbers of their own all the same, so that mnemonic 0 means a word no instruction has.
	crand 1,2,3
	crandc 1,2,3
	creqv 1,2,3
	crnand 1,2,3
	crnor 1,2,3
	cror 1,2,3
	crorc 1,2,3
	crxor 6,6,6
	isync
	rfi
	sync
	dcbt 4,3
	dcbtst 0,3
	dcbi 4,3
	.long 0x7c6c42e6	# mftb 3: objdump's 750cl dialect has no name for it
	.long 0x7c8d42e6	# mftbu 4
	mfmsr 3
	lswx 3,4,5
	stswx 3,4,5
	eciwx 3,4,5
	ecowx 3,4,5
	mfsr 3,1
	mfsrin 3,4
	mtsr 15,3
	mtsrin 3,4
	tlbie 3
	tlbsync
	tlbia
	tlbld 3
	tlbli 3
	mffs 1
	mffs. 31
	mtfsf 0xff,1
	mtfsf. 0x0f,2
	mtfsfi 1,2
	mtfsfi. 7,15
	mtfsb0 31
	mtfsb1 30
	mtfsb1. 3
	mcrfs 1,2
	dcbz_l 3,4

# Words that are no instruction of this core: they must decode as mnemonic 0.
	.section .text.unrecognised,"ax"
	.long 0xfc201030	# fre 1,2 (63/24)
	.long 0x7c642c96	# mulhw with OE set
	.long 0x7c642416	# mulhwu with OE set
	.long 0x7c60212c	# stwcx. without Rc
	.long 0xec2110e6	# primary 59, XO5 19
	.long 0xec2110ee	# primary 59, XO5 23 (fsel has no single form)
	.long 0xec2110f6	# primary 59, XO5 27
	.long 0xec211004	# primary 59, XO5 2 (< 18)
	.long 0xfc2110e6	# primary 63, XO5 19
	.long 0xfc2110f6	# primary 63, XO5 27
	.long 0x10000002	# primary 4 with no paired-single form
	.long 0x00000000
	.long 0x58000000	# primary 22
	.long 0x78000000	# primary 30
	.long 0xe8000000	# primary 58
	.long 0xf8000000	# primary 62
	.long 0x10432000	# vaddubm 2,3,4 (AltiVec): ps_cmpu0 with its reserved bits set
	.long 0x104320eb	# vperm 2,3,4,3 (AltiVec): ps_add. with a frC
	.long 0xfc41186a	# fadd 2,1,3 with a frC
	.long 0x84630000	# lwzu 3,0(3): the base is the target
	.long 0x94000000	# stwu 0,0(0): no base
	.long 0xb8640000	# lmw 3,0(4): the base is among the registers loaded
	.long 0x7c6344aa	# lswi 3,3,8: likewise
	.long 0x42a00010	# bc 21,0: branch always with a z bit set
	.long 0x4f000020	# bclr 24,0: decrement CTR with a z bit set
	.long 0x44000000	# sc without its fixed bit 1
	.long 0x7c2006ac	# eieio with a reserved field set
	.long 0x7c601026	# mfcr with a field mask but not the one-field form
	.long 0x7c4004ac	# sync 2
	.long 0x7c6d3ae6	# mftb 3 with a time-base number the core does not have
