// The dispatcher, branch, integer, compare, rotate and carry lowerings.
//
// Two tables. The first pins the exact IR of one decoded word per row. The second runs the
// lowered IR of a word through a small interpreter on a chosen register state and compares
// the guest state afterwards with what the PowerPC computes, independently of how the IR is
// shaped.
#include "lower/lower.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lower/ir_notation.h"
#include "ppc/decoder.h"

namespace tessel::ppc {
namespace {

using ir::IRInstr;
using ir::Opcode;
using ir::VReg;

// The rows are written, parsed and reported in the shared IR notation (ppc/ir_notation.h).
using namespace ir::notation;

struct Lowered {
  bool ok = false;
  std::vector<IRInstr> instrs;
  std::uint32_t next_temp = 0;
};

Lowered lower(std::uint32_t word, std::uint32_t address) {
  ir::IRFunction function;
  ir::BasicBlock& block = function.add_block(address);
  ir::IRBuilder builder(function, block);
  Lowered out;
  out.ok = lower_to_ir(decode(word, address), builder, function);
  out.instrs = block.instrs;
  out.next_temp = function.next_temp;
  return out;
}

// --- Exact IR ----------------------------------------------------------------------------------

struct IrCase {
  const char* text;  // assembly, for the reader
  std::uint32_t word;
  std::uint32_t address;
  const char* ir;  // every instruction carries `address`
  bool lowered = true;
  // Temporaries numbered but not named: those of the small steps one instruction stands for
  // (the SO copy of a compare, a carrying sum), kept so the printed names do not move.
  std::uint32_t unnamed_temps = 0;
};

// Branch rows sit at 0x02000100 with their target at 0x02000140 unless stated; "next" is
// 0x02000104.
const IrCase kIrCases[] = {
    // Unconditional transfers.
    {"b .+8", 0x48000008, 0x02000100, "Br 0x02000108"},
    {"bl .-16 from 0x02000000", 0x4BFFFFF1, 0x02000000, "Call 0x01FFFFF0"},
    {"bl $+4 (only reads the next address)", 0x48000005, 0x02000100, "lr = Move 0x02000104"},
    {"blr", 0x4E800020, 0x02000010, "Ret"},
    {"bctr", 0x4E800420, 0x02000100, "BrCtr"},
    {"bctrl", 0x4E800421, 0x02000100, "CallCtr"},

    // Conditional branches with one test: the direction is chosen by the operand order.
    {"beqlr (BO 12, BI 2)", 0x4D820020, 0x02000010, "t0 = ShrU cr0, 1; t1 = And t0, 1; CondRet t1, 0x02000014"},
    {"bnelr cr1 (BO 4, BI 6)", 0x4C860020, 0x02000100,
     "t0 = ShrU cr1, 1; t1 = And t0, 1; t2 = Xor t1, 1; CondRet t2, 0x02000104"},
    {"bne (BO 4, BI 2)", 0x40820040, 0x02000100, "t0 = ShrU cr0, 1; t1 = And t0, 1; CondBr t1, 0x02000104, 0x02000140"},
    {"bgt cr6 (BO 12, BI 25)", 0x41990040, 0x02000100,
     "t0 = ShrU cr6, 2; t1 = And t0, 1; CondBr t1, 0x02000140, 0x02000104"},
    {"bdnz (BO 16)", 0x42000040, 0x02000100,
     "ctr = Sub ctr, 1; t0 = CmpU ctr, 0; t1 = ShrU t0, 2; t2 = And t1, 1;"
     "CondBr t2, 0x02000140, 0x02000104"},
    {"bdz (BO 18)", 0x42400040, 0x02000100,
     "ctr = Sub ctr, 1; t0 = CmpU ctr, 0; t1 = ShrU t0, 2; t2 = And t1, 1;"
     "CondBr t2, 0x02000104, 0x02000140"},

    // Both tests (BO & 0x14 = 0): CTR is decremented and both must pass.
    {"bdnzt eq (BO 8)", 0x41020040, 0x02000100,
     "t0 = ShrU cr0, 1; t1 = And t0, 1;"
     "ctr = Sub ctr, 1; t2 = CmpU ctr, 0; t3 = ShrU t2, 2; t4 = And t3, 1;"
     "t5 = And t1, t4; CondBr t5, 0x02000140, 0x02000104"},
    {"bdzf lt (BO 2)", 0x40400040, 0x02000100,
     "t0 = ShrU cr0, 3; t1 = And t0, 1; t2 = Xor t1, 1;"
     "ctr = Sub ctr, 1; t3 = CmpU ctr, 0; t4 = ShrU t3, 2; t5 = And t4, 1; t6 = Xor t5, 1;"
     "t7 = And t2, t6; CondBr t7, 0x02000140, 0x02000104"},
    {"bdnzlr (BO 16)", 0x4E000020, 0x02000100,
     "ctr = Sub ctr, 1; t0 = CmpU ctr, 0; t1 = ShrU t0, 2; t2 = And t1, 1;"
     "CondRet t2, 0x02000104"},
    {"bdzlr (BO 18)", 0x4E400020, 0x02000100,
     "ctr = Sub ctr, 1; t0 = CmpU ctr, 0; t1 = ShrU t0, 2; t2 = And t1, 1; t3 = Xor t2, 1;"
     "CondRet t3, 0x02000104"},
    {"bdnztlr eq (BO 8)", 0x4D020020, 0x02000100,
     "t0 = ShrU cr0, 1; t1 = And t0, 1;"
     "ctr = Sub ctr, 1; t2 = CmpU ctr, 0; t3 = ShrU t2, 2; t4 = And t3, 1;"
     "t5 = And t1, t4; CondRet t5, 0x02000104"},

    // Conditional calls build their condition in one temporary.
    {"bcl 20,31,$+4", 0x429F0005, 0x02000100, "t0 = Move 1; CondCall t0, 0x02000104"},
    {"bnel", 0x40820041, 0x02000100,
     "t0 = Move 1; t1 = ShrU cr0, 1; t2 = And t1, 1; t2 = Xor t2, 1; t0 = And t0, t2;"
     "CondCall t0, 0x02000140"},
    {"bdzl", 0x42400041, 0x02000100,
     "t0 = Move 1; ctr = Sub ctr, 1; t1 = CmpU ctr, 0; t2 = ShrU t1, 2; t3 = And t2, 1;"
     "t3 = Xor t3, 1; t0 = And t0, t3; CondCall t0, 0x02000140"},

    // Calls through LR read it before the call overwrites it; they return to the next word.
    {"blrl", 0x4E800021, 0x02000100, "t0 = Move lr; Call t0"},
    {"beqlrl", 0x4D820021, 0x02000100, "t0 = ShrU cr0, 1; t1 = And t0, 1; t2 = Move lr; CondCall t1, t2"},
    {"bdnzlrl", 0x4E000021, 0x02000100,
     "ctr = Sub ctr, 1; t0 = CmpU ctr, 0; t1 = ShrU t0, 2; t2 = And t1, 1; t3 = Move lr;"
     "CondCall t2, t3"},

    // Conditional branches and calls through CTR; bcctr never decrements CTR.
    {"bnectr", 0x4C820420, 0x02000100, "t0 = ShrU cr0, 1; t1 = And t0, 1; t2 = Xor t1, 1; BrCtr t2, 0x02000104"},
    {"beqctrl cr2", 0x4D8A0421, 0x02000100, "t0 = ShrU cr2, 1; t1 = And t0, 1; CallCtr t1"},
    {"bcctr 16,0 (invalid decrement form)", 0x4E000420, 0x02000100, "BrCtr"},

    // Condition-register logic: bit A and bit B combined, inserted into crbD's field.
    {"cror 6,0,31", 0x4CC0FB82, 0x02000100,
     "t0 = ShrU cr0, 3; t1 = And t0, 1; t2 = ShrU cr7, 0; t3 = And t2, 1; t4 = Or t1, t3;"
     "t5 = Shl t4, 1; t6 = And cr1, 13; cr1 = Or t6, t5"},
    {"crxor 6,6,6 (crclr)", 0x4CC63182, 0x02000100,
     "t0 = ShrU cr1, 1; t1 = And t0, 1; t2 = ShrU cr1, 1; t3 = And t2, 1; t4 = Xor t1, t3;"
     "t5 = Shl t4, 1; t6 = And cr1, 13; cr1 = Or t6, t5"},
    {"creqv 6,6,6 (crset)", 0x4CC63242, 0x02000100,
     "t0 = ShrU cr1, 1; t1 = And t0, 1; t2 = ShrU cr1, 1; t3 = And t2, 1; t4 = Xor t1, t3;"
     "t5 = Xor t4, 1; t6 = Shl t5, 1; t7 = And cr1, 13; cr1 = Or t7, t6"},
    {"crandc 0,1,2", 0x4C011102, 0x02000100,
     "t0 = ShrU cr0, 2; t1 = And t0, 1; t2 = ShrU cr0, 1; t3 = And t2, 1; t4 = Xor t3, 1;"
     "t5 = And t1, t4; t6 = Shl t5, 3; t7 = And cr0, 7; cr0 = Or t7, t6"},
    {"crnor 31,0,1", 0x4FE00842, 0x02000100,
     "t0 = ShrU cr0, 3; t1 = And t0, 1; t2 = ShrU cr0, 2; t3 = And t2, 1; t4 = Or t1, t3;"
     "t5 = Xor t4, 1; t6 = Shl t5, 0; t7 = And cr7, 14; cr7 = Or t7, t6"},
    {"crand 2,4,8", 0x4C444202, 0x02000100,
     "t0 = ShrU cr1, 3; t1 = And t0, 1; t2 = ShrU cr2, 3; t3 = And t2, 1; t4 = And t1, t3;"
     "t5 = Shl t4, 1; t6 = And cr0, 13; cr0 = Or t6, t5"},
    {"crnand 9,9,10", 0x4D2951C2, 0x02000100,
     "t0 = ShrU cr2, 2; t1 = And t0, 1; t2 = ShrU cr2, 1; t3 = And t2, 1; t4 = And t1, t3;"
     "t5 = Xor t4, 1; t6 = Shl t5, 2; t7 = And cr2, 11; cr2 = Or t7, t6"},
    {"crorc 3,12,13", 0x4C6C6B42, 0x02000100,
     "t0 = ShrU cr3, 3; t1 = And t0, 1; t2 = ShrU cr3, 2; t3 = And t2, 1; t4 = Xor t3, 1;"
     "t5 = Or t1, t4; t6 = Shl t5, 0; t7 = And cr0, 14; cr0 = Or t7, t6"},
    {"mcrf cr2,cr5", 0x4D140000, 0x02000100, "cr2 = Move cr5"},
    {"mcrxr cr3", 0x7D800400, 0x02000100,
     "t0 = ShrU xer, 28; cr3 = And t0, 13; t1 = Shl ca, 1; cr3 = Or cr3, t1;"
     "xer = And xer, 0x0FFFFFFF; ca = Move 0"},
    {"isync", 0x4C00012C, 0x02000100, "Nop"},
    {"rfi", 0x4C000064, 0x02000100, "Nop"},

    // Dispatch: traps, the quantisation registers, paired singles, single-precision results.
    {"twi 31,r0,0", 0x0FE00000, 0x02000300, "Trap 0x0FE00000, 0x02000300"},
    {"mtspr 914,r3 (GQR2)", 0x7C72E3A6, 0x02000300, "PairedSingle 0x7C72E3A6"},
    {"mfspr r3,896 (UGQR0)", 0x7C60E2A6, 0x02000300, "PairedSingle 0x7C60E2A6"},
    {"mtspr 1008,r3", 0x7C70FBA6, 0x02000300, "Nop"},
    // A word no instruction has stops the program: a Trap with the mark of an illegal word.
    {"paired single 4/54, no such instruction", 0x1000006C, 0x02000300, "Trap 0x1000006C, 0x02000300, 1"},
    {"primary 1, unassigned", 0x04000001, 0x02000304, "Trap 0x04000001, 0x02000304, 1"},
    {"lswi r3,r4,8 (refused: the base is overwritten)", 0x7C6444AA, 0x02000300, "", false},
    {"lswi r3,r3,8, an invalid form", 0x7C6344AA, 0x02000300, "Trap 0x7C6344AA, 0x02000300, 1"},
    {"lfs f1,4(r3)", 0xC0230004, 0x02000300, "t0 = Add r3, 4; f1 = LoadF32 t0; CopyPs1 1"},
    {"frsp f1,f2", 0xFC201018, 0x02000300, "f1 = F32ToF64 f2; CopyPs1 1"},
    {"fadd f1,f2,f3 (double: no copy)", 0xFC22182A, 0x02000300, "f1 = FAdd f2, f3"},
    {"sync", 0x7C0004AC, 0x02000300, "Nop"},
    {"mftb r3", 0x7C6C42E6, 0x02000300, "Nop"},
    {"dcbt 0,r4", 0x7C00222C, 0x02000300, "Nop"},
    {"sc", 0x44000002, 0x02000300, "Nop"},
    {"dcbf 0,r3", 0x7C0018AC, 0x02000300, "Nop"},

    // Compares copy XER.SO into the field; fcmpu does not.
    {"cmpwi cr7,r3,1", 0x2F830001, 0x02000400, "cr7 = CmpS r3, 1, xer", true, 2},
    {"cmplw cr1,r3,r4", 0x7C832040, 0x02000400, "cr1 = CmpU r3, r4, xer", true, 2},
    {"cmplwi cr1,r3,0xFFFF", 0x2883FFFF, 0x02000400, "cr1 = CmpU r3, 0xFFFF, xer", true, 2},
    {"fcmpu cr6,f1,f2", 0xFF011000, 0x02000400, "cr6 = CmpF f1, f2"},

    // Plain arithmetic and logic; OE of the non-carrying forms is ignored.
    {"add. r3,r4,r5", 0x7C642A15, 0x02000500, "r3 = Add r4, r5; cr0 = CmpS r3, 0, xer", true, 2},
    {"addo r3,r4,r5", 0x7C642E14, 0x02000500, "r3 = Add r4, r5"},
    {"subf r3,r4,r5", 0x7C642850, 0x02000500, "r3 = Sub r5, r4"},
    {"addis r3,r4,-2", 0x3C64FFFE, 0x02000500, "r3 = Add r4, 0xFFFE0000"},
    {"lis r3,-1", 0x3C60FFFF, 0x02000500, "r3 = Move 0xFFFF0000"},
    {"li r3,-2", 0x3860FFFE, 0x02000500, "r3 = Move -2"},
    {"mulhw r3,r4,r5", 0x7C642896, 0x02000500, "r3 = MulHiS r4, r5"},
    {"ori r3,r3,1 (bit 0 set, never records)", 0x60630001, 0x02000500, "r3 = Or r3, 1"},
    {"oris r3,r4,0x8000", 0x64838000, 0x02000500, "r3 = Or r4, 0x80000000"},
    {"andis. r3,r4,0x8000", 0x74838000, 0x02000500, "r3 = And r4, 0x80000000; cr0 = CmpS r3, 0, xer", true, 2},
    {"nand r3,r4,r5", 0x7C832BB8, 0x02000500, "t0 = And r4, r5; r3 = Not t0"},
    {"andc r3,r4,r5", 0x7C832878, 0x02000500, "t0 = Not r5; r3 = And r4, t0"},
    {"extsb. r3,r4", 0x7C830775, 0x02000500, "r3 = SignExt r4, 8; cr0 = CmpS r3, 0, xer", true, 2},
    {"mflr r0", 0x7C0802A6, 0x02000500, "r0 = Move lr"},
    {"mtctr r3", 0x7C6903A6, 0x02000500, "ctr = Move r3"},
    {"mtxer r3", 0x7C6103A6, 0x02000500, "t0 = ShrU r3, 29; xer = And r3, 0xDFFFFFFF; ca = And t0, 1"},
    {"mfxer r3", 0x7C6102A6, 0x02000500, "t0 = And xer, 0xDFFFFFFF; t1 = Shl ca, 29; r3 = Or t0, t1"},
    {"mtcrf 0x80,r3", 0x7C680120, 0x02000500, "t0 = ShrU r3, 28; cr0 = And t0, 15"},
    {"mtcrf 0,r3 changes nothing, but stays in the code", 0x7C600120, 0x02000500, "Nop"},
    {"mfcr r3", 0x7C600026, 0x02000500,
     "t0 = Move 0; t1 = And cr0, 15; t2 = Shl t1, 28; t0 = Or t0, t2;"
     "t3 = And cr1, 15; t4 = Shl t3, 24; t0 = Or t0, t4;"
     "t5 = And cr2, 15; t6 = Shl t5, 20; t0 = Or t0, t6;"
     "t7 = And cr3, 15; t8 = Shl t7, 16; t0 = Or t0, t8;"
     "t9 = And cr4, 15; t10 = Shl t9, 12; t0 = Or t0, t10;"
     "t11 = And cr5, 15; t12 = Shl t11, 8; t0 = Or t0, t12;"
     "t13 = And cr6, 15; t14 = Shl t13, 4; t0 = Or t0, t14;"
     "t15 = And cr7, 15; t16 = Shl t15, 0; t0 = Or t0, t16; r3 = Move t0"},

    // Carrying arithmetic: one AddCarry (rA or ~rA, the addend, the carry in), CA in its own
    // register; with OE (XO forms only) the sum in steps that also set OV and SO.
    {"subfic r3,r4,0", 0x20640000, 0x02000600, "r3 = AddCarry r4, 0, 1, 1", true, 6},
    {"subfe r3,r4,r5", 0x7C642910, 0x02000600, "r3 = AddCarry r4, r5, ca, 1", true, 6},
    {"addze r3,r4", 0x7C640194, 0x02000600, "r3 = AddCarry r4, 0, ca", true, 6},
    {"addme r3,r4", 0x7C6401D4, 0x02000600, "r3 = AddCarry r4, 0xFFFFFFFF, ca", true, 6},
    {"addic r3,r4,-1 (bit 0 set, never records)", 0x3064FFFF, 0x02000600, "r3 = AddCarry r4, -1, 0", true, 6},
    {"addic. r3,r4,-2 (bit 0 clear, records; bit 10 set, no OV)", 0x3464FFFE, 0x02000600,
     "r3 = AddCarry r4, -2, 0; cr0 = CmpS r3, 0, xer", true, 8},
    {"addco. r3,r4,r5", 0x7C642C15, 0x02000600,
     "t0 = Move r4; t1 = Add t0, r5; t2 = Add t1, 0;"
     "t3 = CmpU t1, t0; t4 = CmpU t2, t1; t5 = Or t3, t4; t5 = ShrU t5, 3; ca = And t5, 1;"
     "t6 = Xor t0, r5; t7 = Not t6; t8 = Xor t0, t2; t9 = And t7, t8; t10 = ShrU t9, 31;"
     "t11 = And xer, 0xBFFFFFFF; t12 = Shl t10, 30; t11 = Or t11, t12; t13 = Shl t10, 31;"
     "t11 = Or t11, t13; xer = Move t11; r3 = Move t2; cr0 = CmpS r3, 0, xer",
     true, 2},

    // Rotates and shifts.
    {"rlwimi r3,r4,0,28,3 (wrapped mask 0xF000000F)", 0x50830706, 0x02000700,
     "t0 = Rlwinm r4, 0, 28, 3; t1 = And r3, 0x0FFFFFF0; r3 = Or t1, t0"},
    {"rlwnm r3,r4,r5,0,31", 0x5C83283E, 0x02000700, "r3 = Rlwinm r4, r5, 0, 31"},
    {"rlwinm. r3,r4,2,0,29", 0x5483103B, 0x02000700, "r3 = Rlwinm r4, 2, 0, 29; cr0 = CmpS r3, 0, xer", true, 2},
    {"slw r3,r4,r5", 0x7C832830, 0x02000700,
     "t0 = And r5, 63; t1 = Shl r4, t0; t2 = ShrU t0, 5; t2 = And t2, 1; t3 = Sub t2, 1;"
     "r3 = And t1, t3"},
    {"sraw r3,r4,r5", 0x7C832E30, 0x02000700,
     "t0 = Move r4; t1 = And r5, 63; t2 = ShrS t0, 31;"
     "t3 = ShrU t1, 5; t3 = And t3, 1; t4 = Sub t3, 1;"
     "t5 = ShrS t0, t1; t5 = And t5, t4; t6 = Not t4; t7 = And t2, t6; t8 = Or t5, t7;"
     "t9 = Shl 1, t1; t9 = Sub t9, 1; t10 = Not t4; t11 = Or t9, t10; t11 = And t0, t11;"
     "t12 = CmpU t11, 0; t12 = ShrU t12, 2; t12 = And t12, 1; t13 = ShrU t0, 31;"
     "ca = And t12, t13; r3 = Move t8"},
    {"srawi. r3,r4,1", 0x7C830E71, 0x02000700,
     "t0 = Move r4; t1 = ShrS t0, 1; t2 = And t0, 1;"
     "t3 = CmpU t2, 0; t3 = ShrU t3, 2; t3 = And t3, 1; t4 = ShrU t0, 31; ca = And t3, t4;"
     "r3 = Move t1; cr0 = CmpS r3, 0, xer",
     true, 2},
};

TEST(LowerControl, ExactIr) {
  for (const IrCase& c : kIrCases) {
    SCOPED_TRACE(c.text);
    const auto expected = parse_ir(c.ir, c.address);
    ASSERT_TRUE(expected.ok()) << "row IR does not parse: " << c.ir << " (" << expected.error << ")";
    const Lowered got = lower(c.word, c.address);
    EXPECT_EQ(got.ok, c.lowered);
    EXPECT_TRUE(got.instrs == expected.instrs) << "expected:\n"
                                               << listing(expected.instrs) << "actual:\n"
                                               << listing(got.instrs);
    EXPECT_EQ(got.next_temp, temps_after(expected.instrs) + c.unnamed_temps);
  }
}

// --- Executing the IR --------------------------------------------------------------------------

// Guest state as the integer IR sees it, plus `pc`: where the guest goes after the word
// (the next word, a branch or call target, or LR for a return). The rows speak of the whole
// XER; the IR keeps CA apart (`ca`), split off before a row runs and joined after it.
struct Machine {
  std::uint32_t r[32] = {};
  std::uint32_t cr[8] = {};
  std::uint32_t lr = 0, ctr = 0, xer = 0, ca = 0, pc = 0;
  std::map<std::uint32_t, std::uint32_t> temps;

