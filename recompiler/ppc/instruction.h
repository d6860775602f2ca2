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
//
// Each mnemonic's row also carries its facts: its family and the registers, flags and memory
// it reads and writes. Passes ask these (`facts`, `is_compare`, `access_size`, ...) instead of
// keeping lists of mnemonics of their own.
#pragma once

#include <array>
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

// What an instruction does, for the passes that ask by kind of work rather than by mnemonic.
// Unlike InstrKind, which routes a word to its lowering, a family groups instructions by what
// they compute.
enum class Family : std::uint8_t {
  None = 0,       // unknown and the reserved numbers
  Arithmetic,     // integer add, subtract, negate, multiply and divide; li and lis
  Logical,        // and, or, xor and their complements, sign extension, cntlzw, mr, not, nop
  Rotate,         // rotates and shifts
  Compare,        // cmp, cmpi, cmpl, cmpli
  FloatCompare,   // fcmpu, fcmpo
  Load,           // integer loads, the byte-reversed and reserving ones included
  Store,          // integer stores, stwcx. included
  LoadMultiple,   // lmw and the string loads
  StoreMultiple,  // stmw and the string stores
  FloatLoad,
  FloatStore,       // stfiwx included
  FloatArithmetic,  // arithmetic, fused, select, round, convert and move forms into an FPR
  FloatEstimate,    // square roots and reciprocal estimates
  Branch,
  ConditionLogic,  // crand ... crxor, mcrf
  MoveSpecial,     // moves to and from SPRs, CR, MSR, segment registers, the time base; mcrxr
  Fpscr,           // moves to and from FPSCR
  Trap,            // tw, twi
  System,          // sc, rfi, barriers, TLB and external control
  Cache,
  Paired,  // paired singles, the quantized loads and stores included
};

// The facts column: every effect an instruction may have, one bit each. An effect that depends
// on the word (a conditional branch's BO, the mask of mtcrf) is listed as possible.
namespace fact {
enum Bits : std::uint32_t {
  // General-purpose register fields: the rD field read (rS), rD written, rA read, rA read as a
  // base where r0 stands for zero, rA written (results of logical forms, update forms), rB read.
  InS = 1u << 0,
  OutD = 1u << 1,
  InA = 1u << 2,
  InA0 = 1u << 3,
  OutA = 1u << 4,
  InB = 1u << 5,
  // Floating-point register fields: frS (the rD field read), frD written, frA, frB, frC read.
  InFS = 1u << 6,
  OutFD = 1u << 7,
  InFA = 1u << 8,
  InFB = 1u << 9,
  InFC = 1u << 10,
  // The condition register: read, written (a compare's or a move's field, a CR-logic bit).
  // Rc: a record form, which also writes CR0 (integer) or CR1 (floating point) from its result;
  // RcBit: the word's Rc bit (`Instruction::record`) decides that instead of the mnemonic.
  InCr = 1u << 11,
  OutCr = 1u << 12,
  Rc = 1u << 13,
  RcBit = 1u << 14,
  // XER: the carry read and written, the overflow-enable forms (which write OV and SO), and
  // the moves that read or write the whole register.
  InCa = 1u << 15,
  OutCa = 1u << 16,
  Oe = 1u << 17,
  InXer = 1u << 18,
  OutXer = 1u << 19,
  InLr = 1u << 20,
  OutLr = 1u << 21,
  InCtr = 1u << 22,
  OutCtr = 1u << 23,
  // Memory: the width in bytes of a load or store of one register, and the byte-reversed forms.
  M1 = 1u << 24,
  M2 = 1u << 25,
  M4 = 1u << 26,
  M8 = 1u << 27,
  Reversed = 1u << 28,
  // A single-precision result in frD, which the hardware also copies into frD's second
  // paired-single slot.
  Single = 1u << 29,
  // The block of the control-flow graph ends after it: the branches that do not link, the
  // condition-register logic, isync and rfi (which the lowering routes as branches).
  EndsBlock = 1u << 30,
};
}  // namespace fact

