// The launcher's command line: the options record the front ends work from, the usage text,
// and where the program and its release directory are. The same command line is the contract
// between the setup window and the worker child it starts.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vtr {

struct Options {
  std::filesystem::path repo;    // release directory; defaults to the program's directory
  std::filesystem::path rom;     // the user's dump; empty: none chosen
  std::filesystem::path output;  // installation directory; defaults to repo / "Game"
  std::filesystem::path java;    // Java runtime for disc images; empty: look in the release
  std::filesystem::path jwud;    // JWUDTool.jar; empty: look in the release
  bool validate_only = false;
  bool no_launch = false;
  bool toolchain_only = false;
};

struct CommandLine {
  Options options;
  bool cli = false;  // a setup option was given: terminal setup
  bool gui = false;  // "--gui": the window, whatever else was given
  bool help = false;
  bool controls = false;  // "--controls" was given
  std::filesystem::path controls_dir;
};

// Parses arguments 1..n-1 (without the program name). Throws "Missing argument for <option>"
// and "Unknown option: <argument>"; parsing goes on past "--help", so a later error wins.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// The usage text, line by line with line breaks.
const std::string& usage_text();

// The running program: the link /proc/self/exe, else argv[0] made absolute.
std::filesystem::path resolve_self(const char* argv0);

// Fills the defaults that depend on where the program is: repo (made absolute and lexically
// normal, as absolute_path makes it) and output.
void resolve_locations(Options& options, const std::filesystem::path& self);

}  // namespace vtr