  std::uint32_t* slot(const VReg& v) {
    switch (v.cls) {
      case ir::RegClass::GPR: return v.index < 32 ? &r[v.index] : nullptr;
      case ir::RegClass::CR: return v.index < 8 ? &cr[v.index] : nullptr;
      case ir::RegClass::LR: return &lr;
      case ir::RegClass::CTR: return &ctr;
      case ir::RegClass::XER: return &xer;
      case ir::RegClass::CA: return &ca;
      case ir::RegClass::Temp: return &temps[v.index];
      case ir::RegClass::FPR: break;
    }
    return nullptr;
  }
};

// The PowerPC mask from bit mb to bit me, bit 0 being the most significant; wraps when
// me < mb.
std::uint32_t mask(std::uint32_t mb, std::uint32_t me) {
  std::uint32_t m = 0;
  for (std::uint32_t bit = mb;; bit = (bit + 1) & 31) {
    m |= 0x80000000u >> bit;
    if (bit == me) break;
  }
  return m;
}

std::uint32_t compare(bool less, bool greater) { return less ? 8 : greater ? 4 : 2; }

void execute(const IRInstr& in, Machine& m) {
  const auto value = [&](std::size_t k) -> std::uint32_t {
    if (k >= in.operands.size()) {
      ADD_FAILURE() << "missing operand " << k;
      return 0;
    }
    const ir::Operand& op = in.operands[k];
    if (const auto* i = std::get_if<ir::ImmOp>(&op)) return i->value;
    const std::uint32_t* s = m.slot(std::get<ir::RegOp>(op).reg);
    if (s == nullptr) ADD_FAILURE() << "operand " << k << " is not an integer register";
    return s ? *s : 0;
  };
  const auto a = [&] { return value(0); };
  const auto b = [&] { return value(1); };
  const auto sa = [&] { return static_cast<std::int32_t>(a()); };
  const auto sb = [&] { return static_cast<std::int32_t>(b()); };
  const std::uint32_t next = in.address + 4;

  std::optional<std::uint32_t> result;
  switch (in.opcode) {
    case Opcode::Add: result = a() + b(); break;
    case Opcode::Sub: result = a() - b(); break;
    case Opcode::Mul: result = static_cast<std::uint32_t>(std::int64_t{sa()} * sb()); break;
    case Opcode::MulHiS:
      result = static_cast<std::uint32_t>(static_cast<std::uint64_t>(std::int64_t{sa()} * sb()) >> 32);
      break;
    case Opcode::MulHiU: result = static_cast<std::uint32_t>((std::uint64_t{a()} * b()) >> 32); break;
    case Opcode::DivS:
      // Undefined but not trapping on the PowerPC; taken here as the dividend's sign fill.
      // No row depends on it.
      if (b() == 0 || (a() == 0x80000000u && sb() == -1)) {
        result = sa() < 0 ? 0xFFFFFFFFu : 0u;
      } else {
        result = static_cast<std::uint32_t>(sa() / sb());
      }
      break;
    case Opcode::DivU: result = b() == 0 ? 0u : a() / b(); break;
    case Opcode::Neg: result = 0u - a(); break;
    case Opcode::And: result = a() & b(); break;
    case Opcode::Or: result = a() | b(); break;
    case Opcode::Xor: result = a() ^ b(); break;
    case Opcode::Not: result = ~a(); break;
    case Opcode::Shl: result = a() << (b() & 31); break;
    case Opcode::ShrU: result = a() >> (b() & 31); break;
    case Opcode::ShrS: result = static_cast<std::uint32_t>(sa() >> (b() & 31)); break;
    case Opcode::Clz: result = static_cast<std::uint32_t>(std::countl_zero(a())); break;
    case Opcode::Rlwinm: result = std::rotl(a(), static_cast<int>(b() & 31)) & mask(value(2), value(3)); break;
    // A third operand is XER, whose SO goes to bit 0.
    case Opcode::CmpS:
      result = compare(sa() < sb(), sa() > sb()) | (in.operands.size() > 2 ? value(2) >> 31 : 0);
      break;
    case Opcode::CmpU: result = compare(a() < b(), a() > b()) | (in.operands.size() > 2 ? value(2) >> 31 : 0); break;
    case Opcode::AddCarry: {
      const bool complement = in.operands.size() > 3 && value(3) == ir::kComplementFirst;
      const std::uint64_t sum = std::uint64_t{complement ? ~a() : a()} + b() + value(2);
      result = static_cast<std::uint32_t>(sum);
      m.ca = static_cast<std::uint32_t>(sum >> 32);
      break;
    }
    case Opcode::Move: result = a(); break;
    case Opcode::SignExt: {
      const std::uint32_t shift = 32 - b();
      result = static_cast<std::uint32_t>(static_cast<std::int32_t>(a() << shift) >> shift);
      break;
    }
    case Opcode::Nop: break;

    // Control transfers set pc; a call first reads its target, then writes LR.
    case Opcode::Br: m.pc = a(); break;
    case Opcode::CondBr: m.pc = a() != 0 ? b() : value(2); break;
    case Opcode::Ret: m.pc = m.lr; break;
    case Opcode::CondRet: m.pc = a() != 0 ? m.lr : b(); break;
    case Opcode::Call:
      m.pc = a();
      m.lr = next;
      break;
    case Opcode::CondCall:
      m.pc = a() != 0 ? b() : next;
      m.lr = next;
      break;
    case Opcode::BrCtr: m.pc = in.operands.empty() || a() != 0 ? m.ctr : b(); break;
    case Opcode::CallCtr:
      m.pc = in.operands.empty() || a() != 0 ? m.ctr : next;
      m.lr = next;
      break;
    default: ADD_FAILURE() << "the interpreter does not run opcode " << int(in.opcode); break;
  }
  if (result.has_value() != in.has_dest) {
    ADD_FAILURE() << "opcode " << int(in.opcode) << " with has_dest " << in.has_dest;
  } else if (result) {
    std::uint32_t* dest = m.slot(in.dest);
    if (dest == nullptr) {
      ADD_FAILURE() << "destination is not an integer register";
    } else {
      *dest = *result;
    }
  }
}

struct RunCase {
  const char* text;
  std::uint32_t word;
  const char* before;  // "reg = value; ..." set before running; everything else is 0
  const char* after;   // "reg = value; ..." expected afterwards; pc included
};

// Each row at 0x02000000: "next" is 0x02000004, bc targets are 0x02000040. The expected
// values are the architecture's results.
const RunCase kRunCases[] = {
    // Carries: subfic computes ~rA + imm + 1; a zero rA carries out.
    {"subfic r3,r4,0", 0x20640000, "r4 = 0", "r3 = 0; xer = 0x20000000"},
    {"subfic r3,r4,0", 0x20640000, "r4 = 1; xer = 0x20000000", "r3 = -1; xer = 0"},
    {"addze r3,r4", 0x7C640194, "r4 = -1; xer = 0x20000000", "r3 = 0; xer = 0x20000000"},
    {"addze r3,r4", 0x7C640194, "r4 = -1", "r3 = -1; xer = 0"},
    {"addme r3,r4", 0x7C6401D4, "r4 = 1", "r3 = 0; xer = 0x20000000"},
    {"subfe r3,r4,r5", 0x7C642910, "r4 = 1; r5 = 1", "r3 = -1; xer = 0"},
    {"subfe r3,r4,r5", 0x7C642910, "r4 = 1; r5 = 1; xer = 0x20000000", "r3 = 0; xer = 0x20000000"},
    {"addic. r3,r4,-2", 0x3464FFFE, "r4 = 2", "r3 = 0; xer = 0x20000000; cr0 = 2"},
    {"addic. r3,r4,-2", 0x3464FFFE, "r4 = 1", "r3 = -1; xer = 0; cr0 = 8"},
    // Overflow: OV and SO for XO forms with OE, SO sticky; plain addo leaves XER alone.
    {"addco. r3,r4,r5", 0x7C642C15, "r4 = 0x7FFFFFFF; r5 = 1", "r3 = 0x80000000; xer = 0xC0000000; cr0 = 9"},
    {"addco. r3,r4,r5", 0x7C642C15, "r4 = 1; r5 = 1; xer = 0xC0000000", "r3 = 2; xer = 0x80000000; cr0 = 5"},
    {"subfco r3,r4,r5", 0x7C642C10, "r4 = 1; r5 = 0x80000000", "r3 = 0x7FFFFFFF; xer = 0xE0000000"},
    {"addo r3,r4,r5", 0x7C642E14, "r4 = 0x7FFFFFFF; r5 = 1", "r3 = 0x80000000; xer = 0"},
    {"add. r3,r4,r5", 0x7C642A15, "r4 = 1; r5 = -1; xer = 0x80000000", "r3 = 0; cr0 = 3"},

    // Shifts: six-bit counts, CA only for a negative value that lost one bits.
    {"sraw r3,r4,r5", 0x7C832E30, "r4 = -16; r5 = 40", "r3 = -1; xer = 0x20000000"},
    {"sraw r3,r4,r5", 0x7C832E30, "r4 = -16; r5 = 4; xer = 0x20000000", "r3 = -1; xer = 0"},
    {"sraw r3,r4,r5", 0x7C832E30, "r4 = -16; r5 = 5", "r3 = -1; xer = 0x20000000"},
    {"sraw r3,r4,r5", 0x7C832E30, "r4 = 0x40000000; r5 = 0x101", "r3 = 0x20000000; xer = 0"},
    {"srawi r3,r4,0", 0x7C830670, "r4 = 0x80000001; xer = 0x20000000", "r3 = 0x80000001; xer = 0"},
    {"srawi. r3,r4,1", 0x7C830E71, "r4 = -3", "r3 = -2; xer = 0x20000000; cr0 = 8"},
    {"srawi r3,r4,31", 0x7C83FE70, "r4 = 0x80000001", "r3 = -1; xer = 0x20000000"},
    {"srawi r3,r4,31", 0x7C83FE70, "r4 = 0x80000000; xer = 0x20000000", "r3 = -1; xer = 0"},
    {"srawi r3,r4,31", 0x7C83FE70, "r4 = 0x7FFFFFFF", "r3 = 0"},
    {"srawi r3,r4,4", 0x7C832670, "r4 = -16; xer = 0x20000000", "r3 = -1; xer = 0"},
    {"slw r3,r4,r5", 0x7C832830, "r4 = 3; r5 = 32", "r3 = 0"},
    {"slw r3,r4,r5", 0x7C832830, "r4 = 3; r5 = 31", "r3 = 0x80000000"},
    {"srw r3,r4,r5", 0x7C832C30, "r4 = 0x80000000; r5 = 63", "r3 = 0"},
    {"rlwimi r3,r4,4,28,3", 0x50832706, "r3 = 0x12345678; r4 = 0xABCDEF01", "r3 = 0xB234567A"},

    // Compares and CR moves.
    {"cmpwi cr7,r3,1", 0x2F830001, "r3 = 1; xer = 0x80000000", "cr7 = 3"},
    {"cmpwi cr7,r3,1", 0x2F830001, "r3 = -1", "cr7 = 8"},
    {"cmplwi cr1,r3,0xFFFF", 0x2883FFFF, "r3 = -1", "cr1 = 4"},
    {"mtcrf 0x80,r3", 0x7C680120, "r3 = 0xA0000005; cr1 = 3", "cr0 = 0xA; cr1 = 3"},
    {"mfcr r3", 0x7C600026, "cr0 = 8; cr3 = 5; cr7 = 1", "r3 = 0x80050001"},
    {"mcrf cr2,cr5", 0x4D140000, "cr2 = 9; cr5 = 6", "cr2 = 6; cr5 = 6"},
    {"mcrxr cr3", 0x7D800400, "xer = 0xA0000005", "cr3 = 0xA; xer = 5"},
    {"mcrxr cr3", 0x7D800400, "xer = 0x60000000", "cr3 = 6; xer = 0"},
    {"mtxer r3", 0x7C6103A6, "r3 = 0xE000007F", "xer = 0xE000007F"},
    {"mfxer r3", 0x7C6102A6, "xer = 0x2000007F", "r3 = 0x2000007F"},

    // Condition-register logic changes one bit and falls through.
    {"cror 6,0,31", 0x4CC0FB82, "cr1 = 9; cr7 = 1", "cr1 = 0xB; pc = 0x02000004"},
    {"crxor 6,6,6", 0x4CC63182, "cr1 = 0xF", "cr1 = 0xD; pc = 0x02000004"},
    {"creqv 6,6,6", 0x4CC63242, "", "cr1 = 2"},
    {"crandc 0,1,2", 0x4C011102, "cr0 = 4", "cr0 = 0xC"},
    {"crandc 0,1,2", 0x4C011102, "cr0 = 0xE", "cr0 = 6"},
    {"crnor 31,0,1", 0x4FE00842, "cr0 = 2; cr7 = 8", "cr7 = 9"},
    {"crnand 9,9,10", 0x4D2951C2, "cr2 = 6", "cr2 = 2"},
    {"isync", 0x4C00012C, "", "pc = 0x02000004"},

    // Branches that test both CTR and a condition.
    {"bdnzt eq", 0x41020040, "ctr = 2; cr0 = 2", "ctr = 1; pc = 0x02000040"},
    {"bdnzt eq", 0x41020040, "ctr = 1; cr0 = 2", "ctr = 0; pc = 0x02000004"},
    {"bdnzt eq", 0x41020040, "ctr = 2; cr0 = 4", "ctr = 1; pc = 0x02000004"},
    {"bdzf lt", 0x40400040, "ctr = 1; cr0 = 4", "ctr = 0; pc = 0x02000040"},
    {"bdzf lt", 0x40400040, "ctr = 2; cr0 = 4", "ctr = 1; pc = 0x02000004"},
    {"bdzf lt", 0x40400040, "ctr = 1; cr0 = 8", "ctr = 0; pc = 0x02000004"},
    {"bdnzlr", 0x4E000020, "ctr = 2; lr = 0x02009000", "ctr = 1; pc = 0x02009000"},
    {"bdnzlr", 0x4E000020, "ctr = 1; lr = 0x02009000", "ctr = 0; pc = 0x02000004"},
    // Through CTR and LR: conditions honoured, LR read before the call writes it.
    {"bnectr", 0x4C820420, "cr0 = 2; ctr = 0x02005000", "pc = 0x02000004"},
    {"bnectr", 0x4C820420, "cr0 = 4; ctr = 0x02005000", "pc = 0x02005000; ctr = 0x02005000"},
    {"bcctr 16,0", 0x4E000420, "ctr = 0x02005000", "pc = 0x02005000; ctr = 0x02005000"},
    {"beqctrl cr2", 0x4D8A0421, "cr2 = 2; ctr = 0x02005000", "pc = 0x02005000; lr = 0x02000004"},
    {"beqctrl cr2", 0x4D8A0421, "cr2 = 8; ctr = 0x02005000", "pc = 0x02000004; lr = 0x02000004"},
    {"blrl", 0x4E800021, "lr = 0x02009000", "pc = 0x02009000; lr = 0x02000004"},
    {"bl $+4", 0x48000005, "lr = 0x02009000", "pc = 0x02000004; lr = 0x02000004"},
    {"beqlrl", 0x4D820021, "cr0 = 2; lr = 0x02009000", "pc = 0x02009000; lr = 0x02000004"},
    {"beqlrl", 0x4D820021, "cr0 = 4; lr = 0x02009000", "pc = 0x02000004; lr = 0x02000004"},
    {"bdnzlrl", 0x4E000021, "ctr = 1; lr = 0x02009000", "ctr = 0; pc = 0x02000004; lr = 0x02000004"},
};

// Applies "name = value; ..." to a machine (`pc` included); false when a piece is malformed.
bool assign(std::string_view text, Machine& m) {
  for (std::string_view piece : split(text, ';')) {
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view name = trim(piece.substr(0, eq));
    const auto v = parse_number(trim(piece.substr(eq + 1)));
    if (!v) return false;
    if (name == "pc") {
      m.pc = *v;
      continue;
    }
    const auto r = parse_vreg(name);
    std::uint32_t* s = r && r->cls != ir::RegClass::Temp ? m.slot(*r) : nullptr;
    if (s == nullptr) return false;
    *s = *v;
  }
  return true;
}

TEST(LowerControl, ExecutesAsThePowerPc) {
  constexpr std::uint32_t kAddress = 0x02000000;
  for (const RunCase& c : kRunCases) {
    SCOPED_TRACE(std::string(c.text) + " with " + c.before);
    Machine m;
    ASSERT_TRUE(assign(c.before, m)) << c.before;
    Machine expected = m;
    expected.pc = kAddress + 4;
    ASSERT_TRUE(assign(c.after, expected)) << c.after;

    const Lowered lowered = lower(c.word, kAddress);
    ASSERT_TRUE(lowered.ok);
    m.pc = kAddress + 4;
    m.ca = m.xer >> 29 & 1;
    m.xer &= ~0x20000000u;
    for (const IRInstr& in : lowered.instrs) {
      execute(in, m);
      EXPECT_EQ(m.xer & 0x20000000u, 0u) << "CA set in xer by " << listing({in});
      EXPECT_LE(m.ca, 1u) << "by " << listing({in});
    }
    m.xer |= m.ca << 29;

    for (unsigned i = 0; i < 32; ++i) EXPECT_EQ(m.r[i], expected.r[i]) << "r" << i;
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(m.cr[i], expected.cr[i]) << "cr" << i;
    EXPECT_EQ(m.xer, expected.xer) << "xer";
    EXPECT_EQ(m.ctr, expected.ctr) << "ctr";
    EXPECT_EQ(m.lr, expected.lr) << "lr";
    EXPECT_EQ(m.pc, expected.pc) << "pc";
  }
}

}  // namespace
}  // namespace tessel::ppc
