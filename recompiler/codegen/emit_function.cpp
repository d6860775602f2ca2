// Blocks and functions: one C++ function per IR function, one label per block, temporaries
// declared up front so that every goto may cross them.
#include <algorithm>
#include <string>
#include <utility>

#include "codegen/function_printer.h"
#include "codegen/hex_text.h"

namespace tessel::codegen {
namespace {

using ir::Opcode;

HexDigits lower(std::uint32_t value) { return hex_digits(value, false); }

// Opcodes whose result is a double; every other destination holds a 32-bit integer.
bool produces_double(Opcode op) {
  const auto n = static_cast<std::uint16_t>(op);
  return op == Opcode::LoadF32 || op == Opcode::LoadF64 || op == Opcode::FSel || op == Opcode::FCtiwz ||
         op == Opcode::I32ToF || op == Opcode::F32ToF64 ||
         (n >= static_cast<std::uint16_t>(Opcode::FAdd) && n <= static_cast<std::uint16_t>(Opcode::FNMSub));
}

void sort_unique(std::vector<std::uint32_t>& values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

void declare(TextOut& out, const char* type, const char* prefix, const std::vector<std::uint32_t>& temps) {
  out << "    " << type << " ";
  for (std::size_t i = 0; i < temps.size(); ++i) out << (i == 0 ? "" : ", ") << prefix << temps[i];
  out << ";\n";
}

}  // namespace

FunctionPrinter::FunctionPrinter(const ir::IRModule& module, std::shared_ptr<const ModuleNames> names,
                                 EmitConfig config, bool so_clear)
    : module_(module),
      names_(std::move(names)),
      function_entries_(names_->entries),
      import_stubs_(names_->import_stubs),
      naming_(names_->naming.get()),
      config_(std::move(config)),
      so_clear_(so_clear) {}

const std::string& FunctionPrinter::name_of(std::uint32_t entry, std::string_view hint) const {
  if (!names_->by_entry.empty()) {
    if (const std::size_t k = function_entries_.find(entry); k != ir::EntryIndex::npos) return names_->by_entry[k];
  }
  return naming_->function_name(entry, hint);
}

std::string FunctionPrinter::block_label_for(const ir::IRFunction& function, std::uint32_t id) const {
  // Blocks are normally stored at their id; the scan covers hand-made functions.
  if (id < function.blocks.size() && function.blocks[id].id == id && function.blocks[id].start != 0) {
    return NamingContext::block_label(function.entry, function.blocks[id].start);
  }
  for (const ir::BasicBlock& block : function.blocks) {
    if (block.id == id && block.start != 0) return NamingContext::block_label(function.entry, block.start);
  }
  return "blk_id" + std::to_string(id);
}

void FunctionPrinter::emit_block(const ir::BasicBlock& block, const ir::IRFunction& function, TextOut& out) {
  out << "  "
      << (block.start != 0 ? NamingContext::block_label(function.entry, block.start)
                           : "blk_id" + std::to_string(block.id));
  if (config_.annotate && block.start != 0) {
    out << ": ; // 0x" << lower(block.start) << "\n";
  } else {
    out << ": ;\n";
  }
  bool have_previous = false;
  std::uint32_t previous = 0;
  // A guest instruction whose every statement the frame decision drops (it only saved,
  // restored or copied an entry value the function preserves) still gets its address line.
  bool all_dropped = false;
  const auto mark_dropped = [&] {
    if (all_dropped && config_.annotate && previous != 0)
      out << "        /* " << upper_hex8(previous) << " */ /* preserved */\n";
  };
  for (const ir::IRInstr& instr : block.instrs) {
    const bool dropped = frame_.dropped(instr);
    const bool skipped = conditions_.note(instr).skipped || dropped;
    // One coverage point per guest instruction, however many IR instructions it became.
    if (instr.address != 0 && (!have_previous || instr.address != previous)) {
      mark_dropped();
      all_dropped = true;
      out << "    TSL_COVERAGE_PC(0x" << lower(instr.address) << "u);\n";
    }
    have_previous = true;
    previous = instr.address;
    all_dropped = all_dropped && dropped;
    if (!skipped) emit_instr(instr, out, 2);
  }
  mark_dropped();
}

// The register locals, those read before being written loaded from CPUState, and the memory
// base: "uint32_t r1 = TSL_GET(cpu->r[1]), r3;", "double f1;", "uint8_t* const mem = cpu->mem;".
void FunctionPrinter::declare_registers(TextOut& out) const {
  // Slots [from, to), then CA on the line of the other special registers (the last slot).
  const auto line = [&](const char* type, std::size_t from, std::size_t to, bool with_ca) {
    RegisterSet slots = (RegisterSet().set() >> (kRegisterSlots - (to - from))) << from;
    if (with_ca) slots.set(kCaSlot);
    bool empty = true;
    for_each_slot(plan_.held & slots, [&](std::size_t at) {
      if (empty) {
        out << "    " << type << " ";
      } else {
        out << ", ";
      }
      empty = false;
      out << register_local(at);
      if (plan_.entry.test(at)) out << " = TSL_GET(" << register_field(at) << ")";
    });
    if (!empty) out << ";\n";
  };
  line("uint32_t", 0, kFprSlot, false);
  line("double", kFprSlot, kCrSlot, false);
  line("uint32_t", kCrSlot, kPs1Slot, true);
  // Where no code of the module writes XER, the compares leave it out, so its local may go unread.
  if (so_clear_ && plan_.held.test(kXerSlot)) out << "    (void)" << register_local(kXerSlot) << ";\n";
  line("double", kPs1Slot, kCaSlot, false);
  if (plan_.uses_memory) out << "    uint8_t* const mem = cpu->mem;\n";
  // The frame slots in host locals.
  for (const char* type : {"uint32_t", "uint64_t", "double"}) {
    std::string text;
    for (const FrameView::Local& local : frame_.locals) {
      const char* its = local.doubles ? "double" : local.size == 8 ? "uint64_t" : "uint32_t";
      if (std::string_view(its) == type) text += (text.empty() ? "" : ", ") + slot_local_name(local.offset);
    }
    if (!text.empty()) out << "    " << type << " " << text << ";\n";
  }
}

void FunctionPrinter::collect_temporaries(const ir::IRFunction& function, std::vector<std::uint32_t>& integers,
                                          std::vector<std::uint32_t>& doubles) {
  for (const ir::BasicBlock& block : function.blocks) {
    for (const ir::IRInstr& instr : block.instrs) {
      if (!instr.has_dest || instr.dest.cls != ir::RegClass::Temp || conditions_.note(instr).skipped ||
          frame_.dropped(instr)) {
        continue;
      }
      (produces_double(instr.opcode) ? doubles : integers).push_back(instr.dest.index);
    }
  }
  sort_unique(integers);
  sort_unique(doubles);
}

void FunctionPrinter::emit_function(const ir::IRFunction& function, plan::FunctionPlans plans, TextOut& out) {
  // The current function and its doubles belong to this call only, also when an instruction
  // with malformed operands throws out of it.
  struct Reset {
    FunctionPrinter& emitter;
    ~Reset() {
      emitter.current_ = nullptr;
      emitter.double_temps_.clear();
      emitter.plan_ = {};
      emitter.conditions_ = {};
      emitter.frame_ = {};
    }
  } reset{*this};
  current_ = &function;
  frame_ = std::move(plans.frame);
  std::vector<std::uint32_t> integers;
  std::vector<std::uint32_t> doubles;
  collect_temporaries(function, integers, doubles);
  for (const std::uint32_t t : doubles) {
    if (t >= double_temps_.size()) double_temps_.resize(std::size_t{t} + 1);
    double_temps_[t] = true;
  }
  plan_ = std::move(plans.registers);
  // The folded conditions name temporaries by their type, so they come after the first
  // collection; the second one leaves out the temporaries no printed statement defines.
  conditions_ = plan_folds(function, [this](const ir::Operand& operand) { return format_operand(operand); });
  integers.clear();
  doubles.clear();
  collect_temporaries(function, integers, doubles);

  if (config_.annotate) out << "// " << function.name << " @ 0x" << lower(function.entry) << "\n";
  out << "void " << name_of(function.entry, function.name) << "(CPUState* cpu) {\n";
  out << "    TSL_COVERAGE_FUNCTION(0x" << lower(function.entry) << "u);\n";
  declare_registers(out);
  if (!integers.empty()) declare(out, "uint32_t", "_t", integers);
  if (!doubles.empty()) declare(out, "double", "_ft", doubles);
  if (plan_.held.any() || plan_.uses_memory || !integers.empty() || !doubles.empty()) out << "\n";
  if (!function.blocks.empty() && function.blocks.front().start != function.entry) {
    out << "    goto " << NamingContext::block_label(function.entry, function.entry) << ";\n";
  }
  for (const ir::BasicBlock& block : function.blocks) emit_block(block, function, out);
  out << "}\n\n";
}

}  // namespace tessel::codegen
