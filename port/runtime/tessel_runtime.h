// The guest runtime as generated code sees it: the CPU state, big-endian guest memory
// accessors, the integer and floating-point helpers whose host behaviour differs from the
// PowerPC's, and the calls into the runtime proper (dispatch, imports, traps, paired singles).
//
// Everything the generated code calls per instruction is inline here, so that a recompiled
// function compiles into straight-line host code; only rare or heavy operations are calls.
#pragma once

#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

struct TslGuestCodeRange {
  uint32_t begin;
  uint32_t end;
};

// The guest address space is 32 bits wide; the arena behind `mem` covers all of it.
#define WIIU_MEM_SIZE 0x100000000ull

// Condition-register field bits, as generated code reads them.
#define TSL_CR_LT 8u
#define TSL_CR_GT 4u
#define TSL_CR_EQ 2u
#define TSL_CR_SO 1u  // for floating-point compares: unordered

struct CPUState {
  uint32_t r[32];
  double f[32];
  double ps1[32];  // second paired-single slot of each FPR
  uint32_t cr[8];  // one 4-bit field each: 8 LT, 4 GT, 2 EQ, 1 SO
  uint32_t lr;
  uint32_t ctr;
  uint32_t xer;  // bit 31 SO, bit 30 OV; bit 29 (CA) stays clear here
  uint32_t ca;   // XER.CA, 0 or 1: carry chains pass it without rewriting xer
  uint32_t fpscr;
  uint32_t gqr[8];  // paired-single quantisation registers
  uint32_t reservation_address;
  bool reservation_valid;
  uint8_t* mem;  // the guest arena: guest address a lives at mem + a
  uint64_t guest_memory_size;
  const TslGuestCodeRange* guest_code_ranges;
  uint32_t guest_code_range_count;
};

typedef void (*TslGuestFunction)(CPUState* cpu);

// Generated code holds guest registers in locals and writes them back (TSL_PUT) and reads them
// again (TSL_GET) where a callee or the runtime meets CPUState. They are plain accesses: where
// the host compiler inlines a callee, a register written back before the call reaches the
// callee's read of it without memory. The port builds the generated code without SLP
// vectorisation, which would merge neighbouring fields into one vector load that reads back
// several smaller stores of a callee at once: the processor cannot forward those from its
// store buffer, and every call would stall on it.
#define TSL_PUT(field, value) ((field) = (value))
#define TSL_GET(field) (field)

// ---- Guest memory: big-endian, no bounds checks. The arena maps every 32-bit address (plus a
// tail page for the last 8-byte access), so any address the guest forms is inside it.

static inline uint32_t tsl_read8(const uint8_t* mem, uint32_t addr) { return mem[addr]; }
static inline uint32_t tsl_read16(const uint8_t* mem, uint32_t addr) {
  uint16_t v;
  memcpy(&v, mem + addr, sizeof v);
  return __builtin_bswap16(v);
}
static inline uint32_t tsl_read32(const uint8_t* mem, uint32_t addr) {
  uint32_t v;
  memcpy(&v, mem + addr, sizeof v);
  return __builtin_bswap32(v);
}
static inline uint64_t tsl_read64(const uint8_t* mem, uint32_t addr) {
  uint64_t v;
  memcpy(&v, mem + addr, sizeof v);
  return __builtin_bswap64(v);
}
static inline void tsl_write8(uint8_t* mem, uint32_t addr, uint8_t value) { mem[addr] = value; }
static inline void tsl_write16(uint8_t* mem, uint32_t addr, uint16_t value) {
  const uint16_t v = __builtin_bswap16(value);
  memcpy(mem + addr, &v, sizeof v);
}
static inline void tsl_write32(uint8_t* mem, uint32_t addr, uint32_t value) {
  const uint32_t v = __builtin_bswap32(value);
  memcpy(mem + addr, &v, sizeof v);
}
static inline void tsl_write64(uint8_t* mem, uint32_t addr, uint64_t value) {
  const uint64_t v = __builtin_bswap64(value);
  memcpy(mem + addr, &v, sizeof v);
}