// X(number, enumerator, assembler spelling, family, facts). C++ keywords (and, or, xor, not)
// get a trailing underscore; record forms end in `_rc` where the assembler writes a dot.
#define TESSEL_PPC_MNEMONICS(X)                                                            \
  X(0, unknown, "unknown", None, 0)                                                        \
  X(1, add, "add", Arithmetic, OutD | InA | InB)                                           \
  X(2, addo, "addo", Arithmetic, OutD | InA | InB | Oe)                                    \
  X(3, add_rc, "add.", Arithmetic, OutD | InA | InB | Rc)                                  \
  X(4, addo_rc, "addo.", Arithmetic, OutD | InA | InB | Rc | Oe)                           \
  X(5, addc, "addc", Arithmetic, OutD | InA | InB | OutCa)                                 \
  X(6, addco, "addco", Arithmetic, OutD | InA | InB | OutCa | Oe)                          \
  X(7, addc_rc, "addc.", Arithmetic, OutD | InA | InB | Rc | OutCa)                        \
  X(8, addco_rc, "addco.", Arithmetic, OutD | InA | InB | Rc | OutCa | Oe)                 \
  X(9, adde, "adde", Arithmetic, OutD | InA | InB | InCa | OutCa)                          \
  X(10, addeo, "addeo", Arithmetic, OutD | InA | InB | InCa | OutCa | Oe)                  \
  X(11, adde_rc, "adde.", Arithmetic, OutD | InA | InB | Rc | InCa | OutCa)                \
  X(12, addeo_rc, "addeo.", Arithmetic, OutD | InA | InB | Rc | InCa | OutCa | Oe)         \
  X(13, addi, "addi", Arithmetic, OutD | InA0)                                             \
  X(14, addic, "addic", Arithmetic, OutD | InA | OutCa)                                    \
  X(15, addic_rc, "addic.", Arithmetic, OutD | InA | Rc | OutCa)                           \
  X(16, addis, "addis", Arithmetic, OutD | InA0)                                           \
  X(17, addme, "addme", Arithmetic, OutD | InA | InCa | OutCa)                             \
  X(18, addmeo, "addmeo", Arithmetic, OutD | InA | InCa | OutCa | Oe)                      \
  X(19, addme_rc, "addme.", Arithmetic, OutD | InA | Rc | InCa | OutCa)                    \
  X(20, addmeo_rc, "addmeo.", Arithmetic, OutD | InA | Rc | InCa | OutCa | Oe)             \
  X(21, addze, "addze", Arithmetic, OutD | InA | InCa | OutCa)                             \
  X(22, addzeo, "addzeo", Arithmetic, OutD | InA | InCa | OutCa | Oe)                      \
  X(23, addze_rc, "addze.", Arithmetic, OutD | InA | Rc | InCa | OutCa)                    \
  X(24, addzeo_rc, "addzeo.", Arithmetic, OutD | InA | Rc | InCa | OutCa | Oe)             \
  X(25, subf, "subf", Arithmetic, OutD | InA | InB)                                        \
  X(26, subfo, "subfo", Arithmetic, OutD | InA | InB | Oe)                                 \
  X(27, subf_rc, "subf.", Arithmetic, OutD | InA | InB | Rc)                               \
  X(28, subfo_rc, "subfo.", Arithmetic, OutD | InA | InB | Rc | Oe)                        \
  X(29, subfc, "subfc", Arithmetic, OutD | InA | InB | OutCa)                              \
  X(30, subfco, "subfco", Arithmetic, OutD | InA | InB | OutCa | Oe)                       \
  X(31, subfc_rc, "subfc.", Arithmetic, OutD | InA | InB | Rc | OutCa)                     \
  X(32, subfco_rc, "subfco.", Arithmetic, OutD | InA | InB | Rc | OutCa | Oe)              \
  X(33, subfe, "subfe", Arithmetic, OutD | InA | InB | InCa | OutCa)                       \
  X(34, subfeo, "subfeo", Arithmetic, OutD | InA | InB | InCa | OutCa | Oe)                \
  X(35, subfe_rc, "subfe.", Arithmetic, OutD | InA | InB | Rc | InCa | OutCa)              \
  X(36, subfeo_rc, "subfeo.", Arithmetic, OutD | InA | InB | Rc | InCa | OutCa | Oe)       \
  X(37, subfic, "subfic", Arithmetic, OutD | InA | OutCa)                                  \
  X(38, subfme, "subfme", Arithmetic, OutD | InA | InCa | OutCa)                           \
  X(39, subfmeo, "subfmeo", Arithmetic, OutD | InA | InCa | OutCa | Oe)                    \
  X(40, subfme_rc, "subfme.", Arithmetic, OutD | InA | Rc | InCa | OutCa)                  \
  X(41, subfmeo_rc, "subfmeo.", Arithmetic, OutD | InA | Rc | InCa | OutCa | Oe)           \
  X(42, subfze, "subfze", Arithmetic, OutD | InA | InCa | OutCa)                           \
  X(43, subfzeo, "subfzeo", Arithmetic, OutD | InA | InCa | OutCa | Oe)                    \
  X(44, subfze_rc, "subfze.", Arithmetic, OutD | InA | Rc | InCa | OutCa)                  \
  X(45, subfzeo_rc, "subfzeo.", Arithmetic, OutD | InA | Rc | InCa | OutCa | Oe)           \
  X(46, neg, "neg", Arithmetic, OutD | InA)                                                \
  X(47, nego, "nego", Arithmetic, OutD | InA | Oe)                                         \
  X(48, neg_rc, "neg.", Arithmetic, OutD | InA | Rc)                                       \
  X(49, nego_rc, "nego.", Arithmetic, OutD | InA | Rc | Oe)                                \
  X(50, mulli, "mulli", Arithmetic, OutD | InA)                                            \
  X(51, mullw, "mullw", Arithmetic, OutD | InA | InB)                                      \
  X(52, mullwo, "mullwo", Arithmetic, OutD | InA | InB | Oe)                               \
  X(53, mullw_rc, "mullw.", Arithmetic, OutD | InA | InB | Rc)                             \
  X(54, mullwo_rc, "mullwo.", Arithmetic, OutD | InA | InB | Rc | Oe)                      \
  X(55, mulhw, "mulhw", Arithmetic, OutD | InA | InB)                                      \
  X(56, mulhw_rc, "mulhw.", Arithmetic, OutD | InA | InB | Rc)                             \
  X(57, mulhwu, "mulhwu", Arithmetic, OutD | InA | InB)                                    \
  X(58, mulhwu_rc, "mulhwu.", Arithmetic, OutD | InA | InB | Rc)                           \
  X(59, divw, "divw", Arithmetic, OutD | InA | InB)                                        \
  X(60, divwo, "divwo", Arithmetic, OutD | InA | InB | Oe)                                 \
  X(61, divw_rc, "divw.", Arithmetic, OutD | InA | InB | Rc)                               \
  X(62, divwo_rc, "divwo.", Arithmetic, OutD | InA | InB | Rc | Oe)                        \
  X(63, divwu, "divwu", Arithmetic, OutD | InA | InB)                                      \
  X(64, divwuo, "divwuo", Arithmetic, OutD | InA | InB | Oe)                               \
  X(65, divwu_rc, "divwu.", Arithmetic, OutD | InA | InB | Rc)                             \
  X(66, divwuo_rc, "divwuo.", Arithmetic, OutD | InA | InB | Rc | Oe)                      \
  X(67, and_, "and", Logical, InS | OutA | InB)                                            \
  X(68, and_rc, "and.", Logical, InS | OutA | InB | Rc)                                    \
  X(69, andc, "andc", Logical, InS | OutA | InB)                                           \
  X(70, andc_rc, "andc.", Logical, InS | OutA | InB | Rc)                                  \
  X(71, or_, "or", Logical, InS | OutA | InB)                                              \
  X(72, or_rc, "or.", Logical, InS | OutA | InB | Rc)                                      \
  X(73, orc, "orc", Logical, InS | OutA | InB)                                             \
  X(74, orc_rc, "orc.", Logical, InS | OutA | InB | Rc)                                    \
  X(75, xor_, "xor", Logical, InS | OutA | InB)                                            \
  X(76, xor_rc, "xor.", Logical, InS | OutA | InB | Rc)                                    \
  X(77, nand, "nand", Logical, InS | OutA | InB)                                           \
  X(78, nand_rc, "nand.", Logical, InS | OutA | InB | Rc)                                  \
  X(79, nor, "nor", Logical, InS | OutA | InB)                                             \
  X(80, nor_rc, "nor.", Logical, InS | OutA | InB | Rc)                                    \
  X(81, eqv, "eqv", Logical, InS | OutA | InB)                                             \
  X(82, eqv_rc, "eqv.", Logical, InS | OutA | InB | Rc)                                    \
  X(83, andi_rc, "andi.", Logical, InS | OutA | Rc)                                        \
  X(84, andis_rc, "andis.", Logical, InS | OutA | Rc)                                      \
  X(85, ori, "ori", Logical, InS | OutA)                                                   \
  X(86, oris, "oris", Logical, InS | OutA)                                                 \
  X(87, xori, "xori", Logical, InS | OutA)                                                 \
  X(88, xoris, "xoris", Logical, InS | OutA)                                               \
  X(89, extsb, "extsb", Logical, InS | OutA)                                               \
  X(90, extsb_rc, "extsb.", Logical, InS | OutA | Rc)                                      \
  X(91, extsh, "extsh", Logical, InS | OutA)                                               \
  X(92, extsh_rc, "extsh.", Logical, InS | OutA | Rc)                                      \
  X(93, cntlzw, "cntlzw", Logical, InS | OutA)                                             \
  X(94, cntlzw_rc, "cntlzw.", Logical, InS | OutA | Rc)                                    \
  X(95, rlwinm, "rlwinm", Rotate, InS | OutA)                                              \
  X(96, rlwinm_rc, "rlwinm.", Rotate, InS | OutA | Rc)                                     \
  X(97, rlwimi, "rlwimi", Rotate, InS | InA | OutA)                                        \
  X(98, rlwimi_rc, "rlwimi.", Rotate, InS | InA | OutA | Rc)                               \
  X(99, rlwnm, "rlwnm", Rotate, InS | OutA | InB)                                          \
  X(100, rlwnm_rc, "rlwnm.", Rotate, InS | OutA | InB | Rc)                                \
  X(101, slw, "slw", Rotate, InS | OutA | InB)                                             \
  X(102, slw_rc, "slw.", Rotate, InS | OutA | InB | Rc)                                    \
  X(103, srw, "srw", Rotate, InS | OutA | InB)                                             \
  X(104, srw_rc, "srw.", Rotate, InS | OutA | InB | Rc)                                    \
  X(105, sraw, "sraw", Rotate, InS | OutA | InB | OutCa)                                   \
  X(106, sraw_rc, "sraw.", Rotate, InS | OutA | InB | Rc | OutCa)                          \
  X(107, srawi, "srawi", Rotate, InS | OutA | OutCa)                                       \
  X(108, srawi_rc, "srawi.", Rotate, InS | OutA | Rc | OutCa)                              \
  X(109, cmp, "cmp", Compare, InA | InB | OutCr)                                           \
  X(110, cmpi, "cmpi", Compare, InA | OutCr)                                               \
  X(111, cmpl, "cmpl", Compare, InA | InB | OutCr)                                         \
  X(112, cmpli, "cmpli", Compare, InA | OutCr)                                             \
  X(113, fcmpu, "fcmpu", FloatCompare, InFA | InFB | OutCr)                                \
  X(114, fcmpo, "fcmpo", FloatCompare, InFA | InFB | OutCr)                                \
  X(115, reserved_115, "reserved_115", None, 0)                                            \
  X(116, reserved_116, "reserved_116", None, 0)                                            \
  X(117, reserved_117, "reserved_117", None, 0)                                            \
  X(118, reserved_118, "reserved_118", None, 0)                                            \
  X(119, reserved_119, "reserved_119", None, 0)                                            \
  X(120, reserved_120, "reserved_120", None, 0)                                            \
  X(121, reserved_121, "reserved_121", None, 0)                                            \
  X(122, reserved_122, "reserved_122", None, 0)                                            \
  X(123, mcrf, "mcrf", ConditionLogic, InCr | OutCr)                                       \
  X(124, reserved_124, "reserved_124", None, 0)                                            \
  X(125, mcrxr, "mcrxr", MoveSpecial, OutCr | InCa | OutCa | InXer | OutXer)               \
  X(126, mtcrf, "mtcrf", MoveSpecial, InS | OutCr)                                         \
  X(127, mfcr, "mfcr", MoveSpecial, OutD | InCr)                                           \
  X(128, b, "b", Branch, EndsBlock)                                                        \
  X(129, bl, "bl", Branch, OutLr)                                                          \
  X(130, ba, "ba", Branch, EndsBlock)                                                      \
  X(131, bla, "bla", Branch, OutLr)                                                        \
  X(132, bc, "bc", Branch, InCr | InCtr | OutCtr | EndsBlock)                              \
  X(133, bcl, "bcl", Branch, InCr | OutLr | InCtr | OutCtr)                                \
  X(134, bca, "bca", Branch, InCr | InCtr | OutCtr | EndsBlock)                            \
  X(135, bcla, "bcla", Branch, InCr | OutLr | InCtr | OutCtr)                              \
  X(136, blr, "blr", Branch, InLr | EndsBlock)                                             \
  X(137, blrl, "blrl", Branch, InLr | OutLr)                                               \
  X(138, bcctr, "bcctr", Branch, InCr | InCtr | EndsBlock)                                 \
  X(139, bcctrl, "bcctrl", Branch, InCr | OutLr | InCtr)                                   \
  X(140, bclr, "bclr", Branch, InCr | InLr | InCtr | OutCtr | EndsBlock)                   \
  X(141, bclrl, "bclrl", Branch, InCr | InLr | OutLr | InCtr | OutCtr)                     \
  X(142, tw, "tw", Trap, InA | InB)                                                        \
  X(143, twi, "twi", Trap, InA)                                                            \
  X(144, mtspr, "mtspr", MoveSpecial, InS)                                                 \
  X(145, mfspr, "mfspr", MoveSpecial, OutD)                                                \
  X(146, reserved_146, "reserved_146", None, 0)                                            \
  X(147, mtmsr, "mtmsr", MoveSpecial, InS)                                                 \
  X(148, mtlr, "mtlr", MoveSpecial, InS | OutLr)                                           \
  X(149, mflr, "mflr", MoveSpecial, OutD | InLr)                                           \
  X(150, mtctr, "mtctr", MoveSpecial, InS | OutCtr)                                        \
  X(151, mfctr, "mfctr", MoveSpecial, OutD | InCtr)                                        \
  X(152, mtxer, "mtxer", MoveSpecial, InS | OutCa | OutXer)                                \
  X(153, mfxer, "mfxer", MoveSpecial, OutD | InCa | InXer)                                 \
  X(154, lbz, "lbz", Load, OutD | InA0 | M1)                                               \
  X(155, lbzx, "lbzx", Load, OutD | InA0 | InB | M1)                                       \
  X(156, lbzu, "lbzu", Load, OutD | InA | OutA | M1)                                       \
  X(157, lbzux, "lbzux", Load, OutD | InA | OutA | InB | M1)                               \
  X(158, lhz, "lhz", Load, OutD | InA0 | M2)                                               \
  X(159, lhzx, "lhzx", Load, OutD | InA0 | InB | M2)                                       \
  X(160, lhzu, "lhzu", Load, OutD | InA | OutA | M2)                                       \
  X(161, lhzux, "lhzux", Load, OutD | InA | OutA | InB | M2)                               \
  X(162, lha, "lha", Load, OutD | InA0 | M2)                                               \
  X(163, lhax, "lhax", Load, OutD | InA0 | InB | M2)                                       \
  X(164, lhau, "lhau", Load, OutD | InA | OutA | M2)                                       \
  X(165, lhaux, "lhaux", Load, OutD | InA | OutA | InB | M2)                               \
  X(166, lwz, "lwz", Load, OutD | InA0 | M4)                                               \
  X(167, lwzx, "lwzx", Load, OutD | InA0 | InB | M4)                                       \
  X(168, lwzu, "lwzu", Load, OutD | InA | OutA | M4)                                       \
  X(169, lwzux, "lwzux", Load, OutD | InA | OutA | InB | M4)                               \
  X(170, lhbrx, "lhbrx", Load, OutD | InA0 | InB | M2 | Reversed)                          \
  X(171, lwbrx, "lwbrx", Load, OutD | InA0 | InB | M4 | Reversed)                          \
  X(172, lmw, "lmw", LoadMultiple, OutD | InA0)                                            \
  X(173, lswi, "lswi", LoadMultiple, OutD | InA0)                                          \
  X(174, lwarx, "lwarx", Load, OutD | InA0 | InB | M4)                                     \
  X(175, stb, "stb", Store, InS | InA0 | M1)                                               \
  X(176, stbx, "stbx", Store, InS | InA0 | InB | M1)                                       \
  X(177, stbu, "stbu", Store, InS | InA | OutA | M1)                                       \
  X(178, stbux, "stbux", Store, InS | InA | OutA | InB | M1)                               \
  X(179, sth, "sth", Store, InS | InA0 | M2)                                               \
  X(180, sthx, "sthx", Store, InS | InA0 | InB | M2)                                       \
  X(181, sthu, "sthu", Store, InS | InA | OutA | M2)                                       \
  X(182, sthux, "sthux", Store, InS | InA | OutA | InB | M2)                               \
  X(183, stw, "stw", Store, InS | InA0 | M4)                                               \
  X(184, stwx, "stwx", Store, InS | InA0 | InB | M4)                                       \
  X(185, stwu, "stwu", Store, InS | InA | OutA | M4)                                       \
  X(186, stwux, "stwux", Store, InS | InA | OutA | InB | M4)                               \
  X(187, sthbrx, "sthbrx", Store, InS | InA0 | InB | M2 | Reversed)                        \
  X(188, stwbrx, "stwbrx", Store, InS | InA0 | InB | M4 | Reversed)                        \
  X(189, stmw, "stmw", StoreMultiple, InS | InA0)                                          \
  X(190, stswi, "stswi", StoreMultiple, InS | InA0)                                        \
  X(191, stwcx_rc, "stwcx.", Store, InS | InA0 | InB | Rc | M4)                            \
  X(192, lfs, "lfs", FloatLoad, InA0 | OutFD | M4 | Single)                                \
  X(193, lfsx, "lfsx", FloatLoad, InA0 | InB | OutFD | M4 | Single)                        \
  X(194, lfsu, "lfsu", FloatLoad, InA | OutA | OutFD | M4 | Single)                        \
  X(195, lfsux, "lfsux", FloatLoad, InA | OutA | InB | OutFD | M4 | Single)                \
  X(196, lfd, "lfd", FloatLoad, InA0 | OutFD | M8)                                         \
  X(197, lfdx, "lfdx", FloatLoad, InA0 | InB | OutFD | M8)                                 \
  X(198, lfdu, "lfdu", FloatLoad, InA | OutA | OutFD | M8)                                 \
  X(199, lfdux, "lfdux", FloatLoad, InA | OutA | InB | OutFD | M8)                         \
  X(200, stfs, "stfs", FloatStore, InA0 | InFS | M4)                                       \
  X(201, stfsx, "stfsx", FloatStore, InA0 | InB | InFS | M4)                               \
  X(202, stfsu, "stfsu", FloatStore, InA | OutA | InFS | M4)                               \
  X(203, stfsux, "stfsux", FloatStore, InA | OutA | InB | InFS | M4)                       \
  X(204, stfd, "stfd", FloatStore, InA0 | InFS | M8)                                       \
  X(205, stfdx, "stfdx", FloatStore, InA0 | InB | InFS | M8)                               \
  X(206, stfdu, "stfdu", FloatStore, InA | OutA | InFS | M8)                               \
  X(207, stfdux, "stfdux", FloatStore, InA | OutA | InB | InFS | M8)                       \
  X(208, stfiwx, "stfiwx", FloatStore, InA0 | InB | InFS | M4)                             \
  X(209, fadd, "fadd", FloatArithmetic, OutFD | InFA | InFB | RcBit)                       \
  X(210, fadds, "fadds", FloatArithmetic, OutFD | InFA | InFB | RcBit | Single)            \
  X(211, fsub, "fsub", FloatArithmetic, OutFD | InFA | InFB | RcBit)                       \
  X(212, fsubs, "fsubs", FloatArithmetic, OutFD | InFA | InFB | RcBit | Single)            \
  X(213, fmul, "fmul", FloatArithmetic, OutFD | InFA | InFC | RcBit)                       \
  X(214, fmuls, "fmuls", FloatArithmetic, OutFD | InFA | InFC | RcBit | Single)            \
  X(215, fdiv, "fdiv", FloatArithmetic, OutFD | InFA | InFB | RcBit)                       \
  X(216, fdivs, "fdivs", FloatArithmetic, OutFD | InFA | InFB | RcBit | Single)            \
  X(217, fmadd, "fmadd", FloatArithmetic, OutFD | InFA | InFB | InFC | RcBit)              \
  X(218, fmadds, "fmadds", FloatArithmetic, OutFD | InFA | InFB | InFC | RcBit | Single)   \
  X(219, fmsub, "fmsub", FloatArithmetic, OutFD | InFA | InFB | InFC | RcBit)              \
  X(220, fmsubs, "fmsubs", FloatArithmetic, OutFD | InFA | InFB | InFC | RcBit | Single)   \
  X(221, fnmadd, "fnmadd", FloatArithmetic, OutFD | InFA | InFB | InFC | RcBit)            \
  X(222, fnmadds, "fnmadds", FloatArithmetic, OutFD | InFA | InFB | InFC | RcBit | Single) \
  X(223, fnmsub, "fnmsub", FloatArithmetic, OutFD | InFA | InFB | InFC | RcBit)            \
  X(224, fnmsubs, "fnmsubs", FloatArithmetic, OutFD | InFA | InFB | InFC | RcBit | Single) \
  X(225, fsqrt, "fsqrt", FloatEstimate, OutFD | InFB | RcBit)                              \
  X(226, fsqrts, "fsqrts", FloatEstimate, OutFD | InFB | RcBit | Single)                   \
  X(227, fres, "fres", FloatEstimate, OutFD | InFB | RcBit | Single)                       \
  X(228, frsqrte, "frsqrte", FloatEstimate, OutFD | InFB | RcBit)                          \
  X(229, fsel, "fsel", FloatArithmetic, OutFD | InFA | InFB | InFC | RcBit)                \
  X(230, frsp, "frsp", FloatArithmetic, OutFD | InFB | RcBit | Single)                     \
  X(231, fctiw, "fctiw", FloatArithmetic, OutFD | InFB | RcBit)                            \
  X(232, fctiwz, "fctiwz", FloatArithmetic, OutFD | InFB | RcBit)                          \
  X(233, fabs, "fabs", FloatArithmetic, OutFD | InFB)                                      \
  X(234, fabs_rc, "fabs.", FloatArithmetic, OutFD | InFB | Rc)                             \
  X(235, fnabs, "fnabs", FloatArithmetic, OutFD | InFB)                                    \
  X(236, fnabs_rc, "fnabs.", FloatArithmetic, OutFD | InFB | Rc)                           \
  X(237, fneg, "fneg", FloatArithmetic, OutFD | InFB)                                      \
  X(238, fneg_rc, "fneg.", FloatArithmetic, OutFD | InFB | Rc)                             \
  X(239, fmr, "fmr", FloatArithmetic, OutFD | InFB)                                        \
  X(240, fmr_rc, "fmr.", FloatArithmetic, OutFD | InFB | Rc)                               \
  X(241, reserved_241, "reserved_241", None, 0)                                            \
  X(242, reserved_242, "reserved_242", None, 0)                                            \
  X(243, sc, "sc", System, 0)                                                              \
  X(244, reserved_244, "reserved_244", None, 0)                                            \
  X(245, reserved_245, "reserved_245", None, 0)                                            \
  X(246, reserved_246, "reserved_246", None, 0)                                            \
  X(247, eieio, "eieio", System, 0)                                                        \
  X(248, reserved_248, "reserved_248", None, 0)                                            \
  X(249, reserved_249, "reserved_249", None, 0)                                            \
  X(250, reserved_250, "reserved_250", None, 0)                                            \
  X(251, dcbf, "dcbf", Cache, InA0 | InB)                                                  \
  X(252, reserved_252, "reserved_252", None, 0)                                            \
  X(253, dcbst, "dcbst", Cache, InA0 | InB)                                                \
  X(254, reserved_254, "reserved_254", None, 0)                                            \
  X(255, reserved_255, "reserved_255", None, 0)                                            \
  X(256, dcbz, "dcbz", Cache, InA0 | InB)                                                  \
  X(257, icbi, "icbi", Cache, InA0 | InB)                                                  \
  X(258, nop, "nop", Logical, 0)                                                           \
  X(259, li, "li", Arithmetic, OutD)                                                       \
  X(260, lis, "lis", Arithmetic, OutD)                                                     \
  X(261, mr, "mr", Logical, InS | OutA)                                                    \
  X(262, mr_rc, "mr.", Logical, InS | OutA | Rc)                                           \
  X(263, not_, "not", Logical, InS | OutA)                                                 \
  X(264, not_rc, "not.", Logical, InS | OutA | Rc)                                         \
  X(265, ps_abs, "ps_abs", Paired, OutFD | InFB)                                           \
  X(266, ps_add, "ps_add", Paired, OutFD | InFA | InFB)                                    \
  X(267, ps_cmpo0, "ps_cmpo0", Paired, InFA | InFB | OutCr)                                \
  X(268, ps_cmpo1, "ps_cmpo1", Paired, InFA | InFB | OutCr)                                \
  X(269, ps_cmpu0, "ps_cmpu0", Paired, InFA | InFB | OutCr)                                \
  X(270, ps_cmpu1, "ps_cmpu1", Paired, InFA | InFB | OutCr)                                \
  X(271, ps_div, "ps_div", Paired, OutFD | InFA | InFB)                                    \
  X(272, ps_madd, "ps_madd", Paired, OutFD | InFA | InFB | InFC)                           \
  X(273, ps_madds0, "ps_madds0", Paired, OutFD | InFA | InFB | InFC)                       \
  X(274, ps_madds1, "ps_madds1", Paired, OutFD | InFA | InFB | InFC)                       \
  X(275, ps_merge00, "ps_merge00", Paired, OutFD | InFA | InFB)                            \
  X(276, ps_merge01, "ps_merge01", Paired, OutFD | InFA | InFB)                            \
  X(277, ps_merge10, "ps_merge10", Paired, OutFD | InFA | InFB)                            \
  X(278, ps_merge11, "ps_merge11", Paired, OutFD | InFA | InFB)                            \
  X(279, ps_mr, "ps_mr", Paired, OutFD | InFB)                                             \
  X(280, ps_mul, "ps_mul", Paired, OutFD | InFA | InFC)                                    \
  X(281, ps_muls0, "ps_muls0", Paired, OutFD | InFA | InFC)                                \
  X(282, ps_muls1, "ps_muls1", Paired, OutFD | InFA | InFC)                                \
  X(283, ps_nabs, "ps_nabs", Paired, OutFD | InFB)                                         \
  X(284, ps_neg, "ps_neg", Paired, OutFD | InFB)                                           \
  X(285, ps_nmadd, "ps_nmadd", Paired, OutFD | InFA | InFB | InFC)                         \
  X(286, reserved_286, "reserved_286", None, 0)                                            \
  X(287, reserved_287, "reserved_287", None, 0)                                            \
  X(288, ps_nmsub, "ps_nmsub", Paired, OutFD | InFA | InFB | InFC)                         \
  X(289, reserved_289, "reserved_289", None, 0)                                            \
  X(290, reserved_290, "reserved_290", None, 0)                                            \
  X(291, ps_msub, "ps_msub", Paired, OutFD | InFA | InFB | InFC)                           \
  X(292, ps_res, "ps_res", Paired, OutFD | InFB)                                           \
  X(293, ps_rsqrte, "ps_rsqrte", Paired, OutFD | InFB)                                     \
  X(294, ps_sel, "ps_sel", Paired, OutFD | InFA | InFB | InFC)                             \
  X(295, ps_sub, "ps_sub", Paired, OutFD | InFA | InFB)                                    \
  X(296, ps_sum0, "ps_sum0", Paired, OutFD | InFA | InFB | InFC)                           \
  X(297, ps_sum1, "ps_sum1", Paired, OutFD | InFA | InFB | InFC)                           \
  X(298, psq_l, "psq_l", Paired, InA0 | OutFD)                                             \
  X(299, psq_lu, "psq_lu", Paired, InA | OutA | OutFD)                                     \
  X(300, psq_lx, "psq_lx", Paired, InA0 | InB | OutFD)                                     \
  X(301, psq_lux, "psq_lux", Paired, InA | OutA | InB | OutFD)                             \
  X(302, psq_st, "psq_st", Paired, InA0 | InFS)                                            \
  X(303, psq_stu, "psq_stu", Paired, InA | OutA | InFS)                                    \
  X(304, psq_stx, "psq_stx", Paired, InA0 | InB | InFS)                                    \
  X(305, psq_stux, "psq_stux", Paired, InA | OutA | InB | InFS)                            \
  X(306, crand, "crand", ConditionLogic, InCr | OutCr | EndsBlock)                         \
  X(307, crandc, "crandc", ConditionLogic, InCr | OutCr | EndsBlock)                       \
  X(308, creqv, "creqv", ConditionLogic, InCr | OutCr | EndsBlock)                         \
  X(309, crnand, "crnand", ConditionLogic, InCr | OutCr | EndsBlock)                       \
  X(310, crnor, "crnor", ConditionLogic, InCr | OutCr | EndsBlock)                         \
  X(311, cror, "cror", ConditionLogic, InCr | OutCr | EndsBlock)                           \
  X(312, crorc, "crorc", ConditionLogic, InCr | OutCr | EndsBlock)                         \
  X(313, crxor, "crxor", ConditionLogic, InCr | OutCr | EndsBlock)                         \
  X(314, isync, "isync", System, EndsBlock)                                                \
  X(315, rfi, "rfi", System, EndsBlock)                                                    \
  X(316, sync, "sync", System, 0)                                                          \
  X(317, dcbt, "dcbt", Cache, InA0 | InB)                                                  \
  X(318, dcbtst, "dcbtst", Cache, InA0 | InB)                                              \
  X(319, dcbi, "dcbi", Cache, InA0 | InB)                                                  \
  X(320, mftb, "mftb", MoveSpecial, OutD)                                                  \
  X(321, mfmsr, "mfmsr", MoveSpecial, OutD)                                                \
  X(322, lswx, "lswx", LoadMultiple, OutD | InA0 | InB | InXer)                            \
  X(323, stswx, "stswx", StoreMultiple, InS | InA0 | InB | InXer)                          \
  X(324, eciwx, "eciwx", System, OutD | InA0 | InB)                                        \
  X(325, ecowx, "ecowx", System, InS | InA0 | InB)                                         \
  X(326, mfsr, "mfsr", MoveSpecial, OutD)                                                  \
  X(327, mfsrin, "mfsrin", MoveSpecial, OutD | InB)                                        \
  X(328, mtsr, "mtsr", MoveSpecial, InS)                                                   \
  X(329, mtsrin, "mtsrin", MoveSpecial, InS | InB)                                         \
  X(330, tlbie, "tlbie", System, InB)                                                      \
  X(331, tlbsync, "tlbsync", System, 0)                                                    \
  X(332, tlbia, "tlbia", System, 0)                                                        \
  X(333, tlbld, "tlbld", System, InB)                                                      \
  X(334, tlbli, "tlbli", System, InB)                                                      \
  X(335, mffs, "mffs", Fpscr, OutFD | RcBit)                                               \
  X(336, mtfsf, "mtfsf", Fpscr, InFB | RcBit)                                              \
  X(337, mtfsfi, "mtfsfi", Fpscr, RcBit)                                                   \
  X(338, mtfsb0, "mtfsb0", Fpscr, RcBit)                                                   \
  X(339, mtfsb1, "mtfsb1", Fpscr, RcBit)                                                   \
  X(340, mcrfs, "mcrfs", Fpscr, OutCr)                                                     \
  X(341, dcbz_l, "dcbz_l", Cache, InA0 | InB)

