// The intermediate representation between the PowerPC decoder and the C++ emitter.
//
// The IR is flat three-address code: guest registers are named directly (no SSA, no register
// allocation), every intermediate value lives in a fresh function-local temporary, and control
// flow uses a few branch opcodes whose operands are guest addresses or block ids. Everything is
// owned by value: module -> functions -> blocks -> instructions -> operands.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

namespace tessel::ir {

enum class RegClass : std::uint8_t {
  GPR = 0,   // index 0-31
  FPR = 1,   // index 0-31; the register's first paired-single slot
  CR = 2,    // one 4-bit field, index 0-7: 8 LT, 4 GT, 2 EQ, 1 SO
  LR = 3,    // index 0
  CTR = 4,   // index 0
  XER = 5,   // index 0; SO bit 31, OV bit 30 (bit 29, CA, lives in CA)
  Temp = 6,  // function-local, numbered from the function's next_temp
  CA = 7,    // index 0; XER.CA as 0 or 1, apart so that carry chains do not rewrite XER
};

struct VReg {
  RegClass cls = RegClass::GPR;
  std::uint32_t index = 0;

  static constexpr VReg gpr(std::uint32_t n) { return {RegClass::GPR, n}; }
  static constexpr VReg fpr(std::uint32_t n) { return {RegClass::FPR, n}; }
  static constexpr VReg cr(std::uint32_t field) { return {RegClass::CR, field}; }
  static constexpr VReg lr() { return {RegClass::LR, 0}; }
  static constexpr VReg ctr() { return {RegClass::CTR, 0}; }
  static constexpr VReg xer() { return {RegClass::XER, 0}; }
  static constexpr VReg ca() { return {RegClass::CA, 0}; }
  static constexpr VReg temp(std::uint32_t n) { return {RegClass::Temp, n}; }

  friend bool operator==(const VReg&, const VReg&) = default;
};

struct ImmOp {
  std::uint32_t value = 0;  // an immediate, or a guest address for branch targets
  friend bool operator==(const ImmOp&, const ImmOp&) = default;
};
struct RegOp {
  VReg reg;
  friend bool operator==(const RegOp&, const RegOp&) = default;
};
struct LabelOp {
  std::uint32_t block = 0;  // a block id of the same function
  friend bool operator==(const LabelOp&, const LabelOp&) = default;
};

// The alternative order is part of the contract: consumers switch on `index()`.
using Operand = std::variant<ImmOp, RegOp, LabelOp>;
static_assert(std::is_same_v<std::variant_alternative_t<0, Operand>, ImmOp>);
static_assert(std::is_same_v<std::variant_alternative_t<1, Operand>, RegOp>);
static_assert(std::is_same_v<std::variant_alternative_t<2, Operand>, LabelOp>);

// An instruction's operands, held in the instruction itself: no opcode takes more than four,
// and a module has millions of instructions, each of which would otherwise own a heap block.
class Operands {
 public:
  static constexpr std::size_t kCapacity = 4;

  Operands() = default;
  // More than kCapacity operands throw std::length_error.
  Operands(std::initializer_list<Operand> operands) {
    for (const Operand& operand : operands) push_back(operand);
  }

  void push_back(const Operand& operand) {
    if (size_ == kCapacity) throw std::length_error("an IR instruction takes at most four operands");
    items_[size_++] = operand;
  }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Operand& operator[](std::size_t k) const { return items_[k]; }
  Operand& operator[](std::size_t k) { return items_[k]; }
  const Operand& at(std::size_t k) const {
    if (k >= size_) throw std::out_of_range("no such IR operand");
    return items_[k];
  }
  const Operand* begin() const { return items_.data(); }
  const Operand* end() const { return items_.data() + size_; }

