/*
 * Turns the launcher's arguments into a CommandLine record and fills in the location defaults that
 * depend on where the program runs. parse_command_line walks the arguments once, left to right, so
 * a repeated option keeps its last value. resolve_self finds the running program, and
 * resolve_locations derives repo from it and output from repo, so it must run after parsing and
 * after resolve_self.
 */
#include "options.h"

#include <unistd.h>

#include <stdexcept>

#include "process.h"

namespace vtr {
namespace fs = std::filesystem;

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
  CommandLine result;
  Options& o = result.options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    // Takes the next argument as this option's value and moves i past it, so the loop never reads
    // it again as an option; a value is taken whole, even with a leading dash.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) throw std::runtime_error("Missing argument for " + a);
      return arguments[++i];
    };
    if (a == "--gui") {
      result.gui = true;
    } else if (a == "--cli") {
      result.cli = true;
    } else if (a == "--help" || a == "-h") {
      result.help = true;
    } else if (a == "--controls") {
      result.controls = true;
      result.controls_dir = value();
    } else if (a == "--rom" || a == "--repo" || a == "--output" || a == "--java" || a == "--jwud") {
      // Binds a reference to the one Options field the option names, so a single assignment serves
      // all five.
      fs::path& field = a == "--rom"      ? o.rom
                        : a == "--repo"   ? o.repo
                        : a == "--output" ? o.output
                        : a == "--java"   ? o.java
                                          : o.jwud;
      field = value();
      result.cli = true;
    } else if (a == "--validate-only") {
      // The chained assignment sets both the option and cli to true.
      o.validate_only = result.cli = true;
    } else if (a == "--no-launch") {
      o.no_launch = result.cli = true;
    } else if (a == "--toolchain-only") {
      o.toolchain_only = result.cli = true;
    } else {
      // Only exact, case-sensitive spellings match, so "--rom=x" and "--CLI" end here.
      throw std::runtime_error("Unknown option: " + a);
    }
  }
  return result;
}

const std::string& usage_text() {
  static const std::string text =
      "VantorSetup - graphical setup (default)\n"
      "  --gui                 Force the graphical installer\n"
      "  --cli                 Use the command-line setup\n"
      "  --rom PATH            Dump folder or .zip/.wud/.wux image (CLI by default)\n"
      "  --output PATH         Install directory\n"
      "  --repo PATH           Release directory\n"
      "  --validate-only       Check dump without installing\n"
      "  --no-launch           Do not launch the game after installation\n"
      "  --toolchain-only      Download portable toolchain only\n"
      "  --controls PATH       Open controller rebinding editor for an installation\n"
      "  --java PATH --jwud JAR  Optional WUX/WUD tools\n";
  return text;
}

fs::path resolve_self(const char* argv0) {
  char buffer[4096];
  // readlink writes no terminator, so the byte count n bounds the string built from the buffer.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
  // When the link cannot be read, argv0, or an empty path when it is null, is made absolute
  // against the current directory.
  return fs::absolute(argv0 ? argv0 : "");
}

void resolve_locations(Options& options, const fs::path& self) {
  if (options.repo.empty()) options.repo = self.parent_path();
  // Normal as well as absolute: the release directory is shown, logged and handed to the worker,
  // and "rel/" or "a/../rel" would name the same folder differently from the paths made from it.
  options.repo = absolute_path(options.repo);
  // output is derived from the already normal repo, so "a/../rel" gives <current>/rel/Game; an
  // output given on the command line is kept as it was.
  if (options.output.empty()) options.output = options.repo / "Game";
}

}  // namespace vtr
