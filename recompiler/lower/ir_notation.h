// The compact IR notation the lowering tables are written in, shared by their tests.
//
// An instruction is "[dest = ]Opcode operand, operand"; several are joined by "; ". Registers
// are r0-r31, f0-f31, cr0-cr7, lr, ctr, xer, ca and temporaries t0...; block labels are L0...;
// numbers are decimal, negative decimal (two's complement) or 0x-hex. Printing uses the same
// notation, so whatever is printed reads back as the same instruction: immediates below 0x10000
// print in decimal, those from 0xFFFF0000 up as negative decimal, the rest in hex.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ir/ir.h"

namespace tessel::ir {

// Failure output for GoogleTest, in the notation: "[dest = ]Opcode a, b @address".
void PrintTo(const IRInstr& instr, std::ostream* os);

namespace notation {

// --- Printing ------------------------------------------------------------------------------------

std::string_view opcode_name(Opcode opcode);  // "?" for a value past the table
std::string format_vreg(const VReg& r);
std::string format_operand(const Operand& op);

// One instruction a line, each indented by two spaces and printed as PrintTo does.
std::string listing(const std::vector<IRInstr>& instrs);

// --- Parsing -------------------------------------------------------------------------------------

std::string_view trim(std::string_view s);  // drops surrounding spaces

// The trimmed pieces of `s` between `separator`s; nothing is read past the last non-blank piece.
std::vector<std::string_view> split(std::string_view s, char separator);

std::optional<Opcode> parse_opcode(std::string_view name);
std::optional<std::uint32_t> parse_number(std::string_view s);
std::optional<VReg> parse_vreg(std::string_view s);
std::optional<Operand> parse_operand(std::string_view s);

// One instruction, without surrounding "; ", placed at `address`.
std::optional<IRInstr> parse_instr(std::string_view text, std::uint32_t address);

struct ParsedIr {
  std::vector<IRInstr> instrs;
  std::string error;  // empty when every piece parsed

  bool ok() const { return error.empty(); }
};

// The instructions of `text` (pieces joined by ';'), each at `address`. On the first piece that
// does not read, `error` names it.
ParsedIr parse_ir(std::string_view text, std::uint32_t address);
// The same over several lines, read one after the other.
ParsedIr parse_ir_lines(const std::vector<std::string_view>& lines, std::uint32_t address);

// One past the highest temporary `instrs` name, and at least `first`: a lowering that started
// with the counter at `first` takes no temporary it does not use.
std::uint32_t temps_after(const std::vector<IRInstr>& instrs, std::uint32_t first = 0);

}  // namespace notation
}  // namespace tessel::ir
