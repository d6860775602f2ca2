// Instruction-level differential fuzzing of the integer and floating-point instructions.
//
//   instruction_fuzz generate SEED WORDS RUNS OUT.S OUT.cases
//     Picks WORDS random encodings of every fuzzed instruction form (random registers among
//     r5-r7 and f1-f4, so sources and destinations alias at random, random immediates, shift
//     amounts and masks) and RUNS random input states for each, and writes
//       - OUT.S: one tiny guest function per encoding (the instruction word as data, then blr),
//         a table of them, and for every run the body index and the input record;
//       - OUT.cases: one line per run, naming the word, the comparison rules and the inputs.
//   instruction_fuzz compare OUT.cases EXPECTED ACTUAL
//     Reads the two printed streams (qemu-ppc's and the recompiled program's), applies each
//     run's comparison rules and names the first runs that differ, with word and inputs.
//
// An input/output record is r5, r6, r7, CR, XER, a pad word, then the bit patterns of f1-f4.
// The generator keeps to inputs where the PowerPC's result is defined and the runtime models
// it; the exclusions are listed in tests/fuzz/README.md.
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// ---- Randomness: mt19937's raw output is the same on every platform, unlike the standard
// distributions, so a seed names the same cases everywhere.
class Rng {
 public:
  explicit Rng(std::uint32_t seed) : engine_(seed) {}
  std::uint32_t u32() { return static_cast<std::uint32_t>(engine_()); }
  std::uint64_t u64() { return static_cast<std::uint64_t>(u32()) << 32 | u32(); }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(u64() % n); }
  bool chance(std::uint32_t percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  T pick(const T (&values)[N]) {
    return values[below(N)];
  }

 private:
  std::mt19937 engine_;
};

// ---- What a run compares.
enum Check : std::uint32_t {
  kIgnoreXer = 1,    // non-carrying XO forms with OE: XER.OV/SO are not modelled
  kIgnoreCr0So = 2,  // ... and so CR0.SO of their record forms
  kIgnoreCr1 = 4,    // floating-point record forms: CR1 comes from the unmodelled FPSCR
  kLowWordOfFd = 8,  // fctiw/fctiwz: only the low word of frD is the architected integer
};

enum class Inputs { Integer, Shift, Divide, DivideUnsigned, XerBits, Double, Single, Reciprocal, Convert, NearTies };

struct Encoding {
  std::vector<std::uint32_t> words;  // the body; words[0] is the instruction under test unless noted
  std::string text;
  Inputs inputs = Inputs::Integer;
  std::uint32_t checks = 0;
  std::uint32_t fd = 0;                     // frD for kLowWordOfFd
  std::uint32_t divisor = 0, dividend = 0;  // registers, for the division guards
};

struct Input {
  std::uint32_t r[3];  // r5, r6, r7
  std::uint32_t cr, xer;
  std::uint64_t f[4];  // f1-f4
};

std::string hex32(std::uint32_t v) {
  char t[16];
  std::snprintf(t, sizeof t, "%08" PRIx32, v);
  return t;
}
std::string hex64(std::uint64_t v) {
  char t[24];
  std::snprintf(t, sizeof t, "%016" PRIx64, v);
  return t;
}
std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}
double from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// ---- Instruction forms.
using Maker = std::function<Encoding(Rng&)>;
struct Form {
  std::string name;
  Maker make;
};

std::uint32_t gpr(Rng& g) { return 5 + g.below(3); }
std::uint32_t fpr(Rng& g) { return 1 + g.below(4); }
std::string r(std::uint32_t n) { return "r" + std::to_string(n); }
std::string f(std::uint32_t n) { return "f" + std::to_string(n); }
std::string dot(bool rc) { return rc ? "." : ""; }

std::uint32_t imm16(Rng& g) {
  static const std::uint32_t edges[] = {0, 1, 2, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE, 0x8001, 0x10, 0xFF00};
  return g.chance(40) ? g.pick(edges) : g.u32() & 0xFFFF;
}
std::uint32_t field5(Rng& g) {
  static const std::uint32_t edges[] = {0, 1, 16, 30, 31};
  return g.chance(40) ? g.pick(edges) : g.below(32);
}

struct Named {
  const char* name;
  std::uint32_t code;  // primary or extended opcode
};

// A compare into a random CR field (cmpw/cmplw under primary 31, fcmpu/fcmpo under 63): two
// registers that `pick` chooses and `show` names, fed `inputs`.
void add_compares(std::vector<Form>& forms, std::uint32_t primary, std::initializer_list<Named> compares,
                  std::uint32_t (*pick)(Rng&), std::string (*show)(std::uint32_t), Inputs inputs) {
  for (const Named& compare : compares) {
    const char* name = compare.name;
    const std::uint32_t xo = compare.code;
    forms.push_back({name, [=](Rng& g) {
                       const std::uint32_t crf = g.below(8), a = pick(g), b = pick(g);
                       Encoding e;
                       e.words = {primary << 26 | crf << 23 | a << 16 | b << 11 | xo << 1};
                       e.text = std::string(name) + " cr" + std::to_string(crf) + "," + show(a) + "," + show(b);
                       e.inputs = inputs;
                       return e;
                     }});
  }
}

