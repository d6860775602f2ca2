// tessel's command line: the command word and the options that follow it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tessel::cli {

enum class Command { Recompile, Audit, Inspect, Symbols, Sections, Exports, Imports, Disasm, Analyze };

struct CliOptions {
  Command command = Command::Recompile;
  std::filesystem::path input;
  std::vector<std::filesystem::path> rpl_paths;
  std::filesystem::path output_dir = "output";
  std::optional<std::filesystem::path> config_path;  // accepted and kept; nothing reads it
  bool verbose = false;
  bool color = true;  // accepted and kept; no output is coloured
  bool no_codegen = false;
  bool emit_ppc_image = false;
  std::string hints_file;
  std::string analyzer_entries;
  // disasm FILE START END: the words from `start` up to, not including, `end`.
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

// Nothing when the program must stop with status 1 ("help", "version", no arguments, an
// unknown option, disasm without a valid range); what the user must see has already been
// printed.
std::optional<CliOptions> parse(int argc, const char* const* argv);

void print_usage(const char* argv0);
void print_version();

// Listing commands print a module description and need none of the pipeline.
bool is_listing(Command command);

}  // namespace tessel::cli
