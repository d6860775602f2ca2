// The runtime's helpers against the PowerPC's results where the host's differ, the OSReport
// formatter, the guest calling convention of imports, dispatch failures and the guest heap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <vector>

#include "runtime_internal.h"

namespace tessel::runtime {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct FctiwCase {
  double source;
  std::uint64_t nearest;    // fctiw
  std::uint64_t truncated;  // fctiwz
};

TEST(FloatHelpers, FctiwBitPatterns) {
  const FctiwCase cases[] = {
      {0.4, 0xFFF8000000000000, 0xFFF8000000000000},
      {1.5, 0xFFF8000000000002, 0xFFF8000000000001},
      {2.5, 0xFFF8000000000002, 0xFFF8000000000002},  // ties to even
      {-2.5, 0xFFF80000FFFFFFFE, 0xFFF80000FFFFFFFE},
      {-1.5, 0xFFF80000FFFFFFFE, 0xFFF80000FFFFFFFF},
      {0.0, 0xFFF8000000000000, 0xFFF8000000000000},
      {-0.0, 0xFFF8000100000000, 0xFFF8000100000000},  // zero from a negative source
      {-0.4, 0xFFF8000100000000, 0xFFF8000100000000},
      {-0.7, 0xFFF80000FFFFFFFF, 0xFFF8000100000000},
      {2147483647.4, 0xFFF800007FFFFFFF, 0xFFF800007FFFFFFF},
      {2147483647.6, 0xFFF800007FFFFFFF, 0xFFF800007FFFFFFF},  // rounds up past the top: saturates
      {3e9, 0xFFF800007FFFFFFF, 0xFFF800007FFFFFFF},
      {-2147483648.4, 0xFFF8000080000000, 0xFFF8000080000000},
      {-2147483648.6, 0xFFF8000080000000, 0xFFF8000080000000},
      {-3e9, 0xFFF8000080000000, 0xFFF8000080000000},
      {kInf, 0xFFF800007FFFFFFF, 0xFFF800007FFFFFFF},
      {-kInf, 0xFFF8000080000000, 0xFFF8000080000000},
      {kNaN, 0xFFF8000080000000, 0xFFF8000080000000},
  };
  CPUState cpu{};
  for (const FctiwCase& c : cases) {
    double d = 0;
    tsl_fctiw(&cpu, d, c.source, false);
    EXPECT_EQ(tsl_double_bits(d), c.nearest) << "fctiw " << c.source;
    tsl_fctiwz(&cpu, d, c.source, false);
    EXPECT_EQ(tsl_double_bits(d), c.truncated) << "fctiwz " << c.source;
    EXPECT_EQ(tsl_fpr_low_word(d), static_cast<std::uint32_t>(c.truncated)) << "stfiwx " << c.source;
  }
  cpu.cr[1] = 0xF;
  double d = 0;
  tsl_fctiwz(&cpu, d, 1.0, true);
  EXPECT_EQ(cpu.cr[1], 0u);  // FPSCR is not modelled: the record form clears CR1
}

TEST(FloatHelpers, FusedSingleRoundsOnce) {
  // (1 + 2^-12)^2 = 1 + 2^-11 + 2^-24 lies exactly halfway between two singles; a tiny addend
  // decides the direction. Rounding to double first would lose it and tie to even.
  const double a = 1 + 0x1p-12;
  const double up = 1 + 0x1p-11 + 0x1p-23;
  const double down = 1 + 0x1p-11;
  EXPECT_EQ(tsl_fmadds(a, a, 0x1p-80), up);
  EXPECT_EQ(tsl_fmadds(a, a, -0x1p-80), down);
  EXPECT_EQ(tsl_fmsubs(a, a, 0x1p-80), down);
  EXPECT_EQ(tsl_fnmadds(a, a, 0x1p-80), -up);
  EXPECT_EQ(tsl_fnmsubs(a, a, -0x1p-80), -up);
  EXPECT_TRUE(std::isnan(tsl_fmadds(kInf, 0.0, 1.0)));
  EXPECT_FALSE(std::signbit(tsl_fnmadds(kNaN, 1.0, 1.0)));  // a NaN keeps its sign
  EXPECT_EQ(tsl_fmadds(0x1p100, 0x1p100, 0), kInf);         // overflows single

  // Against a 113-bit reference, for single operands (fast path) and double ones (slow path).
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(-4, 4);
  for (int i = 0; i < 20000; ++i) {
    double x = unit(random), y = unit(random), z = unit(random) * 0x1p-20;
    if (i % 2 == 0) x = static_cast<float>(x), y = static_cast<float>(y), z = static_cast<float>(z);
    const __float128 exact = static_cast<__float128>(x) * y + z;
    ASSERT_EQ(tsl_fmadds(x, y, z), static_cast<double>(static_cast<float>(exact))) << x << " " << y << " " << z;
  }
}

TEST(FloatHelpers, SingleArithmeticRoundsOnce) {
  // Exact results just off a midpoint between two singles: rounding to double lands on the
  // midpoint, and the tie then goes to the even neighbour, which is the wrong one here.
  const double mid_even = 1 + 0x1p-24;     // between 1 and 1 + 2^-23
  const double mid_odd = 1 + 3 * 0x1p-24;  // between 1 + 2^-23 and 1 + 2^-22
  const struct {
    double (*op)(double, double);
    double a, b, expected;
  } cases[] = {
      {tsl_fadds, mid_even, 0x1p-60, 1 + 0x1p-23},
      {tsl_fadds, mid_even, -0x1p-60, 1},
      {tsl_fsubs, mid_even, -0x1p-60, 1 + 0x1p-23},
      {tsl_fmuls, mid_odd + 0x1p-52, 1 - 0x1p-52, 1 + 0x1p-23},  // mid_odd - 3*2^-76 - 2^-104
      {tsl_fdivs, mid_odd + 0x1p-52, 1 + 0x1p-52, 1 + 0x1p-23},  // about mid_odd - 3*2^-76
      {tsl_fadds, 1.5, 0x1p-30, 1.5},                            // single operands: the inline path
      {tsl_fdivs, 1, 3, static_cast<float>(1.0 / 3)},
      {tsl_fmuls, 0x1p100, 0x1p100, kInf},  // overflows single
  };
  for (const auto& c : cases) EXPECT_EQ(c.op(c.a, c.b), c.expected) << c.a << " " << c.b;
  EXPECT_TRUE(std::isnan(tsl_fsubs(kInf, kInf)));
  // sqrt(m^2 - 2^-52) for the midpoint m between 1 + 2^-23 and 1 + 2^-22 is m less a little
  // under half a double ulp: the double result is m, which ties to the even 1 + 2^-22.
  const double m = mid_odd, square = m * m;  // exact: m has 25 significant bits
  EXPECT_EQ(tsl_fsqrts(square - 0x1p-52), 1 + 0x1p-23);
  EXPECT_EQ(tsl_fsqrts(square + 0x1p-52), 1 + 0x1p-22);
  EXPECT_EQ(tsl_fsqrts(2.25), 1.5);
  EXPECT_TRUE(std::isnan(tsl_fsqrts(-1)));
}

TEST(FloatHelpers, ComparesAndSingleConversions) {
  struct {
    double a, b;
    std::uint32_t field;
  } const cases[] = {{1, 2, TSL_CR_LT},    {2, 1, TSL_CR_GT},       {-0.0, 0.0, TSL_CR_EQ},  {kNaN, 1, TSL_CR_SO},
                     {1, kNaN, TSL_CR_SO}, {kNaN, kNaN, TSL_CR_SO}, {-kInf, kInf, TSL_CR_LT}};
  for (const auto& c : cases) EXPECT_EQ(tsl_cmp_f64(c.a, c.b), c.field) << c.a << " " << c.b;
  // lfs/stfs keep a signalling NaN's payload, which host conversions would quiet.
  EXPECT_EQ(tsl_double_bits(tsl_single_to_double(0x7F800001u)), 0x7FF0000020000000ull);
  EXPECT_EQ(tsl_double_to_single(tsl_single_to_double(0xFF800123u)), 0xFF800123u);
  EXPECT_EQ(tsl_double_to_single(tsl_fround(1.0 / 3.0)), 0x3EAAAAABu);
  // NaNs of either sign keep sign and payload both ways, quiet or signalling; infinities,
  // denormals and the largest single are no NaNs; a double NaN keeps the top of its payload.
  const struct {
    std::uint32_t single;
    std::uint64_t double_bits;
  } lfs[] = {
      {0x7F800000u, 0x7FF0000000000000ull}, {0xFF800000u, 0xFFF0000000000000ull}, {0x7FC00000u, 0x7FF8000000000000ull},
      {0xFFC00001u, 0xFFF8000020000000ull}, {0xFFBFFFFFu, 0xFFF7FFFFE0000000ull}, {0x7FFFFFFFu, 0x7FFFFFFFE0000000ull},
      {0x00000001u, 0x36A0000000000000ull}, {0x7F7FFFFFu, 0x47EFFFFFE0000000ull}, {0x80000000u, 0x8000000000000000ull}};
  for (const auto& c : lfs) {
    EXPECT_EQ(tsl_double_bits(tsl_single_to_double(c.single)), c.double_bits) << std::hex << c.single;
    EXPECT_EQ(tsl_double_to_single(tsl_bits_double(c.double_bits)), c.single) << std::hex << c.single;
  }
  const struct {
    std::uint64_t double_bits;
    std::uint32_t single;
  } stfs[] = {{0x7FF0000000000001ull, 0x7F800000u},
              {0xFFF4000000000000ull, 0xFFA00000u},
              {0x7FEFFFFFFFFFFFFFull, 0x7F800000u},
              {0xFFF0000000000000ull, 0xFF800000u}};
  for (const auto& c : stfs)
    EXPECT_EQ(tsl_double_to_single(tsl_bits_double(c.double_bits)), c.single) << std::hex << c.double_bits;
}

TEST(IntegerHelpers, DivisionNeverTraps) {
  struct {
    std::uint32_t a, b, divw, divwu;
  } const cases[] = {
      {7, 2, 3, 3},
      {static_cast<std::uint32_t>(-7), 2, static_cast<std::uint32_t>(-3), 0x7FFFFFFC},
      {7, static_cast<std::uint32_t>(-2), static_cast<std::uint32_t>(-3), 0},
      {5, 0, 0, 0},                                        // zero divisor, dividend >= 0: 0
      {static_cast<std::uint32_t>(-5), 0, 0xFFFFFFFF, 0},  // zero divisor, negative dividend: -1
      {0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, 0},             // overflow: negative dividend, -1
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tsl_divw(c.a, c.b), c.divw) << c.a << " / " << c.b;
    EXPECT_EQ(tsl_divwu(c.a, c.b), c.divwu) << c.a << " / " << c.b;
  }
}

