// libFuzzer harness: the hints-file parser on any text. A refused file keeps nothing and names
// the line (and quotes it); an accepted one forces one hint per line that is neither empty nor
// a comment, and its hints read back the same when printed one address a line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>

#include "fuzz_pipeline_inputs.h"
#include "pipeline_inputs.h"

namespace {

constexpr const char* kHarness = "fuzz_hints_file";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::istringstream in(text);
  const tessel::HintsFile parsed = tessel::parse_hints_file(in, "fuzz.hints");
  const std::vector<std::string> lines = tessel::fuzz::lines_of(text);
  if (!parsed.error.empty()) {
    if (!parsed.hints.empty()) tessel::fuzz::fail(kHarness, "a refused file kept hints");
    tessel::fuzz::check_line_error(kHarness, parsed.error, "fuzz.hints", lines);
    return 0;
  }
  std::size_t hint_lines = 0;
  for (const std::string& line : lines) hint_lines += !line.empty() && line[0] != '#';
  if (parsed.hints.size() != hint_lines) tessel::fuzz::fail(kHarness, "hint lines and hints differ in number");

  std::string printed = "# read back\n";
  for (const tessel::analysis::FunctionHint& hint : parsed.hints) {
    if (!hint.force || !hint.name.empty()) tessel::fuzz::fail(kHarness, "a hint that is not a bare forced address");
    char line[16];
    std::snprintf(line, sizeof line, "%x\n", hint.address);
    printed += line;
  }
  std::istringstream again(printed);
  const tessel::HintsFile reread = tessel::parse_hints_file(again, "printed.hints");
  if (!reread.error.empty() || reread.hints.size() != parsed.hints.size()) {
    tessel::fuzz::fail(kHarness, "the hints do not read back: " + reread.error);
  }
  for (std::size_t i = 0; i < parsed.hints.size(); ++i) {
    if (reread.hints[i].address != parsed.hints[i].address) tessel::fuzz::fail(kHarness, "a hint does not read back");
  }
  return 0;
}
