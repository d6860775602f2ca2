// The decoded form of one PowerPC word (Espresso dialect, with paired singles).
//
// `Instruction` is a small plain value: the mnemonic number, a coarse kind and every operand
// field already cut out of the word, so that discovery, the CFG builder, the lowering and the
// audit never pick at raw bits themselves. Fields that do not apply to a form hold zero.
//
// The `Mnemonic` numbers are written into the audit inventory, so their order never changes.
// XO-form arithmetic takes four consecutive numbers per operation (plain, o, ., o.), operations
// with only a record variant take two (plain, .). The gaps are kept as `reserved_N` values that
// the decoder never produces. Instructions added later take the numbers after the last.
//
// `unknown` (0) is a word that is no instruction of this core: an unassigned opcode, a reserved
// field that is not zero, an invalid form. Every instruction the core executes has a number of
// its own, whether or not the lowering models its effect.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

namespace tessel::ppc {

enum class InstrKind : std::uint8_t {
  Unknown = 0,  // primary opcode not assigned
  Integer = 1,  // integer, logical, compare, special registers, unrecognised primary-31 words
  Float = 2,
  Load = 3,
  Store = 4,
  LoadMultiple = 5,
  StoreMultiple = 6,
  Branch = 7,
  System = 8,  // trap, sc, eieio, mtmsr
  Cache = 9,
  Rotate = 10,  // rotates and shifts
  // 11 is unused.
  PairedSingle = 12,
};

// X(number, enumerator, assembler spelling). C++ keywords (and, or, xor, not) get a trailing
// underscore; record forms end in `_rc` where the assembler writes a dot.
#define TESSEL_PPC_MNEMONICS(X) \
  X(0, unknown, "unknown") \
  X(1, add, "add") \
  X(2, addo, "addo") \
  X(3, add_rc, "add.") \
  X(4, addo_rc, "addo.") \
  X(5, addc, "addc") \
  X(6, addco, "addco") \
  X(7, addc_rc, "addc.") \
  X(8, addco_rc, "addco.") \
  X(9, adde, "adde") \
  X(10, addeo, "addeo") \
  X(11, adde_rc, "adde.") \
  X(12, addeo_rc, "addeo.") \
  X(13, addi, "addi") \
  X(14, addic, "addic") \
  X(15, addic_rc, "addic.") \
  X(16, addis, "addis") \
  X(17, addme, "addme") \
  X(18, addmeo, "addmeo") \
  X(19, addme_rc, "addme.") \
  X(20, addmeo_rc, "addmeo.") \
  X(21, addze, "addze") \
  X(22, addzeo, "addzeo") \
  X(23, addze_rc, "addze.") \
  X(24, addzeo_rc, "addzeo.") \
  X(25, subf, "subf") \
  X(26, subfo, "subfo") \
  X(27, subf_rc, "subf.") \
  X(28, subfo_rc, "subfo.") \
  X(29, subfc, "subfc") \
  X(30, subfco, "subfco") \
  X(31, subfc_rc, "subfc.") \
  X(32, subfco_rc, "subfco.") \
  X(33, subfe, "subfe") \
  X(34, subfeo, "subfeo") \
  X(35, subfe_rc, "subfe.") \
  X(36, subfeo_rc, "subfeo.") \
  X(37, subfic, "subfic") \
  X(38, subfme, "subfme") \
  X(39, subfmeo, "subfmeo") \
  X(40, subfme_rc, "subfme.") \
  X(41, subfmeo_rc, "subfmeo.") \
  X(42, subfze, "subfze") \
  X(43, subfzeo, "subfzeo") \
  X(44, subfze_rc, "subfze.") \
  X(45, subfzeo_rc, "subfzeo.") \
  X(46, neg, "neg") \
  X(47, nego, "nego") \
  X(48, neg_rc, "neg.") \
  X(49, nego_rc, "nego.") \
  X(50, mulli, "mulli") \
  X(51, mullw, "mullw") \
  X(52, mullwo, "mullwo") \
  X(53, mullw_rc, "mullw.") \
  X(54, mullwo_rc, "mullwo.") \
  X(55, mulhw, "mulhw") \
  X(56, mulhw_rc, "mulhw.") \
  X(57, mulhwu, "mulhwu") \
  X(58, mulhwu_rc, "mulhwu.") \
  X(59, divw, "divw") \
  X(60, divwo, "divwo") \
  X(61, divw_rc, "divw.") \
  X(62, divwo_rc, "divwo.") \
  X(63, divwu, "divwu") \
  X(64, divwuo, "divwuo") \
  X(65, divwu_rc, "divwu.") \
  X(66, divwuo_rc, "divwuo.") \
  X(67, and_, "and") \
  X(68, and_rc, "and.") \
  X(69, andc, "andc") \
  X(70, andc_rc, "andc.") \
  X(71, or_, "or") \
  X(72, or_rc, "or.") \
  X(73, orc, "orc") \
  X(74, orc_rc, "orc.") \
  X(75, xor_, "xor") \
  X(76, xor_rc, "xor.") \
  X(77, nand, "nand") \
  X(78, nand_rc, "nand.") \
  X(79, nor, "nor") \
  X(80, nor_rc, "nor.") \
  X(81, eqv, "eqv") \
  X(82, eqv_rc, "eqv.") \
  X(83, andi_rc, "andi.") \
  X(84, andis_rc, "andis.") \
  X(85, ori, "ori") \
  X(86, oris, "oris") \
  X(87, xori, "xori") \
  X(88, xoris, "xoris") \
  X(89, extsb, "extsb") \
  X(90, extsb_rc, "extsb.") \
  X(91, extsh, "extsh") \
  X(92, extsh_rc, "extsh.") \
  X(93, cntlzw, "cntlzw") \
  X(94, cntlzw_rc, "cntlzw.") \
  X(95, rlwinm, "rlwinm") \
  X(96, rlwinm_rc, "rlwinm.") \
  X(97, rlwimi, "rlwimi") \
  X(98, rlwimi_rc, "rlwimi.") \
  X(99, rlwnm, "rlwnm") \
  X(100, rlwnm_rc, "rlwnm.") \
  X(101, slw, "slw") \
  X(102, slw_rc, "slw.") \
  X(103, srw, "srw") \
  X(104, srw_rc, "srw.") \
  X(105, sraw, "sraw") \
  X(106, sraw_rc, "sraw.") \
  X(107, srawi, "srawi") \
  X(108, srawi_rc, "srawi.") \
  X(109, cmp, "cmp") \
  X(110, cmpi, "cmpi") \
  X(111, cmpl, "cmpl") \
  X(112, cmpli, "cmpli") \
  X(113, fcmpu, "fcmpu") \
  X(114, fcmpo, "fcmpo") \
  X(115, reserved_115, "reserved_115") \
  X(116, reserved_116, "reserved_116") \
  X(117, reserved_117, "reserved_117") \
  X(118, reserved_118, "reserved_118") \
  X(119, reserved_119, "reserved_119") \
  X(120, reserved_120, "reserved_120") \
  X(121, reserved_121, "reserved_121") \
  X(122, reserved_122, "reserved_122") \
  X(123, mcrf, "mcrf") \
  X(124, reserved_124, "reserved_124") \
  X(125, mcrxr, "mcrxr") \
  X(126, mtcrf, "mtcrf") \
  X(127, mfcr, "mfcr") \
  X(128, b, "b") \
  X(129, bl, "bl") \
  X(130, ba, "ba") \
  X(131, bla, "bla") \
  X(132, bc, "bc") \
  X(133, bcl, "bcl") \
  X(134, bca, "bca") \
  X(135, bcla, "bcla") \
  X(136, blr, "blr") \
  X(137, blrl, "blrl") \
  X(138, bcctr, "bcctr") \
  X(139, bcctrl, "bcctrl") \
  X(140, bclr, "bclr") \
  X(141, bclrl, "bclrl") \
  X(142, tw, "tw") \
  X(143, twi, "twi") \
  X(144, mtspr, "mtspr") \
  X(145, mfspr, "mfspr") \
  X(146, reserved_146, "reserved_146") \
  X(147, mtmsr, "mtmsr") \
  X(148, mtlr, "mtlr") \
  X(149, mflr, "mflr") \
  X(150, mtctr, "mtctr") \
  X(151, mfctr, "mfctr") \
  X(152, mtxer, "mtxer") \
  X(153, mfxer, "mfxer") \
  X(154, lbz, "lbz") \
  X(155, lbzx, "lbzx") \
  X(156, lbzu, "lbzu") \
  X(157, lbzux, "lbzux") \
  X(158, lhz, "lhz") \
  X(159, lhzx, "lhzx") \
  X(160, lhzu, "lhzu") \
  X(161, lhzux, "lhzux") \
  X(162, lha, "lha") \
  X(163, lhax, "lhax") \
  X(164, lhau, "lhau") \
  X(165, lhaux, "lhaux") \
  X(166, lwz, "lwz") \
  X(167, lwzx, "lwzx") \
  X(168, lwzu, "lwzu") \
  X(169, lwzux, "lwzux") \
  X(170, lhbrx, "lhbrx") \
  X(171, lwbrx, "lwbrx") \
  X(172, lmw, "lmw") \
  X(173, lswi, "lswi") \
  X(174, lwarx, "lwarx") \
  X(175, stb, "stb") \
  X(176, stbx, "stbx") \
  X(177, stbu, "stbu") \
  X(178, stbux, "stbux") \
  X(179, sth, "sth") \
  X(180, sthx, "sthx") \
  X(181, sthu, "sthu") \
  X(182, sthux, "sthux") \
  X(183, stw, "stw") \
  X(184, stwx, "stwx") \
  X(185, stwu, "stwu") \
  X(186, stwux, "stwux") \
  X(187, sthbrx, "sthbrx") \
  X(188, stwbrx, "stwbrx") \
  X(189, stmw, "stmw") \
  X(190, stswi, "stswi") \
  X(191, stwcx_rc, "stwcx.") \
  X(192, lfs, "lfs") \
  X(193, lfsx, "lfsx") \
  X(194, lfsu, "lfsu") \
  X(195, lfsux, "lfsux") \
  X(196, lfd, "lfd") \
  X(197, lfdx, "lfdx") \
  X(198, lfdu, "lfdu") \
  X(199, lfdux, "lfdux") \
  X(200, stfs, "stfs") \
  X(201, stfsx, "stfsx") \
  X(202, stfsu, "stfsu") \
  X(203, stfsux, "stfsux") \
  X(204, stfd, "stfd") \
  X(205, stfdx, "stfdx") \
  X(206, stfdu, "stfdu") \
  X(207, stfdux, "stfdux") \
  X(208, stfiwx, "stfiwx") \
  X(209, fadd, "fadd") \
  X(210, fadds, "fadds") \
  X(211, fsub, "fsub") \
  X(212, fsubs, "fsubs") \
  X(213, fmul, "fmul") \
  X(214, fmuls, "fmuls") \
  X(215, fdiv, "fdiv") \
  X(216, fdivs, "fdivs") \
  X(217, fmadd, "fmadd") \
  X(218, fmadds, "fmadds") \
  X(219, fmsub, "fmsub") \
  X(220, fmsubs, "fmsubs") \
  X(221, fnmadd, "fnmadd") \
  X(222, fnmadds, "fnmadds") \
  X(223, fnmsub, "fnmsub") \
  X(224, fnmsubs, "fnmsubs") \
  X(225, fsqrt, "fsqrt") \
  X(226, fsqrts, "fsqrts") \
  X(227, fres, "fres") \
  X(228, frsqrte, "frsqrte") \
  X(229, fsel, "fsel") \
  X(230, frsp, "frsp") \
  X(231, fctiw, "fctiw") \
  X(232, fctiwz, "fctiwz") \
  X(233, fabs, "fabs") \
  X(234, fabs_rc, "fabs.") \
  X(235, fnabs, "fnabs") \
  X(236, fnabs_rc, "fnabs.") \
  X(237, fneg, "fneg") \
  X(238, fneg_rc, "fneg.") \
  X(239, fmr, "fmr") \
  X(240, fmr_rc, "fmr.") \
  X(241, reserved_241, "reserved_241") \
  X(242, reserved_242, "reserved_242") \
  X(243, sc, "sc") \
  X(244, reserved_244, "reserved_244") \
  X(245, reserved_245, "reserved_245") \
  X(246, reserved_246, "reserved_246") \
  X(247, eieio, "eieio") \
  X(248, reserved_248, "reserved_248") \
  X(249, reserved_249, "reserved_249") \
  X(250, reserved_250, "reserved_250") \
  X(251, dcbf, "dcbf") \
  X(252, reserved_252, "reserved_252") \
  X(253, dcbst, "dcbst") \
  X(254, reserved_254, "reserved_254") \
  X(255, reserved_255, "reserved_255") \
  X(256, dcbz, "dcbz") \
  X(257, icbi, "icbi") \
  X(258, nop, "nop") \
  X(259, li, "li") \
  X(260, lis, "lis") \
  X(261, mr, "mr") \
  X(262, mr_rc, "mr.") \
  X(263, not_, "not") \
  X(264, not_rc, "not.") \
  X(265, ps_abs, "ps_abs") \
  X(266, ps_add, "ps_add") \
  X(267, ps_cmpo0, "ps_cmpo0") \
  X(268, ps_cmpo1, "ps_cmpo1") \
  X(269, ps_cmpu0, "ps_cmpu0") \
  X(270, ps_cmpu1, "ps_cmpu1") \
  X(271, ps_div, "ps_div") \
  X(272, ps_madd, "ps_madd") \
  X(273, ps_madds0, "ps_madds0") \
  X(274, ps_madds1, "ps_madds1") \
  X(275, ps_merge00, "ps_merge00") \
  X(276, ps_merge01, "ps_merge01") \
  X(277, ps_merge10, "ps_merge10") \
  X(278, ps_merge11, "ps_merge11") \
  X(279, ps_mr, "ps_mr") \
  X(280, ps_mul, "ps_mul") \
  X(281, ps_muls0, "ps_muls0") \
  X(282, ps_muls1, "ps_muls1") \
  X(283, ps_nabs, "ps_nabs") \
  X(284, ps_neg, "ps_neg") \
  X(285, ps_nmadd, "ps_nmadd") \
  X(286, reserved_286, "reserved_286") \
  X(287, reserved_287, "reserved_287") \
  X(288, ps_nmsub, "ps_nmsub") \
  X(289, reserved_289, "reserved_289") \
  X(290, reserved_290, "reserved_290") \
  X(291, ps_msub, "ps_msub") \
  X(292, ps_res, "ps_res") \
  X(293, ps_rsqrte, "ps_rsqrte") \
  X(294, ps_sel, "ps_sel") \
  X(295, ps_sub, "ps_sub") \
  X(296, ps_sum0, "ps_sum0") \
  X(297, ps_sum1, "ps_sum1") \
  X(298, psq_l, "psq_l") \
  X(299, psq_lu, "psq_lu") \
  X(300, psq_lx, "psq_lx") \
  X(301, psq_lux, "psq_lux") \
  X(302, psq_st, "psq_st") \
  X(303, psq_stu, "psq_stu") \
  X(304, psq_stx, "psq_stx") \
  X(305, psq_stux, "psq_stux") \
  X(306, crand, "crand") \
  X(307, crandc, "crandc") \
  X(308, creqv, "creqv") \
  X(309, crnand, "crnand") \
  X(310, crnor, "crnor") \
  X(311, cror, "cror") \
  X(312, crorc, "crorc") \
  X(313, crxor, "crxor") \
  X(314, isync, "isync") \
  X(315, rfi, "rfi") \
  X(316, sync, "sync") \
  X(317, dcbt, "dcbt") \
  X(318, dcbtst, "dcbtst") \
  X(319, dcbi, "dcbi") \
  X(320, mftb, "mftb") \
  X(321, mfmsr, "mfmsr") \
  X(322, lswx, "lswx") \
  X(323, stswx, "stswx") \
  X(324, eciwx, "eciwx") \
  X(325, ecowx, "ecowx") \
  X(326, mfsr, "mfsr") \
  X(327, mfsrin, "mfsrin") \
  X(328, mtsr, "mtsr") \
  X(329, mtsrin, "mtsrin") \
  X(330, tlbie, "tlbie") \
  X(331, tlbsync, "tlbsync") \
  X(332, tlbia, "tlbia") \
  X(333, tlbld, "tlbld") \
  X(334, tlbli, "tlbli") \
  X(335, mffs, "mffs") \
  X(336, mtfsf, "mtfsf") \
  X(337, mtfsfi, "mtfsfi") \
  X(338, mtfsb0, "mtfsb0") \
  X(339, mtfsb1, "mtfsb1") \
  X(340, mcrfs, "mcrfs") \
  X(341, dcbz_l, "dcbz_l")

enum class Mnemonic : std::uint16_t {
#define TESSEL_PPC_ENUMERATOR(number, id, text) id = number,
  TESSEL_PPC_MNEMONICS(TESSEL_PPC_ENUMERATOR)
#undef TESSEL_PPC_ENUMERATOR
};

inline constexpr std::uint16_t kMnemonicCount = 342;

// The assembler spelling of a mnemonic number ("addo.", "psq_lux"); "unknown" for 0, the
// `reserved_N` name for a gap, and an empty view for numbers past the end.
std::string_view mnemonic_name(std::uint16_t mnemonic);
std::string_view mnemonic_name(Mnemonic mnemonic);

struct Instruction {
  std::uint32_t address = 0;  // guest address of the word
  std::uint32_t word = 0;     // the raw word, host order
  Mnemonic mnemonic = Mnemonic::unknown;
  InstrKind kind = InstrKind::Unknown;
  std::uint8_t rd = 0;   // bits 21-25: rD/rS/frD/frS/TO, crfD*4+L for compares; 0 for primary 19
  std::uint8_t ra = 0;   // bits 16-20; 0 for primary 19
  std::uint8_t rb = 0;   // bits 11-15: rB/frB/NB/SH of srawi; 0 for primary 19
  std::uint8_t rc = 0;   // bits 6-10, frC of the floating-point A-forms of primaries 59 and 63
  std::uint8_t crf = 0;  // crfD of fcmpu/fcmpo
  std::int32_t simm = 0;   // low half sign-extended; 0 for primaries 19, 31, 59, 63
  std::uint32_t uimm = 0;  // low half zero-extended; same coverage as simm
  std::uint32_t target = 0;      // branch target of primaries 16 and 18
  std::int32_t displacement = 0;  // branch displacement of primaries 16 and 18
  bool absolute = false;  // AA, primaries 16 and 18
  bool link = false;      // LK, primaries 16, 18 and 19
  bool oe = false;        // bit 10, primary 31 and the immediate-form primaries
  bool record = false;    // bit 0, except where the primary has no Rc bit at all
  std::uint8_t spr = 0;   // mtspr/mfspr: 8 LR, 9 CTR, 1 XER, else the SPR number's low 8 bits
  std::uint8_t sh = 0;    // rlwinm/rlwimi/srawi shift amount
  std::uint8_t mb = 0;    // bits 6-10 of the immediate-form primaries (rotate mask begin)
  std::uint8_t me = 0;    // bits 1-5 of rlwinm/rlwimi/rlwnm (mask end)
  std::uint8_t bo = 0;    // BO, primaries 16 and 19
  std::uint8_t bi = 0;    // BI, primaries 16 and 19

  constexpr bool is(Mnemonic m) const { return mnemonic == m; }
  friend bool operator==(const Instruction&, const Instruction&) = default;
};

static_assert(std::is_trivially_copyable_v<Instruction>);
static_assert(sizeof(Instruction) == 44);
static_assert(sizeof(Mnemonic) == 2 && sizeof(InstrKind) == 1);
static_assert(static_cast<std::uint16_t>(Mnemonic::dcbz_l) + 1 == kMnemonicCount);

}  // namespace tessel::ppc
