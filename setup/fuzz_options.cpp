// libFuzzer harness: the launcher's command line. The input split on NUL bytes is the argument
// vector (a real one cannot hold NUL). Parsing either gives a command line or throws the setup's
// user-facing error (std::runtime_error itself, with one of its two messages), nothing else; the
// values are taken whole; and once the locations are resolved the release directory, and the
// installation directory where it was defaulted, are absolute and lexically normal.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "options.h"
#include "process.h"

namespace {

namespace fs = std::filesystem;
using namespace vtr;

void check(bool condition) {
  if (!condition) std::abort();
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool absolute_and_normal(const fs::path& path) { return path.is_absolute() && path == absolute_path(path); }

std::vector<std::string> split(std::string_view input) {
  std::vector<std::string> arguments;
  if (input.empty()) return arguments;
  for (;;) {
    const std::size_t nul = input.find('\0');
    arguments.emplace_back(input.substr(0, nul));
    if (nul == std::string_view::npos) return arguments;
    input.remove_prefix(nul + 1);
  }
}

// The value given last for `option` in arguments that parsed, if any: every argument is then a
// flag or an option followed by its value.
const std::string* last_value(const std::vector<std::string>& arguments, std::string_view option) {
  static constexpr std::string_view kWithValue[] = {"--rom", "--repo", "--output", "--java", "--jwud", "--controls"};
  const std::string* value = nullptr;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (std::find(std::begin(kWithValue), std::end(kWithValue), arguments[i]) == std::end(kWithValue)) continue;
    if (arguments[i] == option) value = &arguments[i + 1];
    ++i;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> arguments = split({reinterpret_cast<const char*>(data), size});
  CommandLine command;
  try {
    command = parse_command_line(arguments);
  } catch (const std::exception& error) {
    check(typeid(error) == typeid(std::runtime_error));
    const std::string_view message = error.what();
    check(starts_with(message, "Missing argument for --") || starts_with(message, "Unknown option: "));
    return 0;
  }
  const std::string* rom = last_value(arguments, "--rom");
  check(rom ? command.options.rom == *rom : command.options.rom.empty());
  const std::string* output = last_value(arguments, "--output");

  Options& options = command.options;
  try {
    resolve_locations(options, "/opt/vantor/VantorSetup");
  } catch (const std::exception& error) {
    check(typeid(error) == typeid(std::runtime_error));
    return 0;
  }
  check(absolute_and_normal(options.repo));
  if (!output || output->empty())
    check(absolute_and_normal(options.output) && options.output == options.repo / "Game");
  else
    check(options.output == *output);
  return 0;
}
