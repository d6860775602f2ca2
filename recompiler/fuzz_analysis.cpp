// libFuzzer harness: the whole analysis of a module made from any bytes, as `tessel recompile`
// and `tessel audit` run it: discovery, a control-flow graph per function, lowering, the C++ of
// the whole file set (generated into memory) and the audit inventory. The generated text must be
// well formed (codegen/text_checks.h) and mention every word of every block built (its
// "/* XXXXXXXX */" comment), the inventory must list every function that built, and nothing may
// throw.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <nlohmann/json.hpp>

#include "analysis/cfg_builder.h"
#include "audit_inventory.h"
#include "cli/cli_options.h"
#include "code_stream.h"
#include "codegen/text_checks.h"
#include "ir/entry_index.h"
#include "pipeline.h"
#include "pipeline_inputs.h"
#include "rpx/rpx_loader.h"

namespace {

using namespace tessel;

// A compressed section may inflate to far more than the input; the analysis is linear in the
// bytes the sections hold, so larger modules only slow the search without reaching other code.
// Sections without bytes count for nothing: however large they claim to be, they must cost
// nothing.
constexpr std::uint64_t kMaxHeldBytes = 1 << 20;
constexpr std::uint32_t kMaxInstructions = 50000;  // the pipeline's bound

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "fuzz_analysis: %s\n", why.c_str());
  std::abort();
}

void analyse(const rpx::RpxModule& module) {
  AuditInventory inventory;
  const std::optional<std::vector<analysis::FunctionBoundary>> boundaries = discover_functions(
      cli::CliOptions{}, module, [&](const analysis::FrameAudit& record) { inventory.frames.push_back(record); },
      [&](const analysis::ThunkAudit& record) { inventory.thunks.push_back(record); },
      [&](const analysis::PointerEntryAudit& record) { inventory.pointer_entries.push_back(record); });
  if (!boundaries) fail("discovery refused a module without input files");
  std::vector<std::uint32_t> starts;
  for (const analysis::FunctionBoundary& boundary : *boundaries) starts.push_back(boundary.start);
  const ir::EntryIndex entries(std::move(starts));
  const analysis::CFGBuilder builder(module, {kMaxInstructions, &entries});
  FunctionPlan plan = plan_functions(builder, module, *boundaries, false);
  if (plan.functions.size() + plan.failed != boundaries->size()) fail("the plan lost functions");

  std::set<std::uint32_t> built;  // every word of every block, which the C++ must mention
  for (const ir::FunctionRef& ref : plan.functions) {
    const ir::IRFunction function = builder.build_checked(ref.entry, ref.name);
    for (const ir::BasicBlock& block : function.blocks) {
      for (std::uint64_t at = block.start; block.start != 0 && at < block.end; at += 4) {
        built.insert(static_cast<std::uint32_t>(at));
      }
    }
    inventory.add_function(function, builder.code());
  }
  const nlohmann::json document = inventory.document(module, builder);
  if (!document.contains("functions") || document["functions"].size() != plan.functions.size()) {
    fail("the inventory does not list every built function");
  }
  (void)document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);

  ir::IRModule ir;
  ir.name = codegen::NamingContext::module_identifier(module.name);
  for (const rpx::RpxSection& section : module.sections) {
    if (rpx::is_program_data(section) && !(section.flags & rpx::SHF_EXECINSTR) && !section.data.empty()) {
      ir.data_sections.push_back({section.name, section.addr, section.data, !(section.flags & rpx::SHF_WRITE)});
    }
  }
  FunctionList functions{std::move(plan.functions), {}, {}};
  functions.body = [&builder](std::size_t, const ir::FunctionRef& ref) {
    return builder.build_checked(ref.entry, ref.name);
  };
  CodeStream emitter(ir, std::move(functions), module, codegen::NamingContext(ir.name),
                     codegen::EmitConfig{true, true, false, 500, "tessel_runtime.h", 1});
  const std::string text = emitter.emit_text();
  if (const std::string error = codegen::generated_text_error(text); !error.empty()) fail(error);
  for (std::size_t at = text.find("/* "); at != std::string::npos; at = text.find("/* ", at + 1)) {
    if (at + 14 > text.size() || text.compare(at + 11, 3, " */") != 0) continue;
    if (const std::optional<std::uint32_t> address = parse_hex(std::string_view(text).substr(at + 3, 8))) {
      built.erase(*address);
    }
  }
  if (!built.empty()) {
    char first[16];
    std::snprintf(first, sizeof first, "%08x", *built.begin());
    fail(std::to_string(built.size()) + " words of built blocks missing from the C++, the first at " + first);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  diagnostics::DiagEngine diag(false);
  rpx::RpxLoader loader(diag);
  const std::optional<rpx::RpxModule> module = loader.load({data, size}, "fuzz");
  if (!module) {
    if (diag.error_count == 0) fail("a refusal without a message");
    return 0;
  }
  std::uint64_t held = 0;
  for (const rpx::RpxSection& section : module->sections) held += section.data.size();
  if (held <= kMaxHeldBytes) analyse(*module);
  return 0;
}
