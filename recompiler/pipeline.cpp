#include "pipeline.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analysis/cfg_builder.h"
#include "analysis/function_discovery.h"
#include "audit_inventory.h"
#include "code_stream.h"
#include "diagnostics/diag_engine.h"
#include "driver.h"
#include "ir/entry_index.h"
#include "pipeline_inputs.h"

namespace tessel {

namespace {

constexpr std::uint32_t kMaxInstructions = 50000;

void print_discovery_counters(std::size_t boundaries, const analysis::FunctionDiscovery::Counters& c) {
  std::cerr << "Discovered " << boundaries << " function candidates.\n"
            << "Recognized " << c.pre_stack_prologues << " pre-stack LR-save prologues.\n"
            << "Recognized " << c.post_stack_prologues << " post-stack LR-save prologues with validated unwinds.\n"
            << "Added " << c.isolated_leaves << " isolated address-taken leaves from code relocations.\n"
            << "Added " << c.tail_callbacks << " relocation-backed conditional tail callbacks.\n"
            << "Added " << c.backward_leaf_thunks << " relocation-backed isolated backward leaf thunks.\n"
            << "Added " << c.pointer_entries << " entries at other code addresses built by lis/addi pairs.\n";
}

ir::EntryIndex entries_of(const std::vector<analysis::FunctionBoundary>& boundaries) {
  std::vector<std::uint32_t> entries;
  entries.reserve(boundaries.size());
  for (const analysis::FunctionBoundary& boundary : boundaries) entries.push_back(boundary.start);
  return ir::EntryIndex(std::move(entries));
}

// Threads for the work that splits into independent pieces (walks over the code, functions,
// part files): the machine's, at most four (each part file's writer holds one part's text).
unsigned code_jobs() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%x", value);
  return text;
}

}  // namespace

std::optional<std::vector<analysis::FunctionBoundary>> discover_functions(
    const cli::CliOptions& options, const rpx::RpxModule& module, analysis::FrameAuditCallback frame_audit,
    analysis::ThunkAuditCallback thunk_audit, analysis::PointerEntryAuditCallback pointer_audit) {
  analysis::FunctionDiscovery::Config config;
  config.jobs = code_jobs();
  config.on_frame_audit = std::move(frame_audit);
  config.on_thunk_audit = std::move(thunk_audit);
  config.on_pointer_audit = std::move(pointer_audit);
  // A profile's hints hold for the executable it was made for, so they come only with it.
  std::vector<analysis::FunctionHint> profile_hints;
  if (!options.analyzer_entries.empty()) {
    AnalyzerEntries file = read_analyzer_entries(options.analyzer_entries);
    if (!file.error.empty()) {
      std::cerr << file.error << "\n";
      return std::nullopt;
    }
    config.analyzer_entries = std::move(file.entries);
    profile_hints = std::move(file.hints);
    std::cerr << "Loaded " << config.analyzer_entries.size() << " analyzer entries for corroboration\n";
    if (!profile_hints.empty()) {
      const auto forced = std::count_if(profile_hints.begin(), profile_hints.end(),
                                        [](const analysis::FunctionHint& hint) { return hint.force; });
      std::cerr << "Loaded " << profile_hints.size() << " discovery hints (" << forced << " forced)\n";
    }
  }

  analysis::FunctionDiscovery discovery(module, std::move(config));
  for (const analysis::FunctionHint& hint : profile_hints) discovery.add_hint(hint);
  if (!options.hints_file.empty()) {
    HintsFile hints = read_hints_file(options.hints_file);
    if (!hints.error.empty()) {
      std::cerr << hints.error << "\n";
      return std::nullopt;
    }
    for (const analysis::FunctionHint& hint : hints.hints) discovery.add_hint(hint);
    std::cerr << "Forced " << hints.hints.size() << " diagnostic entry hints from " << options.hints_file << "\n";
  }

  std::vector<analysis::FunctionBoundary> boundaries = discovery.discover();
  if (options.verbose) print_discovery_counters(boundaries.size(), discovery.counters());
  return boundaries;
}

FunctionPlan plan_functions(const analysis::CFGBuilder& builder, const rpx::RpxModule& module,
                            const std::vector<analysis::FunctionBoundary>& boundaries, bool verbose) {
  FunctionPlan plan;
  plan.functions.reserve(boundaries.size());
  for (const analysis::FunctionBoundary& boundary : boundaries) {
    if (const char* error = builder.build_error(boundary.start)) {
      ++plan.failed;
      if (verbose) std::cerr << "  build failed @ 0x" << hex(boundary.start) << ": " << error << "\n";
    } else {
      plan.functions.push_back({boundary.start, analysis::CFGBuilder::function_name(boundary.start, boundary.name)});
    }
  }
  if (verbose) {
    std::cerr << "Built " << plan.functions.size() << " functions (" << plan.failed << " failed).\n"
              << "Entry point: 0x" << hex(module.entry_point) << "\n";
  }
  return plan;
}

namespace {

// Functions done of the total on one rewritten line, only when standard error is a terminal;
// about a hundred updates per run. Safe to advance from several threads.
class Progress {
 public:
  explicit Progress(std::size_t total) : total_(total), shown_(isatty(STDERR_FILENO) != 0 && total > 0) {}
  void advance() {
    const std::size_t done = ++done_;
    if (!shown_ || (done != total_ && done % std::max<std::size_t>(1, total_ / 100) != 0)) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    std::cerr << "\rGenerating code: " << done << " of " << total_ << " functions" << (done == total_ ? "\n" : "")
              << std::flush;
  }