enum class Mnemonic : std::uint16_t {
#define TESSEL_PPC_ENUMERATOR(number, id, text, family, facts) id = number,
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
  std::uint8_t rd = 0;            // bits 21-25: rD/rS/frD/frS/TO, crfD*4+L for compares; 0 for primary 19
  std::uint8_t ra = 0;            // bits 16-20; 0 for primary 19
  std::uint8_t rb = 0;            // bits 11-15: rB/frB/NB/SH of srawi, crbB of the CR logic, BH of bclr/bcctr
  std::uint8_t rc = 0;            // bits 6-10, frC of the floating-point A-forms of primaries 59 and 63
  std::uint8_t crf = 0;           // crfD of fcmpu/fcmpo
  std::int32_t simm = 0;          // low half sign-extended; 0 for primaries 19, 31, 59, 63
  std::uint32_t uimm = 0;         // low half zero-extended; same coverage as simm
  std::uint32_t target = 0;       // branch target of primaries 16 and 18
  std::int32_t displacement = 0;  // branch displacement of primaries 16 and 18
  bool absolute = false;          // AA, primaries 16 and 18
  bool link = false;              // LK, primaries 16, 18 and 19
  bool oe = false;                // bit 10, primary 31 and the immediate-form primaries
  bool record = false;            // bit 0, except where the primary has no Rc bit at all
  std::uint8_t spr = 0;           // mtspr/mfspr: 8 LR, 9 CTR, 1 XER, else the SPR number's low 8 bits
  std::uint8_t sh = 0;            // rlwinm/rlwimi/srawi shift amount
  std::uint8_t mb = 0;            // bits 6-10 of the immediate-form primaries (rotate mask begin)
  std::uint8_t me = 0;            // bits 1-5 of rlwinm/rlwimi/rlwnm (mask end)
  std::uint8_t bo = 0;            // BO, primaries 16 and 19 (crbD of the CR logic, crfD*4 of mcrf)
  std::uint8_t bi = 0;            // BI, primaries 16 and 19 (crbA of the CR logic, crfS*4 of mcrf)
  std::uint8_t fxm = 0;           // the field mask of mtcrf and mfcr (bits 12-19)

