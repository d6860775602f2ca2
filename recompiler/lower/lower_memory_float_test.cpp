// The memory-access and floating-point lowerings, one table row per instruction: the decoded
// word goes through its family function and the whole IR it appends is compared with the row.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "lower/ir_notation.h"
#include "lower/lower_families.h"
#include "ppc/decoder.h"

namespace tessel::ppc::lowering {
namespace {

using ir::IRInstr;
using ir::Opcode;

// The rows are written, parsed and reported in the shared IR notation (ppc/ir_notation.h).
using namespace ir::notation;

// --- The table ---------------------------------------------------------------------------------

// The family function the dispatcher routes each kind to.
bool lower_family(const Instruction& in, ir::IRBuilder& b) {
  switch (in.kind) {
    case InstrKind::Load: return lower_load(in, b);
    case InstrKind::Store: return lower_store(in, b);
    case InstrKind::LoadMultiple:
    case InstrKind::StoreMultiple: return lower_multiple(in, b);
    case InstrKind::Cache: return lower_dcbz(in, b);
    case InstrKind::Float: return lower_float(in, b);
    default: ADD_FAILURE() << "kind " << int(in.kind) << " is not routed here"; return false;
  }
}

struct Case {
  const char* text;  // assembly; its first word is the mnemonic the decoder must report
  std::uint32_t word;
  std::uint32_t address;
  std::vector<std::string_view> ir;  // every instruction carries `address`
  bool lowered = true;
  std::uint32_t first_temp = 0;  // the function's temporary counter before lowering
  // Temporaries numbered but not named: the one the double result of a single form once took,
  // kept so the printed names do not move.
  std::uint32_t unnamed_temps = 0;
};

const Case kCases[] = {
    // Effective addresses: r0 as base is the literal 0; d is sign-extended; update forms write
    // the address back after the access.
    {"lwz r3,8(0)", 0x80600008, 0x02000100, {"t0 = Add 0, 8", "r3 = Load32 t0"}},
    {"lwzu r3,8(r1)", 0x84610008, 0x02000104, {"t0 = Add r1, 8", "r3 = Load32 t0", "r1 = Move t0"}},
    {"lbzux r3,r4,r5", 0x7C6428EE, 0x02000108, {"t0 = Add r4, r5", "r3 = Load8 t0", "r4 = Move t0"}},
    {"lhz r3,-2(r4)", 0xA064FFFE, 0x0200010C, {"t0 = Add r4, -2", "r3 = Load16 t0"}},
    {"lhau r3,2(r4)", 0xAC640002, 0x02000110, {"t0 = Add r4, 2", "r3 = Load16S t0", "r4 = Move t0"}},
    {"lhax r3,0,r5", 0x7C602AAE, 0x02000114, {"t0 = Add 0, r5", "r3 = Load16S t0"}},
    {"lwarx r3,0,r4", 0x7C602028, 0x02000118, {"t0 = Add 0, r4", "r3 = LoadReserved t0"}},
    {"lfs f1,4(r3)", 0xC0230004, 0x0200011C, {"t0 = Add r3, 4", "f1 = LoadF32 t0"}},
    {"lfsux f1,r3,r4", 0x7C23246E, 0x02000120, {"t0 = Add r3, r4", "f1 = LoadF32 t0", "r3 = Move t0"}},
    {"lfdu f2,-8(r3)", 0xCC43FFF8, 0x02000124, {"t0 = Add r3, -8", "f2 = LoadF64 t0", "r3 = Move t0"}},

    // Stores: value first, address second; stwu stores the old r1.
    {"stwu r1,-16(r1)", 0x9421FFF0, 0x02000200, {"t0 = Add r1, -16", "Store32 r1, t0", "r1 = Move t0"}},
    {"stb r3,1(r4)", 0x98640001, 0x02000204, {"t0 = Add r4, 1", "Store8 r3, t0"}},
    {"sthux r3,r4,r5", 0x7C642B6E, 0x02000208, {"t0 = Add r4, r5", "Store16 r3, t0", "r4 = Move t0"}},
    {"stwx r3,0,r5", 0x7C60292E, 0x0200020C, {"t0 = Add 0, r5", "Store32 r3, t0"}},
    {"stwcx. r3,0,r4", 0x7C60212D, 0x02000210, {"t0 = Add 0, r4", "StoreCond r3, t0"}},
    {"unknown: stwcx. r3,0,r4 with Rc clear", 0x7C60212C, 0x02000214, {"Nop"}},
    {"stfs f1,4(r3)", 0xD0230004, 0x02000218, {"t0 = Add r3, 4", "StoreF32 f1, t0"}},
    {"stfsu f1,-4(r1)", 0xD421FFFC, 0x0200021C, {"t0 = Add r1, -4", "StoreF32 f1, t0", "r1 = Move t0"}},
    {"stfd f1,16(r1)", 0xD8210010, 0x02000220, {"t0 = Add r1, 16", "StoreF64 f1, t0"}},
    {"stfiwx f1,0,r4", 0x7C2027AE, 0x02000224, {"t0 = Add 0, r4", "StoreFprLow f1, t0"}},

    // Byte reversal: the result temporary is numbered before its shift/mask pieces.
    {"lhbrx r3,r4,r5",
     0x7C642E2C,
     0x02000300,
     {"t0 = Add r4, r5", "t1 = Load16 t0", "t3 = Shl t1, 8; t4 = And t3, 0xFF00; t5 = ShrU t1, 8; t6 = And t5, 0xFF",
      "t2 = Or t4, t6", "r3 = Move t2"}},
    {"lwbrx r3,0,r5",
     0x7C602C2C,
     0x02000304,
     {"t0 = Add 0, r5", "t1 = Load32 t0", "t3 = ShrU t1, 24; t4 = And t3, 0xFF; t5 = ShrU t1, 8; t6 = And t5, 0xFF00",
      "t7 = Shl t1, 8; t8 = And t7, 0xFF0000; t9 = Shl t1, 24; t10 = And t9, 0xFF000000",
      "t11 = Or t4, t6; t12 = Or t8, t10; t2 = Or t11, t12", "r3 = Move t2"}},
    {"sthbrx r3,r4,r5",
     0x7C642F2C,
     0x02000308,
     {"t0 = Add r4, r5", "t2 = Shl r3, 8; t3 = And t2, 0xFF00; t4 = ShrU r3, 8; t5 = And t4, 0xFF", "t1 = Or t3, t5",
      "Store16 t1, t0"}},
    {"stwbrx r3,r4,r5",
     0x7C642D2C,
     0x0200030C,
     {"t0 = Add r4, r5", "t2 = ShrU r3, 24; t3 = And t2, 0xFF; t4 = ShrU r3, 8; t5 = And t4, 0xFF00",
      "t6 = Shl r3, 8; t7 = And t6, 0xFF0000; t8 = Shl r3, 24; t9 = And t8, 0xFF000000",
      "t10 = Or t3, t5; t11 = Or t7, t9; t1 = Or t10, t11", "Store32 t1, t0"}},

    // String transfers: big-endian byte order within a register, r31 wraps to r0, a partly
    // filled register is cleared first.
    {"lswi r5,r3,8",
     0x7CA344AA,
     0x02000400,
     {"t0 = Add r3, 0", "r5 = Move 0; t1 = Add t0, 0; t2 = Load8 t1; t3 = Shl t2, 24; r5 = Or r5, t3",
      "t4 = Add t0, 1; t5 = Load8 t4; t6 = Shl t5, 16; r5 = Or r5, t6",
      "t7 = Add t0, 2; t8 = Load8 t7; t9 = Shl t8, 8; r5 = Or r5, t9",
      "t10 = Add t0, 3; t11 = Load8 t10; t12 = Shl t11, 0; r5 = Or r5, t12",
      "r6 = Move 0; t13 = Add t0, 4; t14 = Load8 t13; t15 = Shl t14, 24; r6 = Or r6, t15",
      "t16 = Add t0, 5; t17 = Load8 t16; t18 = Shl t17, 16; r6 = Or r6, t18",
      "t19 = Add t0, 6; t20 = Load8 t19; t21 = Shl t20, 8; r6 = Or r6, t21",
      "t22 = Add t0, 7; t23 = Load8 t22; t24 = Shl t23, 0; r6 = Or r6, t24"}},
    {"lswi r31,r1,5 (wraps to r0; r1 lies just past the range)",
     0x7FE12CAA,
     0x02000404,
     {"t0 = Add r1, 0", "r31 = Move 0; t1 = Add t0, 0; t2 = Load8 t1; t3 = Shl t2, 24; r31 = Or r31, t3",
      "t4 = Add t0, 1; t5 = Load8 t4; t6 = Shl t5, 16; r31 = Or r31, t6",
      "t7 = Add t0, 2; t8 = Load8 t7; t9 = Shl t8, 8; r31 = Or r31, t9",
      "t10 = Add t0, 3; t11 = Load8 t10; t12 = Shl t11, 0; r31 = Or r31, t12",
      "r0 = Move 0; t13 = Add t0, 4; t14 = Load8 t13; t15 = Shl t14, 24; r0 = Or r0, t15"}},
    {"lswi r5,r6,5 (the fifth byte goes to r6)", 0x7CA62CAA, 0x02000410, {}, false},
    {"lswi r31,r1,12 (r31, r0, r1)", 0x7FE164AA, 0x02000414, {}, false},
    {"lswi r28,r3,0 (32 bytes: r28 to r3)", 0x7F8304AA, 0x02000418, {}, false},
    {"stswi r31,r31,5 (stores are never refused)",
     0x7FFF2DAA,
     0x0200041C,
     {"t0 = Add r31, 0", "t1 = ShrU r31, 24; t2 = Add t0, 0; Store8 t1, t2",
      "t3 = ShrU r31, 16; t4 = Add t0, 1; Store8 t3, t4", "t5 = ShrU r31, 8; t6 = Add t0, 2; Store8 t5, t6",
      "t7 = ShrU r31, 0; t8 = Add t0, 3; Store8 t7, t8", "t9 = ShrU r0, 24; t10 = Add t0, 4; Store8 t9, t10"}},

    // Multiple words and the cache line.
    {"lmw r29,8(r1)",
     0xBBA10008,
     0x02000500,
     {"t0 = Add r1, 8", "t1 = Add t0, 0; r29 = Load32 t1", "t2 = Add t0, 4; r30 = Load32 t2",
      "t3 = Add t0, 8; r31 = Load32 t3"}},
    {"stmw r30,-8(r1)",
     0xBFC1FFF8,
     0x02000504,
     {"t0 = Add r1, -8", "t1 = Add t0, 0; Store32 r30, t1", "t2 = Add t0, 4; Store32 r31, t2"}},
    {"dcbz 0,r3",
     0x7C001FEC,
     0x02000508,
     {"t0 = Add 0, r3; t1 = And t0, 0xFFFFFFE0", "t2 = Add t1, 0; Store32 0, t2; t3 = Add t1, 4; Store32 0, t3",
      "t4 = Add t1, 8; Store32 0, t4; t5 = Add t1, 12; Store32 0, t5",
      "t6 = Add t1, 16; Store32 0, t6; t7 = Add t1, 20; Store32 0, t7",
      "t8 = Add t1, 24; Store32 0, t8; t9 = Add t1, 28; Store32 0, t9"}},

    // Double-precision arithmetic; fmul multiplies by frC, the fused forms compute frA*frC+-frB.
    {"fadd f1,f2,f3", 0xFC22182A, 0x02000600, {"f1 = FAdd f2, f3"}},
    {"fmul f1,f2,f3", 0xFC2200F2, 0x02000604, {"f1 = FMul f2, f3"}},
    {"fmadd f1,f2,f3,f4", 0xFC2220FA, 0x02000608, {"f1 = FMAdd f2, f3, f4"}},
    {"fnmsub f1,f2,f3,f4", 0xFC2220FC, 0x0200060C, {"f1 = FNMSub f2, f3, f4"}},

    // Single precision: one operation rounded once to single (a last operand Imm 1).
    {"fadds f1,f2,f3", 0xEC22182A, 0x02000700, {"f1 = FAdd f2, f3, 1"}, true, 0, 1},
    {"fsubs f1,f2,f3", 0xEC221828, 0x02000704, {"f1 = FSub f2, f3, 1"}, true, 0, 1},
    {"fmuls f1,f2,f3", 0xEC2200F2, 0x02000708, {"f1 = FMul f2, f3, 1"}, true, 0, 1},
    {"fdivs f1,f2,f3", 0xEC221824, 0x0200070C, {"f1 = FDiv f2, f3, 1"}, true, 0, 1},
    {"fsqrts f1,f2", 0xEC20102C, 0x02000710, {"f1 = FSqrt f2, 1"}, true, 0, 1},
    {"fmadds f1,f2,f3,f4", 0xEC2220FA, 0x02000714, {"f1 = FMAdd f2, f3, f4, 1"}},
    {"fmsubs f5,f6,f7,f8", 0xECA641F8, 0x02000718, {"f5 = FMSub f6, f7, f8, 1"}},
    {"fnmadds f1,f2,f3,f4", 0xEC2220FE, 0x0200071C, {"f1 = FNMAdd f2, f3, f4, 1"}},
    {"fnmsubs f1,f2,f3,f4", 0xEC2220FC, 0x02000720, {"f1 = FNMSub f2, f3, f4, 1"}},
    {"fres f1,f2 (temporaries continue the function's count)",
     0xEC201030,
     0x02000724,
     {"t7 = I32ToF 1", "f1 = FDiv t7, f2, 1"},
     true,
     7,
     1},
    {"frsqrte f1,f2", 0xFC201034, 0x02000728, {"t0 = FSqrt f2", "t1 = I32ToF 1", "f1 = FDiv t1, t0"}},

    // Selection, conversion and moves. fsel. still selects; fctiw rounds to nearest (mode 1),
    // fctiwz truncates (mode 0), both pass the record flag.
    {"fsel f1,f2,f3,f4", 0xFC2220EE, 0x02000800, {"f1 = FSel f2, f3, f4"}},
    {"fsel. f1,f2,f3,f4", 0xFC2220EF, 0x02000804, {"f1 = FSel f2, f3, f4"}},
    {"frsp f1,f2", 0xFC201018, 0x02000808, {"f1 = F32ToF64 f2"}},
    {"fctiw f1,f2", 0xFC20101C, 0x0200080C, {"f1 = FCtiwz f2, 0, 1"}},
    {"fctiw. f1,f2", 0xFC20101D, 0x02000810, {"f1 = FCtiwz f2, 1, 1"}},
    {"fctiwz f1,f2", 0xFC20101E, 0x02000814, {"f1 = FCtiwz f2, 0, 0"}},
    {"fctiwz. f1,f2", 0xFC20101F, 0x02000818, {"f1 = FCtiwz f2, 1, 0"}},
    {"fnabs f1,f2", 0xFC201110, 0x0200081C, {"t0 = FAbs f2", "f1 = FNeg t0"}},
    {"fabs. f1,f2", 0xFC201211, 0x02000820, {"f1 = FAbs f2"}},
    {"fneg f1,f2", 0xFC201050, 0x02000824, {"f1 = FNeg f2"}},
    {"fmr f1,f2", 0xFC201090, 0x02000828, {"f1 = Move f2"}},
    {"mffs f1", 0xFC20048E, 0x0200082C, {"Nop"}},
};

// The decoder's name for the row's instruction; a record form may be spelled with its dot.
bool names_match(std::string_view text, const Instruction& in) {
  const std::string_view token = text.substr(0, text.find_first_of(" :"));
  const std::string_view name = mnemonic_name(in.mnemonic);
  return token == name ||
         (in.record && token.size() == name.size() + 1 && token.starts_with(name) && token.back() == '.');
}

TEST(LowerMemoryFloat, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const Instruction in = decode(c.word, c.address);
    ASSERT_TRUE(names_match(c.text, in)) << "decoded as " << mnemonic_name(in.mnemonic);

    const ParsedIr expected = parse_ir_lines(c.ir, c.address);
    ASSERT_EQ(expected.error, "");

    ir::IRFunction function;
    function.next_temp = c.first_temp;
    ir::BasicBlock& block = function.add_block(c.address);
    ir::IRBuilder builder(function, block);
    EXPECT_EQ(lower_family(in, builder), c.lowered);
    EXPECT_TRUE(block.instrs == expected.instrs) << "expected:\n"
                                                 << listing(expected.instrs) << "actual:\n"
                                                 << listing(block.instrs);
    EXPECT_EQ(function.next_temp, temps_after(expected.instrs, c.first_temp) + c.unnamed_temps);
  }
}

// The notation itself: a misspelt line must not quietly compare as an empty sequence.
TEST(LowerMemoryFloat, NotationRejectsWhatItCannotRead) {
  EXPECT_NE(parse_ir_lines({"t0 = Ad r1, 8"}, 0).error, "");
  EXPECT_NE(parse_ir_lines({"q3 = Load32 t0"}, 0).error, "");
  EXPECT_NE(parse_ir_lines({"Store32 r3, t0x"}, 0).error, "");
  EXPECT_NE(parse_ir_lines({"t0 = Add r1, 1, 2, 3, 4"}, 0).error, "");  // five operands
  const ParsedIr ok = parse_ir_lines({"t2 = Add t1, -4; Store32 0, t2"}, 0x10);
  ASSERT_EQ(ok.error, "");
  ASSERT_EQ(ok.instrs.size(), 2u);
  EXPECT_EQ(ok.instrs[0].operands[1], ir::Operand{ir::ImmOp{0xFFFFFFFC}});
  EXPECT_FALSE(ok.instrs[1].has_dest);
  EXPECT_EQ(ok.instrs[1].address, 0x10u);
}

}  // namespace
}  // namespace tessel::ppc::lowering
