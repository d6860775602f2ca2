// C++ code generation of one function: prints an IRFunction as C++ over the guest runtime's
// CPUState, with the plans made for it (plan/register_plan.h) handed in as data.
//
// Every guest function becomes one C++ function whose body is a flat run of labels and gotos,
// one label per basic block and one statement per IR instruction, less those folded into a
// later one (folds.h); temporaries and the guest registers the function names are locals
// declared at the top (the register plan says where the registers meet CPUState), and guest
// memory is reached through a local copy of cpu->mem. Control that leaves the function
// (calls, tail branches, branches out of the function) goes through the runtime's dispatch.
// The file set the functions go into is file_set.h's.
//
// Malformed IR is not validated and prints comment markers (/*missing*/, /*bad_label*/, ...)
// that fail to compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "codegen/folds.h"
#include "codegen/naming_context.h"
#include "codegen/register_text.h"
#include "codegen/text_out.h"
#include "ir/entry_index.h"
#include "ir/ir.h"
#include "plan/register_plan.h"

namespace tessel::codegen {

struct EmitConfig {
  bool annotate = true;  // address comments, "/* nop */" lines, block-label and function comments
  bool emit_data_file = true;
  bool image_mode = false;                 // executable image blob; unknown callees go through tsl_dispatch_linked
  std::uint32_t functions_per_part = 500;  // 0: every function in one part file
  std::string runtime_header = "tessel_runtime.h";
  unsigned jobs = 1;  // part files written at once; the files are the same for any number
  // A part also closes before the function that would take it past this many bytes of text (a
  // function larger than that gets a part of its own): compilers need time and memory far
  // beyond linear in the size of one file. 0: no size limit.
  std::size_t part_bytes = std::size_t{4} << 20;
};

// The names every declaration and call prints, shared by the printers of all part workers.
struct ModuleNames {
  ir::EntryIndex entries;  // the module's functions
  std::shared_ptr<NamingContext> naming;
  // The header's name of each entry, by its number in `entries`; empty until the header is
  // written (file_set.h), and then the name printers use: they never name a function themselves.
  std::vector<std::string> by_entry;
  std::unordered_set<std::uint32_t> import_stubs;  // the runtime binds its imports there
};

class FunctionPrinter {
 public:
  // `module` gives the symbols direct calls are named by; `so_clear`: no code of the module
  // writes XER, so SO is clear at every compare.
  FunctionPrinter(const ir::IRModule& module, std::shared_ptr<const ModuleNames> names, EmitConfig config,
                  bool so_clear);

  // Prints `function` with its plans, made for this very object.
  void emit_function(const ir::IRFunction& function, plan::FunctionPlans plans, TextOut& out);

  // One statement, and the text of an operand or register: of the function being printed,
  // or of none (no labels, no plans).
  void emit_instr(const ir::IRInstr& instr, TextOut& out, int level);
  std::string format_vreg(ir::VReg reg) const;
  std::string format_operand(const ir::Operand& operand) const;

 private:
  struct Target {
    std::string text;
    bool resolved = true;
    std::uint32_t address = 0;  // the guest address of an unresolved target
  };

  std::string value_operand(const ir::IRInstr& instr, std::size_t k) const;
  std::string condition_operand(const ir::IRInstr& instr) const;
  // value_operand, condition_operand and format_vreg printed straight into the text, as most
  // statements use them: no string of their own.
  struct Printed {
    const FunctionPrinter& emitter;
    const ir::IRInstr& instr;
    int operand;  // kCondition, kDestination or an operand number
    static constexpr int kCondition = -1, kDestination = -2;
  };
  friend TextOut& operator<<(TextOut& out, const Printed& p) { return p.emitter.print(out, p); }
  TextOut& print(TextOut& out, const Printed& p) const;
  void print_vreg(TextOut& out, ir::VReg reg) const;
  void print_operand(TextOut& out, const ir::Operand& operand) const;
  Target target_operand(const ir::IRInstr& instr, std::size_t k) const;
  std::string callee_text(const ir::IRInstr& instr, std::size_t k) const;
  std::string direct_call(std::uint32_t address) const;  // "Name(cpu);" at an entry, else empty
  bool named_jump(std::uint32_t address) const;          // a branch there calls a function by name
  std::string leave(const ir::IRInstr& instr, const std::string& exit) const;
  std::string dispatch_and_return(const ir::IRInstr& instr, std::uint32_t address) const;
  // Where the code goes on after a branch not taken, operand k: a goto, or out of the function.
  std::string continue_at(const ir::IRInstr& instr, std::size_t k) const;
  void emit_cond_br(const ir::IRInstr& instr, TextOut& out, const std::string& p, int level);
  void emit_jump_through_ctr(const ir::IRInstr& instr, TextOut& out, const std::string& p);
  void emit_instr_body(const ir::IRInstr& instr, TextOut& out, int level, const std::string& p);
  void declare_registers(TextOut& out) const;
  static std::string slot_local_name(std::int32_t offset);
  void emit_slot_access(const ir::IRInstr& instr, const FrameView::SlotAccess& access, TextOut& out,
                        const std::string& p);
  void collect_temporaries(const ir::IRFunction& function, std::vector<std::uint32_t>& integers,
                           std::vector<std::uint32_t>& doubles);
  void emit_block(const ir::BasicBlock& block, const ir::IRFunction& function, TextOut& out);
  std::string block_label_for(const ir::IRFunction& function, std::uint32_t id) const;
  // The name of a function of the module: the header's, or (before the header) a new one.
  const std::string& name_of(std::uint32_t entry, std::string_view hint) const;

  const ir::IRModule& module_;
  std::shared_ptr<const ModuleNames> names_;
  const ir::EntryIndex& function_entries_;                 // names_->entries
  const std::unordered_set<std::uint32_t>& import_stubs_;  // names_->import_stubs
  const NamingContext* naming_;                            // names_->naming
  EmitConfig config_;
  bool so_clear_ = false;
  const ir::IRFunction* current_ = nullptr;  // set only while emit_function runs
  std::vector<bool> double_temps_;           // by temporary number: the current function's doubles
  std::string prefix_;                       // the current statement's indentation and address comment
  RegisterPlan plan_;                        // the current function's; empty outside print
  FoldPlan conditions_;                      // likewise
  FrameView frame_;                          // likewise
};

}  // namespace tessel::codegen