TEST(IntegerHelpers, AddWithCarry) {
  struct {
    std::uint32_t a, b, carry_in, sum, carry;
  } const cases[] = {
      {1, 2, 0, 3, 0},
      {0xFFFFFFFF, 1, 0, 0, 1},  // wraps
      {0xFFFFFFFF, 0, 1, 0, 1},  // wraps on the carry in alone
      {0xFFFFFFFF, 0xFFFFFFFF, 1, 0xFFFFFFFF, 1},
      {0x80000000, 0x7FFFFFFF, 0, 0xFFFFFFFF, 0},
      {0x80000000, 0x7FFFFFFF, 1, 0, 1},
      {~5u, 7, 1, 2, 1},  // subfc: ~a + b + 1 is b - a, carry when no borrow
      {~7u, 5, 1, 0xFFFFFFFE, 0},
  };
  for (const auto& c : cases) {
    std::uint32_t carry = 7;
    EXPECT_EQ(tsl_add_carry(c.a, c.b, c.carry_in, &carry), c.sum) << std::hex << c.a << " " << c.b << " " << c.carry_in;
    EXPECT_EQ(carry, c.carry) << std::hex << c.a << " " << c.b << " " << c.carry_in;
  }
}

TEST(IntegerHelpers, DoubleShift) {
  struct {
    std::uint32_t lo, hi, n, expected;
  } const cases[] = {
      {0x89ABCDEF, 0x01234567, 4, 0x789ABCDE},
      {0x89ABCDEF, 0x01234567, 14, 0x159E26AF},  // the low half of a 64-bit rotate by 14
      {0x80000001, 0xFFFFFFFF, 1, 0xC0000000},
      {0x80000001, 0x00000001, 31, 0x00000003},
      {0x12345678, 0x12345678, 8, 0x78123456},  // the same word twice: a rotate
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tsl_shrd(c.lo, c.hi, c.n), c.expected) << std::hex << c.lo << " " << c.hi << " " << std::dec << c.n;
    std::uint32_t n = c.n;  // a count the compiler cannot see goes through CL
    __asm__("" : "+r"(n));
    EXPECT_EQ(tsl_shrd(c.lo, c.hi, n), c.expected) << std::hex << c.lo << " " << c.hi << " " << std::dec << c.n;
  }
}