static inline uint64_t tsl_double_bits(double x) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  return bits;
}
static inline double tsl_bits_double(uint64_t bits) {
  double x;
  memcpy(&x, &bits, sizeof x);
  return x;
}

// Every rounding to single passes through here. The empty asm makes the float opaque, so no
// optimiser can treat a double -> float -> double round trip as the identity: g++ 12 at -O2
// pairs two neighbouring roundings into vector conversions and then drops both (the FPRs kept
// the unrounded doubles). An asm operand is a value the compiler must produce and cannot
// predict, which holds for any GCC-compatible compiler, vectorised or not.
static inline float tsl_opaque_float(float f) {
#if defined(__x86_64__) || defined(__i386__)
  __asm__("" : "+x"(f));
#else
  __asm__("" : "+r"(f));
#endif
  return f;
}

// lfs/stfs convert between the single and double formats bit for bit. The host conversions
// agree except for NaNs: the host quiets a signalling NaN, the PowerPC keeps it. Both results
// are computed and one is chosen without a branch: a branch per conversion costs the host
// compiler far more time than the few integer operations cost at run time.
static inline double tsl_single_to_double(uint32_t bits) {
  float f;
  memcpy(&f, &bits, sizeof f);
  const double converted = (double)f;
  // A NaN's sign, exponent and fraction in the double's places: the sign extended over the
  // exponent's top bits by the arithmetic shift, the rest of the exponent set.
  const double nan = tsl_bits_double((uint64_t)(int64_t)(int32_t)bits << 29 | 0x7000000000000000ull);
  return (bits & 0x7FFFFFFFu) > 0x7F800000u ? nan : converted;
}
static inline uint32_t tsl_double_to_single(double x) {
  const uint64_t bits = tsl_double_bits(x);
  const uint32_t nan = (uint32_t)(bits >> 32 & 0x80000000u) | 0x7F800000u | (uint32_t)(bits >> 29 & 0x007FFFFFu);
  const float f = tsl_opaque_float((float)x);
  uint32_t single;
  memcpy(&single, &f, sizeof single);
  return (bits & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull ? nan : single;
}

static inline double tsl_read_f32(const uint8_t* mem, uint32_t addr) {
  return tsl_single_to_double(tsl_read32(mem, addr));
}
static inline double tsl_read_f64(const uint8_t* mem, uint32_t addr) { return tsl_bits_double(tsl_read64(mem, addr)); }
static inline void tsl_write_f32(uint8_t* mem, uint32_t addr, double value) {
  tsl_write32(mem, addr, tsl_double_to_single(value));
}
static inline void tsl_write_f64(uint8_t* mem, uint32_t addr, double value) {
  tsl_write64(mem, addr, tsl_double_bits(value));
}
static inline void tsl_write_memory(uint8_t* mem, uint32_t addr, const uint8_t* bytes, size_t length) {
  memcpy(mem + addr, bytes, length);
}

// ---- Integer helpers.

// divw and divwu never trap. The architecture leaves rD undefined for a zero divisor and for
// 0x80000000 / -1; the 750CL family leaves -1 when the dividend is negative and 0 otherwise
// (divw), and 0 for divwu by zero. (qemu-ppc returns the dividend instead, so differential
// programs never divide by zero.)
static inline uint32_t tsl_divw(uint32_t a, uint32_t b) {
  const int32_t sa = (int32_t)a;
  const int32_t sb = (int32_t)b;
  if (__builtin_expect(sb == 0 || (a == 0x80000000u && sb == -1), 0)) return sa < 0 ? 0xFFFFFFFFu : 0;
  return (uint32_t)(sa / sb);
}
static inline uint32_t tsl_divwu(uint32_t a, uint32_t b) { return __builtin_expect(b == 0, 0) ? 0 : a / b; }

// addc, adde, subfc, subfe and the rest of the carrying forms: a + b + carry_in (0 or 1), the
// carry out to *carry (0 or 1). On x86 the add-with-carry builtin lets a chain of them, the two
// halves of a 64-bit sum, compile into add and adc.
static inline uint32_t tsl_add_carry(uint32_t a, uint32_t b, uint32_t carry_in, uint32_t* carry) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int sum;
  *carry = __builtin_ia32_addcarryx_u32((unsigned char)carry_in, a, b, &sum);
  return sum;
#else
  const uint64_t sum = (uint64_t)a + b + carry_in;
  *carry = (uint32_t)(sum >> 32);
  return (uint32_t)sum;
#endif
}

