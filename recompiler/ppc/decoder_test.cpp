/*
 * Tests the PowerPC decoder and the helpers declared beside it. A table of words with whole
 * expected records pins `decode` field by field. Exhaustive loops over every primary opcode and
 * every low 11 or 16 bits check rules that must hold on all words: no reserved mnemonic is
 * produced, only the unhandled primaries come back kind Unknown, the facts table agrees with the
 * decoded Rc and OE bits, only words passing `is_branch_word` decode to branches, and the
 * whole-word tests agree with `decode`. Smaller tests pin the `Mnemonic` numbering, `named_gprs`,
 * `pair_value`, how `decode_block` treats trailing bytes, and the `disassemble` format.
 */
#include "ppc/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>

namespace tessel::ppc {

// Readable failure output: every field, by name.
void PrintTo(const Instruction& i, std::ostream* os) {
  *os << "{" << disassemble(i) << " " << mnemonic_name(i.mnemonic) << " kind=" << int(i.kind) << " rd=" << int(i.rd)
      << " ra=" << int(i.ra) << " rb=" << int(i.rb) << " rc=" << int(i.rc) << " crf=" << int(i.crf)
      << " simm=" << i.simm << " uimm=" << i.uimm << " target=" << i.target << " disp=" << i.displacement
      << " aa=" << i.absolute << " lk=" << i.link << " oe=" << i.oe << " rec=" << i.record << " spr=" << int(i.spr)
      << " sh=" << int(i.sh) << " mb=" << int(i.mb) << " me=" << int(i.me) << " bo=" << int(i.bo) << " bi=" << int(i.bi)
      << " fxm=" << int(i.fxm) << "}";
}

namespace {

using M = Mnemonic;
using K = InstrKind;

// One row of the edge-case table. Rows build `expected` with designated initializers, which must
// follow `Instruction`'s declaration order, and every field a row leaves out is zero.
struct Case {
  const char* text;
  std::uint32_t word;
  // Passed to `decode` and copied into the expected record, so relative branch targets in a row
  // are computed from it (bl .-16 at 0x02000000 gives 0x01FFFFF0).
  std::uint32_t address;
  Instruction expected;  // address and word are filled in by the test
};

// Whole records are compared, so every field not named must come out zero. Several rows also
// pin the fields that the decoder copies for a whole primary whatever the form (simm/uimm,
// oe and mb of the immediate-form primaries, record from bit 0).
const Case kCases[] = {
    {"nop", 0x60000000, 0, {.mnemonic = M::nop, .kind = K::Integer}},
    {"ori r0,r0,1", 0x60000001, 0, {.mnemonic = M::ori, .kind = K::Integer, .simm = 1, .uimm = 1, .record = true}},
    {"li r3,5", 0x38600005, 0, {.mnemonic = M::li, .kind = K::Integer, .rd = 3, .simm = 5, .uimm = 5, .record = true}},
    {"addi r3,r4,-1",
     0x3864FFFF,
     0,
     {.mnemonic = M::addi,
      .kind = K::Integer,
      .rd = 3,
      .ra = 4,
      .rb = 31,
      .simm = -1,
      .uimm = 0xFFFF,
      .oe = true,
      .record = true,
      .mb = 31}},
    {"lis r3,1",
     0x3C600001,
     0,
     {.mnemonic = M::lis, .kind = K::Integer, .rd = 3, .simm = 1, .uimm = 1, .record = true}},
    {"or r3,r4,r4 is mr", 0x7C832378, 0, {.mnemonic = M::mr, .kind = K::Integer, .rd = 4, .ra = 3, .rb = 4, .mb = 13}},
    {"or. r3,r4,r5",
     0x7C832B79,
     0,
     {.mnemonic = M::or_rc, .kind = K::Integer, .rd = 4, .ra = 3, .rb = 5, .record = true, .mb = 13}},
    {"nand r3,r4,r4 is not",
     0x7C8323B8,
     0,
     {.mnemonic = M::not_, .kind = K::Integer, .rd = 4, .ra = 3, .rb = 4, .mb = 14}},
    {"nor r3,r4,r4 stays nor",
     0x7C8320F8,
     0,
     {.mnemonic = M::nor, .kind = K::Integer, .rd = 4, .ra = 3, .rb = 4, .mb = 3}},
    {"addo. r3,r4,r5",
     0x7C642E15,
     0,
     {.mnemonic = M::addo_rc, .kind = K::Integer, .rd = 3, .ra = 4, .rb = 5, .oe = true, .record = true, .mb = 24}},
    {"addo r3,r4,r5",
     0x7C642E14,
     0,
     {.mnemonic = M::addo, .kind = K::Integer, .rd = 3, .ra = 4, .rb = 5, .oe = true, .mb = 24}},
    {"subf. r3,r4,r5",
     0x7C642851,
     0,
     {.mnemonic = M::subf_rc, .kind = K::Integer, .rd = 3, .ra = 4, .rb = 5, .record = true, .mb = 1}},
    {"mulhw with OE set",
     0x7C642C96,
     0,
     {.mnemonic = M::unknown, .kind = K::Integer, .rd = 3, .ra = 4, .rb = 5, .oe = true, .mb = 18}},
    {"mflr r0", 0x7C0802A6, 0, {.mnemonic = M::mflr, .kind = K::Integer, .ra = 8, .spr = 8, .mb = 10}},
    {"mtctr r4", 0x7C8903A6, 0, {.mnemonic = M::mtctr, .kind = K::Integer, .rd = 4, .ra = 9, .spr = 9, .mb = 14}},
    {"mfspr r3,912 (gqr0)",
     0x7C70E2A6,
     0,
     {.mnemonic = M::mfspr, .kind = K::Integer, .rd = 3, .ra = 16, .rb = 28, .spr = 0x90, .mb = 10}},
    {"stwcx. without Rc", 0x7C60212C, 0, {.mnemonic = M::unknown, .kind = K::Store, .rd = 3, .rb = 4, .mb = 4}},
    {"stwcx. r3,0,r4",
     0x7C60212D,
     0,
     {.mnemonic = M::stwcx_rc, .kind = K::Store, .rd = 3, .rb = 4, .record = true, .mb = 4}},
    {"sync", 0x7C0004AC, 0, {.mnemonic = M::sync, .kind = K::Integer, .oe = true, .mb = 18}},
    {"mtcrf 0x80,r3",
     0x7C680120,
     0,
     {.mnemonic = M::mtcrf, .kind = K::Integer, .rd = 3, .ra = 8, .mb = 4, .fxm = 0x80}},
    {"mtcrf 0xff,r0",
     0x7C0FF120,
     0,
     {.mnemonic = M::mtcrf, .kind = K::Integer, .ra = 15, .rb = 30, .mb = 4, .fxm = 0xFF}},
    {"mfcr r3", 0x7C600026, 0, {.mnemonic = M::mfcr, .kind = K::Integer, .rd = 3}},
    {"mftb r3", 0x7C6C42E6, 0, {.mnemonic = M::mftb, .kind = K::Integer, .rd = 3, .ra = 12, .rb = 8, .mb = 11}},
    {"dcbt 0,r4", 0x7C00222C, 0, {.mnemonic = M::dcbt, .kind = K::Integer, .rb = 4, .mb = 8}},
    {"srawi r3,r4,5",
     0x7C832E70,
     0,
     {.mnemonic = M::srawi, .kind = K::Rotate, .rd = 4, .ra = 3, .rb = 5, .oe = true, .sh = 5, .mb = 25}},
    {"dcbz 0,r3", 0x7C001FEC, 0, {.mnemonic = M::dcbz, .kind = K::Cache, .rb = 3, .oe = true, .mb = 31}},
    {"bclr 20,5 is blr whatever BI holds", 0x4E850020, 0, {.mnemonic = M::blr, .kind = K::Branch, .bo = 20, .bi = 5}},
    {"blrl", 0x4E800021, 0, {.mnemonic = M::blrl, .kind = K::Branch, .link = true, .bo = 20}},
    {"bclr 12,2 (beqlr)", 0x4D820020, 0, {.mnemonic = M::bclr, .kind = K::Branch, .bo = 12, .bi = 2}},
    {"bcctrl 20,0", 0x4E800421, 0, {.mnemonic = M::bcctrl, .kind = K::Branch, .link = true, .bo = 20}},
    {"isync", 0x4C00012C, 0, {.mnemonic = M::isync, .kind = K::Branch}},
    {"crxor 6,6,6", 0x4CC63182, 0, {.mnemonic = M::crxor, .kind = K::Branch, .rb = 6, .bo = 6, .bi = 6}},
    {"creqv 1,2,3", 0x4C221A42, 0, {.mnemonic = M::creqv, .kind = K::Branch, .rb = 3, .bo = 1, .bi = 2}},
    {"cror 1,2,3", 0x4C221B82, 0, {.mnemonic = M::cror, .kind = K::Branch, .rb = 3, .bo = 1, .bi = 2}},
    {"bclr 20,0 with the hint BH = 1", 0x4E800820, 0, {.mnemonic = M::blr, .kind = K::Branch, .rb = 1, .bo = 20}},
    {"mcrf cr1,cr7", 0x4C9C0000, 0, {.mnemonic = M::mcrf, .kind = K::Integer, .bo = 4, .bi = 28}},
    {"ba 0x100",
     0x48000102,
     0x02000000,
     {.mnemonic = M::ba,
      .kind = K::Branch,
      .simm = 0x102,
      .uimm = 0x102,
      .target = 0x100,
      .displacement = 0x100,
      .absolute = true,
      .mb = 4}},
    {"bl .-16 at 0x02000000",
     0x4BFFFFF1,
     0x02000000,
     {.mnemonic = M::bl,
      .kind = K::Branch,
      .rd = 31,
      .ra = 31,
      .rb = 31,
      .simm = -15,
      .uimm = 0xFFF1,
      .target = 0x01FFFFF0,
      .displacement = -16,
      .link = true,
      .oe = true,
      .record = true,
      .mb = 31}},
    {"bdnz .-8 at 0x1000",
     0x4200FFF8,
     0x1000,
     {.mnemonic = M::bc,
      .kind = K::Branch,
      .rd = 16,
      .rb = 31,
      .simm = -8,
      .uimm = 0xFFF8,
      .target = 0xFF8,
      .displacement = -8,
      .oe = true,
      .mb = 31,
      .bo = 16}},
    {"bcla 12,2,0x20",
     0x41820023,
     0x1000,
     {.mnemonic = M::bcla,
      .kind = K::Branch,
      .rd = 12,
      .ra = 2,
      .simm = 0x23,
      .uimm = 0x23,
      .target = 0x20,
      .displacement = 0x20,
      .absolute = true,
      .link = true,
      .record = true,
      .bo = 12,
      .bi = 2}},
    {"cmpwi cr7,r3,1",
     0x2F830001,
     0,
     {.mnemonic = M::cmpi, .kind = K::Integer, .rd = 28, .ra = 3, .simm = 1, .uimm = 1, .record = true}},
    {"rlwinm. r3,r4,3,1,5",
     0x5483184B,
     0,
     {.mnemonic = M::rlwinm_rc,
      .kind = K::Rotate,
      .rd = 4,
      .ra = 3,
      .rb = 3,
      .simm = 0x184B,
      .uimm = 0x184B,
      .record = true,
      .sh = 3,
      .mb = 1,
      .me = 5}},
    {"rlwnm r3,r4,r5,0,31",
     0x5C83283E,
     0,
     {.mnemonic = M::rlwnm, .kind = K::Rotate, .rd = 4, .ra = 3, .rb = 5, .simm = 0x283E, .uimm = 0x283E, .me = 31}},
    {"fcmpu cr1,f1,f2", 0xFC811000, 0, {.mnemonic = M::fcmpu, .kind = K::Float, .rd = 4, .ra = 1, .rb = 2, .crf = 1}},
    {"fmadds f1,f2,f3,f4",
     0xEC2220FA,
     0,
     {.mnemonic = M::fmadds, .kind = K::Float, .rd = 1, .ra = 2, .rb = 4, .rc = 3}},
    {"frsqrte. f1,f2 (double)",
     0xFC201035,
     0,
     {.mnemonic = M::frsqrte, .kind = K::Float, .rd = 1, .rb = 2, .record = true}},
    {"frsqrte f5,f6 (single, primary 59)", 0xECA03034, 0, {.mnemonic = M::frsqrte, .kind = K::Float, .rd = 5, .rb = 6}},
    {"fmr. f1,f2", 0xFC201091, 0, {.mnemonic = M::fmr_rc, .kind = K::Float, .rd = 1, .rb = 2, .record = true}},
    {"fre f1,f1 (not on this core)", 0xFC200830, 0, {.mnemonic = M::unknown, .kind = K::Float, .rd = 1, .rb = 1}},
    {"psq_lux f1,r3,r4,1,2",
     0x1023254C,
     0,
     {.mnemonic = M::psq_lux, .kind = K::PairedSingle, .rd = 1, .ra = 3, .rb = 4, .simm = 0x254C, .uimm = 0x254C}},
    {"ps_madd f1,f2,f3,f4",
     0x102220FA,
     0,
     {.mnemonic = M::ps_madd, .kind = K::PairedSingle, .rd = 1, .ra = 2, .rb = 4, .simm = 0x20FA, .uimm = 0x20FA}},
    {"paired single with no form",
     0x10000002,
     0,
     {.mnemonic = M::unknown, .kind = K::PairedSingle, .simm = 2, .uimm = 2}},
    {"psq_st f1,-8(r3),1,7",
     0xF023FFF8,
     0,
     {.mnemonic = M::psq_st, .kind = K::PairedSingle, .rd = 1, .ra = 3, .rb = 31, .simm = -8, .uimm = 0xFFF8}},
    {"lwz r3,16(r1)", 0x80610010, 0, {.mnemonic = M::lwz, .kind = K::Load, .rd = 3, .ra = 1, .simm = 16, .uimm = 16}},
    {"stwu r1,-32(r1)",
     0x9421FFE0,
     0,
     {.mnemonic = M::stwu,
      .kind = K::Store,
      .rd = 1,
      .ra = 1,
      .rb = 31,
      .simm = -32,
      .uimm = 0xFFE0,
      .oe = true,
      .mb = 31}},
    {"lmw r29,-12(r1)",
     0xBBA1FFF4,
     0,
     {.mnemonic = M::lmw,
      .kind = K::LoadMultiple,
      .rd = 29,
      .ra = 1,
      .rb = 31,
      .simm = -12,
      .uimm = 0xFFF4,
      .oe = true,
      .mb = 31}},
    {"twi 31,r0,0", 0x0FE00000, 0, {.mnemonic = M::twi, .kind = K::System, .rd = 31}},
    {"sc", 0x44000002, 0, {.mnemonic = M::sc, .kind = K::System, .simm = 2, .uimm = 2}},
    {"primary 1", 0x04000001, 0, {.mnemonic = M::unknown, .kind = K::Unknown, .simm = 1, .uimm = 1, .record = true}},
    // Invalid forms are no instruction either; they keep the kind and fields of their primary.
    {"vaddubm v2,v3,v4 (AltiVec): ps_cmpu0 with reserved bits",
     0x10432000,
     0,
     {.mnemonic = M::unknown, .kind = K::PairedSingle, .rd = 2, .ra = 3, .rb = 4, .simm = 0x2000, .uimm = 0x2000}},
    {"lwzu r3,0(r3): the base is the target",
     0x84630000,
     0,
     {.mnemonic = M::unknown, .kind = K::Load, .rd = 3, .ra = 3}},
    {"bc 21,0,8: branch always with a z bit",
     0x42A00008,
     0x100,
     {.mnemonic = M::unknown,
      .kind = K::Branch,
      .rd = 21,
      .simm = 8,
      .uimm = 8,
      .target = 0x108,
      .displacement = 8,
      .bo = 21}},
};

// Compares whole records with `operator==`, so a row fails on any field the decoder sets that the
// row does not name. EXPECT rather than ASSERT reports every failing row, not only the first.
TEST(Decode, EdgeCases) {
  for (const Case& c : kCases) {
    // `kCases` is const, so the two fields `decode` copies from its arguments are filled in on a
    // local copy.
    Instruction expected = c.expected;
    expected.address = c.address;
    expected.word = c.word;
    EXPECT_EQ(decode(c.word, c.address), expected) << c.text;
  }
}

// The numbers are written into the audit inventory; pin one member of every group.
TEST(Mnemonic, NumberingAndSpelling) {
  // `number` is the enum's underlying value; `name` is the spelling `mnemonic_name` must return
  // for it.
  const struct {
    Mnemonic mnemonic;
    std::uint16_t number;
    std::string_view name;
  } kAnchors[] = {
      {M::unknown, 0, "unknown"},
      {M::addo_rc, 4, "addo."},
      {M::addi, 13, "addi"},
      {M::addic_rc, 15, "addic."},
      {M::subfic, 37, "subfic"},
      {M::mulli, 50, "mulli"},
      {M::mulhwu_rc, 58, "mulhwu."},
      {M::divwuo_rc, 66, "divwuo."},
      {M::and_rc, 68, "and."},
      {M::andi_rc, 83, "andi."},
      {M::xoris, 88, "xoris"},
      {M::srawi_rc, 108, "srawi."},
      {M::fcmpo, 114, "fcmpo"},
      {M::mcrf, 123, "mcrf"},
      {M::mcrxr, 125, "mcrxr"},
      {M::bcla, 135, "bcla"},
      {M::bclrl, 141, "bclrl"},
      {M::mtmsr, 147, "mtmsr"},
      {M::mfxer, 153, "mfxer"},
      {M::lswi, 173, "lswi"},
      {M::stwcx_rc, 191, "stwcx."},
      {M::stfiwx, 208, "stfiwx"},
      {M::fctiwz, 232, "fctiwz"},
      {M::fmr_rc, 240, "fmr."},
      {M::sc, 243, "sc"},
      {M::eieio, 247, "eieio"},
      {M::dcbf, 251, "dcbf"},
      {M::dcbst, 253, "dcbst"},
      {M::icbi, 257, "icbi"},
      {M::nop, 258, "nop"},
      {M::not_rc, 264, "not."},
      {M::ps_nmadd, 285, "ps_nmadd"},
      {M::ps_nmsub, 288, "ps_nmsub"},
      {M::ps_msub, 291, "ps_msub"},
      {M::psq_lux, 301, "psq_lux"},
      {M::psq_stux, 305, "psq_stux"},
      {M::crand, 306, "crand"},
      {M::crxor, 313, "crxor"},
      {M::isync, 314, "isync"},
      {M::sync, 316, "sync"},
      {M::mftb, 320, "mftb"},
      {M::tlbli, 334, "tlbli"},
      {M::mffs, 335, "mffs"},
      {M::mcrfs, 340, "mcrfs"},
      {M::dcbz_l, 341, "dcbz_l"},
  };
  // The cast pins the numeric value of each anchor, so inserting or reordering mnemonics before it
  // fails here.
  for (const auto& a : kAnchors) {
    EXPECT_EQ(static_cast<std::uint16_t>(a.mnemonic), a.number) << a.name;
    // Looks the name up from the raw number rather than the enum, so lookup by number is checked
    // as well.
    EXPECT_EQ(mnemonic_name(a.number), a.name);
  }
  // Reserved slots in the numbering still have a name, "reserved_" followed by their number.
  EXPECT_EQ(mnemonic_name(M::reserved_115), "reserved_115");
  // One past the last mnemonic gives the empty string; the next test treats an empty name as a
  // failure, like a reserved one.
  EXPECT_EQ(mnemonic_name(kMnemonicCount), "");
}

// Every primary with every 10-bit extended opcode and both Rc values: the decoder never
// produces a reserved number, and exactly the unhandled primaries come back kind Unknown.
TEST(Decode, NeverProducesReservedMnemonics) {
  // The primaries the decoder has no forms for. Every word with one of them must decode to kind
  // Unknown and `Mnemonic::unknown`; every word with any other primary must have some other kind.
  constexpr std::array<std::uint32_t, 10> kUnhandled = {0, 1, 2, 5, 6, 9, 22, 30, 58, 62};
  for (std::uint32_t primary = 0; primary < 64; ++primary) {
    const bool unhandled = std::find(kUnhandled.begin(), kUnhandled.end(), primary) != kUnhandled.end();
    for (std::uint32_t low = 0; low < 2048; ++low) {
      // 0x00A41800 is 5 << 21 | 4 << 16 | 3 << 11, which fixes rD, rA and rB; `low` runs over bits
      // 0 to 10, the 10-bit extended opcode and Rc. That is 64 × 2048 = 131072 words in all.
      const std::uint32_t word = primary << 26 | 0x00A41800u | low;  // rd 5, ra 4, rb 3
      const Instruction in = decode(word, 0);
      const std::string_view name = mnemonic_name(in.mnemonic);
      // ASSERT stops at the first bad word instead of flooding the output with thousands of
      // failures; the word is printed in hex to find it.
      ASSERT_FALSE(name.empty() || name.starts_with("reserved")) << std::hex << word;
      ASSERT_EQ(in.kind == K::Unknown, unhandled) << std::hex << word;
      if (unhandled) {
        ASSERT_EQ(in.mnemonic, M::unknown) << std::hex << word;
      }
    }
  }
}

// The facts the decoder also reports agree with it on every word: a block ends after a branch
// that does not link (and after a word of no instruction that has a branch's primary), the
// record forms have Rc set (but those whose primary records), and the XO-form arithmetic is an
// overflow-enable form exactly when OE is set.
TEST(InstructionFacts, AgreeWithTheDecoder) {
  for (std::uint32_t primary = 0; primary < 64; ++primary) {
    // Four settings of bits 11 to 25: all zero; rD 5, rA 4, rB 3; BO 20 with BI 0 (branch always);
    // and BO 12 with BI 2 (branch if cr0 equal). The last two reach the named conditional-branch
    // forms on primaries 16 and 19.
    for (const std::uint32_t fields : {0x00000000u, 0x00A41800u, 0x02800000u, 0x01820000u}) {
      for (std::uint32_t low = 0; low < 2048; ++low) {
        const std::uint32_t word = primary << 26 | fields | low;
        const Instruction in = decode(word, 0x02000000);
        // A block ends exactly at a branch-kind record without link, which includes an unknown
        // word whose primary gives kind Branch.
        ASSERT_EQ(ends_block(in), in.kind == K::Branch && !in.link) << std::hex << word;
        const InstructionFacts& f = facts(in.mnemonic);
        // These primaries are record forms whatever bit 0 holds, so a word with Rc clear may still
        // decode to a mnemonic carrying the Rc fact.
        const bool records_by_primary = primary == 13 || primary == 28 || primary == 29;  // addic., andi., andis.
        // Outside those primaries, a mnemonic with the Rc fact may only come from a word whose Rc
        // bit is set.
        ASSERT_TRUE(!f.has(fact::Rc) || records_by_primary || in.record) << std::hex << word;
        // Only the primary-31 arithmetic forms are checked for OE, since they are the XO forms
        // where OE is a bit of the word.
        if (primary == 31 && f.family == Family::Arithmetic) {
          ASSERT_EQ(f.has(fact::Oe), in.oe) << std::hex << word;
        }
      }
    }
  }
}

// The registers a word names, as the walks over callbacks and pairs read them: by the fields
// its form uses, whatever register file the other fields belong to.
TEST(InstructionFacts, NamedGprs) {
  // `named` is a bit mask of general-purpose registers: bit n is set when rn is named.
  const struct {
    const char* text;
    std::uint32_t word;
    std::uint32_t named;
  } kCases[] = {
      {"add r3,r4,r5", 0x7C642A14, 1u << 3 | 1u << 4 | 1u << 5},
      {"li r3,5 (rA is no operand)", 0x38600005, 1u << 3},
      {"cmpwi cr7,r3,1 (rD holds the field)", 0x2F830001, 1u << 3},
      {"or r3,r4,r4 is mr", 0x7C832378, 1u << 3 | 1u << 4},
      {"lwz r3,16(r1)", 0x80610010, 1u << 1 | 1u << 3},
      {"stfd f1,8(r3): the data is an FPR", 0xD8230008, 1u << 3},
      {"fmadds f1,f2,f3,f4", 0xEC2220FA, 0},
      {"stmw r29,-12(r1)", 0xBFA1FFF4, 1u << 1 | 7u << 29},
      {"lswi r31,r4,8 wraps to r0", 0x7FE444AA, 1u << 31 | 1u << 0 | 1u << 4},
      {"mflr r0", 0x7C0802A6, 1u << 0},
      {"blr", 0x4E800020, 0},
      {"nop", 0x60000000, 0},
  };
  // The rows show that fields of another register file are not counted (stfd's FPR, all of
  // fmadds), stmw names every register from rS to r31, and lswi's run of registers wraps from r31
  // to r0.
  for (const auto& c : kCases) EXPECT_EQ(named_gprs(decode(c.word, 0)), c.named) << c.text;
}

// addi and addic add the low half sign-extended, ori joins it as it is.
TEST(PairValue, LowHalfBySign) {
  // `lis` puts 0x8000 in the high half, giving 0x80000000 before the low instruction is joined.
  const Instruction lis = decode(0x3C608000, 0);                   // lis r3,0x8000
  // 0x80000000 + 0xFFFFFFFC wraps to 0x7FFFFFFC: the sign-extended -4 borrows from the high half.
  EXPECT_EQ(pair_value(lis, decode(0x3863FFFC, 4)), 0x7FFFFFFCu);  // addi r3,r3,-4
  EXPECT_EQ(pair_value(lis, decode(0x3063FFFC, 4)), 0x7FFFFFFCu);  // addic r3,r3,-4
  // ori does not sign-extend: 0x80000000 | 0xFFFC = 0x8000FFFC, with the high half untouched.
  EXPECT_EQ(pair_value(lis, decode(0x6063FFFC, 4)), 0x8000FFFCu);  // ori r3,r3,0xfffc
}

// Walks skip decoding the words is_branch_word rules out, so no other word may decode to a
// branch: every primary, every extended opcode, both link and absolute bits, and BO/BI values.
TEST(Decode, OnlyBranchWordsDecodeToBranches) {
  // Only one direction is required: every word that decodes to kind Branch must pass
  // `is_branch_word`; words that pass may still decode to something else, such as mcrf. The three
  // field settings give registers, BO 20 with BI 0, and bits 11 to 25 all set.
  for (std::uint32_t primary = 0; primary < 64; ++primary) {
    for (std::uint32_t low = 0; low < 2048; ++low) {
      for (const std::uint32_t fields : {0x00A41800u, 0x02800000u, 0x03FFF800u}) {
        const std::uint32_t word = primary << 26 | fields | low;
        if (decode(word, 0x1000).kind == K::Branch) {
          ASSERT_TRUE(is_branch_word(word)) << std::hex << word;
        }
      }
    }
  }
  // Spot checks for both answers, including a non-branch word that the scans also look for.
  EXPECT_FALSE(is_branch_word(0x7C0802A6u));  // mflr r0
  EXPECT_TRUE(is_branch_word(0x4E800020u));   // blr
  EXPECT_TRUE(is_branch_word(0x48000001u));   // bl
  EXPECT_TRUE(is_branch_word(0x41820008u));   // beq
}

// Nine bytes: mflr r0, blr, then one stray byte 0x60.
TEST(DecodeBlock, WholeBigEndianWordsOnly) {
  const std::uint8_t bytes[] = {0x7C, 0x08, 0x02, 0xA6, 0x4E, 0x80, 0x00, 0x20, 0x60};
  const std::span<const std::uint8_t> all(bytes);

  // Seven bytes hold one whole word and three left over; the left-over bytes give no record.
  const auto seven = decode_block(all.first(7), 0x02000100);
  ASSERT_EQ(seven.size(), 1u);
  // Equality with `decode` of 0x7C0802A6 shows the bytes are joined big-endian, first byte
  // highest.
  EXPECT_EQ(seven[0], decode(0x7C0802A6, 0x02000100));

  const auto nine = decode_block(all, 0x02000100);
  ASSERT_EQ(nine.size(), 2u);
  // Each record's address is `base` plus four times its index.
  EXPECT_EQ(nine[1].address, 0x02000104u);
  EXPECT_EQ(nine[1].mnemonic, M::blr);

  // Fewer than four bytes give an empty vector rather than a partial word.
  EXPECT_TRUE(decode_block(all.first(3), 0).empty());
}

// The whole-word tests stand in for a decode in the scans: each must pass exactly the words
// that decode to its form. Every low half, with rD and rA drawn from the values the forms
// single out, for the primaries of those forms and of their neighbours.
TEST(WordTests, AgreeWithDecode) {
  // The primaries of the word-test forms (16 and 18 branches, 31 stwux and mflr, 37 stwu) and
  // their neighbours. rD and rA take 0 and 1 for r0 and r1, and 8 because mflr holds LR's number
  // in the rA field. That is 7 × 3 × 3 × 65536 decodes.
  for (const std::uint32_t primary : {14u, 16u, 18u, 19u, 31u, 36u, 37u}) {
    for (const std::uint32_t rd : {0u, 1u, 8u}) {
      for (const std::uint32_t ra : {0u, 1u, 8u}) {
        for (std::uint32_t low = 0; low < 0x10000; ++low) {
          const std::uint32_t word = primary << 26 | rd << 21 | ra << 16 | low;
          const Instruction in = decode(word, 0x02000000);
          // `in.simm < 0` is the N > 0 of stwu r1,-N(r1): the mask requires bit 15, the sign bit
          // of the displacement, to be set.
          ASSERT_EQ(is_frame_allocation(word), in.is(M::stwu) && in.rd == 1 && in.ra == 1 && in.simm < 0)
              << std::hex << word;
          // The mask leaves bits 11 to 15 free, so stwux matches whatever register rB names.
          ASSERT_EQ(is_sized_frame_allocation(word), in.is(M::stwux) && in.rd == 1 && in.ra == 1) << std::hex << word;
          // Only rD is checked; the LR number in the split SPR field is fixed by the exact word
          // the test compares against.
          ASSERT_EQ(is_mflr_r0(word), in.is(M::mflr) && in.rd == 0) << std::hex << word;
          const auto m = static_cast<std::uint16_t>(in.mnemonic);
          // The range test depends on the direct-branch mnemonics being numbered contiguously from
          // b to bcla.
          const bool named_direct = m >= static_cast<std::uint16_t>(M::b) && m <= static_cast<std::uint16_t>(M::bcla);
          if (is_direct_branch(word)) {
            // A bc whose BO is invalid is no instruction, but its target is still decoded.
            ASSERT_TRUE(named_direct || (in.is(M::unknown) && in.kind == K::Branch)) << std::hex << word;
            // Bit 0 of a primary-16 or primary-18 word is LK, so the call and jump tests split
            // direct branches by link.
            ASSERT_EQ(is_direct_call(word), in.link) << std::hex << word;
            ASSERT_EQ(is_direct_jump(word), !in.link) << std::hex << word;
            // The unsigned cast makes the sum wrap mod 2^32: displacement -16 at 0x02000000 gives
            // 0x01FFFFF0. Absolute forms ignore the address and take the displacement itself.
            ASSERT_EQ(in.target, static_cast<std::uint32_t>(in.displacement) + (in.absolute ? 0 : 0x02000000u));
          } else {
            // Every other word must pass none of the direct tests and must not decode to a
            // direct-branch mnemonic.
            ASSERT_FALSE(named_direct || is_direct_call(word) || is_direct_jump(word)) << std::hex << word;
          }
        }
      }
    }
  }
}

TEST(Disassemble, AddressAndWordAsPaddedHex) {
  // Both the address and the word are written as eight lower-case hex digits.
  EXPECT_EQ(disassemble(decode(0x7C0802A6, 0x02000100)), "02000100: 7c0802a6");
  // Leading zeros are kept on both halves, even for address 0 and a small word.
  EXPECT_EQ(disassemble(decode(0x00000010, 0)), "00000000: 00000010");
}

}  // namespace
}  // namespace tessel::ppc
