// One IR instruction as C++ statements, and the text of its operands.
//
// Besides the plain opcode forms, these operand shapes that the lowering produces print
// differently; each is marked again below where it is handled:
//   - Call / CondCall with a register target (blrl, bclrl): after the LR update the address the
//     register holds goes to the dispatcher: "tsl_dispatch(cpu, <reg>);", behind "if (A) " for
//     CondCall ("tsl_dispatch_linked" in image mode).
//   - BrCtr {cond, fall-through} (conditional bcctr): "if (C) {", the unconditional BrCtr text
//     one level deeper, "}", then the fall-through as a branch target ("goto L_...;" or a
//     dispatch and return).
//   - CallCtr {cond}: the LR update, then "if (C) tsl_call_indirect(cpu, ctr);".
//   - CondCall to the next address (bcl 20,31,$+4) calls nothing and sets the local lr.
//   - A branch out of the function (Br, CondBr, CondRet and BrCtr fall-throughs) to the entry of
//     a function of the module calls it by name, "Name(cpu); return;", instead of dispatching;
//     a two-way CondBr with such a target prints "if (C) { ... }" and the other exit after it.
// Calls print the LR update, the stores of the dirty locals, the call, then the reloads of the
// live ones; exits (returns, dispatches) carry the stores in front of each exit statement.
//   - FMAdd/FMSub/FNMAdd/FNMSub with a 4th operand Imm(1) (the single-precision forms): the
//     runtime's tsl_fmadds/tsl_fmsubs/tsl_fnmadds/tsl_fnmsubs(a, b, c) fuse and round once to
//     single, where fma followed by a second rounding could round twice.
//   - FAdd/FSub/FMul/FDiv/FSqrt rounded once to single (the single forms) print as
//     tsl_fadds/tsl_fsubs/tsl_fmuls/tsl_fdivs(a, b) or tsl_fsqrts(a), which round the exact
//     result once, or, where the operands are known singles (folds.h), as the single-precision
//     operation on them: "(double)tsl_opaque_float((float)a * (float)b)".
//   - AddCarry {a, b, carry in[, 1]} prints as "rD = tsl_add_carry(A, b, carry in, &ca);", A
//     being a or, with the fourth operand, ~a.
//   - CmpS/CmpU with a third operand XER (the integer compares into a CR field) print
//     "| xer >> 31", unless SO is known to stay clear.
//   - Or completing an rlwimi whose rX an rlwinm filled with the other half of a double shift
//     (folds.h) prints as "rX = tsl_shrd(lo, hi, 32 - n);".
//   - FCtiwz {a, record, mode}: mode 1 (fctiw, round to nearest) calls tsl_fctiw instead of
//     tsl_fctiwz; both write the destination they are handed.
//   - A load or store of a frame slot that lives in a host local (register_locals.h, FrameView)
//     reads or writes the local: "r0 = fs16;", "fs24 = (fs24 & ~0xFFFF00000000ull) | ...".
#include <cstdio>
#include <string>
#include <variant>

#include "codegen/function_printer.h"
#include "codegen/hex_text.h"
#include "codegen/rotate_form.h"

