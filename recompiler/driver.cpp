#include "driver.h"

#include <cstdio>
#include <iostream>

#include "cli/cli_options.h"
#include "diagnostics/diag_engine.h"
#include "linker/linker.h"
#include "listings.h"
#include "pipeline.h"
#include "rpl/rpl_loader.h"
#include "rpx/rpx_loader.h"

namespace tessel {

std::string quoted(const std::filesystem::path& path) {
  std::string text = "\"";
  for (char c : path.string()) {
    if (c == '"' || c == '\\') text += '\\';
    text += c;
  }
  return text + "\"";
}

namespace {

// The errors, or else the warnings and notes, recorded so far, in the engine's echo form.
void print_diagnostics(const diagnostics::DiagEngine& diag, bool errors) {
  for (const diagnostics::DiagEntry& entry : diag.entries) {
    if ((entry.level == diagnostics::DiagLevel::Error) != errors) continue;
    const char* prefix = entry.level == diagnostics::DiagLevel::Error     ? "error: "
                         : entry.level == diagnostics::DiagLevel::Warning ? "warning: "
                                                                          : "note: ";
    std::cerr << prefix << entry.message << "\n";
  }
}

}  // namespace

int run(int argc, const char* const* argv) {
  std::optional<cli::CliOptions> options = cli::parse(argc, argv);
  if (!options) return 1;

  // The loader's diagnostics are printed once it has finished: its warnings and notes with -v,
  // and whatever made it fail always, under the line that says it failed.
  diagnostics::DiagEngine diag(false);
  rpx::RpxLoader loader(diag);
  std::optional<rpx::RpxModule> module = loader.load(options->input);
  if (options->verbose) print_diagnostics(diag, false);
  if (!module) {
    std::cerr << "Failed to load RPX: " << quoted(options->input) << "\n";
    print_diagnostics(diag, true);
    return 1;
  }
  diag.echo = options->verbose;

  linker::Linker linker(diag, linker::LinkerConfig{});
  rpl::RplLoader rpl_loader(diag);
  for (const std::filesystem::path& path : options->rpl_paths) {
    if (auto library = rpl_loader.load(path)) {
      linker.add_rpl(std::make_shared<const rpl::RplModule>(std::move(*library)));
    } else {
      std::cerr << "warning: failed to load RPL: " << quoted(path) << "\n";
    }
  }
  // Without libraries there is nothing to link against: imports simply stay unresolved.
  if (!options->rpl_paths.empty() && !linker.link(*module)) return 1;

  if (options->command == cli::Command::Disasm) {
    std::string error;
    if (print_disassembly(*module, options->start, options->end, std::cout, error)) return 0;
    std::cerr << "Disassembly failed: " << error << "\n";
    return 1;
  }
  if (cli::is_listing(options->command)) {
    print_listing(options->command, *module, std::cout);
    return 0;
  }
  if (options->no_codegen) return 0;
  switch (options->command) {
    case cli::Command::Analyze: return run_analyze(*options, *module);
    case cli::Command::Audit: return run_audit(*options, *module);
    default: return run_recompile(*options, *module);
  }
}

}  // namespace tessel