TEST(IntegerHelpers, RotateAndMask) {
  struct {
    std::uint32_t value, shift, mb, me, expected;
  } const cases[] = {
      {0x12345678, 0, 0, 31, 0x12345678},  {0x12345678, 8, 24, 31, 0x00000012},   // rotlwi 8 then the low byte
      {0x12345678, 4, 0, 27, 0x23456780},                                         // slwi 4
      {0x12345678, 28, 4, 31, 0x01234567},                                        // srwi 4
      {0xFFFFFFFF, 0, 28, 3, 0xF000000F},                                         // mb > me: the mask wraps
      {0x80000001, 1, 31, 31, 0x00000001}, {0x80000001, 33, 30, 31, 0x00000003},  // a register shift counts modulo 32
      {0xFFFFFFFF, 0, 5, 5, 0x04000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tsl_rlwinm(c.value, c.shift, c.mb, c.me), c.expected) << c.shift << " " << c.mb << " " << c.me;
  }
  EXPECT_EQ(tsl_rotl32(0x80000001, 0), 0x80000001u);
  EXPECT_EQ(tsl_clz32(0), 32u);
  EXPECT_EQ(tsl_cmp_s32(0xFFFFFFFF, 1), TSL_CR_LT);
  EXPECT_EQ(tsl_cmp_u32(0xFFFFFFFF, 1), TSL_CR_GT);
}