void add_forms(std::vector<Form>& forms) {
  // XO-form arithmetic, four variants each: plain, o, ., o.
  struct Xo {
    const char* name;
    std::uint32_t xo;
    bool uses_b;
    bool carrying;  // OE updates XER.OV/SO in the model (the carrying forms)
    Inputs inputs;
  };
  const Xo xo_forms[] = {
      {"add", 266, true, false, Inputs::Integer},    {"addc", 10, true, true, Inputs::Integer},
      {"adde", 138, true, true, Inputs::Integer},    {"addme", 234, false, true, Inputs::Integer},
      {"addze", 202, false, true, Inputs::Integer},  {"subf", 40, true, false, Inputs::Integer},
      {"subfc", 8, true, true, Inputs::Integer},     {"subfe", 136, true, true, Inputs::Integer},
      {"subfme", 232, false, true, Inputs::Integer}, {"subfze", 200, false, true, Inputs::Integer},
      {"neg", 104, false, false, Inputs::Integer},   {"mullw", 235, true, false, Inputs::Integer},
      {"divw", 491, true, false, Inputs::Divide},    {"divwu", 459, true, false, Inputs::DivideUnsigned},
  };
  for (const Xo& x : xo_forms) {
    for (std::uint32_t variant = 0; variant < 4; ++variant) {
      const bool oe = (variant & 1) != 0, rc = (variant & 2) != 0;
      forms.push_back({std::string(x.name) + (oe ? "o" : "") + dot(rc), [x, oe, rc](Rng& g) {
                         const std::uint32_t d = gpr(g), a = gpr(g), b = x.uses_b ? gpr(g) : 0;
                         Encoding e;
                         e.words = {31u << 26 | d << 21 | a << 16 | b << 11 | (oe ? 1u : 0u) << 10 | x.xo << 1 |
                                    (rc ? 1u : 0u)};
                         e.text = std::string(x.name) + (oe ? "o" : "") + dot(rc) + " " + r(d) + "," + r(a) +
                                  (x.uses_b ? "," + r(b) : "");
                         e.inputs = x.inputs;
                         e.dividend = a;
                         e.divisor = b;
                         if (oe && !x.carrying) e.checks = kIgnoreXer | kIgnoreCr0So;
                         return e;
                       }});
    }
  }

  // X-form integer operations of primary 31: rA <- rS op rB (b = false: no rB), Rc variants.
  struct X31 {
    const char* name;
    std::uint32_t xo;
    bool uses_b;
    Inputs inputs;
    bool d_is_target;  // mulhw/mulhwu: rD <- rA op rB
  };
  const X31 x_forms[] = {
      {"mulhw", 75, true, Inputs::Integer, true},    {"mulhwu", 11, true, Inputs::Integer, true},
      {"and", 28, true, Inputs::Integer, false},     {"andc", 60, true, Inputs::Integer, false},
      {"or", 444, true, Inputs::Integer, false},     {"orc", 412, true, Inputs::Integer, false},
      {"xor", 316, true, Inputs::Integer, false},    {"nand", 476, true, Inputs::Integer, false},
      {"nor", 124, true, Inputs::Integer, false},    {"eqv", 284, true, Inputs::Integer, false},
      {"extsb", 954, false, Inputs::Integer, false}, {"extsh", 922, false, Inputs::Integer, false},
      {"cntlzw", 26, false, Inputs::Integer, false}, {"slw", 24, true, Inputs::Shift, false},
      {"srw", 536, true, Inputs::Shift, false},      {"sraw", 792, true, Inputs::Shift, false},
  };
  for (const X31& x : x_forms) {
    for (const bool rc : {false, true}) {
      forms.push_back({std::string(x.name) + dot(rc), [x, rc](Rng& g) {
                         const std::uint32_t s = gpr(g), a = gpr(g), b = x.uses_b ? gpr(g) : 0;
                         Encoding e;
                         e.words = {31u << 26 | s << 21 | a << 16 | b << 11 | x.xo << 1 | (rc ? 1u : 0u)};
                         e.text = std::string(x.name) + dot(rc) + " " +
                                  (x.d_is_target ? r(s) + "," + r(a) : r(a) + "," + r(s)) +
                                  (x.uses_b ? "," + r(b) : "");
                         e.inputs = x.inputs;
                         return e;
                       }});
    }
  }
  for (const bool rc : {false, true}) {
    forms.push_back({"srawi" + dot(rc), [rc](Rng& g) {
                       const std::uint32_t s = gpr(g), a = gpr(g), sh = field5(g);
                       Encoding e;
                       e.words = {31u << 26 | s << 21 | a << 16 | sh << 11 | 824u << 1 | (rc ? 1u : 0u)};
                       e.text = "srawi" + dot(rc) + " " + r(a) + "," + r(s) + "," + std::to_string(sh);
                       return e;
                     }});
    for (const Named& rotate : {Named{"rlwimi", 20}, Named{"rlwinm", 21}, Named{"rlwnm", 23}}) {
      const char* name = rotate.name;
      const std::uint32_t primary = rotate.code;
      forms.push_back({std::string(name) + dot(rc), [name, primary, rc](Rng& g) {
                         const std::uint32_t s = gpr(g), a = gpr(g), mb = field5(g), me = field5(g);
                         const std::uint32_t sh = primary == 23 ? gpr(g) : field5(g);
                         Encoding e;
                         e.words = {primary << 26 | s << 21 | a << 16 | sh << 11 | mb << 6 | me << 1 | (rc ? 1u : 0u)};
                         e.text = std::string(name) + dot(rc) + " " + r(a) + "," + r(s) + "," +
                                  (primary == 23 ? r(sh) : std::to_string(sh)) + "," + std::to_string(mb) + "," +
                                  std::to_string(me);
                         e.inputs = primary == 23 ? Inputs::Shift : Inputs::Integer;
                         return e;
                       }});
    }
  }

  add_compares(forms, 31, {{"cmpw", 0}, {"cmplw", 32}}, gpr, r, Inputs::Integer);
  // D-form immediates: rD/rS in bits 21-25, rA in 16-20.
  struct DForm {
    const char* name;
    std::uint32_t primary;
    bool ra_zero;  // li, lis
  };
  const DForm d_forms[] = {
      {"cmplwi", 10, false}, {"cmpwi", 11, false},  {"mulli", 7, false},  {"subfic", 8, false},
      {"addic", 12, false},  {"addic.", 13, false}, {"addi", 14, false},  {"li", 14, true},
      {"addis", 15, false},  {"lis", 15, true},     {"ori", 24, false},   {"oris", 25, false},
      {"xori", 26, false},   {"xoris", 27, false},  {"andi.", 28, false}, {"andis.", 29, false},
  };
  for (const DForm& x : d_forms) {
    forms.push_back({x.name, [x](Rng& g) {
                       const bool compare = x.primary == 10 || x.primary == 11;
                       const std::uint32_t d = compare ? g.below(8) << 2 : gpr(g);
                       const std::uint32_t a = x.ra_zero ? 0 : gpr(g);
                       const std::uint32_t imm = imm16(g);
                       Encoding e;
                       e.words = {x.primary << 26 | d << 21 | a << 16 | imm};
                       e.text = std::string(x.name) + " " + (compare ? "cr" + std::to_string(d >> 2) : r(d)) + "," +
                                (x.ra_zero ? "" : r(a) + ",") + "0x" + hex32(imm).substr(4);
                       return e;
                     }});
  }

  // Condition-register and special-register moves.
  forms.push_back({"mtcrf", [](Rng& g) {
                     const std::uint32_t s = gpr(g), mask = g.chance(25) ? 0xFF : g.below(256);
                     return Encoding{{31u << 26 | s << 21 | mask << 12 | 144u << 1},
                                     "mtcrf 0x" + hex32(mask).substr(6) + "," + r(s)};
                   }});
  forms.push_back({"mfcr", [](Rng& g) {
                     const std::uint32_t d = gpr(g);
                     return Encoding{{31u << 26 | d << 21 | 19u << 1}, "mfcr " + r(d)};
                   }});
  forms.push_back(
      {"mcrf", [](Rng& g) {
         const std::uint32_t d = g.below(8), s = g.below(8);
         return Encoding{{19u << 26 | d << 23 | s << 18}, "mcrf cr" + std::to_string(d) + ",cr" + std::to_string(s)};
       }});
  forms.push_back({"mcrxr", [](Rng& g) {
                     const std::uint32_t d = g.below(8);
                     return Encoding{{31u << 26 | d << 23 | 512u << 1}, "mcrxr cr" + std::to_string(d)};
                   }});
  forms.push_back({"mtxer/mfxer", [](Rng& g) {
                     const std::uint32_t s = gpr(g), d = gpr(g);
                     Encoding e{
                         {31u << 26 | s << 21 | 1u << 16 | 467u << 1, 31u << 26 | d << 21 | 1u << 16 | 339u << 1},
                         "mtxer " + r(s) + "; mfxer " + r(d)};
                     e.inputs = Inputs::XerBits;
                     return e;
                   }});
  // The return address and the call target live in LR and CTR while a body runs: the LR
  // pair saves and restores LR around the moves.
  forms.push_back({"mtlr/mflr", [](Rng& g) {
                     const std::uint32_t s = gpr(g), d = gpr(g);
                     return Encoding{{0x7C0802A6u, 31u << 26 | s << 21 | 8u << 16 | 467u << 1,
                                      31u << 26 | d << 21 | 8u << 16 | 339u << 1, 0x7C0803A6u},
                                     "mflr r0; mtlr " + r(s) + "; mflr " + r(d) + "; mtlr r0"};
                   }});
  forms.push_back({"mtctr/mfctr", [](Rng& g) {
                     const std::uint32_t s = gpr(g), d = gpr(g);
                     return Encoding{
                         {31u << 26 | s << 21 | 9u << 16 | 467u << 1, 31u << 26 | d << 21 | 9u << 16 | 339u << 1},
                         "mtctr " + r(s) + "; mfctr " + r(d)};
                   }});

  // Floating point, A-form: frD, frA, frB, frC as the instruction uses them.
  struct FloatA {
    const char* name;
    std::uint32_t primary, xo;
    bool a, b, c;
  };
  const FloatA a_forms[] = {
      {"fadd", 63, 21, true, true, false},     {"fsub", 63, 20, true, true, false},
      {"fmul", 63, 25, true, false, true},     {"fdiv", 63, 18, true, true, false},
      {"fsqrt", 63, 22, false, true, false},   {"fsel", 63, 23, true, true, true},
      {"fmadd", 63, 29, true, true, true},     {"fmsub", 63, 28, true, true, true},
      {"fnmadd", 63, 31, true, true, true},    {"fnmsub", 63, 30, true, true, true},
      {"frsqrte", 63, 26, false, true, false}, {"fadds", 59, 21, true, true, false},
      {"fsubs", 59, 20, true, true, false},    {"fmuls", 59, 25, true, false, true},
      {"fdivs", 59, 18, true, true, false},    {"fsqrts", 59, 22, false, true, false},
      {"fres", 59, 24, false, true, false},    {"fmadds", 59, 29, true, true, true},
      {"fmsubs", 59, 28, true, true, true},    {"fnmadds", 59, 31, true, true, true},
      {"fnmsubs", 59, 30, true, true, true},
  };
  for (const FloatA& x : a_forms) {
    forms.push_back({x.name, [x](Rng& g) {
                       const std::uint32_t d = fpr(g), a = x.a ? fpr(g) : 0, b = x.b ? fpr(g) : 0, c = x.c ? fpr(g) : 0;
                       Encoding e;
                       e.words = {x.primary << 26 | d << 21 | a << 16 | b << 11 | c << 6 | x.xo << 1};
                       e.text = std::string(x.name) + " " + f(d) + (x.a ? "," + f(a) : "") + (x.c ? "," + f(c) : "") +
                                (x.b ? "," + f(b) : "");
                       // The single-precision forms are defined for single-precision operands.
                       e.inputs = x.primary == 59 ? Inputs::Single : Inputs::Double;
                       if (x.xo == 24) e.inputs = Inputs::Reciprocal;  // fres
                       return e;
                     }});
  }
  // X-form: frD, frB.
  struct FloatX {
    const char* name;
    std::uint32_t xo;
    bool record;
  };
  const FloatX x_float[] = {
      {"frsp", 12, false},   {"fctiw", 14, false},  {"fctiwz", 15, false}, {"fctiw.", 14, true},
      {"fneg", 40, false},   {"fneg.", 40, true},   {"fmr", 72, false},    {"fmr.", 72, true},
      {"fnabs", 136, false}, {"fnabs.", 136, true}, {"fabs", 264, false},  {"fabs.", 264, true},
  };
  for (const FloatX& x : x_float) {
    forms.push_back({x.name, [x](Rng& g) {
                       const std::uint32_t d = fpr(g), b = fpr(g);
                       Encoding e;
                       e.words = {63u << 26 | d << 21 | b << 11 | x.xo << 1 | (x.record ? 1u : 0u)};
                       e.text = std::string(x.name) + " " + f(d) + "," + f(b);
                       e.inputs = x.xo == 14 || x.xo == 15 ? Inputs::Convert : Inputs::Double;
                       if (x.record) e.checks |= kIgnoreCr1;
                       if (x.xo == 14 || x.xo == 15) {
                         e.checks |= kLowWordOfFd;
                         e.fd = d;
                       }
                       return e;
                     }});
  }
  add_compares(forms, 63, {{"fcmpu", 0}, {"fcmpo", 32}}, fpr, f, Inputs::Double);
}