namespace tessel::codegen {
namespace {

using ir::ImmOp;
using ir::IRInstr;
using ir::LabelOp;
using ir::Opcode;
using ir::RegClass;
using ir::RegOp;

std::string upper8(std::uint32_t value) { return upper_hex8(value); }
std::string lower8(std::uint32_t value) { return lower_hex8(value); }
std::string lower(std::uint32_t value) { return lower_hex(value); }
std::string immediate(std::uint32_t value) { return "0x" + upper_hex8(value) + "u"; }

// A run of write-backs or reloads ("a; b; ") as a line of its own.
std::string line_of(std::string statements) {
  while (!statements.empty() && statements.back() == ' ') statements.pop_back();
  return statements + "\n";
}

const ImmOp* imm_at(const IRInstr& in, std::size_t k) {
  return k < in.operands.size() ? std::get_if<ImmOp>(&in.operands[k]) : nullptr;
}

// A rotate-and-mask with a constant count and mask as shifts (rotate_form.h): "r3 << 2",
// "(r3 >> 8) & 0x000000F0u", "tsl_rotl32(r3, 5)".
void print_rotate(TextOut& out, const std::string& value, const RotateForm& form) {
  const bool masked = form.mask != 0xFFFFFFFFu;
  const bool shifted = form.kind == RotateForm::Right || (form.kind == RotateForm::Left && form.count != 0);
  if (masked && shifted) out << "(";
  switch (form.kind) {
    case RotateForm::Left:
      out << value;
      if (form.count != 0) out << " << " << form.count;
      break;
    case RotateForm::Right: out << value << " >> " << form.count; break;
    case RotateForm::Rotate: out << "tsl_rotl32(" << value << ", " << form.count << ")"; break;
  }
  if (masked && shifted) out << ")";
  if (masked) out << " & 0x" << hex_digits(form.mask, true, 8) << "u";
}

// The uniform rows of the opcode table: how the operands stand around one text fragment.
enum class Shape { None, Infix, Call1, Call2, Prefix, Store };
struct Form {
  Shape shape = Shape::None;
  const char* text = "";
};

Form form_of(Opcode op) {
  switch (op) {
    case Opcode::Add:
    case Opcode::FAdd: return {Shape::Infix, " + "};
    case Opcode::Sub:
    case Opcode::FSub: return {Shape::Infix, " - "};
    case Opcode::And: return {Shape::Infix, " & "};
    case Opcode::Or: return {Shape::Infix, " | "};
    case Opcode::Xor: return {Shape::Infix, " ^ "};
    case Opcode::FMul: return {Shape::Infix, " * "};
    case Opcode::FDiv: return {Shape::Infix, " / "};
    case Opcode::DivS: return {Shape::Call2, " = tsl_divw("};
    case Opcode::DivU: return {Shape::Call2, " = tsl_divwu("};
    case Opcode::CmpS: return {Shape::Call2, " = tsl_cmp_s32("};
    case Opcode::CmpU: return {Shape::Call2, " = tsl_cmp_u32("};
    case Opcode::CmpF: return {Shape::Call2, " = tsl_cmp_f64("};
    case Opcode::Clz: return {Shape::Call1, " = tsl_clz32("};
    case Opcode::FAbs: return {Shape::Call1, " = fabs("};
    case Opcode::FSqrt: return {Shape::Call1, " = sqrt("};
    case Opcode::Load8: return {Shape::Call1, " = tsl_read8(mem, "};
    case Opcode::Load16: return {Shape::Call1, " = tsl_read16(mem, "};
    case Opcode::Load32: return {Shape::Call1, " = tsl_read32(mem, "};
    case Opcode::LoadF32: return {Shape::Call1, " = tsl_read_f32(mem, "};
    case Opcode::LoadF64: return {Shape::Call1, " = tsl_read_f64(mem, "};
    case Opcode::Load16S: return {Shape::Call1, " = (uint32_t)(int32_t)(int16_t)tsl_read16(mem, "};
    case Opcode::LoadReserved: return {Shape::Call1, " = tsl_lwarx(cpu, "};
    case Opcode::Not: return {Shape::Prefix, " = ~"};
    case Opcode::FNeg: return {Shape::Prefix, " = -"};
    case Opcode::Move: return {Shape::Prefix, " = "};
    case Opcode::I32ToF: return {Shape::Prefix, " = (double)(int32_t)"};
    // Not the plain "(double)(float)" cast: optimisers have fused that round trip away.
    case Opcode::F32ToF64: return {Shape::Call1, " = tsl_round_single("};
    case Opcode::Store32: return {Shape::Store, "tsl_write32(mem, "};
    case Opcode::StoreF32: return {Shape::Store, "tsl_write_f32(mem, "};
    case Opcode::StoreF64: return {Shape::Store, "tsl_write_f64(mem, "};
    case Opcode::StoreCond: return {Shape::Store, "tsl_stwcx(cpu, "};
    default: return {};
  }
}

// The runtime's single-precision fused forms, for FMAdd ... FNMSub carrying Imm(1).
const char* single_fused(Opcode op) {
  switch (op) {
    case Opcode::FMAdd: return " = tsl_fmadds(";
    case Opcode::FMSub: return " = tsl_fmsubs(";
    case Opcode::FNMAdd: return " = tsl_fnmadds(";
    default: return " = tsl_fnmsubs(";
  }
}

}  // namespace

std::string FunctionPrinter::slot_local_name(std::int32_t offset) {
  return "fs" + std::to_string(-static_cast<std::int64_t>(offset));
}

// The bytes [at, at + width) of a slot local, as a big-endian load of them gives them.
void FunctionPrinter::emit_slot_access(const IRInstr& in, const FrameView::SlotAccess& a, TextOut& out,
                                       const std::string& p) {
  const FrameView::Local& local = frame_.locals[a.local];
  const std::string name = slot_local_name(local.offset);
  const Opcode op = in.opcode;
  const unsigned width = op == Opcode::Load8 || op == Opcode::Store8                              ? 1
                         : op == Opcode::Load16 || op == Opcode::Load16S || op == Opcode::Store16 ? 2
                         : op == Opcode::LoadF64 || op == Opcode::StoreF64                        ? 8
                                                                                                  : 4;
  const unsigned shift = 8 * (local.size - a.at - width);
  const bool wide = local.size == 8;
  const std::string mask = width == 1 ? "0xFFu" : width == 2 ? "0xFFFFu" : "0xFFFFFFFFu";
  const bool is_load = op == Opcode::Load8 || op == Opcode::Load16 || op == Opcode::Load16S || op == Opcode::Load32 ||
                       op == Opcode::LoadF32 || op == Opcode::LoadF64;
  if (is_load) {
    if (op == Opcode::LoadF64) {
      out << p << format_vreg(in.dest) << " = " << (local.doubles ? name : "tsl_bits_double(" + name + ")") << ";\n";
      return;
    }
    std::string bits = shift == 0 ? name : "(" + name + " >> " + std::to_string(shift) + ")";
    if (wide || width < 4) bits = "(uint32_t)" + bits;
    if (width < 4) bits = "(" + bits + " & " + mask + ")";
    out << p << format_vreg(in.dest) << " = ";
    if (op == Opcode::Load16S) {
      out << "(uint32_t)(int32_t)(int16_t)" << bits;
    } else if (op == Opcode::LoadF32) {
      out << "tsl_single_to_double(" << bits << ")";
    } else {
      out << bits;
    }
    out << ";\n";
    return;
  }
  const std::string value = value_operand(in, 0);
  std::string bits;
  switch (op) {
    case Opcode::StoreF32: bits = "tsl_double_to_single(" + value + ")"; break;
    case Opcode::StoreF64: bits = local.doubles ? value : "tsl_double_bits(" + value + ")"; break;
    case Opcode::StoreFprLow: bits = "tsl_fpr_low_word(" + value + ")"; break;
    default: bits = width < 4 ? "(" + value + " & " + mask + ")" : value; break;
  }
  if (width == local.size) {
    out << p << name << " = " << bits << ";\n";
    return;
  }
  const std::string type = wide ? "(uint64_t)" : "(uint32_t)";
  const std::string suffix = wide ? "ull" : "u";
  const std::uint64_t field = (width == 4 ? 0xFFFFFFFFull : width == 2 ? 0xFFFFull : 0xFFull) << shift;
  const std::uint64_t keep = ~field & (wide ? ~0ull : 0xFFFFFFFFull);
  char kept[24];
  std::snprintf(kept, sizeof kept, "0x%llX", static_cast<unsigned long long>(keep));
  out << p << name << " = (" << name << " & " << kept << suffix << ") | " << type << bits
      << (shift != 0 ? " << " + std::to_string(shift) : "") << ";\n";
}

std::string FunctionPrinter::format_vreg(ir::VReg reg) const {
  TextOut text;
  print_vreg(text, reg);
  return text.take();
}

// The text of an exit path (a return or a dispatch and return): the stores of the locals that
// CPUState does not hold yet, then the exit.
std::string FunctionPrinter::leave(const IRInstr& in, const std::string& exit) const {
  const StateTraffic* traffic = plan_.at(in);
  return traffic != nullptr ? store_text(traffic->store) + exit : exit;
}

// A jump to another function's entry calls it by name, which the host compiler may inline or
// turn into a jump of its own; any other address, and an import's stub, where the runtime binds
// the import, goes through the dispatcher.
std::string FunctionPrinter::dispatch_and_return(const IRInstr& in, std::uint32_t address) const {
  const std::string direct = named_jump(address) ? direct_call(address) : std::string();
  return leave(in, (direct.empty() ? "tsl_dispatch(cpu, 0x" + lower8(address) + "u);" : direct) + " return;");
}

std::string FunctionPrinter::continue_at(const IRInstr& in, std::size_t k) const {
  const Target next = target_operand(in, k);
  return next.resolved ? "goto " + next.text + ";" : dispatch_and_return(in, next.address);
}

std::string FunctionPrinter::format_operand(const ir::Operand& operand) const {
  TextOut text;
  print_operand(text, operand);
  return text.take();
}

std::string FunctionPrinter::value_operand(const IRInstr& in, std::size_t k) const {
  return k < in.operands.size() ? format_operand(in.operands[k]) : "/*missing*/";
}

void FunctionPrinter::print_vreg(TextOut& out, ir::VReg reg) const {
  if (reg.cls == RegClass::Temp) {
    const bool is_double = reg.index < double_temps_.size() && double_temps_[reg.index];
    out << (is_double ? "_ft" : "_t") << reg.index;
    return;
  }
  const int slot = register_slot(reg);
  if (slot >= 0) {
    out << register_local(static_cast<std::size_t>(slot));
  } else {
    out << "/*unknown_reg*/";
  }
}

void FunctionPrinter::print_operand(TextOut& out, const ir::Operand& operand) const {
  if (const auto* value = std::get_if<ImmOp>(&operand)) {
    out << "0x" << hex_digits(value->value, true, 8) << 'u';
  } else if (const auto* reg = std::get_if<RegOp>(&operand)) {
    print_vreg(out, reg->reg);
  } else if (const auto* label = std::get_if<LabelOp>(&operand)) {
    if (current_ != nullptr) {
      out << block_label_for(*current_, label->block);
    } else {
      out << "blk_id" << label->block;
    }
  } else {
    out << "/*unknown_operand*/";
  }
}

TextOut& FunctionPrinter::print(TextOut& out, const Printed& p) const {
  const std::size_t k = p.operand == Printed::kCondition ? 0 : static_cast<std::size_t>(p.operand);
  if (p.operand == Printed::kDestination) {
    print_vreg(out, p.instr.dest);
  } else if (const std::string* folded = p.operand == Printed::kCondition ? conditions_.condition(p.instr) : nullptr) {
    out << *folded;
  } else if (k < p.instr.operands.size()) {
    print_operand(out, p.instr.operands[k]);
  } else {
    out << "/*missing*/";
  }
  return out;
}

// The condition of a branch: operand 0, or the compare it folds (folds.h).
std::string FunctionPrinter::condition_operand(const IRInstr& in) const {
  const std::string* folded = conditions_.condition(in);
  return folded != nullptr ? *folded : value_operand(in, 0);
}

FunctionPrinter::Target FunctionPrinter::target_operand(const IRInstr& in, std::size_t k) const {
  if (k >= in.operands.size()) return {"/*missing_label*/"};
  if (current_ == nullptr) return {"/*no_func*/"};
  const ir::Operand& operand = in.operands[k];
  if (const auto* label = std::get_if<LabelOp>(&operand)) return {block_label_for(*current_, label->block)};
  if (const auto* value = std::get_if<ImmOp>(&operand)) {
    if (current_->block_by_address.count(value->value) != 0)
      return {NamingContext::block_label(current_->entry, value->value)};
    return {"_UNRESOLVED_0x" + upper8(value->value) + "_", false, value->value};
  }
  return {"/*bad_label*/"};
}

// What a call prints after the LR update: a direct call when the target is a function of the
// module, else the dispatcher; register targets (blrl, bclrl) always dispatch.
std::string FunctionPrinter::callee_text(const IRInstr& in, std::size_t k) const {
  const char* dispatcher = config_.image_mode ? "tsl_dispatch_linked" : "tsl_dispatch";
  if (k < in.operands.size()) {
    if (const auto* reg = std::get_if<RegOp>(&in.operands[k])) {
      return std::string(dispatcher) + "(cpu, " + format_vreg(reg->reg) + ");";
    }
  }
  const ImmOp* target = imm_at(in, k);
  const std::uint32_t t = target != nullptr ? target->value : 0;
  std::string direct = direct_call(t);
  return direct.empty() ? std::string(dispatcher) + "(cpu, 0x" + lower8(t) + "u);" : direct;
}

bool FunctionPrinter::named_jump(std::uint32_t address) const {
  return function_entries_.contains(address) && import_stubs_.count(address) == 0;
}

std::string FunctionPrinter::direct_call(std::uint32_t address) const {
  const std::size_t entry = function_entries_.find(address);
  if (entry == ir::EntryIndex::npos) return {};
  // The header named every function; a function printed on its own names its callees here.
  if (!names_->by_entry.empty()) return names_->by_entry[entry] + "(cpu);";
  const std::string* symbol = module_.symbol_at(address);
  return naming_->function_name(address, symbol != nullptr ? std::string_view(*symbol) : "") + "(cpu);";
}

void FunctionPrinter::emit_cond_br(const IRInstr& in, TextOut& out, const std::string& p, int level) {
  const std::string c = condition_operand(in);
  const Target t = target_operand(in, 1);
  const Target f = target_operand(in, 2);
  const std::uint32_t w = t.address;
  const std::uint32_t e = f.address;
  if (t.resolved && f.resolved) {
    out << p << "if (" << c << ") goto " << t.text << "; else goto " << f.text << ";\n";
  } else if (f.resolved) {
    if (w != 0) {
      out << p << "if (" << c << ") { " << dispatch_and_return(in, w) << " }\n" << p << "goto " << f.text << ";\n";
    } else {
      out << p << "if (!(" << c << ")) goto " << f.text << "; // addr-0 trap skipped\n";
    }
  } else if (t.resolved) {
    if (e != 0) {
      out << p << "if (" << c << ") goto " << t.text << ";\n" << p << dispatch_and_return(in, e) << "\n";
    } else {
      out << p << "if (" << c << ") goto " << t.text << "; // else: addr-0 trap, fall-through\n";
    }
  } else if (w != 0 && e != 0 && (named_jump(w) || named_jump(e))) {
    out << p << "if (" << c << ") { " << dispatch_and_return(in, w) << " }\n"
        << p << dispatch_and_return(in, e) << "\n";
  } else if (w != 0 && e != 0) {
    out << p << leave(in, "tsl_dispatch(cpu, (" + c + ") ? 0x" + lower8(w) + "u : 0x" + lower8(e) + "u); return;")
        << "\n";
  } else if (w != 0) {
    out << p << "if (" << c << ") { " << dispatch_and_return(in, w) << " }\n";
  } else if (e != 0) {
    out << p << "if (!(" << c << ")) { " << dispatch_and_return(in, e) << " }\n";
  } else {
    const std::string comment = config_.annotate && in.address != 0 ? "/* " + upper8(in.address) + " */ " : "";
    out << std::string(level * 4, ' ') << "// both-trap branch at " << comment << " skipped\n";
  }
}

// The unconditional bcctr: a switch over the recognised jump table, else the dispatcher.
void FunctionPrinter::emit_jump_through_ctr(const IRInstr& in, TextOut& out, const std::string& p) {
  const std::vector<std::uint32_t>* targets = nullptr;
  if (current_ != nullptr) {
    if (const auto it = current_->jump_tables.find(in.address); it != current_->jump_tables.end())
      targets = &it->second;
  }
  if (targets == nullptr) {
    out << p << leave(in, "tsl_dispatch(cpu, ctr); return;") << "\n";
    return;
  }
  out << p << "switch (ctr & ~3u) {\n";
  for (const std::uint32_t target : *targets) {
    out << p << "case 0x" << lower(target) << "u: goto " << NamingContext::block_label(current_->entry, target)
        << ";\n";
  }
  out << p << "default: " << leave(in, "tsl_dispatch(cpu, ctr & ~3u); return;") << "\n" << p << "}\n";
}

// Instructions that meet CPUState on the way (runtime helpers, traps) store the dirty locals
// before and reload the live ones after; calls and exits place their stores themselves.
void FunctionPrinter::emit_instr(const IRInstr& in, TextOut& out, int level) {
  std::string& p = prefix_;  // kept from statement to statement: no allocation for each
  p.assign(static_cast<std::size_t>(level) * 4, ' ');
  if (config_.annotate && in.address != 0) p.append("/* ").append(hex_digits(in.address, true, 8)).append(" */ ");
  const StateTraffic* traffic = plan_.at(in);
  const bool around = traffic != nullptr && (in.opcode == Opcode::PairedSingle || in.opcode == Opcode::StoreCond ||
                                             in.opcode == Opcode::FCtiwz || in.opcode == Opcode::Trap);
  if (around && traffic->store.any()) out << p << line_of(store_text(traffic->store));
  emit_instr_body(in, out, level, p);
  if (around && traffic->reload.any()) out << p << line_of(load_text(traffic->reload));
}

void FunctionPrinter::emit_instr_body(const IRInstr& in, TextOut& out, int level, const std::string& p) {
  const auto a = [&] { return Printed{*this, in, Printed::kCondition}; };
  const auto b = [&] { return Printed{*this, in, 1}; };
  const auto c = [&] { return Printed{*this, in, 2}; };
  const auto e = [&] { return Printed{*this, in, 3}; };
  const auto d = [&] { return Printed{*this, in, Printed::kDestination}; };
  // A call writes cpu->lr itself; the local, if read later, is reloaded after the call.
  const auto lr_update = [&] { out << p << "cpu->lr = 0x" << hex_digits(in.address + 4, false) << "u;\n"; };
  const StateTraffic* traffic = plan_.at(in);
  const auto stores = [&] {
    if (traffic != nullptr && traffic->store.any()) out << p << line_of(store_text(traffic->store));
  };
  const auto reloads = [&] {
    if (traffic != nullptr && traffic->reload.any()) out << p << line_of(load_text(traffic->reload));
  };

  if (const FrameView::SlotAccess* slot = frame_.slot_access(in)) {
    emit_slot_access(in, *slot, out, p);
    return;
  }
  const Form form = form_of(in.opcode);
  const FoldPlan::Note& note = conditions_.note(in);
  if (in.opcode != Opcode::FMAdd && in.opcode != Opcode::FMSub && in.opcode != Opcode::FNMAdd &&
      in.opcode != Opcode::FNMSub && ir::rounds_once_to_single(in)) {  // +, -, *, / or sqrt
    if (in.opcode == Opcode::FSqrt) {
      out << p << d() << (note.single_operands ? " = tsl_round_single(sqrt(" : " = tsl_fsqrts(") << value_operand(in, 0)
          << (note.single_operands ? "));\n" : ");\n");
      return;
    }
    if (note.single_operands) {
      // The operation on the singles themselves: it rounds once, as the double operation
      // rounded to single does (a double holds more than twice a single's significand), and
      // a chain of them stays in single registers, converted only where a double is needed.
      out << p << d() << " = (double)tsl_opaque_float((float)" << value_operand(in, 0) << form_of(in.opcode).text
          << "(float)" << value_operand(in, 1) << ");\n";
      return;
    }
    const char* name = in.opcode == Opcode::FAdd   ? "tsl_fadds"
                       : in.opcode == Opcode::FSub ? "tsl_fsubs"
                       : in.opcode == Opcode::FMul ? "tsl_fmuls"
                                                   : "tsl_fdivs";
    out << p << d() << " = " << name << "(" << value_operand(in, 0) << ", " << value_operand(in, 1) << ");\n";
    return;
  }
  if (in.opcode == Opcode::AddCarry) {
    const ImmOp* complement = imm_at(in, 3);
    out << p << d() << " = tsl_add_carry("
        << (complement != nullptr && complement->value == ir::kComplementFirst ? "~" : "") << value_operand(in, 0)
        << ", " << value_operand(in, 1) << ", " << value_operand(in, 2) << ", &" << format_vreg(ir::VReg::ca())
        << ");\n";
    return;
  }
  if (note.shrd_low != nullptr && note.shrd_high != nullptr) {  // rlwimi completing a double shift (folds.h)
    const IRInstr& rotated = *note.shrd_high;
    const std::uint32_t n = std::get<ImmOp>(rotated.operands.at(1)).value & 31;
    out << p << d() << " = tsl_shrd(" << value_operand(*note.shrd_low, 0) << ", " << value_operand(rotated, 0) << ", "
        << 32 - n << ");\n";
    return;
  }
  if (note.compare_bit != 0) {
    const bool is_signed = in.opcode == Opcode::CmpS;
    const std::string x = is_signed ? "(int32_t)" + condition_operand(in) : condition_operand(in);
    const std::string y = is_signed ? "(int32_t)" + value_operand(in, 1) : value_operand(in, 1);
    const char* relation = note.compare_bit == 3 ? " < " : note.compare_bit == 2 ? " > " : " == ";
    out << p << d() << " = (uint32_t)(" << x << relation << y << ") << " << unsigned{note.compare_bit} << ";\n";
    return;
  }
  if ((in.opcode == Opcode::CmpS || in.opcode == Opcode::CmpU) && in.operands.size() == 3) {
    // A compare with the copy of SO, which is 0 when SO stays clear.
    out << p << d() << form.text << a() << ", " << b() << (so_clear_ ? ");\n" : ") | xer >> 31;\n");
    return;
  }
  switch (form.shape) {
    case Shape::Infix: out << p << d() << " = " << a() << form.text << b() << ";\n"; return;
    case Shape::Call2: out << p << d() << form.text << a() << ", " << b() << ");\n"; return;
    case Shape::Call1: out << p << d() << form.text << a() << ");\n"; return;
    case Shape::Prefix: out << p << d() << form.text << a() << ";\n"; return;
    case Shape::Store: out << p << form.text << b() << ", " << a() << ");\n"; return;
    case Shape::None: break;
  }

  switch (in.opcode) {
    case Opcode::Br: {
      const Target t = target_operand(in, 0);
      if (t.resolved) {
        out << p << "goto " << t.text << ";\n";
      } else if (t.address != 0) {
        out << p << dispatch_and_return(in, t.address) << "\n";
      } else {
        out << p << leave(in, "return; // unconditional addr-0 trap") << "\n";
      }
      return;
    }
    case Opcode::CondBr: emit_cond_br(in, out, p, level); return;
    case Opcode::BrCtr:
      if (in.operands.empty()) {
        emit_jump_through_ctr(in, out, p);
        return;
      }
      {  // Conditional bcctr: the jump nested under the condition, then the fall-through.
        std::string inner =
            std::string(static_cast<std::size_t>(level + 1) * 4, ' ') + p.substr(static_cast<std::size_t>(level) * 4);
        out << p << "if (" << a() << ") {\n";
        emit_jump_through_ctr(in, out, inner);
        out << p << "}\n";
        out << p << continue_at(in, 1) << "\n";
      }
      return;
    case Opcode::Call:  // a register target (blrl) dispatches, see callee_text
      lr_update();
      stores();
      out << p << callee_text(in, 0) << "\n";
      reloads();
      return;
    case Opcode::CondCall: {  // a register target (bclrl) dispatches, see callee_text
      const ImmOp* target = imm_at(in, 1);
      const bool register_target = in.operands.size() > 1 && std::holds_alternative<RegOp>(in.operands[1]);
      const std::uint32_t t = target != nullptr ? target->value : 0;
      if (!register_target && t == in.address + 4) {  // bcl 20,31,$+4 only reads the PC
        out << p << "lr = 0x" << lower(in.address + 4) << "u;\n";
        return;
      }
      lr_update();
      stores();
      out << p << "if (" << a() << ") " << callee_text(in, 1) << "\n";
      reloads();
      return;
    }
    case Opcode::CallCtr:
      lr_update();
      stores();
      if (in.operands.empty()) {
        out << p << "tsl_call_indirect(cpu, ctr);\n";
      } else {  // conditional bcctrl
        out << p << "if (" << a() << ") tsl_call_indirect(cpu, ctr);\n";
      }
      reloads();
      return;
    case Opcode::Ret: out << p << leave(in, "return;") << "\n"; return;
    case Opcode::CondRet: {
      const std::string exit = leave(in, "return;");
      out << p << "if (" << a() << ") " << (exit == "return;" ? exit : "{ " + exit + " }") << "\n";
      out << p << continue_at(in, 1) << "\n";
      return;
    }
    // Mul and Neg wrap in unsigned arithmetic: the signed forms overflow (0x80000000 * -1,
    // -0x80000000), which C++ leaves undefined and the optimiser then folds into wrong compares.
    case Opcode::Mul: out << p << d() << " = " << a() << " * " << b() << ";\n"; return;
    case Opcode::MulHiS:
      out << p << d() << " = (uint32_t)(((int64_t)(int32_t)" << a() << " * (int64_t)(int32_t)" << b() << ") >> 32);\n";
      return;
    case Opcode::MulHiU:
      out << p << d() << " = (uint32_t)(((uint64_t)" << a() << " * (uint64_t)" << b() << ") >> 32);\n";
      return;
    case Opcode::Neg: out << p << d() << " = 0u - " << a() << ";\n"; return;
    case Opcode::Shl: out << p << d() << " = " << a() << " << (" << b() << " & 31u);\n"; return;
    case Opcode::ShrU: out << p << d() << " = " << a() << " >> (" << b() << " & 31u);\n"; return;
    case Opcode::ShrS: out << p << d() << " = (uint32_t)((int32_t)" << a() << " >> (" << b() << " & 31u));\n"; return;
    case Opcode::Rlwinm: {
      const ImmOp* sh = imm_at(in, 1);
      const ImmOp* mb = imm_at(in, 2);
      const ImmOp* me = imm_at(in, 3);
      if (sh != nullptr && mb != nullptr && me != nullptr) {
        out << p << d() << " = ";
        print_rotate(out, value_operand(in, 0), rotate_form(sh->value, mb->value, me->value));
        out << ";\n";
        return;
      }
      out << p << d() << " = tsl_rlwinm(" << a() << ", " << b() << ", " << c() << ", " << e() << ");\n";
      return;
    }
    case Opcode::Store8: out << p << "tsl_write8(mem, " << b() << ", (uint8_t)" << a() << ");\n"; return;
    case Opcode::Store16: out << p << "tsl_write16(mem, " << b() << ", (uint16_t)" << a() << ");\n"; return;
    case Opcode::StoreFprLow: out << p << "tsl_write32(mem, " << b() << ", tsl_fpr_low_word(" << a() << "));\n"; return;
    // These three need their immediates; anything else throws and aborts code generation.
    case Opcode::PairedSingle:
      out << p << "tsl_ps(cpu, " << immediate(std::get<ImmOp>(in.operands.at(0)).value) << ");\n";
      return;
    case Opcode::CopyPs1: {
      const std::string n = std::to_string(std::get<ImmOp>(in.operands.at(0)).value);
      out << p << "ps1_" << n << " = f" << n << ";\n";
      return;
    }
    case Opcode::Trap:
      out << p << (in.operands.size() > 2 ? "tsl_illegal(cpu, " : "tsl_trap(cpu, ")
          << immediate(std::get<ImmOp>(in.operands.at(0)).value) << ", "
          << immediate(std::get<ImmOp>(in.operands.at(1)).value) << ");\n";
      return;
    case Opcode::SignExt: {
      const ImmOp* bits = imm_at(in, 1);
      out << p << d() << " = (uint32_t)(int32_t)((int" << (bits != nullptr ? bits->value : 0) << "_t)" << a() << ");\n";
      return;
    }
    case Opcode::FSel: out << p << d() << " = (" << a() << " >= 0.0) ? " << b() << " : " << c() << ";\n"; return;
    case Opcode::FMAdd:
    case Opcode::FMSub:
    case Opcode::FNMAdd:
    case Opcode::FNMSub: {
      const ImmOp* precision = imm_at(in, 3);
      if (precision != nullptr && precision->value == 1) {  // single precision, rounded once
        out << p << d() << single_fused(in.opcode) << a() << ", " << b() << ", " << c() << ");\n";
        return;
      }
      const bool negated = in.opcode == Opcode::FNMAdd || in.opcode == Opcode::FNMSub;
      const bool subtract = in.opcode == Opcode::FMSub || in.opcode == Opcode::FNMSub;
      out << p << d() << (negated ? " = -fma(" : " = fma(") << a() << ", " << b() << ", "
          << (subtract ? "-(" + value_operand(in, 2) + ")" : value_operand(in, 2)) << ");\n";
      return;
    }
    case Opcode::FCtiwz: {
      const ImmOp* mode = imm_at(in, 2);
      const bool to_nearest = mode != nullptr && mode->value == 1;  // fctiw
      out << p << (to_nearest ? "tsl_fctiw(cpu, " : "tsl_fctiwz(cpu, ") << d() << ", " << a() << ", " << b()
          << " != 0);\n";
      return;
    }
    case Opcode::Nop:
      if (config_.annotate) out << p << "/* nop */\n";
      return;
    case Opcode::Unreachable: out << p << "__builtin_unreachable();\n"; return;
    default:
      out << std::string(static_cast<std::size_t>(level) * 4, ' ') << "// unhandled opcode "
          << static_cast<unsigned>(in.opcode) << "\n";
      return;
  }
}

}  // namespace tessel::codegen
