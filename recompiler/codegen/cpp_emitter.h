// C++ code generation: prints an IRModule as C++ source over the guest runtime's CPUState.
//
// Every guest function becomes one C++ function whose body is a flat run of labels and gotos,
// one label per basic block and one statement per IR instruction, less those folded into a
// later one (folds.h); temporaries and the guest registers the function names are locals
// declared at the top (register_locals.h says where the registers meet CPUState), and guest
// memory is reached through a local copy of cpu->mem. Control that leaves the function
// (calls, tail branches, branches out of the function) goes through the runtime's dispatch. `emit` writes the whole file set of a
// module into a directory: a header, a data file, a registration file and numbered part files
// (in image mode also the executable image blob and its loader), rewriting only files whose
// content changed and archiving part files that are no longer made.
//
// Failures return false and leave one message in error(); malformed IR is not validated and
// prints comment markers (/*missing*/, /*bad_label*/, ...) that fail to compile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "analysis/frame_join.h"
#include "codegen/folds.h"
#include "codegen/naming_context.h"
#include "codegen/register_locals.h"
#include "codegen/text_out.h"
#include "ir/entry_index.h"
#include "ir/ir.h"
#include "rpx/rpx_module.h"

namespace tessel::codegen {

struct EmitConfig {
  bool annotate = true;  // address comments, "/* nop */" lines, block-label and function comments
  bool emit_data_file = true;
  bool image_mode = false;  // executable image blob; unknown callees go through tsl_dispatch_linked
  std::uint32_t functions_per_part = 500;  // 0: every function in one part file
  std::string runtime_header = "tessel_runtime.h";
  unsigned jobs = 1;  // part files written at once; the files are the same for any number
  // A part also closes before the function that would take it past this many bytes of text (a
  // function larger than that gets a part of its own): compilers need time and memory far
  // beyond linear in the size of one file. 0: no size limit.
  std::size_t part_bytes = std::size_t{4} << 20;
};

// The functions of one file set, in module order. Entries and names are known before any body
// exists (they fix the header, the registration and every direct call); `body(i, refs[i])`
// builds the i-th body while its part file is written, and the body is dropped once printed, so one
// function's IR is alive at a time.
struct FunctionList {
  std::vector<ir::FunctionRef> refs;
  std::function<ir::IRFunction(std::size_t, const ir::FunctionRef&)> body;
  std::function<void()> on_printed;  // after each function's text, when set (progress)

  // The functions an IR module already holds, bodies copied on demand.
  static FunctionList of(const ir::IRModule& module);
};

class CppEmitter {
 public:
  // `module` gives the name, the symbols and the data sections; the functions are `functions`.
  CppEmitter(const ir::IRModule& module, FunctionList functions, const rpx::RpxModule& rpx, NamingContext naming,
             EmitConfig config);
  // The functions of `module` itself.
  CppEmitter(const ir::IRModule& module, const rpx::RpxModule& rpx, NamingContext naming, EmitConfig config);

  // Writes the file set into `out` (created with its parents).
  bool emit(const std::filesystem::path& out);
  const std::string& error() const { return error_; }
  // The same text in one string, the files one after another (header, data, registration,
  // then every function under one prologue), on this thread and without touching the disk: for
  // the analysis harness, which generates a module per input.
  std::string emit_text();

  // The pieces of the file set (file_set.cpp).
  void emit_header(TextOut& out);
  void emit_data(std::ostream& out);
  void emit_registration(TextOut& out);
  std::string file_prologue() const;
  static bool write_text_if_changed(const std::filesystem::path& path, std::string_view text);
  // Image mode (ppc_image.cpp): M_ppc_image.bin, the code sections back to back, and the loader
  // M_ppc_image.cpp that checks the blob and copies it into guest memory.
  bool emit_ppc_image(const std::filesystem::path& out);

  // Functions and blocks (emit_function.cpp).
  void emit_function(const ir::IRFunction& function, TextOut& out);
  void emit_block(const ir::BasicBlock& block, const ir::IRFunction& function, TextOut& out);
  std::string block_label_for(const ir::IRFunction& function, std::uint32_t id) const;
  // The name of a function of the module: the header's, or (before the header) a new one.
  const std::string& name_of(std::uint32_t entry, std::string_view hint) const;