// fadds, fsubs, fmuls, fdivs and fsqrts on double operands placed so that the double result
// lands on or next to the midpoint between two singles: rounding to double and then to single gives the
// wrong neighbour there, where rounding the exact result once to single does not.
void add_double_operand_single_forms(std::vector<Form>& forms) {
  struct SingleOp {
    const char* name;
    std::uint32_t xo;
    bool b, c;
  };
  static const SingleOp ops[] = {{"fadds", 21, true, false},
                                 {"fsubs", 20, true, false},
                                 {"fmuls", 25, false, true},
                                 {"fdivs", 18, true, false},
                                 {"fsqrts", 22, true, false}};
  for (const SingleOp& op : ops) {
    forms.push_back({std::string(op.name) + " on doubles", [op](Rng& g) {
                       const bool sqrt = op.xo == 22;
                       const std::uint32_t d = fpr(g), a = sqrt ? 0 : fpr(g), x = fpr(g);
                       Encoding e;
                       e.words = {59u << 26 | d << 21 | a << 16 | (op.b ? x : 0) << 11 | (op.c ? x : 0) << 6 |
                                  op.xo << 1};
                       e.text = std::string(op.name) + " " + f(d) + (sqrt ? "" : "," + f(a)) + "," + f(x);
                       e.inputs = Inputs::NearTies;
                       return e;
                     }});
  }
}