  constexpr bool is(Mnemonic m) const { return mnemonic == m; }
  friend bool operator==(const Instruction&, const Instruction&) = default;
};

// The SPR number of mtspr, mfspr and their named forms, whose two 5-bit halves the encoding
// swaps (the time-base number of mftb likewise).
constexpr unsigned spr_number(const Instruction& in) { return in.ra + 32u * in.rb; }

// ---- Instruction facts ----------------------------------------------------------------------

struct InstructionFacts {
  Family family = Family::None;
  std::uint32_t bits = 0;  // fact::Bits

  // Every fact of `wanted` holds.
  constexpr bool has(std::uint32_t wanted) const { return (bits & wanted) == wanted; }
  // Some fact of `wanted` holds.
  constexpr bool any(std::uint32_t wanted) const { return (bits & wanted) != 0; }
};

namespace detail {
constexpr std::array<InstructionFacts, kMnemonicCount> make_instruction_facts() {
  using enum Family;
  using namespace fact;
  return {{
#define TESSEL_PPC_FACTS(number, id, text, family, facts) {family, facts},
      TESSEL_PPC_MNEMONICS(TESSEL_PPC_FACTS)
#undef TESSEL_PPC_FACTS
  }};
}
}  // namespace detail

// The facts of every mnemonic, indexed by its number.
inline constexpr std::array<InstructionFacts, kMnemonicCount> kInstructionFacts = detail::make_instruction_facts();