TEST(Traps, ConditionsOfTwAndTwi) {
  // tw TO,r3,r4 = 0x7C000008 | TO << 21 | 3 << 16 | 4 << 11; twi TO,r3,SIMM = 0x0C000000 | ...
  auto tw = [](std::uint32_t to) { return 0x7C000008u | to << 21 | 3u << 16 | 4u << 11; };
  auto twi = [](std::uint32_t to, std::int16_t simm) {
    return 0x0C000000u | to << 21 | 3u << 16 | static_cast<std::uint16_t>(simm);
  };
  struct {
    std::uint32_t word, r3, r4;
    bool taken;
  } const cases[] = {
      {tw(16), static_cast<std::uint32_t>(-1), 0, true},  // signed less
      {tw(2), static_cast<std::uint32_t>(-1), 0, false},  // unsigned: 0xFFFFFFFF is not less
      {tw(1), static_cast<std::uint32_t>(-1), 0, true},   // unsigned greater
      {tw(8), 5, 5, false},
      {tw(4), 5, 5, true},
      {tw(24), 5, 5, false},  // not equal
      {tw(31), 0, 0, true},   // trap unconditionally
      {twi(4, -1), 0xFFFFFFFF, 0, true},
      {twi(1, 1000), 1000, 0, false},
      {twi(1, 1000), 1001, 0, true},
  };
  for (const auto& c : cases) {
    CPUState cpu{};
    cpu.r[3] = c.r3;
    cpu.r[4] = c.r4;
    EXPECT_EQ(trap_taken(&cpu, c.word), c.taken) << std::hex << c.word;
  }
}

// A CPU with a small private guest memory (addresses below 64 KiB).
struct SmallGuest {
  std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(0x10000);
  CPUState cpu{};
  SmallGuest() { cpu.mem = memory.data(); }
  std::uint32_t put_string(std::uint32_t address, const std::string& text) {
    std::memcpy(memory.data() + address, text.c_str(), text.size() + 1);
    return address;
  }
};

TEST(Reservation, StwcxStoresOnceAfterLwarx) {
  SmallGuest g;
  g.cpu.xer = 0x80000000;  // SO is copied into CR0
  tsl_write32(g.cpu.mem, 0x100, 41);
  EXPECT_EQ(tsl_lwarx(&g.cpu, 0x100), 41u);
  tsl_stwcx(&g.cpu, 0x100, 42);
  EXPECT_EQ(g.cpu.cr[0], TSL_CR_EQ | TSL_CR_SO);
  tsl_stwcx(&g.cpu, 0x100, 43);  // the reservation is gone
  EXPECT_EQ(g.cpu.cr[0], TSL_CR_SO);
  tsl_lwarx(&g.cpu, 0x100);
  tsl_stwcx(&g.cpu, 0x200, 44);  // another granule
  EXPECT_EQ(tsl_read32(g.cpu.mem, 0x100), 42u);
  EXPECT_EQ(tsl_read32(g.cpu.mem, 0x200), 0u);
}

struct FormatCase {
  const char* format;
  std::vector<std::uint32_t> words;  // 32-bit arguments; a 64-bit one takes two (high first)
  const char* expected;
};