// Sequences of two or three single-precision results written to neighbouring FPRs (ascending
// or descending), the shape in which a host compiler may pair the roundings and lose them.
// The arithmetic sequences take single operands, as the single forms require, and each result
// is a single again for the instructions after it; the frsp sequences round doubles.
void add_sequence_forms(std::vector<Form>& forms) {
  struct SingleOp {
    const char* name;
    std::uint32_t primary, xo;
    bool a, b, c;
  };
  static const SingleOp arithmetic[] = {
      {"fadds", 59, 21, true, true, false},  {"fsubs", 59, 20, true, true, false},
      {"fmuls", 59, 25, true, false, true},  {"fdivs", 59, 18, true, true, false},
      {"fmadds", 59, 29, true, true, true},  {"fmsubs", 59, 28, true, true, true},
      {"fnmadds", 59, 31, true, true, true}, {"fnmsubs", 59, 30, true, true, true},
      {"frsp", 63, 12, false, true, false},
  };
  static const SingleOp frsp = {"frsp", 63, 12, false, true, false};
  for (const bool rounding_doubles : {false, true}) {
    for (const std::uint32_t length : {2u, 3u}) {
      for (const bool descending : {false, true}) {
        const std::string name = std::string(rounding_doubles ? "frsp" : "single") + " x" + std::to_string(length) +
                                 (descending ? " down" : " up");
        forms.push_back({name, [rounding_doubles, length, descending](Rng& g) {
                           Encoding e;
                           e.inputs = rounding_doubles ? Inputs::Double : Inputs::Single;
                           const std::uint32_t first = 1 + g.below(4 - length + 1);
                           for (std::uint32_t k = 0; k < length; ++k) {
                             const SingleOp& op = rounding_doubles ? frsp : g.pick(arithmetic);
                             const std::uint32_t d = descending ? first + length - 1 - k : first + k;
                             const std::uint32_t a = op.a ? fpr(g) : 0, b = op.b ? fpr(g) : 0, c = op.c ? fpr(g) : 0;
                             e.words.push_back(op.primary << 26 | d << 21 | a << 16 | b << 11 | c << 6 | op.xo << 1);
                             e.text += (k == 0 ? "" : "; ") + std::string(op.name) + " " + f(d) +
                                       (op.a ? "," + f(a) : "") + (op.c ? "," + f(c) : "") + (op.b ? "," + f(b) : "");
                           }
                           return e;
                         }});
      }
    }
  }
}