  friend bool operator==(const Operands& a, const Operands& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  std::array<Operand, kCapacity> items_{};
  std::uint8_t size_ = 0;
};

// "d" is the destination, a/b/c are operands 0/1/2. Values 33, 34 and 47-61 produce doubles;
// every other opcode with a destination produces a 32-bit unsigned value. A guest instruction
// that computes one thing in a way its printed form must keep (a carry chain, a rounding to
// single) has an opcode or an operand that says so, rather than a sequence of small steps.
enum class Opcode : std::uint16_t {
  Br = 0,        // target: ImmOp guest address or LabelOp
  CondBr = 1,    // cond, if-true, if-false
  BrCtr = 2,     // [cond, fall-through]: jump to CTR (jump table, else dispatch); with the
                 // two operands only when cond != 0, else continue at fall-through
  Call = 3,      // target; LR <- address + 4. A RegOp target calls the address the register
                 // held before LR was written
  CondCall = 4,  // cond, target; LR <- address + 4 whatever cond; call target (ImmOp or
                 // RegOp, as for Call) when cond != 0
  CallCtr = 5,   // [cond]; LR <- address + 4, call the function at CTR (if cond: when != 0)
  Ret = 6,
  CondRet = 7,  // cond, fall-through
  Add = 8,
  Sub = 9,
  Mul = 10,  // low 32 bits of the signed product
  MulHiS = 11,
  MulHiU = 12,
  DivS = 13,
  DivU = 14,
  Neg = 15,
  And = 16,
  Or = 17,
  Xor = 18,
  Not = 19,
  Shl = 20,  // a << (b & 31)
  ShrU = 21,
  ShrS = 22,
  Clz = 23,
  Rlwinm = 24,  // value, shift, mask begin, mask end
  CmpS = 25,    // a, b[, XER]: d <- 8, 4 or 2 for a < b, a > b, a = b; with the third
                // operand (the integer compares into a CR field) | XER.SO in bit 0
  CmpU = 26,    // as CmpS, unsigned
  CmpF = 27,
  Load8 = 28,  // addr
  Load16 = 29,
  Load16S = 30,
  Load32 = 31,
  LoadReserved = 32,
  LoadF32 = 33,
  LoadF64 = 34,
  Store8 = 35,  // value, addr
  Store16 = 36,
  Store32 = 37,
  StoreCond = 38,  // stwcx.: store if the reservation holds, set CR0
  StoreF32 = 39,
  StoreF64 = 40,
  StoreFprLow = 41,   // stfiwx
  PairedSingle = 42,  // raw word, run by the runtime
  CopyPs1 = 43,       // register number: ps1 <- ps0
  Trap = 44,          // raw word, address; a third operand kIllegalInstruction: an undecodable word
  Move = 45,
  SignExt = 46,  // a, n: sign-extend from n bits
  FSel = 47,     // a >= 0.0 ? b : c
  FAdd = 48,     // a, b[, 1]: a third operand Imm(1) (the single-precision forms) rounds
                 // the exact result once, straight to single precision
  FSub = 49,     // a, b[, 1]: as FAdd
  FMul = 50,     // a, b[, 1]: as FAdd
  FDiv = 51,     // a, b[, 1]: as FAdd
  FNeg = 52,
  FAbs = 53,
  FSqrt = 54,   // a[, 1]: a second operand Imm(1) rounds once to single, as for FAdd
  FMAdd = 55,   // a, b, c[, 1]: a*b + c, fused; a 4th operand Imm(1) (the single-precision
                // forms) rounds the exact a*b + c once, straight to single precision
  FMSub = 56,   // a, b, c[, 1]: a*b - c, fused; Imm(1) as for FMAdd
  FNMAdd = 57,  // a, b, c[, 1]: -(a*b + c), fused; Imm(1) as for FMAdd, then negated
  FNMSub = 58,  // a, b, c[, 1]: -(a*b - c), fused; Imm(1) as for FMAdd, then negated
  FCtiwz = 59,  // a, record flag, mode: fctiw (mode 1, round to nearest-even) or fctiwz
                // (mode 0 or absent, truncate) into d as a bit pattern: high word 0xFFF80000
                // (0xFFF80001 when the integer is 0 and a is negative or -0), low word the
                // int32, saturated: NaN or below -2^31 -> 0x80000000, above 2^31-1 ->
                // 0x7FFFFFFF; CR1 is updated when the flag is set
  I32ToF = 60,
  F32ToF64 = 61,
  Nop = 62,
  Unreachable = 63,
  AddCarry = 64,  // a, b, carry-in[, 1]: d <- a + b + carry-in and CA <- the carry out, the one
                  // instruction that writes a register besides d; a fourth operand Imm(1) adds
                  // ~a in place of a (the subtracting forms)
};
inline constexpr std::uint16_t kOpcodeCount = 65;
static_assert(static_cast<std::uint16_t>(Opcode::AddCarry) + 1 == kOpcodeCount);

// The operand of FAdd, FSub, FMul, FDiv, FSqrt and the fused opcodes that asks for one rounding,
// straight to single precision.
inline constexpr std::uint32_t kRoundOnceToSingle = 1;
// AddCarry's fourth operand: add ~a.
inline constexpr std::uint32_t kComplementFirst = 1;

// The third operand of a Trap at a word the decoder does not recognise; tw and twi have two.
inline constexpr std::uint32_t kIllegalInstruction = 1;

struct IRInstr {
  Opcode opcode = Opcode::Nop;
  VReg dest;  // meaningful only when has_dest is set
  bool has_dest = false;
  Operands operands;
  std::uint32_t address = 0;  // guest address of the source instruction, 0 when none

