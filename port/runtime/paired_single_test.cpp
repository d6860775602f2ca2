// tsl_ps against the 750CL manual's definitions of the paired-single instructions, one raw
// instruction word at a time, as recompiled code calls it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "runtime_internal.h"

namespace tessel::runtime {
namespace {

// ---- Instruction words.
constexpr std::uint32_t a_form(std::uint32_t xo5, std::uint32_t d, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                               std::uint32_t rc = 0) {
  return 4u << 26 | d << 21 | a << 16 | b << 11 | c << 6 | xo5 << 1 | rc;
}
constexpr std::uint32_t x_form(std::uint32_t xo10, std::uint32_t d, std::uint32_t a, std::uint32_t b,
                               std::uint32_t rc = 0) {
  return 4u << 26 | d << 21 | a << 16 | b << 11 | xo10 << 1 | rc;
}
constexpr std::uint32_t compare(std::uint32_t xo10, std::uint32_t crf, std::uint32_t a, std::uint32_t b) {
  return x_form(xo10, crf << 2, a, b);
}
// psq_l (56), psq_lu (57), psq_st (60), psq_stu (61).
constexpr std::uint32_t psq_d(std::uint32_t primary, std::uint32_t fr, std::uint32_t ra, int displacement,
                              std::uint32_t w, std::uint32_t i) {
  return primary << 26 | fr << 21 | ra << 16 | w << 15 | i << 12 | (static_cast<std::uint32_t>(displacement) & 0xFFF);
}
// psq_lx (6), psq_stx (7), psq_lux (38), psq_stux (39).
constexpr std::uint32_t psq_x(std::uint32_t xo6, std::uint32_t fr, std::uint32_t ra, std::uint32_t rb, std::uint32_t w,
                              std::uint32_t i) {
  return 4u << 26 | fr << 21 | ra << 16 | rb << 11 | w << 10 | i << 7 | xo6 << 1;
}
constexpr std::uint32_t spr_move(std::uint32_t xo10, std::uint32_t r, std::uint32_t spr) {
  return 31u << 26 | r << 21 | (spr & 31) << 16 | (spr >> 5) << 11 | xo10 << 1;
}
constexpr std::uint32_t mtspr(std::uint32_t spr, std::uint32_t rs) { return spr_move(467, rs, spr); }
constexpr std::uint32_t mfspr(std::uint32_t rd, std::uint32_t spr) { return spr_move(339, rd, spr); }

// Extended opcodes.
enum : std::uint32_t {
  kSum0 = 10,
  kSum1 = 11,
  kMuls0 = 12,
  kMuls1 = 13,
  kMadds0 = 14,
  kMadds1 = 15,
  kDiv = 18,
  kSub = 20,
  kAdd = 21,
  kSel = 23,
  kRes = 24,
  kMul = 25,
  kRsqrte = 26,
  kMsub = 28,
  kMadd = 29,
  kNmsub = 30,
  kNmadd = 31,
  kCmpu0 = 0,
  kCmpo0 = 32,
  kCmpu1 = 64,
  kCmpo1 = 96,
  kNeg = 40,
  kMr = 72,
  kNabs = 136,
  kAbs = 264,
  kMerge00 = 528,
  kMerge01 = 560,
  kMerge10 = 592,
  kMerge11 = 624,
};

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kQNaN = tsl_bits_double(0x7FFC000000000000);  // quiet, with a payload a single keeps
const double kSNaN = tsl_bits_double(0xFFF0000020000000);  // signalling, negative
const double kDefaultNaN = tsl_bits_double(0x7FF8000000000000);
const double kNegQNaN = tsl_bits_double(0xFFF8000000000000);
const double kThird = static_cast<double>(1.0f / 3.0f);
// (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 lies halfway between two singles: a tiny addend decides.
const double kHalfway = 1 + 0x1p-12;

struct Pair {
  double ps0, ps1;
};

// A CPU with a small private guest memory (addresses below 64 KiB).
struct Guest {
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x10000);
  CPUState cpu{};
  Guest() { cpu.mem = memory.data(); }
  void set(std::uint32_t n, Pair p) {
    cpu.f[n] = p.ps0;
    cpu.ps1[n] = p.ps1;
  }
};

void expect_bits(double actual, double expected, const char* what, const char* slot) {
  EXPECT_EQ(tsl_double_bits(actual), tsl_double_bits(expected))
      << what << " " << slot << ": " << actual << " expected " << expected;
}

struct ArithmeticCase {
  const char* name;
  std::uint32_t xo;  // A-form (5 bits) or X-form (10 bits)
  bool x_form;
  Pair a, b, c;
  Pair expected;
};

// frD = f4, frA = f1, frB = f2, frC = f3.
TEST(PairedSingle, ArithmeticMovesAndMergesFollowTheManual) {
  const ArithmeticCase cases[] = {
      {"ps_add", kAdd, false, {1.5, -2}, {0.25, 8}, {}, {1.75, 6}},
      {"ps_add rounds to single", kAdd, false, {1, 1}, {0x1p-25, 0x1.8p-24}, {}, {1, 1 + 0x1p-23}},
      {"ps_sub", kSub, false, {1, 0x1p127}, {3, -0x1p127}, {}, {-2, kInf}},  // overflows single
      {"ps_mul takes frC", kMul, false, {3, -2}, {99, 99}, {0.5, 4}, {1.5, -8}},
      {"ps_div", kDiv, false, {1, -1}, {3, 0}, {}, {kThird, -kInf}},
      {"ps_muls0", kMuls0, false, {2, 3}, {}, {5, 7}, {10, 15}},
      {"ps_muls1", kMuls1, false, {2, 3}, {}, {5, 7}, {14, 21}},
      {"ps_madd rounds once",
       kMadd,
       false,
       {kHalfway, kHalfway},
       {0x1p-80, -0x1p-80},
       {kHalfway, kHalfway},
       {1 + 0x1p-11 + 0x1p-23, 1 + 0x1p-11}},
      {"ps_msub", kMsub, false, {2, 3}, {1, 1}, {5, 7}, {9, 20}},
      {"ps_nmadd", kNmadd, false, {2, 3}, {1, 1}, {5, 7}, {-11, -22}},
      {"ps_nmsub", kNmsub, false, {2, 3}, {1, 1}, {5, 7}, {-9, -20}},
      {"ps_madds0", kMadds0, false, {2, 3}, {1, -1}, {5, 7}, {11, 14}},
      {"ps_madds1", kMadds1, false, {2, 3}, {1, -1}, {5, 7}, {15, 20}},
      {"ps_sum0", kSum0, false, {1, 100}, {200, 2}, {300, 4}, {3, 4}},
      {"ps_sum1", kSum1, false, {1, 100}, {200, 2}, {5, 300}, {5, 3}},
      {"ps_sel: >= 0 takes frC, -0 included", kSel, false, {0.5, -0.0}, {1, 2}, {3, 4}, {3, 4}},
      {"ps_sel: negative and NaN take frB", kSel, false, {-0x1p-140, kQNaN}, {1, 2}, {3, 4}, {1, 2}},
      {"ps_res", kRes, false, {}, {4, 3}, {}, {0.25, kThird}},
      {"ps_res of zeros and infinities", kRes, false, {}, {-0.0, kInf}, {}, {-kInf, 0}},
      {"ps_rsqrte", kRsqrte, false, {}, {4, kInf}, {}, {0.5, 0}},
      {"ps_rsqrte of -0 and a negative", kRsqrte, false, {}, {-0.0, -4}, {}, {-kInf, kDefaultNaN}},
      {"NaN operands: frA first, made quiet",
       kAdd,
       false,
       {kQNaN, kSNaN},
       {kSNaN, 1},
       {},
       {kQNaN, tsl_bits_double(0xFFF8000020000000)}},
      {"NaN operands: frB before frC", kMadd, false, {1, 1}, {kQNaN, 2}, {kSNaN, kQNaN}, {kQNaN, kQNaN}},
      {"invalid operations give the default NaN", kSub, false, {kInf, 0}, {kInf, 0}, {}, {kDefaultNaN, 0}},
      {"0 * inf", kMul, false, {0, 1}, {}, {kInf, 1}, {kDefaultNaN, 1}},
      {"ps_neg flips NaN signs too", kNeg, true, {}, {1, kNegQNaN}, {}, {-1, kDefaultNaN}},
      {"ps_abs", kAbs, true, {}, {-0.0, kNegQNaN}, {}, {0, kDefaultNaN}},
      {"ps_nabs", kNabs, true, {}, {2, -3}, {}, {-2, -3}},
      {"ps_mr keeps double values", kMr, true, {}, {0.1, kSNaN}, {}, {0.1, kSNaN}},
      {"ps_merge00", kMerge00, true, {1, 2}, {3, 4}, {}, {1, 3}},
      {"ps_merge01", kMerge01, true, {1, 2}, {3, 4}, {}, {1, 4}},
      {"ps_merge10", kMerge10, true, {1, 2}, {3, 4}, {}, {2, 3}},
      {"ps_merge11", kMerge11, true, {1, 2}, {3, 4}, {}, {2, 4}},
  };
  for (const ArithmeticCase& c : cases) {
    Guest g;
    g.set(1, c.a);
    g.set(2, c.b);
    g.set(3, c.c);
    g.cpu.cr[1] = 0xF;
    tsl_ps(&g.cpu, c.x_form ? x_form(c.xo, 4, 1, 2) : a_form(c.xo, 4, 1, 2, 3));
    expect_bits(g.cpu.f[4], c.expected.ps0, c.name, "ps0");
    expect_bits(g.cpu.ps1[4], c.expected.ps1, c.name, "ps1");
    EXPECT_EQ(g.cpu.cr[1], 0xFu) << c.name << ": only record forms write CR1";
  }
}

TEST(PairedSingle, SourcesAreReadBeforeTheDestinationIsWritten) {
  Guest g;
  g.set(5, {1, 2});
  tsl_ps(&g.cpu, x_form(kMerge10, 5, 5, 5));  // swaps the slots
  EXPECT_EQ(g.cpu.f[5], 2);
  EXPECT_EQ(g.cpu.ps1[5], 1);
  g.set(6, {3, 4});
  tsl_ps(&g.cpu, a_form(kSum1, 6, 6, 6, 6));  // ps0 = frC.ps0, ps1 = frA.ps0 + frB.ps1
  EXPECT_EQ(g.cpu.f[6], 3);
  EXPECT_EQ(g.cpu.ps1[6], 7);
}

TEST(PairedSingle, RecordFormsSetCr1FromTheUnmodelledFpscr) {
  for (const std::uint32_t word :
       {a_form(kAdd, 4, 1, 2, 0, 1), x_form(kMerge01, 4, 1, 2, 1), x_form(kNeg, 4, 0, 2, 1)}) {
    Guest g;
    g.cpu.cr[1] = 0xF;
    tsl_ps(&g.cpu, word);
    EXPECT_EQ(g.cpu.cr[1], 0u) << std::hex << word;
  }
}

struct CompareCase {
  std::uint32_t xo;
  Pair a, b;
  std::uint32_t expected;
};

TEST(PairedSingle, ComparesSetOneCrField) {
  const CompareCase cases[] = {
      {kCmpu0, {1, 9}, {2, 0}, TSL_CR_LT},         {kCmpo0, {3, 0}, {2, 9}, TSL_CR_GT},
      {kCmpu0, {-0.0, 0}, {0, 0}, TSL_CR_EQ},      {kCmpu0, {kQNaN, 0}, {1, 0}, TSL_CR_SO},
      {kCmpo0, {1, 0}, {kSNaN, 0}, TSL_CR_SO},     {kCmpu1, {9, 1}, {0, 2}, TSL_CR_LT},
      {kCmpo1, {0, 5}, {9, 5}, TSL_CR_EQ},         {kCmpu1, {0, kInf}, {0, 1}, TSL_CR_GT},
      {kCmpo1, {0, kQNaN}, {0, kQNaN}, TSL_CR_SO},
  };
  for (const CompareCase& c : cases) {
    for (const std::uint32_t field : {0u, 6u}) {
      Guest g;
      g.set(1, c.a);
      g.set(2, c.b);
      for (std::uint32_t& f : g.cpu.cr) f = 0xF;
      tsl_ps(&g.cpu, compare(c.xo, field, 1, 2));
      for (std::uint32_t f = 0; f < 8; ++f) {
        EXPECT_EQ(g.cpu.cr[f], f == field ? c.expected : 0xFu) << "xo " << c.xo << " a " << c.a.ps0 << "," << c.a.ps1
                                                               << " b " << c.b.ps0 << "," << c.b.ps1 << " field " << f;
      }
    }
  }
}

struct QuantiseCase {
  const char* name;
  std::uint32_t gqr;
  Pair stored;
  std::vector<std::uint8_t> bytes;  // what psq_st writes
  Pair loaded;                      // what psq_l reads back with the same GQR
};

constexpr std::uint32_t gqr(std::uint32_t type, int scale) {
  const std::uint32_t s = static_cast<std::uint32_t>(scale) & 0x3F;
  return s << 24 | type << 16 | s << 8 | type;
}

TEST(PairedSingle, QuantisedStoresSaturateAndLoadsDequantise) {
  const QuantiseCase cases[] = {
      {"float",
       gqr(0, 5),
       {1.5, -0.1},
       {0x3F, 0xC0, 0x00, 0x00, 0xBD, 0xCC, 0xCC, 0xCD},
       {1.5, static_cast<double>(-0.1f)}},
      {"float keeps infinities and NaNs",
       gqr(0, 0),
       {kInf, kQNaN},
       {0x7F, 0x80, 0, 0, 0x7F, 0xE0, 0, 0},
       {kInf, kQNaN}},
      {"u8", gqr(4, 0), {3.7, 255}, {3, 255}, {3, 255}},
      {"u8 saturates", gqr(4, 0), {300, -5}, {255, 0}, {255, 0}},
      {"u8 scale 4", gqr(4, 4), {1.5, 0.03125}, {24, 0}, {1.5, 0}},
      {"u16 scale -2", gqr(5, -2), {1000, 400000}, {0x00, 0xFA, 0xFF, 0xFF}, {1000, 262140}},
      {"s8 scale 2", gqr(6, 2), {-1.25, 31.9}, {0xFB, 0x7F}, {-1.25, 31.75}},
      {"s8 saturates low and truncates toward zero", gqr(6, 0), {-200, -2.9}, {0x80, 0xFE}, {-128, -2}},
      {"s16 scale 8", gqr(7, 8), {-1.5, 200}, {0xFE, 0x80, 0x7F, 0xFF}, {-1.5, 0x7FFF / 256.0}},
      {"s16 NaN and -0", gqr(7, 0), {kQNaN, -0.0}, {0, 0, 0, 0}, {0, 0}},
      {"s16 scale -32", gqr(7, -32), {0x1p40, -0x1p33}, {0x01, 0x00, 0xFF, 0xFE}, {0x1p40, -0x1p33}},
  };
  for (const QuantiseCase& c : cases) {
    Guest g;
    g.cpu.r[3] = c.gqr;
    tsl_ps(&g.cpu, mtspr(912 + 5, 3));  // GQR5
    g.set(1, c.stored);
    tsl_ps(&g.cpu, psq_d(60, 1, 0, 0x100, 0, 5));  // psq_st f1,0x100(0),0,5
    const std::vector<std::uint8_t> written(g.memory.begin() + 0x100, g.memory.begin() + 0x100 + c.bytes.size());
    EXPECT_EQ(written, c.bytes) << c.name;
    EXPECT_EQ(g.memory[0x100 + c.bytes.size()], 0) << c.name << ": wrote past the pair";
    tsl_ps(&g.cpu, psq_d(56, 2, 0, 0x100, 0, 5));  // psq_l f2,0x100(0),0,5
    expect_bits(g.cpu.f[2], c.loaded.ps0, c.name, "ps0");
    expect_bits(g.cpu.ps1[2], c.loaded.ps1, c.name, "ps1");
  }
}

struct AccessCase {
  const char* name;
  std::uint32_t word;
  std::uint32_t address;   // where the access happens
  std::uint32_t r4_after;  // rA after the instruction (r4 starts at 0x1000)
  std::uint32_t bytes;     // bytes written by the store forms (0 for loads)
};

// Every form with GQR3 = s8, scale 1; byte i of memory holds 2i (mod 256), so it loads as i.
TEST(PairedSingle, AddressingFormsOneValueAndGqrChoice) {
  const AccessCase cases[] = {
      {"psq_l", psq_d(56, 1, 4, 8, 0, 3), 0x1008, 0x1000, 0},
      {"psq_l rA = 0", psq_d(56, 1, 0, 0x7F0, 0, 3), 0x7F0, 0x1000, 0},
      {"psq_l negative displacement", psq_d(56, 1, 4, -16, 0, 3), 0x0FF0, 0x1000, 0},
      {"psq_lu", psq_d(57, 1, 4, 6, 0, 3), 0x1006, 0x1006, 0},
      {"psq_lx", psq_x(6, 1, 4, 5, 0, 3), 0x1020, 0x1000, 0},
      {"psq_lx rA = 0", psq_x(6, 1, 0, 5, 0, 3), 0x20, 0x1000, 0},
      {"psq_lux", psq_x(38, 1, 4, 5, 0, 3), 0x1020, 0x1020, 0},
      {"psq_st", psq_d(60, 1, 4, 8, 0, 3), 0x1008, 0x1000, 2},
      {"psq_st one value", psq_d(60, 1, 4, 8, 1, 3), 0x1008, 0x1000, 1},
      {"psq_stu", psq_d(61, 1, 4, -2, 0, 3), 0x0FFE, 0x0FFE, 2},
      {"psq_stx", psq_x(7, 1, 4, 5, 0, 3), 0x1020, 0x1000, 2},
      {"psq_stux one value", psq_x(39, 1, 4, 5, 1, 3), 0x1020, 0x1020, 1},
  };
  for (const AccessCase& c : cases) {
    for (const bool one : {false, true}) {
      if (c.bytes != 0 && one) continue;  // the store rows name their W bit themselves
      Guest g;
      for (std::uint32_t i = 0; i < g.memory.size(); ++i) g.memory[i] = static_cast<std::uint8_t>(2 * i);
      g.cpu.gqr[3] = gqr(6, 1);
      g.cpu.gqr[0] = gqr(0, 0);  // a wrong GQR choice would read floats
      g.cpu.r[4] = 0x1000;
      g.cpu.r[5] = 0x20;
      g.set(1, {-3, 5});
      const std::uint32_t word = c.bytes == 0 && one ? c.word | (c.word >> 26 == 4 ? 1u << 10 : 1u << 15) : c.word;
      tsl_ps(&g.cpu, word);
      EXPECT_EQ(g.cpu.r[4], c.r4_after) << c.name;
      if (c.bytes == 0) {
        const auto value = [&](std::uint32_t at) { return static_cast<std::int8_t>(g.memory[at]) / 2.0; };
        EXPECT_EQ(g.cpu.f[1], value(c.address)) << c.name;
        EXPECT_EQ(g.cpu.ps1[1], one ? 1.0 : value(c.address + 1)) << c.name << (one ? " W=1" : "");
      } else {
        EXPECT_EQ(g.memory[c.address], 0xFA) << c.name;  // -3 * 2
        const std::uint8_t second = static_cast<std::uint8_t>(2 * ((c.address + 1) & 0xFF));
        EXPECT_EQ(g.memory[c.address + 1], c.bytes == 2 ? 10 : second) << c.name;
      }
    }
  }
}

TEST(PairedSingle, GqrMovesReachTheEightRegistersUnderBothNumbers) {
  Guest g;
  for (std::uint32_t i = 0; i < 8; ++i) {
    g.cpu.r[3] = 0x11110000u * (i + 1) + i;
    tsl_ps(&g.cpu, mtspr(912 + i, 3));
  }
  for (std::uint32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(g.cpu.gqr[i], 0x11110000u * (i + 1) + i);
    tsl_ps(&g.cpu, mfspr(7, 896 + i));
    EXPECT_EQ(g.cpu.r[7], g.cpu.gqr[i]);
  }
  g.cpu.r[3] = 0xABCD;
  tsl_ps(&g.cpu, mtspr(898, 3));
  EXPECT_EQ(g.cpu.gqr[2], 0xABCDu);
}

TEST(PairedSingleDeathTest, UnrecognisedWordsEndTheProgram) {
  Guest g;
  EXPECT_DEATH(tsl_ps(&g.cpu, x_form(54, 1, 2, 3)), "unrecognised paired-single instruction 0x1022186c");
  EXPECT_DEATH(tsl_ps(&g.cpu, mtspr(920, 3)), "unrecognised paired-single instruction");
}

}  // namespace
}  // namespace tessel::runtime