// ---- Input values.
std::uint32_t integer_value(Rng& g) {
  static const std::uint32_t edges[] = {0,          1,          2,      0xFFFFFFFF, 0x80000000, 0x7FFFFFFF,
                                        0x80000001, 0xFFFFFFFE, 0x7FFF, 0x8000,     0xFFFF,     0x10000,
                                        0xFFFF8000, 0x00FF,     0x80,   0x7F};
  const std::uint32_t kind = g.below(100);
  if (kind < 30) return g.pick(edges);
  if (kind < 45) return static_cast<std::uint32_t>(static_cast<std::int32_t>(g.below(129)) - 64);
  if (kind < 60) return (1u << g.below(32)) + static_cast<std::uint32_t>(static_cast<std::int32_t>(g.below(3)) - 1);
  return g.u32();
}
std::uint32_t shift_value(Rng& g) {
  static const std::uint32_t edges[] = {0, 1, 31, 32, 33, 63, 64, 0xFFFFFFFF, 0x80000000, 0x3F, 0x20};
  const std::uint32_t kind = g.below(100);
  if (kind < 40) return g.pick(edges);
  if (kind < 80) return g.below(64);
  return integer_value(g);
}

double double_edge(Rng& g) {
  static const std::uint64_t edges[] = {
      0x0000000000000000, 0x8000000000000000, 0x3FF0000000000000, 0xBFF0000000000000, 0x7FF0000000000000,
      0xFFF0000000000000, 0x7FF8000000000000, 0xFFF8000000000000, 0x7FF4000000000000,  // SNaN
      0x0000000000000001, 0x800FFFFFFFFFFFFF, 0x0010000000000000, 0x7FEFFFFFFFFFFFFF, 0x3FE0000000000000,
      0x3FF8000000000000, 0x4004000000000000, 0xC004000000000000, 0x41DFFFFFFFE00000,  // 2^31 - 1
      0x41E0000000000000, 0xC1E0000000000000, 0xC1E0000000200000, 0x41DFFFFFFFF00000,  // 2^31 - 0.5
      0x4330000000000000, 0x47EFFFFFE0000000,                                          // FLT_MAX
      0x3690000000000000,  // 2^-150, under the smallest single
  };
  return from_bits(g.pick(edges));
}
double single_edge(Rng& g) {
  static const std::uint32_t edges[] = {0x00000000, 0x80000000, 0x3F800000, 0xBF800000, 0x7F800000, 0xFF800000,
                                        0x7FC00000, 0xFFC00000, 0x7FA00000, 0x00000001, 0x807FFFFF, 0x00800000,
                                        0x7F7FFFFF, 0xFF7FFFFF, 0x3F000000, 0x40200000, 0x4F000000, 0x33800000};
  const std::uint32_t b = g.pick(edges);
  if ((b & 0x7F800000) == 0x7F800000 && (b & 0x7FFFFF) != 0) {  // a NaN: keep the bits exactly
    return from_bits(static_cast<std::uint64_t>(b & 0x80000000) << 32 | 0x7FF0000000000000ull |
                     static_cast<std::uint64_t>(b & 0x7FFFFF) << 29);
  }
  float v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}