constexpr const InstructionFacts& facts(Mnemonic m) { return kInstructionFacts[static_cast<std::uint16_t>(m)]; }
constexpr Family family(Mnemonic m) { return facts(m).family; }

// The integer compares and fcmpu/fcmpo: each sets the condition field its word names.
constexpr bool is_compare(Mnemonic m) { return family(m) == Family::Compare || family(m) == Family::FloatCompare; }
constexpr bool is_integer_compare(Mnemonic m) { return family(m) == Family::Compare; }
constexpr bool writes_single(Mnemonic m) { return facts(m).has(fact::Single); }

// A load or store of one integer or floating-point register: the byte-reversed, reserving and
// conditional forms included; not the multiple, string, cache or paired-single transfers.
constexpr bool is_single_access(Mnemonic m) {
  const Family f = family(m);
  return f == Family::Load || f == Family::Store || f == Family::FloatLoad || f == Family::FloatStore;
}
// One at rA|0 + d that leaves rA alone: lbz, lhz, lha, lwz, stb, sth, stw, lfs, lfd, stfs, stfd.
constexpr bool is_displacement_access(Mnemonic m) {
  return is_single_access(m) && !facts(m).any(fact::InB | fact::OutA);
}
// One at rA + d that writes the address back to rA: lbzu ... stwu, lfsu ... stfdu.
constexpr bool is_update_access(Mnemonic m) {
  return is_single_access(m) && facts(m).has(fact::OutA) && !facts(m).has(fact::InB);
}
// The same, of one family: is_displacement_access(m, Family::Store) is stb, sth and stw.
constexpr bool is_displacement_access(Mnemonic m, Family f) { return family(m) == f && is_displacement_access(m); }
constexpr bool is_update_access(Mnemonic m, Family f) { return family(m) == f && is_update_access(m); }

