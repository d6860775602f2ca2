// The calling convention of Cafe OS code: the 32-bit PowerPC EABI as the console's compilers
// use it. Which registers a call may change, which it keeps, which carry arguments and results,
// and which hold the bases every function leaves alone. Each pass that reasons about calls asks
// here. The guest runtime builds without the recompiler's headers; its own header
// (port/runtime/runtime_internal.h) restates for its imports what this one defines.
//
// A register set is a mask of one register file, bit n for register n (for the condition
// register, bit n for field CRn).
#pragma once

#include <cstdint>

namespace tessel::ppc::abi {

using RegisterMask = std::uint32_t;

// Registers first to last, both included.
constexpr RegisterMask registers(unsigned first, unsigned last) {
  return static_cast<RegisterMask>((~std::uint64_t{0} << first) & (~std::uint64_t{0} >> (63 - last)));
}
constexpr RegisterMask register_bit(unsigned n) { return registers(n, n); }
constexpr bool contains(RegisterMask set, unsigned n) { return n < 32 && ((set >> n) & 1) != 0; }

// General-purpose registers.
inline constexpr unsigned kStackPointer = 1;
inline constexpr unsigned kSmallData2Base = 2;  // read-only small data (SDA2)
inline constexpr unsigned kSmallDataBase = 13;  // small data (SDA)
// The stack pointer and the two small-data bases: every function keeps them, and no code of a
// function uses them for anything else.
inline constexpr RegisterMask kBaseGprs =
    register_bit(kStackPointer) | register_bit(kSmallData2Base) | register_bit(kSmallDataBase);
// A call may change these: r0 and the argument and scratch registers r3 to r12.
inline constexpr RegisterMask kVolatileGprs = register_bit(0) | registers(3, 12);
// A callee that writes one of these puts the caller's value back before it returns.
inline constexpr RegisterMask kKeptGprs = registers(14, 31);
inline constexpr RegisterMask kArgumentGprs = registers(3, 10);
inline constexpr RegisterMask kResultGprs = registers(3, 4);

// Floating-point registers (with their second paired-single slots).
inline constexpr RegisterMask kVolatileFprs = registers(0, 13);
inline constexpr RegisterMask kKeptFprs = registers(14, 31);
inline constexpr RegisterMask kArgumentFprs = registers(1, 8);
inline constexpr RegisterMask kResultFprs = registers(1, 2);

// Condition-register fields. CR1 is an argument of variadic calls: its bit 6 says whether
// floating-point arguments were passed in registers.
inline constexpr RegisterMask kVolatileCrFields = registers(0, 1) | registers(5, 7);
inline constexpr RegisterMask kKeptCrFields = registers(2, 4);
inline constexpr RegisterMask kArgumentCrFields = register_bit(1);

// CTR and all of XER, CA included, are volatile and carry nothing into a call; LR is written by
// the call itself with the return address.

// What a callee cannot rely on at its entry: the volatile registers that carry no argument
// (r0, r11, r12, f0, f9-f13, CR0, CR5-CR7, with CTR and XER.CA).
inline constexpr RegisterMask kUndefinedGprsAtCall = kVolatileGprs & ~kArgumentGprs;
inline constexpr RegisterMask kUndefinedFprsAtCall = kVolatileFprs & ~kArgumentFprs;
inline constexpr RegisterMask kUndefinedCrFieldsAtCall = kVolatileCrFields & ~kArgumentCrFields;

constexpr bool is_volatile_gpr(unsigned r) { return contains(kVolatileGprs, r); }
constexpr bool is_kept_gpr(unsigned r) { return contains(kKeptGprs, r); }
constexpr bool is_base_gpr(unsigned r) { return contains(kBaseGprs, r); }
constexpr bool is_result_gpr(unsigned r) { return contains(kResultGprs, r); }
constexpr bool is_volatile_fpr(unsigned f) { return contains(kVolatileFprs, f); }

static_assert((kVolatileGprs | kKeptGprs | kBaseGprs) == ~RegisterMask{0});
static_assert((kVolatileGprs & kKeptGprs) == 0 && (kVolatileGprs & kBaseGprs) == 0 && (kKeptGprs & kBaseGprs) == 0);
static_assert((kVolatileFprs ^ kKeptFprs) == ~RegisterMask{0});
static_assert((kVolatileCrFields ^ kKeptCrFields) == registers(0, 7));
static_assert(kVolatileGprs == 0x1FF9u);

}  // namespace tessel::ppc::abi