double random_double(Rng& g, int exponent_span) {
  const double mantissa = 1 + static_cast<double>(g.u64() >> 12) * 0x1p-52;
  const int exponent = static_cast<int>(g.below(2 * exponent_span + 1)) - exponent_span;
  return std::ldexp(g.chance(50) ? -mantissa : mantissa, exponent);
}
double double_value(Rng& g) {
  const std::uint32_t kind = g.below(100);
  if (kind < 25) return double_edge(g);
  if (kind < 35) return static_cast<double>(static_cast<std::int32_t>(integer_value(g)));
  if (kind < 45) return random_double(g, 1020);
  return random_double(g, 40);
}
double single_value(Rng& g) {
  const std::uint32_t kind = g.below(100);
  if (kind < 25) return single_edge(g);
  if (kind < 35) return static_cast<float>(static_cast<std::int32_t>(integer_value(g)));
  if (kind < 45) return static_cast<float>(random_double(g, 126));
  return static_cast<float>(random_double(g, 20));
}
// For single arithmetic on doubles: midpoints between neighbouring singles (a double whose only
// bit below single precision is the first), a few double ulps off them, factors 1 ± 2^-k that
// move a product or quotient by less than a single's half ulp, addends far below it, and
// squares of midpoints a double ulp off (for fsqrts).
double near_tie_value(Rng& g) {
  const std::uint32_t kind = g.below(100);
  const double single = static_cast<float>(random_double(g, 20));
  const std::uint64_t midpoint = bits(single) | 1ull << 28;
  if (kind < 30) return from_bits(midpoint);
  if (kind < 45) return from_bits(midpoint + g.below(7) - 3);
  const int k = 25 + static_cast<int>(g.below(36));
  if (kind < 70) return g.chance(50) ? 1 + std::ldexp(1.0, -k) : 1 - std::ldexp(1.0, -k);
  if (kind < 85) return std::ldexp(g.chance(50) ? 1.0 : -1.0, -k) * (1 + g.below(8));
  if (kind < 95) {
    // A midpoint m whose square's significand is below 2: the square (exact, m has 25
    // significant bits) one ulp off has its root within half a double ulp of m.
    const double base =
        static_cast<float>(std::ldexp(1 + 0.4 * g.below(1u << 20) * 0x1p-20, static_cast<int>(g.below(41)) - 20));
    const double m = from_bits(bits(base) | 1ull << 28);
    return from_bits(g.chance(50) ? bits(m * m) + 1 : bits(m * m) - 1);
  }
  return single_value(g);
}

// fctiw/fctiwz: around the rounding boundaries (k + 0.5 and its neighbours) and the int32 limits.
double convert_value(Rng& g) {
  const std::uint32_t kind = g.below(100);
  if (kind < 40) {
    const double base = static_cast<double>(static_cast<std::int32_t>(integer_value(g))) + 0.5;
    const int step = static_cast<int>(g.below(5)) - 2;
    return from_bits(bits(base) + static_cast<std::uint64_t>(static_cast<std::int64_t>(step)));
  }
  if (kind < 70) return double_edge(g);
  return double_value(g);
}