// The low word of the 64-bit hi:lo shifted right by n, 1 to 31: (lo >> n) | (hi << (32 - n)),
// each half of a 64-bit shift or rotate done in 32-bit registers. x86 has it as one
// instruction, which compilers do not form from the shifts themselves.
static inline uint32_t tsl_shrd(uint32_t lo, uint32_t hi, uint32_t n) {
#if defined(__x86_64__) || defined(__i386__)
  __asm__("shrdl %b2, %1, %0" : "+r"(lo) : "r"(hi), "cI"((uint8_t)n) : "cc");
  return lo;
#else
  return (lo >> n) | (hi << (32 - n));
#endif
}

static inline uint32_t tsl_rotl32(uint32_t a, uint32_t b) {
  b &= 31;
  return (a << b) | (a >> ((32 - b) & 31));
}
static inline uint32_t tsl_clz32(uint32_t a) { return a == 0 ? 32 : (uint32_t)__builtin_clz(a); }

// MASK(mb, me) in the PowerPC's bit numbering (bit 0 is the most significant); when mb > me the
// mask wraps around: bits mb..31 and 0..me.
static inline uint32_t tsl_mask32(uint32_t mb, uint32_t me) {
  const uint32_t from = 0xFFFFFFFFu >> (mb & 31);
  const uint32_t to = 0xFFFFFFFFu << (31 - (me & 31));
  return (mb & 31) <= (me & 31) ? (from & to) : (from | to);
}
static inline uint32_t tsl_rlwinm(uint32_t value, uint32_t shift, uint32_t mb, uint32_t me) {
  return tsl_rotl32(value, shift) & tsl_mask32(mb, me);
}

static inline uint32_t tsl_cmp_s32(uint32_t a, uint32_t b) {
  const int32_t sa = (int32_t)a;
  const int32_t sb = (int32_t)b;
  return sa < sb ? TSL_CR_LT : sa > sb ? TSL_CR_GT : TSL_CR_EQ;
}
static inline uint32_t tsl_cmp_u32(uint32_t a, uint32_t b) { return a < b ? TSL_CR_LT : a > b ? TSL_CR_GT : TSL_CR_EQ; }

// ---- Floating-point helpers (the heavier ones live in float_helpers.cpp).

// fcmpu/fcmpo: a NaN on either side gives the unordered bit alone.
static inline uint32_t tsl_cmp_f64(double a, double b) {
  return a < b ? TSL_CR_LT : a > b ? TSL_CR_GT : a == b ? TSL_CR_EQ : TSL_CR_SO;
}
// frsp and the single-precision arithmetic: round to single, keep the double format. A
// signalling NaN comes back quiet, as frsp delivers it.
static inline double tsl_round_single(double x) { return (double)tsl_opaque_float((float)x); }
// The same, keeping a NaN's bits as they are (the paired-single forms).
static inline double tsl_fround(double x) { return tsl_single_to_double(tsl_double_to_single(x)); }
// stfiwx: the low word of the FPR's bit pattern.
static inline uint32_t tsl_fpr_low_word(double x) { return (uint32_t)tsl_double_bits(x); }

