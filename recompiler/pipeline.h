// The pipeline commands of tessel (analyze, recompile, audit): function discovery, one
// control-flow graph per function, then a summary, the generated C++ or the audit inventory.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "analysis/cfg_builder.h"
#include "analysis/discovery_records.h"
#include "cli/cli_options.h"
#include "ir/ir.h"
#include "rpx/rpx_module.h"

namespace tessel {

// Runs discovery with the driver's configuration, the analyzer entry file and the hints it
// carries, and the hints file. Nothing, after printing why, when an input file is unusable. The audit
// passes its callbacks through `frame_audit` and `thunk_audit`.
std::optional<std::vector<analysis::FunctionBoundary>> discover_functions(
    const cli::CliOptions& options, const rpx::RpxModule& module, analysis::FrameAuditCallback frame_audit = {},
    analysis::ThunkAuditCallback thunk_audit = {}, analysis::PointerEntryAuditCallback pointer_audit = {});

// The functions that build, in discovery order, with the names their code carries. Whether a
// function builds is known from its entry alone; failures are counted (and reported with
// `verbose`) and never stop the run.
struct FunctionPlan {
  std::vector<ir::FunctionRef> functions;
  std::uint32_t failed = 0;
};

FunctionPlan plan_functions(const analysis::CFGBuilder& builder, const rpx::RpxModule& module,
                            const std::vector<analysis::FunctionBoundary>& boundaries, bool verbose);

// One entry per command, each returning the exit status. Analyze: discovery, and which functions
// build. Recompile: the generated C++ file set (code_stream.h). Audit: the audit inventory.
int run_analyze(const cli::CliOptions& options, const rpx::RpxModule& module);
int run_recompile(const cli::CliOptions& options, const rpx::RpxModule& module);
int run_audit(const cli::CliOptions& options, const rpx::RpxModule& module);

}  // namespace tessel