 private:
  std::size_t total_;
  bool shown_;
  std::atomic<std::size_t> done_{0};
  std::mutex mutex_;
};

// The words of the generated code that the decoder did not recognise, each once however many
// functions hold it. Functions are added from the part workers' threads.
class UndecodableWords {
 public:
  void add(const ir::IRFunction& function) {
    std::vector<std::uint32_t> found;
    for (const ir::BasicBlock& block : function.blocks) {
      for (const ir::IRInstr& in : block.instrs) {
        if (in.opcode == ir::Opcode::Trap && in.operands.size() > 2) found.push_back(in.address);
      }
    }
    if (found.empty()) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    addresses_.insert(found.begin(), found.end());
  }

  // One warning with the count and the lowest addresses; nothing when there are none.
  void report(diagnostics::DiagEngine& diag) const {
    if (addresses_.empty()) return;
    constexpr std::size_t kShown = 8;
    std::string message = std::to_string(addresses_.size()) + " undecodable word" +
                          (addresses_.size() == 1 ? "" : "s") +
                          " in the generated code stop the program if reached, at";
    std::size_t shown = 0;
    for (const std::uint32_t address : addresses_) {
      if (shown++ == kShown) break;
      char text[16];
      std::snprintf(text, sizeof text, "0x%08x", address);
      message += (shown == 1 ? " " : ", ") + std::string(text);
    }
    if (addresses_.size() > kShown) message += ", ...";
    diag.warning(std::move(message));
  }

 private:
  std::mutex mutex_;
  std::set<std::uint32_t> addresses_;
};

}  // namespace

int run_analyze(const cli::CliOptions& options, const rpx::RpxModule& module) {
  const std::optional<std::vector<analysis::FunctionBoundary>> boundaries = discover_functions(options, module);
  if (!boundaries) return 1;
  const ir::EntryIndex entries = entries_of(*boundaries);
  const analysis::CFGBuilder builder(module, {kMaxInstructions, &entries});
  const FunctionPlan plan = plan_functions(builder, module, *boundaries, options.verbose);
  std::cout << "Discovered " << boundaries->size() << " function candidates.\n"
            << "Built " << plan.functions.size() << " functions (" << plan.failed << " failed).\n"
            << "Entry point: 0x" << hex(module.entry_point) << "\n";
  return 0;
}

// Recompile: data sections into the IR module, then the C++ file set: every function built
// and summarised, then built again, planned and printed into its part (code_stream.h), each body
// dropped in turn. Function names come with the plan; the header fixes them before any body is
// printed, so the IR module needs no symbol table.
int run_recompile(const cli::CliOptions& options, const rpx::RpxModule& module) {
  const std::optional<std::vector<analysis::FunctionBoundary>> boundaries = discover_functions(options, module);
  if (!boundaries) return 1;
  const ir::EntryIndex entries = entries_of(*boundaries);
  const analysis::CFGBuilder builder(module, {kMaxInstructions, &entries});
  FunctionPlan plan = plan_functions(builder, module, *boundaries, options.verbose);
  ir::IRModule ir;
  // The module's file name may be anything; the generated names and files, and the port that
  // finds them, need an identifier.
  ir.name = codegen::NamingContext::module_identifier(module.name);
  for (const rpx::RpxSection& section : module.sections) {
    bool data = rpx::is_program_data(section) && !(section.flags & rpx::SHF_EXECINSTR) && !section.data.empty();
    if (data) ir.data_sections.push_back({section.name, section.addr, section.data, !(section.flags & rpx::SHF_WRITE)});
  }

  Progress progress(plan.functions.size());
  FunctionList functions{std::move(plan.functions), {}, {}};
  // Every planned function builds: its entry was checked when it was planned.
  UndecodableWords undecodable;
  functions.body = [&builder, &undecodable](std::size_t, const ir::FunctionRef& ref) {
    ir::IRFunction function = builder.build_checked(ref.entry, ref.name);
    undecodable.add(function);
    return function;
  };
  functions.on_printed = [&progress] { progress.advance(); };
  codegen::EmitConfig config{true, true, options.emit_ppc_image, 500, "tessel_runtime.h", code_jobs()};
  CodeStream stream(ir, std::move(functions), module, codegen::NamingContext(ir.name), std::move(config));
  if (!stream.emit(options.output_dir)) {
    std::cerr << "Code generation failed: " << stream.error() << "\n";
    return 1;
  }
  diagnostics::DiagEngine diag(options.verbose);
  undecodable.report(diag);
  std::cout << "Done. Output written to " << quoted(options.output_dir) << "\n";
  return 0;
}

// Audit: discovery reports every frame and thunk decision into the inventory, every function is
// built once for its block ranges and the review of its lowering, and the inventory is written
// instead of code. The inline-table audit reads only the module, so the same builder answers it.
int run_audit(const cli::CliOptions& options, const rpx::RpxModule& module) {
  AuditInventory inventory;
  std::optional<std::vector<analysis::FunctionBoundary>> boundaries = discover_functions(
      options, module, [&](const analysis::FrameAudit& record) { inventory.frames.push_back(record); },
      [&](const analysis::ThunkAudit& record) { inventory.thunks.push_back(record); },
      [&](const analysis::PointerEntryAudit& record) { inventory.pointer_entries.push_back(record); });
  if (!boundaries) return 1;
  const ir::EntryIndex entries = entries_of(*boundaries);
  analysis::CFGBuilder builder(module, {kMaxInstructions, &entries});
  const FunctionPlan plan = plan_functions(builder, module, *boundaries, options.verbose);
  for (const ir::FunctionRef& ref : plan.functions) {
    inventory.add_function(builder.build_checked(ref.entry, ref.name), builder.code());
  }
  std::string error;
  if (inventory.write(module, builder, options.output_dir, &error)) return 0;
  if (!error.empty()) std::cerr << "Audit failed: " << error << "\n";
  return 1;
}

}  // namespace tessel