// fadds, fsubs, fmuls, fdivs, fsqrts: the exact result rounded once to single precision. When
// the operands are singles (no significand bit below the 24th: the low 29 bits are clear), the
// double result converted to single is already that, since a double carries more than 2*24+2
// significand bits. Other operands take the out-of-line path, which rounds the double result
// to odd first so that the conversion cannot round a second time.
enum TslSingleOp { TSL_FADDS, TSL_FSUBS, TSL_FMULS, TSL_FDIVS, TSL_FSQRTS };
double tsl_single_op_rounded_once(int op, double a, double b);
static inline int tsl_both_single(double a, double b) {
  return ((tsl_double_bits(a) | tsl_double_bits(b)) & 0x1FFFFFFFull) == 0;
}
static inline double tsl_fadds(double a, double b) {
  return __builtin_expect(tsl_both_single(a, b), 1) ? tsl_round_single(a + b)
                                                    : tsl_single_op_rounded_once(TSL_FADDS, a, b);
}
static inline double tsl_fsubs(double a, double b) {
  return __builtin_expect(tsl_both_single(a, b), 1) ? tsl_round_single(a - b)
                                                    : tsl_single_op_rounded_once(TSL_FSUBS, a, b);
}
static inline double tsl_fmuls(double a, double b) {
  return __builtin_expect(tsl_both_single(a, b), 1) ? tsl_round_single(a * b)
                                                    : tsl_single_op_rounded_once(TSL_FMULS, a, b);
}
static inline double tsl_fdivs(double a, double b) {
  return __builtin_expect(tsl_both_single(a, b), 1) ? tsl_round_single(a / b)
                                                    : tsl_single_op_rounded_once(TSL_FDIVS, a, b);
}
static inline double tsl_fsqrts(double a) {
  return __builtin_expect(tsl_both_single(a, a), 1) ? tsl_round_single(sqrt(a))
                                                    : tsl_single_op_rounded_once(TSL_FSQRTS, a, 0);
}

// frD <- ±(a*c ± b) with the exact result rounded once, to single precision.
double tsl_fmadds(double a, double b, double c);
double tsl_fmsubs(double a, double b, double c);
double tsl_fnmadds(double a, double b, double c);
double tsl_fnmsubs(double a, double b, double c);
// fctiw (round to nearest even) and fctiwz (toward zero) into the FPR's bit pattern.
void tsl_fctiw(CPUState* cpu, double& destination, double source, bool record);
void tsl_fctiwz(CPUState* cpu, double& destination, double source, bool record);

// ---- Atomics, traps, paired singles.

uint32_t tsl_lwarx(CPUState* cpu, uint32_t addr);
void tsl_stwcx(CPUState* cpu, uint32_t addr, uint32_t value);
void tsl_trap(CPUState* cpu, uint32_t word, uint32_t address);
// A word that is no instruction of the console's processor, reached: the program stops, naming
// the word and its address.
[[noreturn]] void tsl_illegal(CPUState* cpu, uint32_t word, uint32_t address);
void tsl_ps(CPUState* cpu, uint32_t word);

// ---- Calls leaving a function: an O(1) table from guest address to host function.

extern TslGuestFunction* tsl_dispatch_table;  // indexed by address >> 2; null where nothing runs
[[noreturn]] void tsl_dispatch_miss(CPUState* cpu, uint32_t addr);

static inline void tsl_dispatch(CPUState* cpu, uint32_t addr) {
  const TslGuestFunction function = tsl_dispatch_table[addr >> 2];
  if (__builtin_expect(function == nullptr, 0)) tsl_dispatch_miss(cpu, addr);
  function(cpu);
}
static inline void tsl_dispatch_linked(CPUState* cpu, uint32_t addr) { tsl_dispatch(cpu, addr); }
static inline void tsl_call_indirect(CPUState* cpu, uint32_t addr) { tsl_dispatch(cpu, addr); }

void tsl_register_func(CPUState* cpu, uint32_t addr, TslGuestFunction function);

// ---- Coverage (builds with TSL_ENABLE_COVERAGE): which functions and addresses ran.

void tsl_coverage_pc(uint32_t addr);
void tsl_coverage_function(uint32_t addr);
// The generated code marks every function and guest instruction; other builds compile the marks
// to nothing, so the generated text needs no #ifdef around each one.
#ifdef TSL_ENABLE_COVERAGE
#define TSL_COVERAGE_PC(addr) tsl_coverage_pc(addr)
#define TSL_COVERAGE_FUNCTION(addr) tsl_coverage_function(addr)
#else
#define TSL_COVERAGE_PC(addr) ((void)0)
#define TSL_COVERAGE_FUNCTION(addr) ((void)0)
#endif