Input make_input(Rng& g, const Encoding& e) {
  Input in{};
  for (std::uint32_t& v : in.r) v = e.inputs == Inputs::Shift ? shift_value(g) : integer_value(g);
  in.cr = g.u32();
  static const std::uint32_t xer_bits[] = {0x80000000, 0x40000000, 0x20000000};
  for (const std::uint32_t b : xer_bits) {
    if (g.chance(50)) in.xer |= b;
  }
  for (std::uint64_t& v : in.f) {
    switch (e.inputs) {
      case Inputs::Single: v = bits(single_value(g)); break;
      case Inputs::Reciprocal:  // fres of ±0: qemu-ppc returns ±0.5 where the PowerPC gives ±infinity
        do v = bits(single_value(g));
        while ((v & 0x7FFFFFFFFFFFFFFFull) == 0);
        break;
      case Inputs::Convert: v = bits(convert_value(g)); break;
      case Inputs::NearTies: v = bits(near_tie_value(g)); break;
      default: v = bits(double_value(g)); break;
    }
  }
  if (e.inputs == Inputs::XerBits) {
    for (std::uint32_t& v : in.r) v &= 0xE000007F;  // the architected XER fields
  }
  // divw/divwu by zero and 0x80000000 / -1 leave an undefined rD (the runtime gives the 750CL's
  // result, qemu-ppc the dividend): never generated.
  if (e.inputs == Inputs::Divide || e.inputs == Inputs::DivideUnsigned) {
    std::uint32_t& divisor = in.r[e.divisor - 5];
    const std::uint32_t& dividend = in.r[e.dividend - 5];
    const bool overflow = e.inputs == Inputs::Divide && dividend == 0x80000000 && divisor == 0xFFFFFFFF;
    if (divisor == 0 || overflow) divisor = 3 + g.below(1000);
  }
  return in;
}

// ---- The assembly file and the case list.
int generate(std::uint32_t seed, std::uint32_t words_per_form, std::uint32_t runs_per_word, const char* asm_path,
             const char* cases_path) {
  std::vector<Form> forms;
  add_forms(forms);
  add_sequence_forms(forms);
  add_double_operand_single_forms(forms);
  Rng g(seed);
  std::ostringstream text, table, runs, inputs, cases;
  std::uint32_t body = 0, run = 0;
  for (const Form& form : forms) {
    for (std::uint32_t w = 0; w < words_per_form; ++w, ++body) {
      const Encoding e = form.make(g);
      text << "        .globl fuzz_body_" << body << "\n        .type fuzz_body_" << body << ", @function\nfuzz_body_"
           << body << ":\n";
      for (const std::uint32_t word : e.words) text << "        .long 0x" << hex32(word) << "\n";
      text << "        blr\n        .size fuzz_body_" << body << ", .-fuzz_body_" << body << "\n";
      table << "        .long fuzz_body_" << body << "\n";
      for (std::uint32_t k = 0; k < runs_per_word; ++k, ++run) {
        const Input in = make_input(g, e);
        runs << "        .long " << body << "\n";
        inputs << "        .long 0x" << hex32(in.r[0]) << ", 0x" << hex32(in.r[1]) << ", 0x" << hex32(in.r[2]) << ", 0x"
               << hex32(in.cr) << ", 0x" << hex32(in.xer) << ", 0";
        for (const std::uint64_t v : in.f)
          inputs << ", 0x" << hex32(static_cast<std::uint32_t>(v >> 32)) << ", 0x"
                 << hex32(static_cast<std::uint32_t>(v));
        inputs << "\n";
        cases << run << " " << hex32(e.words[0]) << " " << e.checks << " " << e.fd << " " << hex32(in.r[0]) << " "
              << hex32(in.r[1]) << " " << hex32(in.r[2]) << " " << hex32(in.cr) << " " << hex32(in.xer);
        for (const std::uint64_t v : in.f) cases << " " << hex64(v);
        cases << " " << e.text << "\n";
      }
    }
  }
  std::ofstream out(asm_path);
  out << "# Generated by instruction_fuzz (seed " << seed << "): " << body << " instruction bodies, " << run
      << " runs.\n"
      << "        .text\n        .align 2\n"
      << text.str() << "        .section .rodata\n        .align 2\n        .globl fuzz_bodies\nfuzz_bodies:\n"
      << table.str() << "        .globl fuzz_run_body\nfuzz_run_body:\n"
      << runs.str() << "        .globl fuzz_run_count\nfuzz_run_count:\n        .long " << run << "\n"
      << "        .align 3\n        .globl fuzz_inputs\nfuzz_inputs:\n"
      << inputs.str() << "        .section .note.GNU-stack, \"\", @progbits\n";
  std::ofstream(cases_path) << cases.str();
  std::cout << "instruction_fuzz: seed " << seed << ", " << forms.size() << " forms, " << body << " words, " << run
            << " runs\n";
  return out ? 0 : 1;
}

// ---- Comparison.
struct Record {
  std::uint32_t index = 0;
  std::uint32_t r[3]{}, cr = 0, xer = 0;
  std::uint64_t f[4]{};
};