TEST(OsReport, FormatsLikePrintf) {
  const std::map<std::uint32_t, std::string> strings = {{0x100, "tessel"}, {0x200, "xyz"}};
  const FormatCase cases[] = {
      {"plain text", {}, "plain text"},
      {"%d|%5d|%-5d|%05d|%i",
       {static_cast<std::uint32_t>(-42), static_cast<std::uint32_t>(-42), static_cast<std::uint32_t>(-42),
        static_cast<std::uint32_t>(-42), 7},
       "-42|  -42|-42  |-0042|7"},
      {"%u %x %X %#x %o %#o", {0xFFFFFFFF, 0xBEEF, 0xBEEF, 0xBEEF, 8, 8}, "4294967295 beef BEEF 0xbeef 10 010"},
      {"%+d % d %.4d %.0d|", {5, 5, 42, 0}, "+5  5 0042 |"},
      {"%s|%.2s|%8s|%-8s|", {0x100, 0x100, 0x100, 0x100}, "tessel|te|  tessel|tessel  |"},
      {"%c%c%3c", {'o', 'k', '!'}, "ok  !"},
      {"%p %p %s", {0, 0x10000000, 0}, "0x0 0x10000000 (null)"},
      {"%*d|%-*d|%.*s", {6, 42, 4, 7, 2, 0x200}, "    42|7   |xy"},
      {"%hd %hhu %ld", {0x12345678, 0x12345678, 0xFFFFFFFF}, "22136 120 -1"},
      {"%lld %llx %llu", {0xFFFFFFFF, 0xFFFFFFFE, 0x12345678, 0x9ABCDEF0, 0, 10}, "-2 123456789abcdef0 10"},
      {"100%% %q %", {}, "100% %q %"},
  };
  for (const FormatCase& c : cases) {
    std::size_t next = 0;
    const ReportArgs args{[&] { return next < c.words.size() ? c.words[next++] : 0u; },
                          [&] {
                            const std::uint64_t high = next < c.words.size() ? c.words[next++] : 0u;
                            const std::uint64_t low = next < c.words.size() ? c.words[next++] : 0u;
                            return high << 32 | low;
                          },
                          [&](std::uint32_t address) { return strings.at(address); }};
    EXPECT_EQ(format_report(c.format, args), c.expected) << c.format;
  }
}

TEST(OsReport, ReadsArgumentsAsTheGuestPassesThem) {
  // OSReport("%d %lld %d %d %d %d %s %lld", 1, 2LL, 3, 4, 5, 6, "tessel", 7LL): the format in r3,
  // 1 in r4, 2LL in the pair r5:r6, 3..6 in r7..r10, then the stack: "tessel" at r1+8 and 7LL
  // at the next 8-byte boundary.
  SmallGuest g;
  g.cpu.r[3] = g.put_string(0x100, "%d %lld %d %d %d %d %s %lld\n");
  g.cpu.r[4] = 1;
  g.cpu.r[5] = 0;
  g.cpu.r[6] = 2;
  for (unsigned r = 7; r <= 10; ++r) g.cpu.r[r] = r - 4;
  g.cpu.r[1] = 0x8000;
  tsl_write32(g.cpu.mem, 0x8008, g.put_string(0x200, "tessel"));
  tsl_write64(g.cpu.mem, 0x8010, 7);
  const HostImport* report = find_host_import("coreinit", "OSReport");
  ASSERT_NE(report, nullptr);
  testing::internal::CaptureStdout();
  report->function(&g.cpu);
  flush_guest_output();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 2 3 4 5 6 tessel 7\n");
}

TEST(GuestHeap, AllocatesAlignedAndReusesFreedBlocks) {
  const std::uint32_t a = guest_alloc(100, 8);
  const std::uint32_t b = guest_alloc(64, 256);
  ASSERT_NE(a, 0u);
  EXPECT_EQ(b % 256, 0u);
  EXPECT_TRUE(b >= a + 104 && b >= kHeapBase && b < kHeapLimit);
  guest_free(a);
  EXPECT_EQ(guest_alloc(16, 8), a);  // first fit takes the freed block again
  EXPECT_EQ(guest_alloc(kHeapLimit - kHeapBase, 8), 0u);
}

TEST(DispatchDeathTest, MissingTargetsNameTheAddress) {
  CPUState cpu{};
  tsl_register_func(&cpu, 0x02000100, [](CPUState* c) { c->r[3] = 7; });
  tsl_dispatch(&cpu, 0x02000100);
  EXPECT_EQ(cpu.r[3], 7u);
  EXPECT_EXIT(tsl_dispatch(&cpu, 0x02000104), testing::ExitedWithCode(1),
              "fatal: no recompiled function at 0x02000104 \\(nearest function below: 0x02000100 \\+0x4");
  note_import_stub(0x02000200, "coreinit", "OSMissing");
  cpu.lr = 0x02000110;
  EXPECT_EXIT(tsl_dispatch(&cpu, 0x02000200), testing::ExitedWithCode(1),
              "fatal: import coreinit!OSMissing has no host implementation \\(called from 0x0200010c\\)");
}

}  // namespace
}  // namespace tessel::runtime