  std::optional<VReg> destination() const { return has_dest ? std::optional(dest) : std::nullopt; }

  // `dest` takes part only when has_dest is set.
  friend bool operator==(const IRInstr& a, const IRInstr& b) {
    return a.opcode == b.opcode && a.has_dest == b.has_dest && (!a.has_dest || a.dest == b.dest) &&
           a.operands == b.operands && a.address == b.address;
  }
};

// Whether a floating-point operation carries kRoundOnceToSingle: operand 3 of the fused
// opcodes, 2 of FAdd, FSub, FMul and FDiv, 1 of FSqrt.
bool rounds_once_to_single(const IRInstr& in);

// The plain loads and stores: every opcode that reads or writes guest memory at its address
// operand itself, but not lwarx's and stwcx.'s reservation, which goes through the runtime.
bool is_plain_access(Opcode op);

// How many bytes a load or store reads or writes; 0 for every other opcode.
unsigned access_bytes(Opcode op);

// Whether the instruction writes CA besides its destination (AddCarry).
inline bool writes_carry(const IRInstr& in) { return in.opcode == Opcode::AddCarry; }

struct BasicBlock {
  std::uint32_t id = 0;
  std::uint32_t start = 0;  // 0 for a block without a guest address; it is still valid
  std::uint32_t end = 0;    // just past the last guest instruction
  std::vector<IRInstr> instrs;
};

struct IRFunction {
  std::string name;
  std::uint32_t entry = 0;
  std::deque<BasicBlock> blocks;  // creation order; a deque keeps references valid on append
  std::uint32_t block_count = 0;  // next block id
  std::unordered_map<std::uint32_t, std::uint32_t> block_by_address;          // start -> id
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> jump_tables;  // bcctr -> targets
  std::uint32_t next_temp = 0;

  // Appends a block with the next id; its start is indexed unless it is 0 (no guest address).
  BasicBlock& add_block(std::uint32_t start);
};

// A function known before its body is built: where it starts and the name its code carries.
struct FunctionRef {
  std::uint32_t entry = 0;
  std::string name;
};

// A data section of the module. The bytes are the loaded module's own, not a copy: the module
// outlives the IR module that points at them.
struct IRDataSection {
  std::string name;
  std::uint32_t address = 0;
  std::span<const std::uint8_t> bytes;
  bool read_only = false;  // the section is not writable
};

struct IRModule {
  std::string name;  // prefix of every generated file and symbol name
  std::vector<IRFunction> functions;
  std::vector<IRDataSection> data_sections;
  std::unordered_map<std::uint32_t, std::string> symbols;  // address -> name

  // A later name for the same address replaces the earlier one.
  void add_symbol(std::uint32_t address, const std::string& name);
  const std::string* symbol_at(std::uint32_t address) const;  // nullptr when none
};

}  // namespace tessel::ir