bool parse_record(const std::string& line, Record& rec) {
  unsigned long long fr[4];
  unsigned idx, r5, r6, r7, cr, xer;
  if (std::sscanf(line.c_str(), "%x %x %x %x %x %x %llx %llx %llx %llx", &idx, &r5, &r6, &r7, &cr, &xer, &fr[0], &fr[1],
                  &fr[2], &fr[3]) != 10) {
    return false;
  }
  rec = {idx, {r5, r6, r7}, cr, xer, {fr[0], fr[1], fr[2], fr[3]}};
  return true;
}

bool is_nan(std::uint64_t b) {
  return (b & 0x7FF0000000000000ull) == 0x7FF0000000000000ull && (b & 0xFFFFFFFFFFFFFull) != 0;
}

// The differences of one run under its comparison rules, as text; empty when they agree.
std::string differences(const Record& want, const Record& got, std::uint32_t checks, std::uint32_t fd) {
  std::ostringstream d;
  for (int i = 0; i < 3; ++i) {
    if (want.r[i] != got.r[i]) d << " r" << i + 5 << " " << hex32(want.r[i]) << "/" << hex32(got.r[i]);
  }
  std::uint32_t cr_mask = 0xFFFFFFFF;
  if (checks & kIgnoreCr0So) cr_mask &= ~0x10000000u;
  if (checks & kIgnoreCr1) cr_mask &= ~0x0F000000u;
  if ((want.cr ^ got.cr) & cr_mask) d << " cr " << hex32(want.cr) << "/" << hex32(got.cr);
  if (!(checks & kIgnoreXer) && want.xer != got.xer) d << " xer " << hex32(want.xer) << "/" << hex32(got.xer);
  for (std::uint32_t i = 0; i < 4; ++i) {
    std::uint64_t a = want.f[i], b = got.f[i];
    if ((checks & kLowWordOfFd) && fd == i + 1) {
      a &= 0xFFFFFFFF;
      b &= 0xFFFFFFFF;
    }
    if (a != b && !(is_nan(a) && is_nan(b))) d << " f" << i + 1 << " " << hex64(want.f[i]) << "/" << hex64(got.f[i]);
  }
  return d.str();
}

std::vector<std::string> read_lines(const char* path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int compare(const char* cases_path, const char* expected_path, const char* actual_path) {
  const std::vector<std::string> cases = read_lines(cases_path);
  const std::vector<std::string> expected = read_lines(expected_path);
  const std::vector<std::string> actual = read_lines(actual_path);
  if (expected.size() != cases.size() || actual.size() != cases.size()) {
    std::cout << "instruction_fuzz: " << cases.size() << " runs, qemu-ppc printed " << expected.size()
              << " records, the recompiled program " << actual.size() << "\n";
    return 1;
  }
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::istringstream c(cases[i]);
    std::uint32_t run, checks, fd;
    std::string word;
    c >> run >> word >> checks >> fd;
    std::string in_text;
    std::getline(c, in_text);
    Record want, got;
    if (!parse_record(expected[i], want) || !parse_record(actual[i], got) || want.index != run || got.index != run) {
      std::cout << "instruction_fuzz: unreadable record " << i << "\n  qemu-ppc:   " << expected[i]
                << "\n  recompiled: " << actual[i] << "\n";
      return 1;
    }
    const std::string diff = differences(want, got, checks, fd);
    if (diff.empty()) continue;
    if (++mismatches <= 10) {
      // in_text: " r5 r6 r7 cr xer f1 f2 f3 f4 text"
      std::istringstream fields(in_text);
      std::string r5, r6, r7, cr, xer, f1, f2, f3, f4, rest;
      fields >> r5 >> r6 >> r7 >> cr >> xer >> f1 >> f2 >> f3 >> f4;
      std::getline(fields, rest);
      std::cout << "MISMATCH run " << run << ": word 0x" << word << " (" << rest.substr(rest.find_first_not_of(' '))
                << ")\n"
                << "  inputs: r5=" << r5 << " r6=" << r6 << " r7=" << r7 << " cr=" << cr << " xer=" << xer
                << " f1=" << f1 << " f2=" << f2 << " f3=" << f3 << " f4=" << f4 << "\n"
                << "  qemu-ppc/recompiled:" << diff << "\n";
    }
  }
  if (mismatches != 0) {
    std::cout << "instruction_fuzz: " << mismatches << " of " << cases.size() << " runs differ\n";
    return 1;
  }
  std::cout << "instruction_fuzz: all " << cases.size() << " runs match qemu-ppc\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc == 7) {
    return generate(static_cast<std::uint32_t>(std::stoul(argv[2])), static_cast<std::uint32_t>(std::stoul(argv[3])),
                    static_cast<std::uint32_t>(std::stoul(argv[4])), argv[5], argv[6]);
  }
  if (mode == "compare" && argc == 5) return compare(argv[2], argv[3], argv[4]);
  std::cerr << "usage: instruction_fuzz generate SEED WORDS RUNS OUT.S OUT.cases\n"
               "       instruction_fuzz compare CASES EXPECTED ACTUAL\n";
  return 2;
}
