#include "lower/ir_notation.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <sstream>
#include <utility>
#include <variant>

namespace tessel::ir {
namespace notation {
namespace {

constexpr std::array<std::string_view, kOpcodeCount> kOpcodeNames = {
    "Br",           "CondBr",      "BrCtr",        "Call",    "CondCall", "CallCtr",  "Ret",       "CondRet",
    "Add",          "Sub",         "Mul",          "MulHiS",  "MulHiU",   "DivS",     "DivU",      "Neg",
    "And",          "Or",          "Xor",          "Not",     "Shl",      "ShrU",     "ShrS",      "Clz",
    "Rlwinm",       "CmpS",        "CmpU",         "CmpF",    "Load8",    "Load16",   "Load16S",   "Load32",
    "LoadReserved", "LoadF32",     "LoadF64",      "Store8",  "Store16",  "Store32",  "StoreCond", "StoreF32",
    "StoreF64",     "StoreFprLow", "PairedSingle", "CopyPs1", "Trap",     "Move",     "SignExt",   "FSel",
    "FAdd",         "FSub",        "FMul",         "FDiv",    "FNeg",     "FAbs",     "FSqrt",     "FMAdd",
    "FMSub",        "FNMAdd",      "FNMSub",       "FCtiwz",  "I32ToF",   "F32ToF64", "Nop",       "Unreachable",
    "AddCarry",
};
static_assert(kOpcodeNames[static_cast<int>(Opcode::Rlwinm)] == "Rlwinm");
static_assert(kOpcodeNames[static_cast<int>(Opcode::Load8)] == "Load8");
static_assert(kOpcodeNames[static_cast<int>(Opcode::CopyPs1)] == "CopyPs1");
static_assert(kOpcodeNames[static_cast<int>(Opcode::Move)] == "Move");
static_assert(kOpcodeNames[static_cast<int>(Opcode::FCtiwz)] == "FCtiwz");
static_assert(kOpcodeNames[static_cast<int>(Opcode::Unreachable)] == "Unreachable");
static_assert(kOpcodeNames[static_cast<int>(Opcode::AddCarry)] == "AddCarry");

}  // namespace

// --- Printing ------------------------------------------------------------------------------------

std::string_view opcode_name(Opcode opcode) {
  const auto op = static_cast<std::size_t>(opcode);
  return op < kOpcodeNames.size() ? kOpcodeNames[op] : "?";
}

std::string format_vreg(const VReg& r) {
  const std::string n = std::to_string(r.index);
  switch (r.cls) {
    case RegClass::GPR: return "r" + n;
    case RegClass::FPR: return "f" + n;
    case RegClass::CR: return "cr" + n;
    case RegClass::LR: return "lr";
    case RegClass::CTR: return "ctr";
    case RegClass::XER: return "xer";
    case RegClass::CA: return "ca";
    case RegClass::Temp: return "t" + n;
  }
  return "?" + n;
}

std::string format_operand(const Operand& op) {
  if (const auto* i = std::get_if<ImmOp>(&op)) {
    if (i->value < 0x10000) return std::to_string(i->value);
    if (i->value >= 0xFFFF0000u) return std::to_string(static_cast<std::int32_t>(i->value));
    std::ostringstream hex;
    hex << "0x" << std::uppercase << std::hex << i->value;
    return hex.str();
  }
  if (const auto* r = std::get_if<RegOp>(&op)) return format_vreg(r->reg);
  return "L" + std::to_string(std::get<LabelOp>(op).block);
}

std::string listing(const std::vector<IRInstr>& instrs) {
  std::ostringstream out;
  for (const IRInstr& i : instrs) {
    out << "  ";
    PrintTo(i, &out);
    out << "\n";
  }
  return out.str();
}

// --- Parsing -------------------------------------------------------------------------------------

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  while (!trim(s).empty()) {
    const auto at = s.find(separator);
    parts.push_back(trim(s.substr(0, at)));
    s = at == std::string_view::npos ? std::string_view{} : s.substr(at + 1);
  }
  return parts;
}

std::optional<Opcode> parse_opcode(std::string_view name) {
  const auto it = std::find(kOpcodeNames.begin(), kOpcodeNames.end(), name);
  if (it == kOpcodeNames.end()) return std::nullopt;
  return static_cast<Opcode>(it - kOpcodeNames.begin());
}

std::optional<std::uint32_t> parse_number(std::string_view s) {
  const bool negative = s.starts_with('-');
  if (negative) s.remove_prefix(1);
  int base = 10;
  if (s.starts_with("0x") || s.starts_with("0X")) {
    base = 16;
    s.remove_prefix(2);
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return negative ? 0u - value : value;
}

std::optional<VReg> parse_vreg(std::string_view s) {
  if (s == "lr") return VReg::lr();
  if (s == "ctr") return VReg::ctr();
  if (s == "xer") return VReg::xer();
  if (s == "ca") return VReg::ca();
  struct Prefix {
    std::string_view text;
    RegClass cls;
  };
  for (const Prefix p : {Prefix{"cr", RegClass::CR}, Prefix{"r", RegClass::GPR}, Prefix{"f", RegClass::FPR},
                         Prefix{"t", RegClass::Temp}}) {
    if (!s.starts_with(p.text) || s.size() == p.text.size() || s[p.text.size()] == '-') continue;
    if (const auto n = parse_number(s.substr(p.text.size()))) return VReg{p.cls, *n};
  }
  return std::nullopt;
}

std::optional<Operand> parse_operand(std::string_view s) {
  if (const auto r = parse_vreg(s)) return RegOp{*r};
  if (s.starts_with('L') && !s.starts_with("L-")) {
    if (const auto n = parse_number(s.substr(1))) return LabelOp{*n};
  }
  if (const auto n = parse_number(s)) return ImmOp{*n};
  return std::nullopt;
}

std::optional<IRInstr> parse_instr(std::string_view text, std::uint32_t address) {
  IRInstr instr;
  instr.address = address;
  text = trim(text);
  if (const auto eq = text.find(" = "); eq != std::string_view::npos) {
    const auto dest = parse_vreg(trim(text.substr(0, eq)));
    if (!dest) return std::nullopt;
    instr.dest = *dest;
    instr.has_dest = true;
    text = trim(text.substr(eq + 3));
  }
  const std::string_view name = text.substr(0, text.find(' '));
  const auto opcode = parse_opcode(name);
  if (!opcode) return std::nullopt;
  instr.opcode = *opcode;
  for (std::string_view arg : split(text.substr(name.size()), ',')) {
    const auto op = parse_operand(arg);
    if (!op || instr.operands.size() == ir::Operands::kCapacity) return std::nullopt;
    instr.operands.push_back(*op);
  }
  return instr;
}

ParsedIr parse_ir(std::string_view text, std::uint32_t address) {
  ParsedIr parsed;
  for (std::string_view piece : split(text, ';')) {
    auto instr = parse_instr(piece, address);
    if (!instr) {
      parsed.error = "cannot parse \"" + std::string(piece) + "\"";
      return parsed;
    }
    parsed.instrs.push_back(std::move(*instr));
  }
  return parsed;
}

ParsedIr parse_ir_lines(const std::vector<std::string_view>& lines, std::uint32_t address) {
  ParsedIr parsed;
  for (std::string_view line : lines) {
    ParsedIr part = parse_ir(line, address);
    if (!part.ok()) return part;
    for (IRInstr& i : part.instrs) parsed.instrs.push_back(std::move(i));
  }
  return parsed;
}

std::uint32_t temps_after(const std::vector<IRInstr>& instrs, std::uint32_t first) {
  std::uint32_t next = first;
  const auto see = [&next](const VReg& r) {
    if (r.cls == RegClass::Temp) next = std::max(next, r.index + 1);
  };
  for (const IRInstr& i : instrs) {
    if (i.has_dest) see(i.dest);
    for (const Operand& op : i.operands) {
      if (const auto* r = std::get_if<RegOp>(&op)) see(r->reg);
    }
  }
  return next;
}

}  // namespace notation

void PrintTo(const IRInstr& instr, std::ostream* os) {
  if (instr.has_dest) *os << notation::format_vreg(instr.dest) << " = ";
  *os << notation::opcode_name(instr.opcode);
  for (std::size_t k = 0; k < instr.operands.size(); ++k) {
    *os << (k == 0 ? " " : ", ") << notation::format_operand(instr.operands[k]);
  }
  *os << " @" << std::hex << instr.address << std::dec;
}

}  // namespace tessel::ir