// The bytes one access moves: 1, 2, 4 or 8; 0 for an instruction that is no single access
// (string and multiple transfers, cache operations, paired-single transfers).
constexpr unsigned access_size(Mnemonic m) {
  const InstructionFacts& f = facts(m);
  if (f.has(fact::M1)) return 1;
  if (f.has(fact::M2)) return 2;
  if (f.has(fact::M4)) return 4;
  return f.has(fact::M8) ? 8 : 0;
}

// The general-purpose registers the word's fields name, read or written: bit n for rn. A base
// field of r0 counts, though it reads as zero there; the multiple and string forms name every
// register they move (lswx and stswx, whose count XER holds, all of them).
constexpr std::uint32_t named_gprs(const Instruction& in) {
  const InstructionFacts& f = facts(in.mnemonic);
  std::uint32_t named = 0;
  if (f.any(fact::InS | fact::OutD)) {
    if (f.family != Family::LoadMultiple && f.family != Family::StoreMultiple) {
      named |= 1u << in.rd;
    } else if (in.is(Mnemonic::lmw) || in.is(Mnemonic::stmw)) {  // rD to r31
      named |= ~0u << in.rd;
    } else if (f.has(fact::InXer)) {
      named = ~0u;
    } else {  // lswi, stswi: NB bytes (32 when 0), four to a register, wrapping after r31
      const unsigned registers = ((in.rb == 0 ? 32u : in.rb) + 3) / 4;
      for (unsigned k = 0; k < registers; ++k) named |= 1u << ((in.rd + k) % 32);
    }
  }
  if (f.any(fact::InA | fact::InA0 | fact::OutA)) named |= 1u << in.ra;
  if (f.has(fact::InB)) named |= 1u << in.rb;
  return named;
}

// Whether the block of the control-flow graph ends after the word. A word of no instruction
// ends it where its primary is that of the branches and it does not link.
constexpr bool ends_block(const Instruction& in) {
  if (in.mnemonic == Mnemonic::unknown) return in.kind == InstrKind::Branch && !in.link;
  return facts(in.mnemonic).has(fact::EndsBlock);
}

static_assert(std::is_trivially_copyable_v<Instruction>);
static_assert(sizeof(Instruction) == 44);
static_assert(sizeof(Mnemonic) == 2 && sizeof(InstrKind) == 1);
static_assert(static_cast<std::uint16_t>(Mnemonic::dcbz_l) + 1 == kMnemonicCount);

}  // namespace tessel::ppc