  // Instructions and operands (emit_instr.cpp).
  void emit_instr(const ir::IRInstr& instr, TextOut& out, int level);
  std::string format_vreg(ir::VReg reg) const;
  std::string format_operand(const ir::Operand& operand) const;

  NamingContext& naming() { return *naming_; }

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
    const CppEmitter& emitter;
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
  bool named_jump(std::uint32_t address) const;           // a branch there calls a function by name
  std::string leave(const ir::IRInstr& instr, const std::string& exit) const;
  std::string dispatch_and_return(const ir::IRInstr& instr, std::uint32_t address) const;
  void emit_cond_br(const ir::IRInstr& instr, TextOut& out, const std::string& p, int level);
  void emit_jump_through_ctr(const ir::IRInstr& instr, TextOut& out, const std::string& p);
  void emit_instr_body(const ir::IRInstr& instr, TextOut& out, int level, const std::string& p);
  void declare_registers(TextOut& out) const;
  static std::string slot_local_name(std::int32_t offset);
  void emit_slot_access(const ir::IRInstr& instr, const FrameView::SlotAccess& access, TextOut& out,
                        const std::string& p);
  void collect_temporaries(const ir::IRFunction& function, std::vector<std::uint32_t>& integers,
                           std::vector<std::uint32_t>& doubles);
  bool emit_data_file(const std::filesystem::path& path);
  bool emit_parts(const std::filesystem::path& out, std::vector<std::string>& written);
  // Prints functions [first, end) into pieces of at most config_.part_bytes (but one function
  // each) and writes each piece to a file beside `out`'s parts, named in `pieces`; false when one
  // cannot be written. The buffer is kept from piece to piece, so that megabytes of fresh memory
  // are not mapped and zeroed for every part.
  bool write_pieces(const std::filesystem::path& out, std::size_t chunk, std::size_t first, std::size_t end,
                    std::vector<std::filesystem::path>& pieces);
  TextOut part_;
  bool archive_stale_parts(const std::filesystem::path& out, const std::vector<std::string>& written);
  bool fail(std::string message);
  ImportStubs import_stubs() const;
  // The call summaries the bodies are printed with, from every function's node and frame summary
  // (in module order): the frame decisions first, then the summaries with what they drop.
  void summarize_calls(std::vector<CallNode> nodes, std::vector<analysis::FrameSummary>& frames,
                       const ImportStubs& imports);
  // The instructions the current function drops and the registers it never stores, from its
  // frame decision (empty when it drops nothing).
  FrameView frame_view(const ir::IRFunction& function) const;

  const ir::IRModule& module_;
  std::shared_ptr<const FunctionList> functions_;  // shared by the copies that write parts
  const rpx::RpxModule& rpx_;
  // Shared with the copies that write parts, which never name a function themselves: they
  // print the header's names (entry_names_). Copying hundreds of thousands of names per worker
  // cost more than the parts it saved.
  std::shared_ptr<NamingContext> naming_;
  EmitConfig config_;
  ir::EntryIndex function_entries_;
  // The header's name of each entry, by its number in function_entries_; shared by the copies.
  // Set by emit_header.
  std::shared_ptr<const std::vector<std::string>> entry_names_;
  const ir::IRFunction* current_ = nullptr;  // set only while emit_function runs
  std::vector<bool> double_temps_;  // by temporary number: the current function's doubles
  std::string prefix_;  // the current statement's indentation and address comment
  // The module's, from emit(), shared with the copies; empty when functions are emitted alone.
  std::shared_ptr<const CallSummaries> summaries_ = std::make_shared<const CallSummaries>();
  // The frame decisions and the instructions they concern, by entry number in function_entries_;
  // shared by the copies. Empty when functions are emitted alone.
  struct FrameEmit {
    analysis::FrameDecision decision;
    std::vector<analysis::FrameMark> marks;  // kept only where the decision changes something
  };
  std::shared_ptr<const std::vector<FrameEmit>> frames_;
  bool so_clear_ = false;  // no code of the module writes XER: SO is clear at every compare
  std::unordered_set<std::uint32_t> import_stubs_;  // the runtime binds its imports there
  RegisterPlan plan_;  // the current function's; empty outside emit_function
  FoldPlan conditions_;  // likewise
  FrameView frame_;      // likewise
  std::string error_;
};

}  // namespace tessel::codegen
